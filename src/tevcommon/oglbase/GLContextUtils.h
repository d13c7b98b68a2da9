// The OpenGL setup of the program: the default surface format chosen at
// start-up, the 3.3 core functions of the context current on this thread and
// a one-line description of a context for logs and reports.
#pragma once

#include <string>

class QOpenGLContext;
class QOpenGLFunctions_3_3_Core;

namespace Tev::OGLBase {

// Called once before the application object exists.
void setDefaultOpenGLFormat();

// The initialised 3.3 core functions of the current context; null when no
// context is current or it offers none.
QOpenGLFunctions_3_3_Core* currentFunctions();

// "<major>.<minor>(Exp:<major>.<minor>) Core Profile: <profile> (Exp:1)", the
// version strings following with `withStrings` (the context must then be
// current); "Context is null" for none.
std::string describeContext(QOpenGLContext* context, bool withStrings);

} // namespace Tev::OGLBase
