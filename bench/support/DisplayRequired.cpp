#include "support/DisplayRequired.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>

namespace Tev::Bench {

namespace {

[[noreturn]] void stop(const char* program, const std::string& reason)
{
    std::fprintf(stderr,
                 "%s: %s.\n"
                 "This benchmark needs an X display with OpenGL; run it under xvfb-run:\n"
                 "  LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s \"-screen 0 1920x1080x24\" %s\n",
                 program, reason.c_str(), program);
    std::exit(1);
}

std::string platformName(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0)
            return argv[i + 1];
    const char* variable = std::getenv("QT_QPA_PLATFORM");
    return variable && *variable ? variable : "xcb";
}

// Whether the X server named by $DISPLAY accepts a connection, asked through
// the X client library Qt's xcb platform loads itself; -1 when that library
// is not there to ask.
int displayReachable()
{
    void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!xcb)
        return -1;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    int reachable = -1;
    if (connect && hasError && disconnect) {
        void* connection = connect(nullptr, nullptr);
        reachable = hasError(connection) == 0 ? 1 : 0;
        disconnect(connection);
    }
    dlclose(xcb);
    return reachable;
}

} // namespace

void exitUnlessDisplay(int argc, char** argv)
{
    const char* program = argc > 0 ? argv[0] : "benchmark";
    const std::string platform = platformName(argc, argv);
    // Qt's offscreen platform takes its OpenGL from the X display as well;
    // other platforms bring their own and are judged by exitUnlessOpenGl.
    if (platform.rfind("xcb", 0) != 0 && platform.rfind("offscreen", 0) != 0)
        return;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        stop(program, "DISPLAY is not set");
    if (displayReachable() == 0)
        stop(program, std::string("cannot connect to the X display \"") + display + "\"");
}

void exitUnlessOpenGl(const char* program)
{
    QOpenGLContext context;
    context.setShareContext(QOpenGLContext::globalShareContext());
    if (!context.create())
        stop(program, "no OpenGL context can be made on this display");
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        stop(program, "an OpenGL context does not become current on this display");
    context.doneCurrent();
}

} // namespace Tev::Bench
