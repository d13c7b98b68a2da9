// Text functions on stored URLs and paths: scheme split at "://", drive-letter
// case, folder containment and query items of key and value.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace Tev::Core::UrlUtils {

using QueryItem = QPair<QString, QString>;
using QueryItems = QList<QueryItem>;

QString makeUrl(const QString& scheme, const QString& path);
QString scheme(const QString& url);
bool hasScheme(const QString& url);
bool isUrl(const QString& text);
bool isFileUrl(const QString& url);
bool hasQuery(const QString& url);
QString pathOf(const QString& url);
QString upperCaseDriveLetter(const QString& path);
QString fromLocalFile(const QString& path);
QString toLocalFile(const QString& url);
bool isInFolder(const QString& path, const QString& folder);
bool containsPath(const QString& folder, const QString& path);

// Keys and values holding "&", "=", "?", "#" or "%" are stored with those
// characters percent-encoded, so they survive a round trip; other text is
// stored as it is.
QueryItems queryItems(const QString& url);
QString queryItemValue(const QString& url, const QString& key);
void setQueryItems(QString& url, const QueryItems& items);
void removeQueryItems(QString& url);

} // namespace Tev::Core::UrlUtils
