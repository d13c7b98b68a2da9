/*
 * Handles stored URLs as plain text, cutting at the first "://" for the scheme and at the first
 * "?" for the query, without normalising or touching the file system. The query functions share
 * one escaping scheme: items are split first and decoded afterwards, and encoded before they are
 * joined. Only the two local-file conversions go through QUrl.
 */
#include "core/urls/UrlUtils.h"

#include <QUrl>

namespace Tev::Core::UrlUtils {

namespace {

const QString& separator()
{
    static const QString text = QStringLiteral("://");
    return text;
}

// Only the characters that would break the query's structure are encoded.
QString encodeQueryText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        // The percent sign has to be encoded as well, or a literal "%26" would come back as "&".
        // For example, "a&b=50%" becomes "a%26b%3D50%25".
        case '%': out += QLatin1String("%25"); break;
        case '&': out += QLatin1String("%26"); break;
        case '=': out += QLatin1String("%3D"); break;
        case '?': out += QLatin1String("%3F"); break;
        case '#': out += QLatin1String("%23"); break;
        default: out += c;
        }
    }
    return out;
}

QString decodeQueryText(const QString& text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // Only the five codes written by encodeQueryText() are decoded; "%20" stays as it is, and
        // so does a "%" with fewer than two characters after it.
        if (text.at(i) == QLatin1Char('%') && i + 2 < text.size()) {
            const QString code = text.mid(i + 1, 2).toUpper();
            QChar decoded;
            if (code == QLatin1String("25"))
                decoded = QLatin1Char('%');
            else if (code == QLatin1String("26"))
                decoded = QLatin1Char('&');
            else if (code == QLatin1String("3D"))
                decoded = QLatin1Char('=');
            else if (code == QLatin1String("3F"))
                decoded = QLatin1Char('?');
            else if (code == QLatin1String("23"))
                decoded = QLatin1Char('#');
            if (!decoded.isNull()) {
                out += decoded;
                // Together with the loop's own step this passes the whole code, so decoded text is
                // not decoded again: "%2526" gives "%26", not "&".
                i += 2;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

} // namespace

QString makeUrl(const QString& scheme, const QString& path)
{
    return scheme + separator() + path;
}

QString scheme(const QString& url)
{
    const int at = url.indexOf(separator());
    // Without "://" there is no scheme, so "C:/a" counts as a path. Text that starts with "://"
    // has an empty scheme, which hasScheme() treats as none.
    return at < 0 ? QString() : url.left(at);
}

bool hasScheme(const QString& url)
{
    return !scheme(url).isEmpty();
}

bool isUrl(const QString& text)
{
    return !text.isEmpty() && hasScheme(text);
}

bool isFileUrl(const QString& url)
{
    return scheme(url) == QLatin1String("file");
}

bool hasQuery(const QString& url)
{
    return url.contains(QLatin1Char('?'));
}

QString pathOf(const QString& url)
{
    QString text = url;
    removeQueryItems(text);
    const int at = text.indexOf(separator());
    return at < 0 ? text : text.mid(at + separator().size());
}

QString upperCaseDriveLetter(const QString& path)
{
    // Only a lower-case letter followed by ":/" at the very start is changed: "c:/a" becomes
    // "C:/a", while "c:\a" stays.
    if (path.size() >= 3 && path.midRef(1, 2) == QLatin1String(":/") && path.at(0).isLower() &&
        path.at(0).isLetter()) {
        QString copy = path;
        copy[0] = copy.at(0).toUpper();
        return copy;
    }
    return path;
}

QString fromLocalFile(const QString& path)
{
    return upperCaseDriveLetter(QUrl::fromLocalFile(path).toString());
}

QString toLocalFile(const QString& url)
{
    // QUrl yields an empty string for anything but a file URL, so plain paths and aliased URLs
    // give an empty result.
    return upperCaseDriveLetter(QUrl(url, QUrl::TolerantMode).toLocalFile());
}

// Compares text exactly, including case, so both arguments should be cleaned and have the same
// drive-letter case. The folder itself counts as inside.
bool isInFolder(const QString& path, const QString& folder)
{
    if (path == folder)
        return true;
    // The slash keeps "/data/img2/a" out of "/data/img"; the root "/" must not get a second one.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

bool containsPath(const QString& folder, const QString& path)
{
    return isInFolder(path, folder);
}

QueryItems queryItems(const QString& url)
{
    const int at = url.indexOf(QLatin1Char('?'));
    if (at < 0 || at + 1 >= url.size())
        return {};
    QueryItems items;
    const QStringList pieces = url.mid(at + 1).split(QLatin1Char('&'));
    for (const QString& piece : pieces) {
        const int equals = piece.indexOf(QLatin1Char('='));
        // The first "=" splits, so "a=b=c" is key "a" with value "b=c". A piece without "=", or
        // starting with it, becomes a key with an empty value.
        if (equals > 0)
            items.append({decodeQueryText(piece.left(equals)), decodeQueryText(piece.mid(equals + 1))});
        else
            items.append({decodeQueryText(piece), QString()});
    }
    return items;
}

QString queryItemValue(const QString& url, const QString& key)
{
    const QueryItems items = queryItems(url);
    for (const QueryItem& item : items) {
        // The first of several items with the same key wins. A missing key and a key without a
        // value give the same empty result.
        if (item.first == key)
            return item.second;
    }
    return QString();
}

void setQueryItems(QString& url, const QueryItems& items)
{
    const int at = url.indexOf(QLatin1Char('?'));
    // Cuts the old query with its "?", so the items replace it rather than add to it, and an empty
    // list leaves the bare URL.
    if (at >= 0)
        url.truncate(at);
    if (items.isEmpty())
        return;
    QStringList pieces;
    for (const QueryItem& item : items)
        pieces.append(encodeQueryText(item.first) + QLatin1Char('=') + encodeQueryText(item.second));
    url += QLatin1Char('?') + pieces.join(QLatin1Char('&'));
}

void removeQueryItems(QString& url)
{
    setQueryItems(url, {});
}

} // namespace Tev::Core::UrlUtils
