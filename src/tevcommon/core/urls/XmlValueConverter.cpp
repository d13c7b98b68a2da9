/*
 * Rewrites file references in XML documents when they are stored or loaded, relative to the folder
 * of the document. The converters fix their folders at construction and report through their
 * result whether they produced an output; on false the output is left untouched, so the caller
 * must not rely on it. The filter takes the document path on each call and returns the value
 * itself when it does not shorten it.
 */
#include "core/urls/XmlValueConverter.h"

#include "core/urls/UrlUtils.h"

#include <QFileInfo>

namespace Tev::Core {

namespace {
QDir documentFolder(const QString& documentFilePath)
{
    // A relative document path is resolved against the current working directory. The document
    // need not exist.
    return QDir(QFileInfo(documentFilePath).absolutePath());
}
} // namespace

IXmlValueConverter::~IXmlValueConverter() = default;

XmlValueConverterURLAbsoluteToRelative::XmlValueConverterURLAbsoluteToRelative(const QString& documentFilePath)
    : m_folder(documentFolder(documentFilePath))
{
}

bool XmlValueConverterURLAbsoluteToRelative::convert(const QString& value, QString& output) const
{
    if (value.isEmpty() || UrlUtils::pathOf(UrlUtils::upperCaseDriveLetter(value)).isEmpty())
        return false;
    output = m_folder.relativeFilePath(value);
    return true;
}

XmlValueConverterURLRelativeToAbsolute::XmlValueConverterURLRelativeToAbsolute(const QString& documentFilePath)
    : m_folder(documentFolder(documentFilePath))
{
}

bool XmlValueConverterURLRelativeToAbsolute::convert(const QString& value, QString& output) const
{
    const QString comparable = UrlUtils::upperCaseDriveLetter(value);
    // A value with a scheme does not depend on the document's folder and is refused. For
    // "/docs/a.xml", "img/../b.png" becomes "/docs/b.png".
    if (value.isEmpty() || UrlUtils::hasScheme(comparable) || UrlUtils::pathOf(comparable).isEmpty())
        return false;
    output = QDir::cleanPath(m_folder.absoluteFilePath(value));
    return true;
}

XmlValueConverterURLPrefixReplacement::XmlValueConverterURLPrefixReplacement(const QString& prefix,
                                                                             const QList<QDir>& folders)
    : m_prefix(prefix), m_folders(folders)
{
}

bool XmlValueConverterURLPrefixReplacement::convert(const QString& value, QString& output) const
{
    const QString comparable = UrlUtils::upperCaseDriveLetter(value);
    // The scheme must equal the prefix exactly, case included.
    if (m_folders.isEmpty() || UrlUtils::scheme(comparable) != m_prefix)
        return false;
    output = m_folders.first().absoluteFilePath(UrlUtils::pathOf(comparable));
    return true;
}

QString PathXmlFilter::toRelativePath(const QString& documentFilePath, const QString& value,
                                      const FilePathMgrSPtr& pathMgr) const
{
    if (value.isEmpty() || UrlUtils::hasScheme(value))
        return value;
    const QDir base = documentFolder(documentFilePath);
    // Only references to existing files are rewritten, so text that merely looks like a path stays
    // as it is. An absolute value is tested as given, a relative one below the document's folder.
    if (!QFileInfo::exists(base.absoluteFilePath(value)))
        return value;
    const FilePathMgr defaults;
    return (pathMgr ? *pathMgr : defaults).relativePath(value, base.absolutePath());
}

QString PathXmlFilter::toAbsolutePath(const QString& documentFilePath, const QString& value) const
{
    // Without this check an empty value would turn into the document's folder.
    if (value.isEmpty())
        return QString();
    return QDir::cleanPath(documentFolder(documentFilePath).absoluteFilePath(value));
}

} // namespace Tev::Core
