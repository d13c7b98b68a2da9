#include "linker/ArchiveUnpacker.h"

#include "archive/SevenZipReader.h"
#include "linker/LinkSession.h"
#include "linker/LinkerFailure.h"
#include "linker/SorbexLinker.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <limits>
#include <string>

namespace SorbexLinker {

const char* const kContentFolder = "assemblies/content/0000/";

namespace {

// A cooked archive is a few megabytes; far more is a hostile header.
constexpr uint64_t kMaxUnpacked = uint64_t(1) << 30;
// A description is read whole and parsed into a tree; the largest cooked
// ones are a few megabytes. The program's reader keeps the same bound.
constexpr uint64_t kMaxDescription = uint64_t(64) << 20;

[[noreturn]] void badArchive(const std::string& reason)
{
    throw LinkerFailure(SORBEX_LINKER_BAD_ARCHIVE, "archive: " + reason);
}

} // namespace

std::vector<ArchiveFile> unpackArchive(const void* bytes, uint64_t size)
{
    if (!bytes || size == 0)
        badArchive("empty");
    if (size > uint64_t(std::numeric_limits<int>::max()))
        badArchive("too large");
    QByteArray data = QByteArray::fromRawData(static_cast<const char*>(bytes), int(size));
    QBuffer device(&data);
    Tev::Archive::SevenZipReadOptions options;
    options.maxUnpackedTotal = kMaxUnpacked;
    Tev::Archive::SevenZipReader reader(&device, options);
    if (!reader.open()) {
        if (reader.lastError() == Tev::Archive::SevenZipError::UnsafeName)
            throw LinkerFailure(SORBEX_LINKER_UNSAFE_NAME, "archive: an entry name is not a safe relative path");
        badArchive("not a readable 7z container");
    }
    unsigned count = 0;
    reader.entryCount(count);
    const QString folder = QString::fromLatin1(kContentFolder);
    std::vector<ArchiveFile> files;
    for (unsigned index = 0; index < count; ++index) {
        QString name;
        bool directory = false;
        if (!reader.entryName(index, name) || !reader.entryIsDirectory(index, directory))
            badArchive("unreadable entry");
        if (directory || !name.startsWith(folder))
            continue;
        const QString inFolder = name.mid(folder.size());
        const bool topLevel = !inFolder.contains(QLatin1Char('/'));
        const bool description = topLevel && inFolder.endsWith(QLatin1String(".xml"));
        // Refused from its declared size, before a byte of it is decoded: a
        // few kilobytes of LZMA unpack to hundreds of megabytes of padding.
        uint64_t declared = 0;
        if (description && reader.entrySize(index, declared) && declared > kMaxDescription)
            badArchive("the description is larger than " + std::to_string(kMaxDescription >> 20) + " MiB");
        QByteArray content;
        if (!reader.extractEntry(index, content))
            badArchive("entry " + name.toStdString() + " does not decode");
        ArchiveFile file;
        file.name = inFolder.toStdU16String();
        file.bytes.assign(content.constData(), size_t(content.size()));
        if (description) {
            // Every byte of the entry: a zero byte inside is the text's, for
            // the host's reading to refuse as every other reader of it does,
            // not an end that hides what follows it.
            file.kind = ArchiveFile::Description;
        } else if (topLevel && inFolder.endsWith(QLatin1String(".vgrasm"))) {
            file.kind = ArchiveFile::Assembly;
            translateAssembly(reinterpret_cast<const uint8_t*>(file.bytes.data()), file.bytes.size());
        }
        files.push_back(std::move(file));
    }
    // One assembly and the description of its name, as the importer pairs
    // them: of several, a host keeping one of each would take a pair the
    // importer never read.
    const ArchiveFile* description = nullptr;
    const ArchiveFile* assembly = nullptr;
    for (const ArchiveFile& file : files) {
        const ArchiveFile** slot = file.kind == ArchiveFile::Description ? &description
                                   : file.kind == ArchiveFile::Assembly  ? &assembly
                                                                         : nullptr;
        if (!slot)
            continue;
        if (*slot)
            badArchive(file.kind == ArchiveFile::Description ? "more than one description"
                                                              : "more than one assembly");
        *slot = &file;
    }
    // Without the pair the archive offers no material: said as a refusal, not
    // read as an empty package (a pair in another folder than the cooker's,
    // an assembly without its description).
    if (!assembly)
        badArchive(std::string("no assembly in ") + kContentFolder);
    if (!description)
        badArchive("the assembly has no description");
    if (description->name.substr(0, description->name.size() - 4) !=
        assembly->name.substr(0, assembly->name.size() - 7))
        badArchive("the description is not named as the assembly");
    return files;
}

} // namespace SorbexLinker
