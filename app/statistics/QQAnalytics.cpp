/*
 * Forwards usage events from QML to the statistics client, which is built along with the item from
 * the two configured texts. An event passes two gates in turn, the user's consent and a configured
 * site host, before it is logged and sent. The shorter overloads funnel into the four-argument
 * one, so those gates hold for them too.
 */
#include "statistics/QQAnalytics.h"
#include "statistics/QQAnalyticsPrivate.h"

#include "statistics/StatisticsSettings.h"

#include "settings/UserSettingsController.h"

#include <QQmlEngine>
#include <QtGlobal>

namespace Tev::CrucGUI {

// Members are initialised in declaration order, so host and propertyId are ready when the client
// is built from them; declaring client first would break this.
QQAnalyticsPrivate::QQAnalyticsPrivate(QQAnalytics* item)
    : propertyId(Tev::Analytics::statisticsSetting(Tev::Analytics::statisticsPropertyIdKey()))
    , host(Tev::Analytics::statisticsSetting(Tev::Analytics::statisticsHostKey()))
    , client(std::make_unique<Tev::Analytics::GoogleAnalytics>(host, propertyId))
    , owner(item)
{
}

QQAnalyticsPrivate::~QQAnalyticsPrivate() = default;

QQAnalytics::QQAnalytics(QQuickItem* parent)
    : QQuickItem(parent)
    , d(std::make_unique<QQAnalyticsPrivate>(this))
{
}

// Defined here because the header only forward-declares the private class, which unique_ptr must
// see complete to delete.
QQAnalytics::~QQAnalytics() = default;

void QQAnalytics::registerQmlType()
{
    qmlRegisterType<QQAnalytics>("QQCrucivel", 1, 0, "QQAnalytics");
}

void QQAnalytics::trackEvent(const QString& category, const QString& action, const QString& label, int value)
{
    const Tev::Settings::UserSettingsController* controller = Tev::Settings::UserSettingsSingleton::controller();
    // A missing controller or settings object counts as no consent.
    if (!controller || !controller->settings() || !controller->settings()->privacySendStatistics())
        return;
    // Without a site host the deployment has no statistics service.
    if (d->host.isEmpty())
        return;
    // Said only for an event that leaves: one the user or the deployment
    // keeps back is no news in the log.
    qInfo().noquote() << QStringLiteral("Sending event (%1, %2, %3)").arg(category, action, label);
    d->client->trackEvent(category, action, label, value);
}

void QQAnalytics::trackEvent(const QString& category, const QString& action, const QString& label)
{
    trackEvent(category, action, label, 0);
}

void QQAnalytics::trackEvent(const QString& category, const QString& action)
{
    trackEvent(category, action, QString(), 0);
}

} // namespace Tev::CrucGUI
