#!/usr/bin/env python3
"""Drops files onto a window from outside the program, as a file manager
does: the drag-and-drop protocol of X spoken with Xlib, its offer the files'
URIs as text/uri-list. Prints "accepted" with the action the target
finished with, "refused" when the target declined the drop, or "no answer"
when it sent nothing back within the bound.

Usage: xdnd_drop.py DISPLAY WINDOW X Y FILE...   (X and Y on the root window)
"""
import ctypes
import select
import sys
import time
import urllib.parse

CLIENT_MESSAGE, SELECTION_REQUEST, SELECTION_NOTIFY = 33, 30, 31
# Each wait for the target's answer; a target on a loaded machine answers
# in far less.
ANSWER_BOUND = 60

xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
xlib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
xlib.XPending.argtypes = [ctypes.c_void_p]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class SelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("message", ClientMessage), ("request", SelectionRequest),
                ("notify", SelectionNotify), ("pad", ctypes.c_long * 24)]


def main():
    name, target, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    uris = "".join("file://%s\r\n" % urllib.parse.quote(path) for path in sys.argv[5:]).encode()
    display = xlib.XOpenDisplay(name.encode())
    if not display:
        print("no display")
        return 1
    atom = lambda text: xlib.XInternAtom(display, text.encode(), 0)  # noqa: E731
    uri_list, selection, copy = atom("text/uri-list"), atom("XdndSelection"), atom("XdndActionCopy")
    source = xlib.XCreateSimpleWindow(display, xlib.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    xlib.XSetSelectionOwner(display, selection, source, 0)

    def send(kind, *data):
        event = Event()
        event.message.type = CLIENT_MESSAGE
        event.message.window = target
        event.message.message_type = atom(kind)
        event.message.format = 32
        event.message.data[0] = source
        for index, value in enumerate(data):
            event.message.data[index + 1] = value
        xlib.XSendEvent(display, target, 0, 0, ctypes.byref(event))
        xlib.XFlush(display)

    def answer(kinds):
        """The next of these messages from the target, answering the
        requests for the files' data meanwhile; None after the bound."""
        end = time.time() + ANSWER_BOUND
        event = Event()
        while True:
            while xlib.XPending(display):
                xlib.XNextEvent(display, ctypes.byref(event))
                if event.type == SELECTION_REQUEST:
                    request = event.request
                    reply = Event()
                    reply.notify.type = SELECTION_NOTIFY
                    reply.notify.requestor, reply.notify.selection = request.requestor, request.selection
                    reply.notify.target, reply.notify.time = request.target, request.time
                    reply.notify.property = 0
                    if request.target == uri_list:
                        xlib.XChangeProperty(display, request.requestor, request.property, uri_list, 8, 0, uris,
                                             len(uris))
                        reply.notify.property = request.property
                    xlib.XSendEvent(display, request.requestor, 0, 0, ctypes.byref(reply))
                    xlib.XFlush(display)
                elif event.type == CLIENT_MESSAGE and event.message.message_type in kinds:
                    return event.message
            left = end - time.time()
            if left <= 0:
                return None
            select.select([xlib.XConnectionNumber(display)], [], [], min(left, 0.2))

    send("XdndEnter", 5 << 24, uri_list)
    send("XdndPosition", 0, (x << 16) | y, 0, copy)
    status = answer([atom("XdndStatus")])
    if status is None:
        send("XdndLeave")
        print("no answer")
        return 0
    if not status.data[1] & 1:
        send("XdndLeave")
        print("refused")
        return 0
    send("XdndDrop", 0, 0)
    finished = answer([atom("XdndFinished")])
    if finished is None:
        print("no answer")
    else:
        print("accepted" if finished.data[1] & 1 else "refused", "finished")
    return 0


if __name__ == "__main__":
    sys.exit(main())
