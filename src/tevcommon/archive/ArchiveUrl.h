// The URL rules of archives: registry form, joining, inner paths.
#pragma once

#include <QString>

namespace Tev::Archive {

QString normalizeUrl(const QString& url);
QString joinUrl(const QString& base, const QString& relative);
QString innerPath(const QString& archiveUrl, const QString& entryUrl);
bool isRootPath(const QString& path);
// The inner path of a child: "%1/%2", or the name appended when it begins with "/".
QString childPath(const QString& path, const QString& name);

} // namespace Tev::Archive
