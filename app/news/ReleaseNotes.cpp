/*
 * Fetches the release-notes feed, picks the version group with the highest version and renders it
 * as HTML. The download runs on the application's thread while the caller waits in a local event
 * loop; the reply is then parsed into a database. Selection walks first record, root composite,
 * leading title and its groups, and gives up with a logged error when one of the outer levels is
 * missing. Unsuitable nodes further down are logged and skipped, so one bad entry does not lose
 * the rest.
 */
#include "news/ReleaseNotes.h"

#include "news/AppUtilsLogger.h"
#include "news/NewsDatabaseReader.h"
#include "news/OnlineServicesSettings.h"

#include "network/HttpRequest.h"
#include "network/NetworkService.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QThread>
#include <QTimer>

namespace Tev::AppUtils {

using Tevqt::News::NewsDatabase;
namespace NewsDocument = Tevqt::News::NewsDocument;

namespace {

const char* const logTag = "ReleaseNotes";

QString feedPath()
{
    return QStringLiteral("/sorbex-crucivel/newsdb-en_US-v2.xml");
}

// Deletes a request on its own thread.
struct RequestDeleter {
    void operator()(Tev::NetUtils::HttpRequest* request) const
    {
        // A QObject must not be deleted from a foreign thread while its own may be delivering
        // events to it. The request lives on the application's thread, so a waiting worker only
        // posts the deletion there.
        if (request->thread() == QThread::currentThread())
            delete request;
        else
            request->deleteLater();
    }
};

} // namespace

QUrl releaseNotesFeedUrl()
{
    QString host = onlineServiceSetting(changelogHostKey());
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    if (host.isEmpty())
        return {};
    return QUrl::fromUserInput(host + feedPath());
}

std::shared_ptr<NewsDatabase> releaseNotesFeedFromReply(const Tev::NetUtils::HttpRequest& request)
{
    if (request.statusCode() < 200 || request.statusCode() > 299)
        return {};
    return Tevqt::News::NewsDatabaseReader().readData(request.response(), &appUtilsLogger(),
                                                      request.url().toString());
}

std::shared_ptr<NewsDatabase> fetchReleaseNotesFeed()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!Tev::NetUtils::NetworkService::instance() || !application)
        return {};
    const QUrl url = releaseNotesFeedUrl();
    if (url.isEmpty())
        return {};

    QEventLoop loop;
    std::unique_ptr<Tev::NetUtils::HttpRequest, RequestDeleter> request(new Tev::NetUtils::HttpRequest(url));
    request->setMaximumResponseSize(maximumReleaseNotesFeedSize);
    request->moveToThread(application->thread());
    // The loop belongs to the calling thread. When that is not the application's thread, the quit
    // arrives as a queued event and is handled inside exec, even if the request ends before exec
    // is entered.
    QObject::connect(request.get(), &Tev::NetUtils::HttpRequest::done, &loop, &QEventLoop::quit);
    Tev::NetUtils::HttpRequest* started = request.get();
    // The zero timer runs get on the request's thread. When the caller is on that same thread, get
    // cannot start before exec does, so a request that finishes at once still ends the wait.
    QTimer::singleShot(0, started, [started] { started->get(releaseNotesTimeoutMs); });
    loop.exec();
    return releaseNotesFeedFromReply(*request);
}

QPair<QString, QString> releaseNotes()
{
    return releaseNotesFromFeed(fetchReleaseNotesFeed());
}

