// The addresses and the salt of the maker's report service, kept in the
// application settings (not in the user's settings file). None has a default:
// without a report server every report fails visibly.
#pragma once

#include <QString>
#include <QUrl>

namespace Tev::Reports {

// Scheme, host and optional port of the report server ("https://host").
inline QString reportServerKey() { return QStringLiteral("onlineServices/reportServer"); }
// The 14-character salt that the report server expects in the request digest.
inline QString reportSaltKey() { return QStringLiteral("onlineServices/reportSalt"); }
// The support forum named in the failure messages.
inline QString supportForumKey() { return QStringLiteral("onlineServices/supportForum"); }

// The setting's text from the application's main settings, trimmed; empty when unset.
QString reportSetting(const QString& key);

// The report server's address with `path`; empty without a server.
QUrl reportServerUrl(const QString& path);

} // namespace Tev::Reports
