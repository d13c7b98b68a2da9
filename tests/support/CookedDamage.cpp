/*
 * Rewrites a cooked archive with one entry changed. The public writers differ only in the name
 * suffix they look for and in the callback that edits the bytes; all of them end in one loop that
 * reads the files into memory, offers matching entries to the callback until one is accepted, then
 * writes the copy. The in-place editors check their input before they change it, so a refusal
 * leaves the bytes as they were.
 */
#include "CookedDamage.h"

#include "archive/SevenZipReader.h"
#include "archive/SevenZipWriter.h"

#include <QList>

#include <cstring>

namespace Tev::Test {

namespace {

// The stream after the 32-bit byte count of the assembly's first JPEG
// block, from its start marker to its end marker.
bool findJpegStream(const QByteArray& assembly, int& start, int& length)
{
    start = assembly.indexOf(QByteArray("\xFF\xD8\xFF", 3));
    // Covers both no marker (-1) and a marker too near the front to have a four-byte count before
    // it.
    if (start < 4)
        return false;
    const auto* count = reinterpret_cast<const unsigned char*>(assembly.constData() + start - 4);
    // The count is little-endian: bytes 10 27 00 00 give 0x2710, or 10000.
    length = int(count[0] | count[1] << 8 | count[2] << 16 | unsigned(count[3]) << 24);
    return length > 4 && start + length <= assembly.size() &&
           assembly.mid(start + length - 2, 2) == QByteArray("\xFF\xD9", 2);
}

} // namespace

bool damageJpegStream(QByteArray& assembly, JpegDamage how)
{
    int start = 0, length = 0;
    if (!findJpegStream(assembly, start, length))
        return false;
    if (how == JpegDamage::Cut) {
        // The size and the stored count stay the same, while the end marker is zeroed with the
        // rest: of 101 bytes, the last 51 are cleared.
        std::memset(assembly.data() + start + length / 2, 0, size_t(length - length / 2));
        return true;
    }
    // The baseline frame header: FF C0, length, precision, height, width.
    const int frame = assembly.indexOf(QByteArray("\xFF\xC0", 2), start);
    if (frame < 0 || frame + 9 > start + length)
        return false;
    // Two marker bytes, two of length and one of precision come before the height, so height is at
    // 5 and 6 and width at 7 and 8. Both are big-endian: 40 00 is 16384.
    char* size = assembly.data() + frame + 5;
    size[0] = size[2] = char(0x40);
    size[1] = size[3] = 0;
    return true;
}

namespace {

CookedDamage writeArchiveDamagingEntry(const QString& archive, const QString& damaged, const QString& suffix,
                                       const std::function<bool(QByteArray& entry)>& damage)
{
    CookedDamage result;
    Tev::Archive::SevenZipReader reader(archive);
    unsigned count = 0;
    if (!reader.open() || !reader.entryCount(count)) {
        result.outcome = CookedDamage::Outcome::Unreadable;
        return result;
    }
    QList<Tev::Archive::SevenZipNamedContent> entries;
    bool done = false;
    for (unsigned index = 0; index < count; ++index) {
        QString name;
        bool directory = false;
        QByteArray bytes;
        if (!reader.entryName(index, name) || !reader.entryIsDirectory(index, directory) ||
            (!directory && !reader.extractEntry(index, bytes))) {
            result.outcome = CookedDamage::Outcome::EntryUnreadable;
            result.entry = index;
            return result;
        }
        // A folder entry has no bytes to keep: the copy holds the files only.
        if (directory)
            continue;
        // After a refusal the search goes on with the next match, yet the refused entry is still
        // written below, so a callback that returns false must not have changed its bytes.
        if (!done && name.endsWith(suffix))
            done = damage(bytes);
        entries.append({name, bytes});
    }
    // Without an accepted entry nothing is written to the target path.
    if (!done)
        result.outcome = CookedDamage::Outcome::NothingDamaged;
    else if (!Tev::Archive::writeSevenZipArchive(Tev::Archive::SevenZipWriteOptions(), damaged, entries))
        result.outcome = CookedDamage::Outcome::NotWritten;
    return result;
}

} // namespace

CookedDamage writeDamagedArchive(const QString& archive, const QString& damaged,
                                 const std::function<bool(QByteArray& assembly)>& damage)
{
    return writeArchiveDamagingEntry(archive, damaged, QStringLiteral(".vgrasm"), damage);
}

CookedDamage writeArchiveWithDescription(const QString& archive, const QString& damaged,
                                         const std::function<bool(QByteArray& description)>& damage)
{
    return writeArchiveDamagingEntry(archive, damaged, QStringLiteral(".xml"), damage);
}

bool hideNestingInAnInstruction(QByteArray& description, int depth)
{
    if (!description.startsWith("<?xml"))
        return false;
    const int end = description.indexOf("?>");
    if (end < 0)
        return false;
    // Inserted just past the declaration's closing mark; a depth of 2 adds two start tags and no
    // end tags.
    description.insert(end + 2, "<?pi > " + QByteArray("<a>").repeated(depth) + " ?>");
    return true;
}

CookedDamage writeDamagedArchive(const QString& archive, const QString& damaged, JpegDamage how)
{
    return writeDamagedArchive(archive, damaged, [how](QByteArray& assembly) { return damageJpegStream(assembly, how); });
}

} // namespace Tev::Test
