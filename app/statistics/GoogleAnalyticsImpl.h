// The working part of the statistics client: its own access manager, the
// visitor record and the count of replies still pending. GUI thread only.
#pragma once

#include "statistics/GoogleAnalytics.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace Tev::Analytics {

// The anonymous visitor record stored under "session/analytics/usercookie".
struct VisitorRecord {
    QString visitorId;
    qint32 firstVisit = 0;
    qint32 previousVisit = 0;
    qint32 currentVisit = 0;
    qint32 visitCount = 0;
};

QByteArray writeVisitorRecord(const VisitorRecord& record);
// Fields the bytes lack stay 0 or empty.
VisitorRecord readVisitorRecord(const QByteArray& bytes);

class GoogleAnalytics::Impl : public QObject {
    Q_OBJECT
public:
    Impl(const QString& hostName, const QString& propertyId);
    ~Impl() override;

    void trackEvent(const QString& category, const QString& action, const QString& label, int value);
    // The hit of an event text (empty: none) and a page (empty: none).
    QUrl hitUrl(const QString& event, const QString& page) const;
    const VisitorRecord& visitor() const { return m_visitor; }
    int pendingReplies() const { return m_pendingReplies; }

    static QString userAgent();

    // The collector's answer is never used: at most this much of it is
    // taken in (and dropped), and a hit ends after this long whatever comes.
    static constexpr qint64 maximumReplySize = 64 * 1024;
    static constexpr int replyTimeoutMs = 30000;

public slots:
    void reply(QNetworkReply* reply);
    // Gives the hits still out up to two seconds to finish, the
    // application's events processed meanwhile.
    void waitForPendingReplies();

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QString m_hostName;
    QString m_propertyId;
    VisitorRecord m_visitor;
    int m_pendingReplies = 0;
    QUrl m_collector;
};

} // namespace Tev::Analytics
