#include "LivePackage.h"

#include "ArchiveLinker.h"
#include "support/TestSupport.h"

#include "archive/SevenZipWriter.h"

#include <QFile>

#include <gtest/gtest.h>

namespace NimbraTest {

std::string cookedArchive(const char* fixture)
{
    QFile file(Tev::Test::dataPath(QStringLiteral("nimbra/") + QString::fromLatin1(fixture)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fixture;
    const QByteArray description = file.readAll();
    // The length 8 is needed because the literal contains zero bytes; without it the string would
    // end after "VGAM". With the 64 filler bytes the assembly has 72.
    const std::string assembly = std::string("VGAM\x00\x00\x02\x00", 8) + std::string(64, '\x33');

    struct Item {
        std::u16string name;
        std::string data;
    };
    const Item items[] = {
        {u"assemblies/content/0000/floor.vgrasm", assembly},
        {u"assemblies/content/0000/floor.xml", description.toStdString()},
    };
    std::vector<Tev::Archive::SevenZipWriteEntry> entries;
    for (const Item& item : items) {
        Tev::Archive::SevenZipWriteEntry entry;
        entry.name.assign(item.name.begin(), item.name.end());
        // The entry points into the item's string, so items must outlive the build call.
        entry.data = reinterpret_cast<const uint8_t*>(item.data.data());
        entry.size = item.data.size();
        entries.push_back(std::move(entry));
    }
    std::string archive;
    EXPECT_TRUE(Tev::Archive::buildSevenZipArchive(Tev::Archive::SevenZipWriteOptions(), archive, entries));
    return archive;
}

std::unique_ptr<Nimbra::PackageDesc> loadCookedPackage(const char* fixture)
{
    // Must be installed before the package is constructed, which is when the archive is unpacked.
    ScopedArchiveLinker linker;
    const std::string archive = cookedArchive(fixture);
    return std::make_unique<Nimbra::PackageDesc>(archive.data(), archive.size(), Nimbra::PackageOptions());
}

} // namespace NimbraTest
