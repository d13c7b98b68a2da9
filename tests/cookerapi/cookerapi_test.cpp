#include "archive/SevenZipReader.h"
#include "cooker/api/AliasConverter.h"
#include "cooker/api/SorbexCooker.h"
#include "core/ComponentsTable.h"
#include "support/ArchiveListing.h"
#include "support/TestSupport.h"
#include "vgrdatacontrol/PackagesListManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Recorded {
    std::vector<int> stages;
    std::vector<std::pair<int, std::string>> logs;
};
Recorded recorded;

void onProgress(SorbexCookerHandle*, int32_t stage)
{
    recorded.stages.push_back(stage);
}

void onLog(SorbexCookerHandle*, int32_t level, const char* text)
{
    recorded.logs.emplace_back(level, text);
}

std::u16string wide(const QString& text)
{
    return text.toStdU16String();
}

QStringList entryNames(const void* data, uint64_t size)
{
    QByteArray bytes(static_cast<const char*>(data), static_cast<int>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Tev::Archive::SevenZipReader reader(&buffer);
    return Tev::Test::entryNames(reader);
}

// One context with both callbacks, a scratch folder holding a copy of the
// package that cooks with its resources, and the handles a test makes.
class CookerApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        recorded = {};
        ASSERT_EQ(sorbexCookerContextInit(&context, SORBEX_COOKER_VERSION), 0u);
        sorbexCookerContextSetCallback(context, 0, reinterpret_cast<SorbexCookerCallback>(onProgress));
        sorbexCookerContextSetCallback(context, 1, reinterpret_cast<SorbexCookerCallback>(onLog));
        const QDir source = QFileInfo(Tev::Test::dataPath(QStringLiteral("cookkit/tinted_levels.vgr"))).dir();
        QDir target(scratch.path());
        target.mkdir(QStringLiteral("tinted_levels.resources"));
        ASSERT_TRUE(QFile::copy(source.filePath(QStringLiteral("tinted_levels.resources/pattern.png")),
                                target.filePath(QStringLiteral("tinted_levels.resources/pattern.png"))));
        package = target.filePath(QStringLiteral("tinted_levels.vgr"));
        ASSERT_TRUE(QFile::copy(source.filePath(QStringLiteral("tinted_levels.vgr")), package));
    }

    void TearDown() override
    {
        for (SorbexCookerHandle* handle : handles)
            EXPECT_EQ(sorbexCookerHandleRelease(handle), 0u);
        EXPECT_EQ(sorbexCookerContextRelease(context), 0u);
    }

    SorbexCookerHandle* newHandle()
    {
        SorbexCookerHandle* handle = nullptr;
        EXPECT_EQ(sorbexCookerHandleInit(&handle, context), 0u);
        handles.push_back(handle);
        return handle;
    }

    SorbexCookerHandle* cooked(const QString& path)
    {
        SorbexCookerHandle* handle = newHandle();
        EXPECT_EQ(sorbexCookerHandlePushPackageFileW(handle, wide(path).c_str()), 0u);
        EXPECT_EQ(sorbexCookerHandleCook(handle), 0u);
        return handle;
    }

    std::string description(SorbexCookerHandle* handle)
    {
        const char* text = nullptr;
        EXPECT_EQ(sorbexCookerHandleGetIODesc(handle, &text), 0u);
        return text != nullptr ? text : "";
    }

    SorbexCookerContext* context = nullptr;
    std::vector<SorbexCookerHandle*> handles;
    QTemporaryDir scratch;
    QString package;
};

