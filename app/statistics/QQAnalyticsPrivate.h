// The private part of the analytics item: the property id and site host from
// the application settings and the statistics client made from them.
#pragma once

#include "statistics/GoogleAnalytics.h"

#include <QObject>
#include <QString>

#include <memory>

namespace Tev::CrucGUI {

class QQAnalytics;

class QQAnalyticsPrivate : public QObject {
    Q_OBJECT
public:
    explicit QQAnalyticsPrivate(QQAnalytics* owner);
    ~QQAnalyticsPrivate() override;

    QString propertyId;
    QString host;
    std::unique_ptr<Tev::Analytics::GoogleAnalytics> client;
    QQAnalytics* owner = nullptr;
};

} // namespace Tev::CrucGUI
