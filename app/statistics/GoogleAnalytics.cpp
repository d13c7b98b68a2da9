/*
 * Reports usage events as GET requests whose query carries the event and the visitor's visit
 * counts. Creating Impl loads the visitor record from the settings, advances it by one visit and
 * stores it again. trackEvent() then builds an address with hitUrl() and sends it through the one
 * network manager, throwing the answer's body away. m_pendingReplies rises with each request and
 * falls in reply(), which the manager's finished signal calls; waitForPendingReplies() watches it
 * when the application quits.
 */
#include "statistics/GoogleAnalytics.h"
#include "statistics/GoogleAnalyticsImpl.h"

#include "statistics/StatisticsSettings.h"

#include "core/settings/ApplicationSettings.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>
#include <QUrlQuery>

#include <memory>

namespace Tev::Analytics {

namespace {

const QString analyticsGroup = QStringLiteral("session/analytics");
const QString visitorKey = QStringLiteral("usercookie");
constexpr int pendingWaitMs = 2000;

QString encoded(const QString& text)
{
    return QUrl(text).toString(QUrl::FullyEncoded);
}

} // namespace

QByteArray writeVisitorRecord(const VisitorRecord& record)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The stream version goes first, so the reader can set its stream to it before reading the
    // rest. The order of the fields below must stay the same as in readVisitorRecord().
    stream << static_cast<qint32>(stream.version());
    stream << record.visitorId << record.firstVisit << record.previousVisit << record.currentVisit << record.visitCount;
    return bytes;
}

VisitorRecord readVisitorRecord(const QByteArray& bytes)
{
    // Empty bytes leave the version at 0, so the stream keeps its default and the record comes out
    // with zeros and an empty id.
    VisitorRecord record;
    QDataStream stream(bytes);
    qint32 version = 0;
    stream >> version;
    // A stored version this Qt does not know would make the stream misread.
    if (version > 0 && version <= QDataStream::Qt_DefaultCompiledVersion)
        stream.setVersion(version);
    stream >> record.visitorId >> record.firstVisit >> record.previousVisit >> record.currentVisit >> record.visitCount;
    // A short record: the data stream gives 0 and empty for what it lacks.
    return record;
}

GoogleAnalytics::Impl::Impl(const QString& hostName, const QString& propertyId)
    : m_manager(std::make_unique<QNetworkAccessManager>())
    , m_hostName(hostName)
    , m_propertyId(propertyId)
    , m_collector(statisticsCollectorUrl())
{
    // Redirects are followed, except from https down to http.
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    connect(m_manager.get(), &QNetworkAccessManager::finished, this, &Impl::reply);
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &Impl::waitForPendingReplies);

    const Tev::Core::ISettingsSPtr settings = Tev::Core::ApplicationSettings::instance().settings(QString());
    // Without settings the visitor record keeps its initial values and nothing is stored.
    if (!settings)
        return;
    settings->beginGroup(analyticsGroup);
    const QVariant stored = settings->value(visitorKey);
    const qint32 now = static_cast<qint32>(QDateTime::currentSecsSinceEpoch());
    if (stored.isValid()) {
        m_visitor = readVisitorRecord(stored.toByteArray());
        // The last visit must be moved before it is overwritten. A stored record with current
        // visit 1000 and count 4, opened at 1600, becomes previous 1000, current 1600, count 5.
        m_visitor.previousVisit = m_visitor.currentVisit;
        m_visitor.currentVisit = now;
        m_visitor.visitCount += 1;
    } else {
        // On a first visit the id is the clock in seconds; later sessions keep it, as they read it
        // back from the record.
        m_visitor.visitorId = QString::number(now);
        m_visitor.firstVisit = now;
        m_visitor.previousVisit = now;
        m_visitor.currentVisit = now;
        m_visitor.visitCount = 1;
    }
    // Stored at once, so the visit counts even if no event is sent in this session.
    settings->setValue(visitorKey, writeVisitorRecord(m_visitor));
    settings->endGroup();
}

