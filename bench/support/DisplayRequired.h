// For the benchmarks that render through Qt's OpenGL contexts or show a
// window: without a display they would wait out their render timeouts (or
// Qt would abort with no word on what is missing), so they stop at once and
// say to run them under xvfb-run.
#pragma once

namespace Tev::Bench {

// Call first in `main`, before the application object: the platform Qt will
// use (QT_QPA_PLATFORM or -platform; xcb when neither says) gets its OpenGL
// from an X display, and that display must be reachable.
void exitUnlessDisplay(int argc, char** argv);

// Call once the application object is made: an OpenGL context of the
// application's share group must become current on an offscreen surface.
void exitUnlessOpenGl(const char* program);

} // namespace Tev::Bench
