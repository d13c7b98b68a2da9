// The addresses of the usage-statistics service, kept in the application
// settings (not in the user's settings file). None has a default: without the
// collector or the site host no hit leaves the program.
#pragma once

#include <QString>
#include <QUrl>

namespace Tev::Analytics {

// Scheme, host and optional port of the collector that receives the hits
// ("http://host"; a bare host name is taken as http).
inline QString statisticsCollectorKey() { return QStringLiteral("onlineServices/statisticsCollector"); }
// The site host name that the hits are counted for.
inline QString statisticsHostKey() { return QStringLiteral("onlineServices/statisticsHost"); }
// The statistics property id.
inline QString statisticsPropertyIdKey() { return QStringLiteral("onlineServices/statisticsPropertyId"); }

// The setting's text from the application's main settings, trimmed; empty when unset.
QString statisticsSetting(const QString& key);

// The collector's address from the settings; invalid without one.
QUrl statisticsCollectorUrl();

} // namespace Tev::Analytics