void GoogleAnalytics::Impl::waitForPendingReplies()
{
    QElapsedTimer clock;
    clock.start();
    // Replies finish through events, so the loop has to process them. It ends as soon as none is
    // pending, or after about two seconds, so that a silent collector cannot hold up the exit for
    // longer. The short sleep keeps it from spinning when no events arrive.
    while (m_pendingReplies > 0 && clock.elapsed() < pendingWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// The hits still out get their time when the application is about to quit,
// with its objects whole, never here: the client goes with the QML engine,
// and events processed in the middle of the engine's destruction reached
// the 3D view's renderer half destroyed (a pure virtual call at exit).
GoogleAnalytics::Impl::~Impl()
{
    // Deleting the manager cancels whatever is left.
    disconnect(m_manager.get(), nullptr, this, nullptr);
    // The manager is disconnected first so that replies ended by its deletion cannot call reply()
    // on an object already being destroyed.
    m_manager.reset();
}

void GoogleAnalytics::Impl::trackEvent(const QString& category, const QString& action, const QString& label, int value)
{
    // Without a valid collector address nothing is sent or counted.
    if (!m_collector.isValid())
        return;
    // Category "view", action "open" and value 3 give "5(view*open)(3)"; with the label "x" it is
    // "5(view*open*x)(3)". The texts go into one arg() call, which replaces the markers in a
    // single pass, so a "%1" inside a category is not taken for a marker.
    const QString event = label.isEmpty()
                              ? QStringLiteral("5(%1*%2)(%3)").arg(category, action, QString::number(value))
                              : QStringLiteral("5(%1*%2*%3)(%4)").arg(category, action, label, QString::number(value));
    QNetworkRequest request(hitUrl(event, QString()));
    request.setRawHeader(QByteArrayLiteral("user-agent"), userAgent().toUtf8());
    request.setTransferTimeout(replyTimeoutMs);
    // Counted before the request goes out; reply() takes it back when the request finishes.
    ++m_pendingReplies;
    QNetworkReply* reply = m_manager->get(request);
    // Unread, a reply keeps every byte the collector sends; an endless one
    // would take all memory. The network thread takes in no more than the
    // bound ahead of this thread, however late this thread comes to drop it.
    reply->setReadBufferSize(maximumReplySize);
    // Shared because the lambda keeps its own constant copy of what it captures, while the sum has
    // to last from one call to the next.
    auto received = std::make_shared<qint64>(0);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, received] {
        *received += reply->bytesAvailable();
        // The bytes are added up before they are skipped, as none would be left to count
        // afterwards. Going past the bound aborts the reply, which then finishes like any other
        // and lowers the pending count.
        reply->skip(reply->bytesAvailable());
        if (*received > maximumReplySize)
            reply->abort();
    });
    // The transfer timeout above runs out only when no bytes move, so a collector that trickles
    // would never trigger it. This timer limits the whole exchange, and as a child of the reply it
    // is deleted with it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(replyTimeoutMs);
}

