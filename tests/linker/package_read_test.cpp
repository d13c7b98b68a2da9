// The package reader of the engine framework bound to the real linker
// library: a cooked archive becomes the package it describes, with the
// assembly's bytes as link data and the content folder's PNG files as
// resources.
#include "AssemblyBuilder.h"
#include "GraphKit.h"

#include "nimbra/linking/LinkerApi.h"
#include "nimbra/description/PackageDesc.h"

#include <QFile>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

// The framework's linker table filled from the library by name.
class BoundLinker {
public:
    BoundLinker()
    {
        m_library = dlopen((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_linker.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_library)
            return;
        resolve(m_api.contextInit, "sorbexLinkerContextInit");
        resolve(m_api.contextSetCallback, "sorbexLinkerContextSetCallback");
        resolve(m_api.handleInit, "sorbexLinkerHandleInit");
        resolve(m_api.handleSetUserData, "sorbexLinkerHandleSetUserData");
        resolve(m_api.handleGetUserData, "sorbexLinkerHandleGetUserData");
        resolve(m_api.handlePushAssemblyMemory, "sorbexLinkerHandlePushAssemblyMemory");
        resolve(m_api.handleRelease, "sorbexLinkerHandleRelease");
        resolve(m_api.contextRelease, "sorbexLinkerContextRelease");
        m_previous = Nimbra::Details::linkerApi();
        Nimbra::Details::setLinkerApi(&m_api);
    }
    ~BoundLinker()
    {
        if (m_library)
            Nimbra::Details::setLinkerApi(m_previous);
    }
    BoundLinker(const BoundLinker&) = delete;
    BoundLinker& operator=(const BoundLinker&) = delete;

    bool complete() const { return m_library && m_complete; }

private:
    template <typename Function>
    void resolve(Function& slot, const char* name)
    {
        slot = reinterpret_cast<Function>(dlsym(m_library, name));
        m_complete = m_complete && slot;
    }

    void* m_library = nullptr;
    bool m_complete = true;
    Nimbra::Details::LinkerApi m_api{};
    const Nimbra::Details::LinkerApi* m_previous = nullptr;
};

std::string fixtureDescription()
{
    QFile file(QStringLiteral(TEV_TEST_DATA_DIR "/nimbra/description.xml"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

TEST(PackageRead, CookedArchiveThroughTheLinkerLibrary)
{
    BoundLinker linker;
    ASSERT_TRUE(linker.complete());
    const std::string assembly = LinkerTest::chainGraph(3).build();
    const std::string archive = LinkerTest::cookedArchive(
        assembly, fixtureDescription(),
        {{QStringLiteral("resources/1/albedo.png"), QByteArray("png bytes")},
         {QStringLiteral("metadata.json"), QByteArray("{}")}});
    Nimbra::PackageDesc package(archive.data(), archive.size(), Nimbra::PackageOptions());
    EXPECT_EQ(package.graphs.size(), 2u) << "the fixture describes two graphs";
    ASSERT_TRUE(package.linkData);
    const auto& link = dynamic_cast<const Nimbra::Details::LinkDataAssembly&>(*package.linkData);
    EXPECT_EQ(std::string(link.assembly().data(), link.assembly().size()), assembly);
    std::vector<std::u16string> names;
    for (const auto& resource : package.resources)
        names.emplace_back(resource.first.c_str());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"resources/1/albedo.png"}));

    // A damaged assembly inside a sound container: the package is refused.
    std::string damaged = assembly;
    damaged[16] = char(0xFF);
    const std::string refused = LinkerTest::cookedArchive(damaged, fixtureDescription());
    Nimbra::PackageDesc none(refused.data(), refused.size(), Nimbra::PackageOptions());
    EXPECT_FALSE(none.linkData);
}

// The description reaches the package reader whole, so that a NUL inside it
// is refused as the importer refuses it, not read as the end of the text.
TEST(PackageRead, ADescriptionHoldingANulReachesTheReaderWhole)
{
    BoundLinker linker;
    ASSERT_TRUE(linker.complete());
    const std::string description = fixtureDescription();
    const std::size_t end = description.rfind("</vgrdescription>");
    ASSERT_NE(end, std::string::npos);
    const std::string held[] = {
        description + std::string(1, '\0') + "<vgrdescription asmuid=\"1\"/>",
        description.substr(0, end) + std::string(1, '\0') + description.substr(end),
    };
    for (const std::string& text : held) {
        const std::string archive = LinkerTest::cookedArchive(LinkerTest::chainGraph(3).build(), text);
        Nimbra::PackageDesc package(archive.data(), archive.size(), Nimbra::PackageOptions());
        ASSERT_TRUE(package.linkData);
        EXPECT_EQ(package.xmlText.size(), text.size());
        EXPECT_TRUE(package.graphs.empty()) << "the graphs before the NUL were offered";
        EXPECT_FALSE(package.descriptionError.empty());
    }
}

// The importer reads each assembly with the description of its own name;
// an archive whose content folder holds another description, or another
// assembly, beside the pair would have the engine take the last of each in
// the container's order, another pair than the importer's. It is refused.
TEST(PackageRead, AContentFolderOfOtherDescriptionsOrAssembliesIsRefused)
{
    BoundLinker linker;
    ASSERT_TRUE(linker.complete());
    const std::string assembly = LinkerTest::chainGraph(3).build();
    const std::string other = "<vgrdescription asmuid=\"1\"><graphs count=\"0\"/></vgrdescription>";
    const struct {
        const char* name;
        QList<QPair<QString, QByteArray>> extra;
    } cases[] = {
        {"a second description", {{QStringLiteral("other.xml"), QByteArray(other.c_str())}}},
        {"a second assembly", {{QStringLiteral("other.vgrasm"), QByteArray(assembly.data(), int(assembly.size()))}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = LinkerTest::cookedArchive(assembly, fixtureDescription(), c.extra);
        Nimbra::PackageDesc package(archive.data(), archive.size(), Nimbra::PackageOptions());
        EXPECT_FALSE(package.linkData) << "read with the description of " << package.xmlText.size() << " bytes";
        EXPECT_TRUE(package.graphs.empty());
    }
    // One of each, the assembly under another name: the importer finds no
    // description of its name.
    {
        const std::string description = fixtureDescription();
        const std::u16string names[] = {u"assemblies/content/0000/graph.xml", u"assemblies/content/0000/other.vgrasm"};
        const std::string* contents[] = {&description, &assembly};
        std::vector<std::vector<char16_t>> units;
        std::vector<Tev::Archive::SevenZipWriteEntry> entries;
        for (const std::u16string& name : names)
            units.emplace_back(name.begin(), name.end());
        for (size_t i = 0; i < 2; ++i) {
            Tev::Archive::SevenZipWriteEntry entry;
            entry.name = units[i];
            entry.data = reinterpret_cast<const uint8_t*>(contents[i]->data());
            entry.size = contents[i]->size();
            entries.push_back(entry);
        }
        std::string archive;
        Tev::Archive::SevenZipWriteOptions options;
        options.threadCount = 1;
        ASSERT_TRUE(Tev::Archive::buildSevenZipArchive(options, archive, entries));
        Nimbra::PackageDesc package(archive.data(), archive.size(), Nimbra::PackageOptions());
        EXPECT_FALSE(package.linkData) << "the description of another name read";
    }
    // Files of other kinds beside the pair, and the pair in folders below
    // it, are no other description.
    const std::string kept = LinkerTest::cookedArchive(
        assembly, fixtureDescription(),
        {{QStringLiteral("notes.txt"), QByteArray("text")},
         {QStringLiteral("resources/more.xml"), QByteArray(other.c_str())}});
    Nimbra::PackageDesc package(kept.data(), kept.size(), Nimbra::PackageOptions());
    EXPECT_TRUE(package.linkData);
    EXPECT_EQ(package.graphs.size(), 2u);
}

} // namespace
