#include "core/urls/UrlAliases.h"

#include "core/urls/UrlUtils.h"

#include <QDir>

namespace Tev::Core {

QString FilePathMgr::relativePath(const QString& path, const QString& baseFolder) const
{
    if (baseFolder.isEmpty())
        return path;
    // Upper-cased copies serve the comparison only; the result is made from the path as given.
    const bool inside =
        UrlUtils::isInFolder(UrlUtils::upperCaseDriveLetter(path), UrlUtils::upperCaseDriveLetter(baseFolder));
    const qint32 mode = inside ? m_insideMode : m_outsideMode;
    // With base "/p" and both modes Relative, "/p/a.txt" becomes "a.txt" and "/q/b.txt" becomes
    // "../q/b.txt". A mode other than Relative returns the path unchanged.
    return mode == Relative ? QDir(baseFolder).relativeFilePath(path) : path;
}

QStringList UrlAliases::aliases() const
{
    return m_folders.keys();
}

QString UrlAliases::folder(const QString& alias) const
{
    return m_folders.value(alias);
}

bool UrlAliases::setAlias(const QString& alias, const QString& folder)
{
    // An empty folder is refused and an existing alias keeps its folder; otherwise a repeated
    // alias is overwritten.
    if (folder.isEmpty())
        return false;
    m_folders.insert(alias, folder);
    return true;
}

bool UrlAliases::removeAlias(const QString& alias)
{
    return m_folders.remove(alias) > 0;
}

QString UrlAliases::toAliasedUrl(const QString& baseFolder, const QString& path, const FilePathMgrSPtr& pathMgr,
                                 bool* aliased) const
{
    if (aliased)
        *aliased = false;
    if (path.isEmpty())
        return QString();
    // These are not file paths to be shortened: they are returned untouched, with aliased left
    // false.
    if (path == QLatin1String("?himself") || path.startsWith(QLatin1Char(':')) ||
        UrlUtils::hasScheme(UrlUtils::upperCaseDriveLetter(path)))
        return path;

    // Resolving and cleaning come first because the folder test is textual: "../img/a.png" or
    // "x/../a.png" would not match otherwise.
    const QString absolute = QDir::cleanPath(QDir(baseFolder).absoluteFilePath(path));
    const QString comparable = UrlUtils::upperCaseDriveLetter(absolute);
    QString bestAlias;
    QString bestFolder;
    for (auto it = m_folders.constBegin(); it != m_folders.constEnd(); ++it) {
        if (it.value().isEmpty())
            continue;
        const QString aliasFolder = QDir(it.value()).absolutePath();
        if (!UrlUtils::isInFolder(comparable, UrlUtils::upperCaseDriveLetter(aliasFolder)))
            continue;
        // The longest matching folder wins, so an alias for "/data/img" beats one for "/data". If
        // two aliases name the same folder, the hash order decides between them.
        if (bestAlias.isNull() || aliasFolder.size() > bestFolder.size()) {
            bestAlias = it.key();
            bestFolder = aliasFolder;
        }
    }
    if (bestAlias.isNull()) {
        // Without a policy object the default one applies, which is relative both inside and
        // outside the base folder.
        const FilePathMgr defaults;
        return (pathMgr ? *pathMgr : defaults).relativePath(path, baseFolder);
    }
    if (aliased)
        *aliased = true;
    // Skips the folder and its slash: "/data/img" has 9 characters, so 10 are cut and
    // "/data/img/a.png" leaves "a.png". The root "/" already ends with its slash. The folder
    // itself leaves an empty rest, which toPath() maps back to the folder.
    const int cut = bestFolder.size() + (bestFolder.endsWith(QLatin1Char('/')) ? 0 : 1);
    return UrlUtils::makeUrl(bestAlias, absolute.mid(cut));
}

QString UrlAliases::toPath(const QString& url) const
{
    if (url.isEmpty())
        return QString();
    const QString comparable = UrlUtils::upperCaseDriveLetter(url);
    const QString urlScheme = UrlUtils::scheme(comparable);
    for (auto it = m_folders.constBegin(); it != m_folders.constEnd(); ++it) {
        if (urlScheme != it.key() || it.value().isEmpty())
            continue;
        QString result = QDir(it.value()).absolutePath();
        const QString rest = UrlUtils::pathOf(comparable);
        if (!rest.isEmpty()) {
            if (!result.endsWith(QLatin1Char('/')))
                result += QLatin1Char('/');
            result += rest;
        }
        return result;
    }
    return url;
}

UrlAliasesMgr::UrlAliasesMgr(QObject* parent)
    : QObject(parent), m_aliases(UrlAliasesSPtr::create()), m_filePathMgr(FilePathMgrSPtr::create())
{
}

} // namespace Tev::Core