QUrl GoogleAnalytics::Impl::hitUrl(const QString& event, const QString& page) const
{
    QUrl url(m_collector);
    // Scheme and host stay those of the collector; just the path and the query are set here.
    url.setPath(QStringLiteral("/__utm.gif"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("utmwv"), QStringLiteral("1.3"));
    // A fresh random number makes the addresses differ, so a cached answer does not take the place
    // of a hit.
    query.addQueryItem(QStringLiteral("utmn"), QString::number(QRandomGenerator::global()->generate()));
    query.addQueryItem(QStringLiteral("utmcs"), QStringLiteral("ISO-8859-1"));
    query.addQueryItem(QStringLiteral("utmsc"), QStringLiteral("24-bit"));
    query.addQueryItem(QStringLiteral("utmul"), QLocale::languageToString(QLocale::system().language()));
    query.addQueryItem(QStringLiteral("utmje"), QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("utmfl"), QStringLiteral("-"));
    query.addQueryItem(QStringLiteral("utmdt"), encoded(QStringLiteral("Dummy")));
    query.addQueryItem(QStringLiteral("utmhn"), encoded(m_hostName));
    query.addQueryItem(QStringLiteral("utmr"), QStringLiteral("-"));
    // Event and page are both optional: an empty one leaves its items out of the query.
    // trackEvent() passes no page.
    if (!event.isEmpty()) {
        query.addQueryItem(QStringLiteral("utmt"), QStringLiteral("event"));
        query.addQueryItem(QStringLiteral("utme"), encoded(event));
    }
    if (!page.isEmpty())
        query.addQueryItem(QStringLiteral("utmp"), encoded(page));
    query.addQueryItem(QStringLiteral("utmac"), m_propertyId);
    // The visitor record joined by dots after a leading 1. Id 1000, first and previous visit 1000,
    // current visit 1600 and count 2 give "__utma=1.1000.1000.1000.1600.2".
    const QString cookie = QStringLiteral("__utma=%1.%2.%3.%4.%5.%6")
                               .arg(QString::number(1), m_visitor.visitorId, QString::number(m_visitor.firstVisit),
                                    QString::number(m_visitor.previousVisit), QString::number(m_visitor.currentVisit),
                                    QString::number(m_visitor.visitCount));
    query.addQueryItem(QStringLiteral("utmcc"), encoded(cookie));
    url.setQuery(query);
    return url;
}

QString GoogleAnalytics::Impl::userAgent()
{
    // Remains for other systems and for Windows versions not in the list, so the result then reads
    // "Windows NT unknown".
    QString windowsVersion = QStringLiteral("unknown");
#if defined(Q_OS_WIN)
    switch (QSysInfo::windowsVersion()) {
    case QSysInfo::WV_NT: windowsVersion = QStringLiteral("4.0"); break;
    case QSysInfo::WV_2000: windowsVersion = QStringLiteral("5.0"); break;
    case QSysInfo::WV_XP: windowsVersion = QStringLiteral("5.1"); break;
    case QSysInfo::WV_2003: windowsVersion = QStringLiteral("5.2"); break;
    case QSysInfo::WV_VISTA: windowsVersion = QStringLiteral("6.0"); break;
    case QSysInfo::WV_WINDOWS7: windowsVersion = QStringLiteral("6.1"); break;
    case QSysInfo::WV_WINDOWS8: windowsVersion = QStringLiteral("6.2"); break;
    case QSysInfo::WV_WINDOWS8_1: windowsVersion = QStringLiteral("6.3"); break;
    case QSysInfo::WV_WINDOWS10: windowsVersion = QStringLiteral("10.0"); break;
    default: break;
    }
#endif
    const QString system = QStringLiteral("Windows NT %1").arg(windowsVersion);
    return QStringLiteral("Mozilla/5.0 (%1) AppleWebKit/0.0 (KHTML, like Gecko) Safari/0.0").arg(system);
}

void GoogleAnalytics::Impl::reply(QNetworkReply* reply)
{
    // The manager signals finished for failed and aborted requests too, so the count also falls
    // for those. The reply is still emitting at this point, hence the later deletion.
    --m_pendingReplies;
    reply->deleteLater();
}

GoogleAnalytics::GoogleAnalytics(const QString& hostName, const QString& propertyId)
    : d(std::make_unique<Impl>(hostName, propertyId))
{
}

// Defined here, where Impl is a complete type, as the unique pointer needs that to delete it.
GoogleAnalytics::~GoogleAnalytics() = default;

void GoogleAnalytics::trackEvent(const QString& category, const QString& action, const QString& label, int value)
{
    d->trackEvent(category, action, label, value);
}

} // namespace Tev::Analytics
