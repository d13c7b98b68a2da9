/*
 * Lays out the results of a cook as entries under one folder and passes them to the 7z writer. The
 * entries point into the caller's strings and files, so these must stay alive and unchanged until
 * packCookedArchive() returns.
 */
#include "cooker/api/CookedArchive.h"

#include "archive/SevenZipWriter.h"

#include <QString>

#include <vector>

namespace Tev::Cooker {

namespace {

Tev::Archive::SevenZipWriteEntry makeEntry(const std::string& name, const char* data, uint64_t size)
{
    Tev::Archive::SevenZipWriteEntry entry;
    // The name is read as UTF-8 and stored unit by unit as UTF-16, so a character beyond U+FFFF
    // takes two units.
    const std::u16string wide = QString::fromStdString(name).toStdU16String();
    entry.name.assign(wide.begin(), wide.end());
    entry.data = reinterpret_cast<const uint8_t*>(data);
    entry.size = size;
    return entry;
}

} // namespace

bool packCookedArchive(std::string& archive, const std::string& base, const std::string& assembly,
                       const std::string& description, const Detail::ExternalFiles& files,
                       uint32_t maxCompressedPercent, uint32_t threadCount)
{
    const std::string folder = "assemblies/content/0000/";
    std::vector<Tev::Archive::SevenZipWriteEntry> entries;
    entries.push_back(makeEntry(folder + base + ".vgrasm", assembly.data(), assembly.size()));
    entries.push_back(makeEntry(folder + base + ".xml", description.data(), description.size()));
    // Each extra file brings its own path, which is appended to the folder as it stands.
    for (const auto& file : files)
        entries.push_back(makeEntry(folder + file->path(), file->data(), file->size()));
    Tev::Archive::SevenZipWriteOptions options;
    options.maxCompressedPercent = maxCompressedPercent;
    options.threadCount = threadCount;
    return Tev::Archive::buildSevenZipArchive(options, archive, entries);
}

} // namespace Tev::Cooker
