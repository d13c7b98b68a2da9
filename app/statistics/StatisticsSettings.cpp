/*
 * Reads the statistics texts from the application settings and turns the collector text into a
 * URL.
 */
#include "statistics/StatisticsSettings.h"

#include "core/settings/ApplicationSettings.h"

namespace Tev::Analytics {

QString statisticsSetting(const QString& key)
{
    const Tev::Core::ISettingsSPtr settings = Tev::Core::ApplicationSettings::instance().settings(QString());
    return settings ? settings->value(key).toString().trimmed() : QString();
}

QUrl statisticsCollectorUrl()
{
    QString collector = statisticsSetting(statisticsCollectorKey());
    while (collector.endsWith(QLatin1Char('/')))
        collector.chop(1);
    if (collector.isEmpty())
        return {};
    return QUrl::fromUserInput(collector);
}

} // namespace Tev::Analytics
