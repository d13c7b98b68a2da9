/*
 * Finds the numbered folders of a 7z container by scanning its entry names, and extracts a
 * folder's assemblies only when documents() is called. open() fills the folder list and close()
 * empties it, so references from assemblyFolder() end with close(). Each AssemblyFolder keeps a
 * plain pointer to its reader and works through the reader's open container, so it must not be
 * used after the reader is closed or gone.
 */
#include "vgrdatacontrol/reading/VGRARArchiveReader.h"

#include <QFile>
#include <QSet>

#include <algorithm>

namespace Tev::VGRDataControl {

namespace {

const QString kAssembliesPrefix = QStringLiteral("assemblies/content/");
const QString kAuthoringPrefix = QStringLiteral("authoring/content/");
const QString kAssemblySuffix = QStringLiteral(".vgrasm");

// Accepts ASCII digits only, and refuses an empty name, which all_of alone would accept.
bool isDecimal(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

// A device that is not a named QFile, such as a memory buffer, gives an empty QFileInfo. The path
// is made absolute at once, so a later change of the working directory does not alter it.
QFileInfo fileInfoOf(QIODevice* device)
{
    if (auto* file = qobject_cast<QFile*>(device); file != nullptr && !file->fileName().isEmpty())
        return QFileInfo(QFileInfo(file->fileName()).absoluteFilePath());
    return QFileInfo();
}

} // namespace

VGRARArchiveReader::VGRARArchiveReader(QIODevice* device)
    // Only the assemblies and their descriptions are read, not the whole
    // container: nothing is decoded ahead of them.
    : Tev::Archive::SevenZipReader(device, Tev::Archive::SevenZipReadOptions::onDemand())
    , m_fileInfo(fileInfoOf(device))
{
}

bool VGRARArchiveReader::open()
{
    if (!SevenZipReader::open())
        return false;
    // If the listing fails, the container opened above is closed again, so a false result leaves
    // neither an open archive nor a partial folder list.
    if (!listAssemblyFolders()) {
        m_folders.clear();
        SevenZipReader::close();
        return false;
    }
    return true;
}

void VGRARArchiveReader::close()
{
    m_folders.clear();
    SevenZipReader::close();
}

bool VGRARArchiveReader::listAssemblyFolders()
{
    m_folders.clear();
    unsigned count = 0;
    if (!entryCount(count))
        return false;
    // Folder names are numbers: "7" and "07" are the same folder.
    QSet<QString> seen;
    for (unsigned i = 0; i < count; ++i) {
        QString name;
        if (!entryName(i, name))
            return false;
        int prefixLength = 0;
        if (name.startsWith(kAssembliesPrefix))
            prefixLength = kAssembliesPrefix.size();
        else if (name.startsWith(kAuthoringPrefix))
            prefixLength = kAuthoringPrefix.size();
        else
            continue;
        // The search starts behind the prefix. For "assemblies/content/07/a.vgrasm" the prefix is
        // 19 long and the slash is at 21, which gives folder "07". An entry directly below the
        // prefix has no further slash and is skipped.
        const int slash = name.indexOf('/', prefixLength);
        if (slash < 0)
            continue;
        const QString folder = name.mid(prefixLength, slash - prefixLength);
        if (!isDecimal(folder))
            continue;
        QString number = folder;
        // Stops at one character, so "00" becomes "0" and not an empty text. Working on text keeps
        // long numbers from overflowing.
        while (number.size() > 1 && number.startsWith('0'))
            number.remove(0, 1);
        if (seen.contains(number))
            continue;
        seen.insert(number);
        // Keeps the folder's spelling from the archive, not the shortened number, because
        // documents() builds its name prefix from it.
        m_folders.append(AssemblyFolder(this, folder));
    }
    return true;
}

bool VGRARArchiveReader::AssemblyFolder::documents(QList<QPair<QString, std::shared_ptr<VGRASMDocument>>>& out) const
{
    // The closing slash keeps folder "1" from also matching the entries of folder "12".
    const QString prefix = kAssembliesPrefix + m_uid + '/';
    unsigned count = 0;
    if (!m_archive->entryCount(count))
        return false;
    for (unsigned i = 0; i < count; ++i) {
        QString name;
        if (!m_archive->entryName(i, name))
            return false;
        if (!name.startsWith(prefix) || !name.endsWith(kAssemblySuffix))
            continue;
        // The description sits beside the assembly under the same base name: "a.vgrasm" goes with
        // "a.xml".
        const QString descriptionName = name.left(name.size() - kAssemblySuffix.size()) + QStringLiteral(".xml");
        unsigned descriptionIndex = 0;
        if (!m_archive->findEntry(descriptionName, descriptionIndex))
            return false;

        // A description past the bound is skipped from its declared size,
        // before any of it is decoded.
        uint64_t descriptionSize = 0;
        if (!m_archive->entrySize(descriptionIndex, descriptionSize)
            || descriptionSize > uint64_t(MaxDescriptionBytes))
            continue;
        auto document = std::make_shared<VGRASMDocument>();
        QByteArray descriptionBytes;
        // If the assembly itself cannot be extracted, its description is not extracted either, and
        // only this entry is passed over.
        if (!m_archive->extractEntry(i, document->data)
            || !m_archive->extractEntry(descriptionIndex, descriptionBytes))
            continue;
        if (!readDescription(*document, descriptionBytes))
            continue;
        // Comes after readDescription(), so the check sees both the data and the description that
        // was read into the document.
        if (!isValidVGRASMDocument(*document))
            continue;
        // The key is the full entry name with its folder path, so it can be used to find the entry
        // again.
        out.append(qMakePair(name, document));
    }
    return true;
}

} // namespace Tev::VGRDataControl