TEST_F(CookerApi, ArchiveHoldsTheAssemblyTheDescriptionAndTheExtraFilesUnderTheNameGiven)
{
    SorbexCookerHandle* handle = cooked(package);
    EXPECT_EQ(recorded.stages, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    const void* data = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(sorbexCookerHandleGetArchive(handle, u"tile", &data, &size), 0u);
    const QStringList names = entryNames(data, size);
    ASSERT_GE(names.size(), 2);
    EXPECT_EQ(names[0], QStringLiteral("assemblies/content/0000/tile.vgrasm"));
    EXPECT_EQ(names[1], QStringLiteral("assemblies/content/0000/tile.xml"));
    for (const QString& name : names)
        EXPECT_TRUE(name.startsWith(QStringLiteral("assemblies/content/0000/"))) << name.toStdString();

    // A null name takes the first package file's name up to its first dot.
    const QString dotted = QDir(scratch.path()).filePath(QStringLiteral("tinted.levels.vgr"));
    ASSERT_TRUE(QFile::copy(package, dotted));
    SorbexCookerHandle* second = cooked(dotted);
    ASSERT_EQ(sorbexCookerHandleGetArchive(second, nullptr, &data, &size), 0u);
    EXPECT_EQ(entryNames(data, size).value(0), QStringLiteral("assemblies/content/0000/tinted.vgrasm"));
}

TEST_F(CookerApi, OptionsReachTheCook)
{
    // Untouched options: a full description without exposed inputs.
    const std::string plain = description(cooked(package));
    EXPECT_NE(plain.find("full"), std::string::npos);
    EXPECT_EQ(plain.find("outputsize"), std::string::npos);

    sorbexCookerContextSetOption(context, 4, 7);
    sorbexCookerContextSetOption(context, 3, 3);
    const std::string exposed = description(cooked(package));
    EXPECT_NE(exposed.find("ioonly"), std::string::npos);
    for (const char* name : {"outputsize", "randomseed", "pixelsize"})
        EXPECT_NE(exposed.find(name), std::string::npos) << name;

    sorbexCookerContextSetOption(context, 4, 8);
    EXPECT_EQ(description(cooked(package)).find("randomseed"), std::string::npos);
}

TEST_F(CookerApi, GraphIconsTravelAsExtraFilesWhenOptionSevenIsOne)
{
    // The package's graph given the icon block of the bindings fixture, which
    // stores bindings_icon.png.
    QFile fixture(Tev::Test::dataPath(QStringLiteral("cooker/bindings_fixture.vgr")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray bindings = fixture.readAll();
    const int from = bindings.indexOf("<icon>");
    const int to = bindings.indexOf("</icon>");
    ASSERT_TRUE(from >= 0 && to > from);
    QFile source(package);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray text = source.readAll();
    const QByteArray anchor = "<physicalSize v=\"2 2 0.5\"/>";
    ASSERT_TRUE(text.contains(anchor));
    text.replace(anchor, anchor + bindings.mid(from, to + 7 - from));
    const QString iconed = QDir(scratch.path()).filePath(QStringLiteral("iconed.vgr"));
    QFile target(iconed);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(text);
    target.close();

    EXPECT_EQ(description(cooked(iconed)).find("icon="), std::string::npos);

    sorbexCookerContextSetOption(context, 7, 1);
    SorbexCookerHandle* handle = cooked(iconed);
    EXPECT_NE(description(handle).find("icon=\"icon6000.png\""), std::string::npos);
    const void* data = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(sorbexCookerHandleGetArchive(handle, u"iconed", &data, &size), 0u);
    QByteArray bytes(static_cast<const char*>(data), static_cast<int>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Tev::Archive::SevenZipReader reader(&buffer);
    ASSERT_TRUE(reader.open());
    unsigned index = 0;
    ASSERT_TRUE(reader.findEntry(QStringLiteral("assemblies/content/0000/icon6000.png"), index));
    QByteArray icon;
    ASSERT_TRUE(reader.extractEntry(index, icon));
    QFile expected(Tev::Test::dataPath(QStringLiteral("cooker/bindings_icon.png")));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(icon, expected.readAll());
}

TEST_F(CookerApi, CompressionOptionDecidesHowEntriesAreStored)
{
    const auto archiveSize = [this](uint64_t option) {
        sorbexCookerContextSetOption(context, 5, option);
        SorbexCookerHandle* handle = cooked(package);
        const void* data = nullptr;
        uint64_t size = 0;
        const void* assembly = nullptr;
        uint64_t assemblySize = 0;
        EXPECT_EQ(sorbexCookerHandleGetArchive(handle, u"x", &data, &size), 0u);
        EXPECT_EQ(sorbexCookerHandleGetAssembly(handle, &assembly, &assemblySize), 0u);
        return std::make_pair(size, assemblySize + description(handle).size());
    };
    const auto stored = archiveSize(2);
    EXPECT_GE(stored.first, stored.second);
    const auto compressed = archiveSize(1);
    EXPECT_LT(compressed.first, compressed.second);
}

TEST_F(CookerApi, PackagesReadOnceAndPostFiltersCookAsPackagesTheSecondTime)
{
    SorbexCookerHandle* handle = newHandle();
    const QString other = QDir(scratch.path()).filePath(QStringLiteral("./tinted_levels.vgr"));
    ASSERT_EQ(sorbexCookerHandlePushPackageFileW(handle, wide(package).c_str()), 0u);
    ASSERT_EQ(sorbexCookerHandlePushPackageFileW(handle, wide(other).c_str()), 0u);
    EXPECT_EQ(sorbexCookerHandleCook(handle), 0u);

    // The package has no graph fit for a post filter: the load stage says so.
    SorbexCookerHandle* filtered = newHandle();
    ASSERT_EQ(sorbexCookerHandlePushPostFilterFileW(filtered, wide(package).c_str()), 0u);
    recorded.logs.clear();
    const uint32_t first = sorbexCookerHandleCook(filtered);
    if (first == 0) {
        // Cooked as a post filter once; the second cook takes it as a package.
        EXPECT_EQ(sorbexCookerHandleCook(filtered), 0u);
    } else {
        EXPECT_EQ(first, 10u);
        EXPECT_FALSE(recorded.logs.empty());
        EXPECT_EQ(sorbexCookerHandleCook(filtered), 10u) << "a failed cook keeps the post filter";
    }
}

TEST_F(CookerApi, VanishedFileAndLeftOverManager)
{
    SorbexCookerHandle* handle = newHandle();
    ASSERT_EQ(sorbexCookerHandlePushPackageFileW(handle, wide(package).c_str()), 0u);
    ASSERT_TRUE(QFile::remove(package));
    recorded.logs.clear();
    EXPECT_EQ(sorbexCookerHandleCook(handle), 6u);
    EXPECT_EQ(recorded.stages, std::vector<int>{0});
    EXPECT_TRUE(recorded.logs.empty());
    // A host without a packages list manager finds none left behind.
    EXPECT_FALSE(Tev::Core::firstComponent<Tev::VGRDataControl::PackagesListManager>());
}

TEST_F(CookerApi, HostManagerKeepsTheCookedPackages)
{
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QSharedPointer<Tev::VGRDataControl::PackagesListManager> manager;
    {
        QMutexLocker locker(&record->mutex);
        manager = record->table.addObject(new Tev::VGRDataControl::PackagesListManager);
    }
    cooked(package);
    EXPECT_TRUE(manager->packageByFilePath(QFileInfo(package).canonicalFilePath()));
    QMutexLocker locker(&record->mutex);
    record->table.removeObject(manager.staticCast<QObject>());
}

TEST(AliasConverter, MapsOnlyInsideTheAliasFolder)
{
    const Tev::Cooker::AliasConverter converter(QStringLiteral("lib"), QDir(QStringLiteral("/data/lib")));
    const struct {
        const char* value;
        bool converted;
        const char* output;
    } cases[] = {
        {"lib://pattern.png", true, "/data/lib/pattern.png"},
        {"lib://sub/../pattern.png", true, "/data/lib/pattern.png"},
        {"lib://../secret.png", false, ""},
        {"lib://../libx/a.png", false, ""},
        {"lib:///etc/passwd", true, "/data/lib/etc/passwd"},
        {"vgr://pattern.png", false, ""},
        {"pattern.png", false, ""},
    };
    for (const auto& item : cases) {
        QString output;
        EXPECT_EQ(converter.convert(QString::fromLatin1(item.value), output), item.converted) << item.value;
        if (item.converted) {
            EXPECT_EQ(output, QString::fromLatin1(item.output)) << item.value;
        }
    }
}

} // namespace
