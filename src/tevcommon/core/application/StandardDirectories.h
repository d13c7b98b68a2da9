// The application's standard folders (data, documents), composed from the
// platform's standard locations, the organization and application names and
// the major version. None of these functions creates the folder.
#pragma once

#include <QDir>
#include <QStandardPaths>

namespace Tev::Core {

QDir dataDirectory(const QString& organization, const QString& application, int major);
QDir documentsDirectory(const QString& organization, const QString& application, int major);
QDir standardDirectory(QStandardPaths::StandardLocation location);

} // namespace Tev::Core
