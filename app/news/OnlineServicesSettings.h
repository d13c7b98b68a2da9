// The addresses of the maker's online services, kept in the application
// settings (not in the user's settings file). None has a default: without an
// address nothing is requested from that service.
#pragma once

#include <QString>
#include <QUrl>

namespace Tev::AppUtils {

// Scheme, host and optional port of the changelog service ("https://host").
inline QString changelogHostKey() { return QStringLiteral("onlineServices/changelogHost"); }
// The download page, which takes the query items "platform" and "download".
inline QString downloadPageKey() { return QStringLiteral("onlineServices/downloadPage"); }
// The web page of the release notes.
inline QString releaseNotesPageKey() { return QStringLiteral("onlineServices/releaseNotesPage"); }

// The setting's text from the application settings, trimmed; empty when unset.
QString onlineServiceSetting(const QString& key);

// The download page for this platform ("lin-rpm", with download=1); empty
// without a setting.
QUrl downloadPageUrl();

} // namespace Tev::AppUtils
