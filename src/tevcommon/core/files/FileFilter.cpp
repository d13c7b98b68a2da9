/*
 * Converts format families to and from the "Name (*.a *.b)" text that Qt file dialogs use, and
 * matches or completes file names by extension. parse() reads back the form toString() writes, and
 * buildDialogFilters() joins such entries and picks the one to preselect. Extensions are held
 * without the "*." prefix, which toString() adds and parse() strips.
 */
#include "core/files/FileFilter.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace Tev::Core {

FileFilter::FileFilter(const QString& name, const QStringList& extensions, const QVariant& data)
    : name(name)
    , extensions(extensions)
    , data(data)
{
}

// Extensions are compared here with case and order, unlike in hasExtension(), which ignores case.
bool FileFilter::operator==(const FileFilter& other) const
{
    return name == other.name && extensions == other.extensions && data == other.data;
}

bool FileFilter::hasExtension(const QString& suffix) const
{
    return extensions.contains(suffix, Qt::CaseInsensitive);
}

bool FileFilter::sharesExtension(const FileFilter& other) const
{
    for (const QString& extension : other.extensions) {
        if (hasExtension(extension))
            return true;
    }
    return false;
}

QString FileFilter::withExtension(const QString& path) const
{
    QString result = path;
    while (result.endsWith(QLatin1Char(')')))
        result.chop(1);
    const QString pathSuffix = QFileInfo(result).suffix();
    // With the extensions jpg and png, "photo.PNG" stays as it is, while "photo" and "photo."
    // become "photo.jpg" and "photo.txt" becomes "photo.txt.jpg".
    if (extensions.isEmpty() || (!pathSuffix.isEmpty() && hasExtension(pathSuffix)))
        return result;
    if (!result.endsWith(QLatin1Char('.')))
        result.append(QLatin1Char('.'));
    QString extension = extensions.first();
    if (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    return result + extension;
}

QString FileFilter::toString() const
{
    return QStringLiteral("%1 (%2)").arg(name, QStringLiteral("*.") + extensions.join(QStringLiteral(" *.")));
}

bool FileFilter::isValid() const
{
    return !name.isEmpty() && !extensions.isEmpty();
}

bool FileFilter::parse(const QString& text)
{
    // Searching for the last parenthesis lets the name contain some itself: "Raw (16 bit) (*.raw)"
    // gives the name "Raw (16 bit)" and the extension "raw".
    const int open = text.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return false;
    const int close = text.indexOf(QLatin1Char(')'), open);
    if (close < 0)
        return false;
    QStringList found;
    const QStringList parts = text.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part.startsWith(QLatin1String("*.")))
            found << part.mid(2);
    }
    if (found.isEmpty())
        return false;
    // The members change only after the checks have passed, so a failed parse leaves the filter as
    // it was.
    name = text.left(open).trimmed();
    extensions = found;
    data = QVariant();
    return true;
}

bool FileFilter::containsExtension(const QString& extension, const QList<FileFilter>& filters)
{
    for (const FileFilter& filter : filters) {
        if (filter.hasExtension(extension))
            return true;
    }
    return false;
}

QString FileFilter::allFormatsFilter(const QString& label, const QList<FileFilter>& filters)
{
    if (filters.isEmpty())
        return QString();
    QStringList all;
    for (const FileFilter& filter : filters)
        all << filter.extensions;
    return QStringLiteral("%1 (*.%2)").arg(label, all.join(QStringLiteral(" *.")));
}

void FileFilter::buildDialogFilters(const QList<FileFilter>& filters, bool addAllFormats, bool addAllFiles,
                                    int selectedIndex, QString& filterText, QString& selectedEntry)
{
    QStringList entries;
    for (const FileFilter& filter : filters)
        entries << filter.toString();
    // The collective entries come after the single families, so an index into filters selects the
    // same family in entries.
    if (addAllFormats)
        entries << allFormatsFilter(QCoreApplication::translate("Tev::Core::FileFilter", "All formats"), filters);
    if (addAllFiles)
        entries << QCoreApplication::translate("Tev::Core::FileFilter", "All files") + QStringLiteral(" (*.*)");

    filterText = entries.join(QStringLiteral(";;"));
    const int n = entries.size();
    if (n == 0) {
        selectedEntry.clear();
        return;
    }
    // An index outside the list wraps around at both ends: with three entries, 4 gives 1, -1 gives
    // 2 and -4 gives 2 again. Adding 1 before negating keeps the smallest int from overflowing.
    const int b = selectedIndex >= 0 ? selectedIndex % n : n - 1 - ((-(selectedIndex + 1)) % n);
    selectedEntry = entries.at(b);
}

} // namespace Tev::Core
