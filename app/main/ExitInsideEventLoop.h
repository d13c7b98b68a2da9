// A library that ends the program from inside the event loop (the X11
// platform calls exit(1) when its display goes) would have the destructors
// of the process-wide services run while the window's objects still watch
// them, and crash the end of the program. While a guard lives, such an exit
// saves the library and ends the process at once instead, with status 1.
//
// When the display goes, the GUI thread and the window's render thread may
// both meet the broken connection, each ending the program: the first to
// come ends it, the other waits for that end instead of running the exit
// handlers beside it. Only the GUI thread saves: another thread that meets
// the end hands the save to it, and ends the program without it only when
// the GUI thread does not answer (it may be waiting for that thread).
#pragma once

namespace Tev::AppUtils {

class ExitInsideEventLoop {
public:
    ExitInsideEventLoop();
    ~ExitInsideEventLoop();
    ExitInsideEventLoop(const ExitInsideEventLoop&) = delete;
    ExitInsideEventLoop& operator=(const ExitInsideEventLoop&) = delete;
};

} // namespace Tev::AppUtils
