/*
 * Brings URLs into the form used as registry keys and converts between full URLs and paths inside
 * an archive. Query items are set aside while slashes are handled and put back at the end.
 */
#include "archive/ArchiveUrl.h"

#include "core/urls/UrlUtils.h"

namespace Tev::Archive {

using namespace Tev::Core;

QString normalizeUrl(const QString& url)
{
    if (url.isEmpty())
        return url;
    QString text = UrlUtils::upperCaseDriveLetter(url);
    const UrlUtils::QueryItems items = UrlUtils::queryItems(text);
    UrlUtils::setQueryItems(text, {});
    if (text.endsWith(QLatin1Char('/')) && !text.endsWith(QLatin1String("://")))
        text.chop(1);
    text = UrlUtils::upperCaseDriveLetter(text);
    UrlUtils::setQueryItems(text, items);
    return text;
}

QString joinUrl(const QString& base, const QString& relative)
{
    if (base.isEmpty())
        return relative;
    if (relative == QLatin1String("."))
        return base;
    QString left = UrlUtils::upperCaseDriveLetter(base);
    QString right = UrlUtils::upperCaseDriveLetter(relative);
    // The base's query is dropped and the relative part's query ends up on the result.
    UrlUtils::setQueryItems(left, {});
    const UrlUtils::QueryItems items = UrlUtils::queryItems(right);
    UrlUtils::setQueryItems(right, {});
    QString result;
    if (!right.startsWith(QLatin1Char('/')) && !left.endsWith(QLatin1String(":///")))
        result = left + QLatin1Char('/') + right;
    else
        result = left + right;
    result = UrlUtils::upperCaseDriveLetter(result);
    UrlUtils::setQueryItems(result, items);
    return result;
}

QString innerPath(const QString& archiveUrl, const QString& entryUrl)
{
    return entryUrl.mid(archiveUrl.size());
}

bool isRootPath(const QString& path)
{
    return path.isEmpty() || path == QLatin1String("/");
}

QString childPath(const QString& path, const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return path + name;
    // The two-argument arg() replaces both markers in one pass, so a "%1" within a path stays as
    // it is.
    return QStringLiteral("%1/%2").arg(path, name);
}

} // namespace Tev::Archive
