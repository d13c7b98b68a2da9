/*
 * Looks up the report service's settings anew on each call, so a changed value takes effect with
 * the next report.
 */
#include "reports/ReportServerSettings.h"

#include "core/settings/ApplicationSettings.h"

namespace Tev::Reports {

QString reportSetting(const QString& key)
{
    const Tev::Core::ISettingsSPtr settings = Tev::Core::ApplicationSettings::instance().settings();
    return settings ? settings->value(key).toString().trimmed() : QString();
}

QUrl reportServerUrl(const QString& path)
{
    QString server = reportSetting(reportServerKey());
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    if (server.isEmpty())
        return {};
    return QUrl::fromUserInput(server + path);
}

} // namespace Tev::Reports
