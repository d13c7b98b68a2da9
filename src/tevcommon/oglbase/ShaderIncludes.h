// Resolution of the one-level `#include "name"` directives of our GLSL files.
#pragma once

#include <QString>
#include <QStringList>

namespace Tev::OGLBase {

// The file's text; every directive (whole match) and its file name, in order.
QString findShaderIncludes(const QString& path, QStringList& directives, QStringList& names);

// folder + fileName (plain concatenation) with each directive of that file
// replaced by the named file's text; a missing file throws the file reader's
// ParameterException.
QString resolveShaderIncludes(const QString& folder, const QString& fileName);

} // namespace Tev::OGLBase
