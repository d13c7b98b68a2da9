// The release notes of the newest published version, from the release-notes
// feed, and the comparison of version texts across the switch from
// year-based majors (2020.1.0) to plain ones (2.1.0).
//
// releaseNotes and fetchReleaseNotesFeed block their calling thread in a
// local event loop until the feed's request ends (at most about ten seconds);
// the request itself runs on the main thread, which must keep running its
// event loop while another thread waits.
#pragma once

#include "news/NewsDatabase.h"

#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

namespace Tev::NetUtils {
class HttpRequest;
}

namespace Tev::AppUtils {

constexpr int releaseNotesTimeoutMs = 10000;
// A feed larger than this is no feed.
constexpr qint64 maximumReleaseNotesFeedSize = 16 * 1024 * 1024;

// The feed's address on the changelog host of the application settings;
// empty without a host.
QUrl releaseNotesFeedUrl();

// Downloads and reads the feed over the shared network service; null without
// the service or a feed address, on any failure and on a status outside 200
// to 299.
std::shared_ptr<Tevqt::News::NewsDatabase> fetchReleaseNotesFeed();
// The feed in a finished request's reply, judged and read as above.
std::shared_ptr<Tevqt::News::NewsDatabase> releaseNotesFeedFromReply(const Tev::NetUtils::HttpRequest& request);

// (HTML of the newest version group, that version as written in the feed);
// both empty when the feed is missing or malformed at the top.
QPair<QString, QString> releaseNotes();
QPair<QString, QString> releaseNotesFromFeed(const std::shared_ptr<Tevqt::News::NewsDatabase>& feed);
QString formatReleaseNotesGroup(const Tevqt::News::NewsDocument::Group& group);

// A first component above 2018 becomes that number minus 2018.
QString normalizeVersion(const QString& version);
// True when `candidate` is newer than `current`, both normalised first.
bool isVersionNewer(const QString& current, const QString& candidate);

} // namespace Tev::AppUtils
