// The QML item through which the user interface reports usage events: it owns
// one statistics client and forwards each event to it while the user setting
// "privacySendStatistics" is on. GUI thread only.
#pragma once

#include <QQuickItem>
#include <QString>

#include <memory>

namespace Tev::CrucGUI {

class QQAnalyticsPrivate;

class QQAnalytics : public QQuickItem {
    Q_OBJECT
public:
    explicit QQAnalytics(QQuickItem* parent = nullptr);
    ~QQAnalytics() override;

    // "QQAnalytics" in the QML module "QQCrucivel" 1.0.
    static void registerQmlType();

    // The setting is read at every call, so switching it off stops the very
    // next event.
    Q_INVOKABLE void trackEvent(const QString& category, const QString& action, const QString& label, int value);
    Q_INVOKABLE void trackEvent(const QString& category, const QString& action, const QString& label);
    Q_INVOKABLE void trackEvent(const QString& category, const QString& action);

private:
    std::unique_ptr<QQAnalyticsPrivate> d;
};

} // namespace Tev::CrucGUI
