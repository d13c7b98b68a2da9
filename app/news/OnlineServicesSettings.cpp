/*
 * Reads trimmed service addresses from the application settings and derives the download link from
 * one of them.
 */
#include "news/OnlineServicesSettings.h"

#include "core/settings/ApplicationSettings.h"

#include <QUrlQuery>

namespace Tev::AppUtils {

QString onlineServiceSetting(const QString& key)
{
    const Tev::Core::ISettingsSPtr settings = Tev::Core::ApplicationSettings::instance().settings();
    return settings ? settings->value(key).toString().trimmed() : QString();
}

QUrl downloadPageUrl()
{
    const QString page = onlineServiceSetting(downloadPageKey());
    if (page.isEmpty())
        return {};
    QUrl url = QUrl::fromUserInput(page);
    // Starting from the page's own query keeps its items: a page ending in "?x=1" gives
    // "?x=1&platform=lin-rpm&download=1".
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("lin-rpm"));
    query.addQueryItem(QStringLiteral("download"), QStringLiteral("1"));
    url.setQuery(query);
    return url;
}

} // namespace Tev::AppUtils