QPair<QString, QString> releaseNotesFromFeed(const std::shared_ptr<NewsDatabase>& feed)
{
    const Tev::Logger& logger = appUtilsLogger();
    if (!feed) {
        logger.error(logTag) << "No changelog";
        return {};
    }
    if (feed->records.empty()) {
        logger.error(logTag) << "Empty changelog";
        return {};
    }
    // Only the first record of the feed is looked at; later ones have no effect on the result.
    const std::shared_ptr<NewsDocument::Item>& root = feed->records.front()->document;
    if (!root) {
        logger.error(logTag) << "Malformed changelog";
        return {};
    }
    const auto composite = std::dynamic_pointer_cast<NewsDocument::Composite>(root);
    if (!composite) {
        logger.error(logTag) << "Invalid node in the changelog";
        return {};
    }
    const auto& children = composite->children;
    if (children.empty()) {
        logger.error(logTag) << "Empty root node in the changelog";
        return {};
    }
    const auto title = std::dynamic_pointer_cast<NewsDocument::Title>(children.front());
    if (!title) {
        logger.error(logTag) << "Invalid root node in the changelog";
        return {};
    }

    // Serves as the floor for the search. If no group beats it, the result is empty HTML together
    // with "0.0.0", not an empty version.
    QString bestVersion = QStringLiteral("0.0.0");
    std::shared_ptr<NewsDocument::Group> bestGroup;
    for (const std::shared_ptr<NewsDocument::Item>& child : title->children) {
        const auto group = std::dynamic_pointer_cast<NewsDocument::Group>(child);
        if (!group) {
            logger.warning(logTag) << "Invalid group node in the changelog";
            continue;
        }
        // The test is strict, so of two groups with equal versions the earlier one stays. Feed
        // order does not matter otherwise.
        if (isVersionNewer(bestVersion, group->title)) {
            bestVersion = group->title;
            bestGroup = group;
        }
    }
    return {bestGroup ? formatReleaseNotesGroup(*bestGroup) : QString(), bestVersion};
}

QString formatReleaseNotesGroup(const NewsDocument::Group& group)
{
    const Tev::Logger& logger = appUtilsLogger();
    QString html;
    for (const std::shared_ptr<NewsDocument::Item>& child : group.children) {
        const auto section = std::dynamic_pointer_cast<NewsDocument::Group>(child);
        if (!section) {
            logger.warning(logTag) << "Invalid item in a release note";
            continue;
        }
        // A section "Fixes" with lines a and b becomes "Fixes<ul><li>a</li><li>b</li></ul><br/>".
        // Only its first child is read as the list; without one the section still appears, with an
        // empty list.
        html += section->title + QStringLiteral("<ul>");
        if (!section->children.empty()) {
            if (const auto list = std::dynamic_pointer_cast<NewsDocument::List>(section->children.front())) {
                for (const std::shared_ptr<NewsDocument::Item>& line : list->children) {
                    if (const auto text = std::dynamic_pointer_cast<NewsDocument::Text>(line))
                        html += QStringLiteral("<li>") + text->text + QStringLiteral("</li>");
                    else
                        logger.warning(logTag) << "Empty line in a release note";
                }
            } else {
                logger.warning(logTag) << "Empty section in a release note";
            }
        }
        html += QStringLiteral("</ul><br/>");
    }
    return html;
}

QString normalizeVersion(const QString& version)
{
    QStringList parts = version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return version;
    const int major = parts.front().toInt();
    // Both numbering schemes land on one scale: "2020.1.0" becomes "2.1.0", while "2018.3" and
    // "10.1" stay as they are. A first part that is not a number reads as 0 and is also left
    // alone.
    if (major <= 2018)
        return version;
    parts.front() = QString::number(major - 2018);
    return parts.join(QLatin1Char('.'));
}

bool isVersionNewer(const QString& current, const QString& candidate)
{
    const QStringList a = normalizeVersion(current).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList b = normalizeVersion(candidate).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // Parts compare as numbers, so 2.10 is newer than 2.9, and "2019.3", read as 1.3, is older
    // than "2.0". A part that is not a number counts as 0.
    for (int i = 0; i < a.size() && i < b.size(); ++i) {
        const int left = a[i].toInt();
        const int right = b[i].toInt();
        if (left < right)
            return true;
        if (left > right)
            return false;
    }
    // With the shared parts equal, the longer version wins: "2.1.0" is newer than "2.1". Identical
    // versions give false.
    return a.size() < b.size();
}

} // namespace Tev::AppUtils
