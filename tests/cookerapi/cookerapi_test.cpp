/*
 * Drives the cooker's C interface from end to end on a small package and checks return codes,
 * reported stages, log messages, assembly, description and archive. Each fixture test starts with
 * a fresh context whose callbacks write into one global record. A test sets options on the
 * context, cooks a file through a handle and reads the results back from that handle, so options
 * have to be set before the cook they are meant for. Edited packages are written beside the copied
 * resource folder, which keeps their relative file paths valid. The storage rule and the alias
 * mapping are tested directly, without a context.
 */
#include "archive/SevenZipReader.h"
#include "colormanagement/OcioFixture.h"
#include "cooker/api/ApiHandle.h"
#include "cooker/api/AliasConverter.h"
#include "cooker/api/SorbexCooker.h"
#include "core/components/ComponentsTable.h"
#include "support/ArchiveListing.h"
#include "support/TestSupport.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Holds what the callbacks received, in order of arrival. It is a global because the callbacks are
// plain functions that get no test object. SetUp empties it for each fixture test, and a test that
// cooks several times clears the logs itself so that a message from one cook is not credited to
// the next.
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
    // The text is copied into a std::string here, so the record does not depend on how long the
    // callback's pointer stays valid.
    recorded.logs.emplace_back(level, text);
}

// The result is a temporary at most call sites: wide(path).c_str() is valid until the end of the
// full expression, which covers the call it is passed to. A pointer that is needed longer must
// come from a string that is kept, as the colour configuration test does.
std::u16string wide(const QString& text)
{
    return text.toStdU16String();
}

// Whether a message holding the text reached the log callback.
bool logged(const char* text)
{
    for (const auto& [level, message] : recorded.logs) {
        if (message.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// The description without the assembly's uid, which changes with the uids
// that the packages get in the packages list.
std::string withoutAssemblyUid(std::string description)
{
    const std::size_t from = description.find(" asmuid=\"");
    // The searched text is 9 characters long, so from + 9 is the first character of the value and
    // the next quote found is the closing one. Adding 1 erases that quote too. With asmuid="12"
    // the whole attribute goes, together with the space before it.
    if (from != std::string::npos)
        description.erase(from, description.find('"', from + 9) + 1 - from);
    return description;
}

int count(const std::string& text, const std::string& part)
{
    int found = 0;
    // The search resumes one character after the last match, not behind its end, so overlapping
    // matches would count separately. The tags counted here cannot overlap themselves.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The texts of the package that the option tests change.
const QByteArray kUniformSize = "<filter v=\"uniform\"/><parameters><parameter><name v=\"outputsize\"/>"
                                "<relativeTo v=\"0\"/><paramValue><constantValueInt2 v=\"5 5\"/>";
const QByteArray kBitmapSize = "<filter v=\"bitmap\"/><parameters><parameter><name v=\"outputsize\"/>"
                               "<relativeTo v=\"0\"/><paramValue><constantValueInt2 v=\"5 5\"/>";
const QByteArray kPatternFile = "<filepath v=\"tinted_levels.resources/pattern.png\"/>";

// The numbers are exponents of two: "5 5" is 32 by 32 pixels and "9 9" is 512 by 512. The change
// is made in a copy, so the constant can still serve as the text to search for.
QByteArray withSize(const QByteArray& node, const char* size)
{
    QByteArray changed = node;
    return changed.replace("5 5", size);
}

QStringList entryNames(const void* data, uint64_t size)
{
    // This constructor copies the archive bytes. The buffer only points at the array and the
    // reader at the buffer, so the three are declared in this order and destroyed in reverse.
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
    // The record is emptied before the context exists, so nothing from an earlier test is left in
    // it. Package and pattern are copied with the same relative layout as in the test data,
    // because the package names its image by a relative path. Tests may therefore edit or delete
    // the copies freely.
    void SetUp() override
    {
        recorded = {};
        ASSERT_EQ(sorbexCookerContextInit(&context, SORBEX_COOKER_VERSION), 0u);
        // Both functions are cast to one callback type, so the compiler cannot check the pairing:
        // slot 0 must get the function that takes a stage and slot 1 the one that takes a level
        // and a text.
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
        // Handles were made from the context and are released before it. Each one from newHandle
        // is released here, so a test must not release such a handle itself.
        for (SorbexCookerHandle* handle : handles)
            EXPECT_EQ(sorbexCookerHandleRelease(handle), 0u);
        EXPECT_EQ(sorbexCookerContextRelease(context), 0u);
    }

    SorbexCookerHandle* newHandle()
    {
        SorbexCookerHandle* handle = nullptr;
        // EXPECT is used in the helpers that return a value because the ASSERT macros return
        // without one and compile only in void functions. A failure is recorded and the helper
        // goes on.
        EXPECT_EQ(sorbexCookerHandleInit(&handle, context), 0u);
        handles.push_back(handle);
        return handle;
    }

    // Each call uses a new handle, so packages from earlier calls play no part, while the options
    // set on the shared context apply. It expects the cook to succeed; tests of failing cooks call
    // the interface directly.
    SorbexCookerHandle* cooked(const QString& path)
    {
        SorbexCookerHandle* handle = newHandle();
        EXPECT_EQ(sorbexCookerHandlePushPackageFileW(handle, wide(path).c_str()), 0u);
        EXPECT_EQ(sorbexCookerHandleCook(handle), 0u);
        return handle;
    }

    // A copy of the package under another name in the scratch folder, with
    // each text replaced by its counterpart.
    QString variant(const QString& name, const std::vector<std::pair<QByteArray, QByteArray>>& edits)
    {
        QFile source(package);
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray text = source.readAll();
        for (const auto& [from, to] : edits) {
            // An edit whose text is not in the package would silently leave it unchanged and make
            // the test meaningless, so that counts as a failure. The edits run in order, each on
            // the result of the one before, and replace every occurrence.
            EXPECT_TRUE(text.contains(from)) << from.toStdString();
            text.replace(from, to);
        }
        const QString path = QDir(scratch.path()).filePath(name);
        QFile target(path);
        EXPECT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(text);
        // Both files close when the function returns, so the new text has been flushed before the
        // caller cooks the path.
        return path;
    }

    // The archive's size and the summed sizes of what it holds, for telling
    // a stored archive from a compressed one.
    std::pair<uint64_t, uint64_t> archiveAndContentSizes(const QString& path)
    {
        SorbexCookerHandle* handle = cooked(path);
        const void* data = nullptr;
        uint64_t size = 0;
        EXPECT_EQ(sorbexCookerHandleGetArchive(handle, u"x", &data, &size), 0u);
        // The sum leaves out the archive's own headers. A stored archive holds these bytes
        // unchanged plus headers and so cannot be smaller than the sum; a smaller archive proves
        // that something was compressed.
        return std::make_pair(size, uint64_t(assembly(handle).size() + description(handle).size()));
    }

    std::string assembly(SorbexCookerHandle* handle)
    {
        const void* data = nullptr;
        uint64_t size = 0;
        EXPECT_EQ(sorbexCookerHandleGetAssembly(handle, &data, &size), 0u);
        // The length is passed explicitly because an assembly is binary and may contain zero
        // bytes. The copy lets a test compare assemblies of different cooks.
        return data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string();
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
    // A successful cook reports the six stages 0 to 5 once each and in order. This is checked
    // before the archive is requested, so all six belong to the cook itself.
    EXPECT_EQ(recorded.stages, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    const void* data = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(sorbexCookerHandleGetArchive(handle, u"tile", &data, &size), 0u);
    const QStringList names = entryNames(data, size);
    ASSERT_GE(names.size(), 2);
    // The positions are checked as well as the names: the assembly comes first, the description
    // second, and extra files may follow. The name given replaces the package's own in both.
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

    // Option 3 at 3 turns the description from full into ioonly, and option 4 at 7 makes the three
    // inputs appear. Both are set on the context after a cook has already run, so the next cook
    // must pick up the new values.
    sorbexCookerContextSetOption(context, 4, 7);
    sorbexCookerContextSetOption(context, 3, 3);
    const std::string exposed = description(cooked(package));
    EXPECT_NE(exposed.find("ioonly"), std::string::npos);
    for (const char* name : {"outputsize", "randomseed", "pixelsize"})
        EXPECT_NE(exposed.find(name), std::string::npos) << name;

    // Only option 4 changes; option 3 keeps its value from above. The value 8 is larger than 7 yet
    // drops randomseed, so the option does not work as a growing level.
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
    // The closing tag has 7 characters, so the slice ends just behind it. With the block at 100
    // and its closing tag at 180, it takes 187 - 100 = 87 bytes. The anchor is written back in
    // front, so the graph keeps its physical size.
    text.replace(anchor, anchor + bindings.mid(from, to + 7 - from));
    const QString iconed = QDir(scratch.path()).filePath(QStringLiteral("iconed.vgr"));
    QFile target(iconed);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(text);
    // The file object lives until the end of the test, so it is closed by hand; otherwise part of
    // the text could still sit in its buffer when the cook reads the file.
    target.close();

    // With option 7 untouched the same package cooks without any icon attribute, which shows that
    // the later match comes from the option and not from the icon block alone.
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
    // The bytes must equal the fixture's image exactly, so the icon is carried along as it is and
    // not encoded again.
    EXPECT_EQ(icon, expected.readAll());
}

TEST_F(CookerApi, CompressionOptionDecidesHowEntriesAreStored)
{
    // Option 5 at 2 stores, at 1 compresses and at 0 decides by content. The first two run on the
    // same package, so the difference in size comes from the option alone.
    sorbexCookerContextSetOption(context, 5, 2);
    const auto stored = archiveAndContentSizes(package);
    EXPECT_GE(stored.first, stored.second);
    sorbexCookerContextSetOption(context, 5, 1);
    const auto compressed = archiveAndContentSizes(package);
    EXPECT_LT(compressed.first, compressed.second);

    // Automatic: raw pixels are compressed; an assembly made mostly of JPEG
    // pixels is stored as it is, unless compression is asked for.
    const QString jpeg = variant(QStringLiteral("jpeg.vgr"),
                                 {{kBitmapSize, withSize(kBitmapSize, "9 9")},
                                  {kPatternFile, "<cookedFormat v=\"4\"/><cookedQuality v=\"0.9\"/>" + kPatternFile}});
    sorbexCookerContextSetOption(context, 5, 0);
    const auto automatic = archiveAndContentSizes(package);
    EXPECT_LT(automatic.first, automatic.second);
    const auto automaticJpeg = archiveAndContentSizes(jpeg);
    EXPECT_GE(automaticJpeg.first, automaticJpeg.second);
    sorbexCookerContextSetOption(context, 5, 1);
    const auto compressedJpeg = archiveAndContentSizes(jpeg);
    EXPECT_LT(compressedJpeg.first, compressedJpeg.second);
}

TEST(CookerApiCompression, AutomaticRuleStoresFromThreeQuartersOfCompressedImageBytes)
{
    const struct {
        int32_t option;
        uint64_t compressedImageBytes;
        uint64_t assemblySize;
        bool stored;
    } cases[] = {
        {0, 750, 1000, true}, {0, 749, 1000, false}, {7, 750, 1000, true}, {-1, 749, 1000, false},
        {0, 3, 5, true},      {0, 2, 5, false},      {1, 1000, 1000, false}, {2, 0, 1000, true},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(Tev::Cooker::storesUncompressed(item.option, item.compressedImageBytes, item.assemblySize),
                  item.stored)
            << item.option << " " << item.compressedImageBytes << "/" << item.assemblySize;
    }
}

TEST_F(CookerApi, MaximumSizeExponentIsTheSignedLowHalfUpToFifteen)
{
    // One node of 2^14 pixels: beyond the default 13.
    const QString large = variant(QStringLiteral("large.vgr"), {{kUniformSize, withSize(kUniformSize, "14 14")}});
    const struct {
        uint64_t option;
        bool outOfBounds;
    } cases[] = {
        {0, true}, {13, true}, {14, false}, {20, false}, {0xFFFFFFFFu, true}, {(uint64_t(1) << 32) | 14, false},
    };
    for (const auto& item : cases) {
        sorbexCookerContextSetOption(context, 2, item.option);
        recorded.logs.clear();
        // The helper expects the cook to return 0, so a node beyond the limit is reported in the
        // log but does not fail the cook.
        cooked(large);
        EXPECT_EQ(logged("Size out of bounds:"), item.outOfBounds) << std::hex << item.option;
    }
    // The package's own nodes are 2^5 pixels wide.
    for (const auto& [option, outOfBounds] : {std::make_pair(5, false), std::make_pair(4, true)}) {
        sorbexCookerContextSetOption(context, 2, uint64_t(option));
        recorded.logs.clear();
        cooked(package);
        EXPECT_EQ(logged("Size out of bounds:"), outOfBounds) << option;
    }
}

TEST_F(CookerApi, ColourConfigurationPathIsAWideStringReadByEveryCook)
{
    const QDir folder(scratch.path());
    ASSERT_TRUE(folder.mkdir(QStringLiteral("r\u00e9glages")));
    const QString configuration = folder.filePath(QStringLiteral("r\u00e9glages/config.ocio"));
    // The option carries a bare pointer as an integer. Keeping the string in a local keeps that
    // pointer valid for every cook below, whenever the text is read. The accented folder name
    // shows that characters outside ASCII survive the trip.
    const std::u16string path = wide(configuration);
    sorbexCookerContextSetOption(context, 6, reinterpret_cast<uint64_t>(path.c_str()));
    SorbexCookerHandle* handle = newHandle();
    ASSERT_EQ(sorbexCookerHandlePushPackageFileW(handle, wide(package).c_str()), 0u);

    // Nothing at the path yet: no colour engine, and the cook says why.
    recorded.logs.clear();
    EXPECT_EQ(sorbexCookerHandleCook(handle), 4u);
    ASSERT_FALSE(recorded.logs.empty());
    EXPECT_EQ(recorded.logs.back().first, 2);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the message begins with this text.
    EXPECT_EQ(recorded.logs.back().second.rfind("Internal Error: '", 0), 0u) << recorded.logs.back().second;
    EXPECT_NE(recorded.logs.back().second.find("Corrupted packages"), std::string::npos);

    // The same path once a configuration is there.
    {
        // The block closes both files, which flushes them before the next cook. That cook uses the
        // same handle as the failed one, without pushing the package again, so a failed cook must
        // leave the handle usable.
        QFile file(configuration);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Tev::ColorManagement::Test::smallOcioConfig());
        QFile lut(folder.filePath(QStringLiteral("r\u00e9glages/film.spi1d")));
        ASSERT_TRUE(lut.open(QIODevice::WriteOnly));
        lut.write(Tev::ColorManagement::Test::filmLut());
    }
    EXPECT_EQ(sorbexCookerHandleCook(handle), 0u);

    // A null pointer and an empty string both stand for the built-in engine.
    const char16_t empty[] = {0};
    for (uint64_t value : {uint64_t(0), reinterpret_cast<uint64_t>(empty)}) {
        sorbexCookerContextSetOption(context, 6, value);
        EXPECT_EQ(sorbexCookerHandleCook(handle), 0u);
    }
}

TEST_F(CookerApi, UvTileChoosesTheResourceFileOfThatTile)
{
    const QString tiled = variant(QStringLiteral("tiled.vgr"),
                                  {{kPatternFile, "<filepath v=\"tinted_levels.resources/pattern_$(udim).png\"/>"}});
    const QDir resources(QDir(scratch.path()).filePath(QStringLiteral("tinted_levels.resources")));
    // Two tiles with different images: u = 1 (1002) and v = 1 (1011).
    ASSERT_TRUE(QFile::copy(resources.filePath(QStringLiteral("pattern.png")),
                            resources.filePath(QStringLiteral("pattern_1002.png"))));
    ASSERT_TRUE(QFile::copy(Tev::Test::dataPath(QStringLiteral("cooker/bindings_icon.png")),
                            resources.filePath(QStringLiteral("pattern_1011.png"))));
    const struct {
        uint64_t option;
        const char* missing;
    } cases[] = {
        {0, "pattern_1001.png"}, {1, nullptr}, {uint64_t(1) << 32, nullptr}, {2, "pattern_1003.png"},
    };
    std::map<uint64_t, std::string> assemblies;
    for (const auto& item : cases) {
        sorbexCookerContextSetOption(context, 8, item.option);
        recorded.logs.clear();
        SorbexCookerHandle* handle = cooked(tiled);
        if (item.missing != nullptr) {
            EXPECT_TRUE(logged("Can't load resource")) << item.option;
            EXPECT_TRUE(logged(item.missing)) << item.option;
        } else {
            EXPECT_FALSE(logged("Can't load resource")) << item.option;
        }
        assemblies[item.option] = assembly(handle);
    }
    // Both tiles loaded without a message, but that alone would also hold if one file served both.
    // Their images differ, so differing assemblies show that the halves of the option select
    // different files.
    EXPECT_NE(assemblies[1], assemblies[uint64_t(1) << 32]);
}

TEST_F(CookerApi, OneFileUnderSeveralPathTextsIsReadAndListedOnce)
{
    const std::string once = description(cooked(package));
    EXPECT_EQ(count(once, "<graph "), 1);

    // A host manager keeps what the cook read, so the reads can be counted.
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QSharedPointer<Tev::VGRDataControl::PackagesListManager> manager;
    {
        // The lock covers only the change to the shared table and is free again when the cook
        // runs.
        QMutexLocker locker(&record->mutex);
        manager = record->table.addObject(new Tev::VGRDataControl::PackagesListManager);
    }
    const QString dotted = QDir(scratch.path()).filePath(QStringLiteral("./tinted_levels.vgr"));
    const QString linked = QDir(scratch.path()).filePath(QStringLiteral("linked.vgr"));
    ASSERT_TRUE(QFile::link(package, linked));
    SorbexCookerHandle* handle = newHandle();
    for (const QString& path : {package, dotted, linked, package})
        ASSERT_EQ(sorbexCookerHandlePushPackageFileW(handle, wide(path).c_str()), 0u);
    EXPECT_EQ(sorbexCookerHandleCook(handle), 0u);
    // Four pushes of one file must describe the same as a single push. The assembly uid is cut
    // from both sides because it depends on the uids the packages get in the list, which may
    // differ between cooks.
    EXPECT_EQ(withoutAssemblyUid(description(handle)), withoutAssemblyUid(once));
    // The canonical path has the dot segment and the link resolved, so it is the one path under
    // which the file should be listed, whichever text was pushed.
    const QString canonical = QFileInfo(package).canonicalFilePath();
    int read = 0;
    for (const auto& listed : manager->packages())
        read += manager->packageFilePath(listed.get()) == canonical ? 1 : 0;
    EXPECT_EQ(read, 1);
    QMutexLocker locker(&record->mutex);
    // The table is a process-wide instance, so the manager must be taken out again; left in, it
    // would serve later tests and break the one that expects to find no manager.
    record->table.removeObject(manager.staticCast<QObject>());
}

TEST_F(CookerApi, PostFilterAppliesToTheFirstCookAndCooksAsAPackageTheSecond)
{
    // The colour and the grayscale filter graphs, each with one image input
    // and one output.
    QFile filters(Tev::Test::dataPath(QStringLiteral("cooker/post_filter.vgr")));
    ASSERT_TRUE(filters.open(QIODevice::ReadOnly));
    QByteArray text = filters.readAll();
    const int from = text.indexOf("<graph><identifier v=\"two_inputs\"/>");
    const int to = text.indexOf("</graph>", from);
    ASSERT_TRUE(from > 0 && to > from);
    // Adding 8, the length of the closing tag, removes the graph including its end. The graph with
    // two inputs has to go because a post filter graph here has one image input; two graphs
    // remain.
    text.remove(from, to + 8 - from);
    const QString postFilter = QDir(scratch.path()).filePath(QStringLiteral("post_filter.vgr"));
    {
        QFile file(postFilter);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const std::string plain = assembly(cooked(package));

    SorbexCookerHandle* handle = newHandle();
    ASSERT_EQ(sorbexCookerHandlePushPackageFileW(handle, wide(package).c_str()), 0u);
    ASSERT_EQ(sorbexCookerHandlePushPostFilterFileW(handle, wide(postFilter).c_str()), 0u);
    ASSERT_EQ(sorbexCookerHandleCook(handle), 0u);
    // Placed behind the package's output, never cooked as a graph of its own.
    const std::string filtered = description(handle);
    EXPECT_EQ(count(filtered, "<graph "), 1) << filtered;
    EXPECT_EQ(filtered.find("pkg://tone"), std::string::npos);
    // The graph count alone would also fit a filter that was ignored, so the assembly must differ
    // from the unfiltered one too.
    EXPECT_NE(assembly(handle), plain);

    // The second cook takes the same file as an ordinary package.
    ASSERT_EQ(sorbexCookerHandleCook(handle), 0u);
    const std::string second = description(handle);
    // One graph comes from the package and two from the filter file, which makes three.
    EXPECT_EQ(count(second, "<graph "), 3) << second;
    EXPECT_NE(second.find("pkg://tone"), std::string::npos);
    EXPECT_NE(second.find("pkg://gray_tone"), std::string::npos);

    // A package without a graph fit for a post filter fails the load stage,
    // and keeps failing: the failed cook leaves it a post filter.
    SorbexCookerHandle* unfit = newHandle();
    ASSERT_EQ(sorbexCookerHandlePushPostFilterFileW(unfit, wide(package).c_str()), 0u);
    recorded.logs.clear();
    EXPECT_EQ(sorbexCookerHandleCook(unfit), 10u);
    EXPECT_TRUE(logged("No post filter graph found"));
    EXPECT_EQ(sorbexCookerHandleCook(unfit), 10u);
}

TEST_F(CookerApi, VanishedFileAndLeftOverManager)
{
    SorbexCookerHandle* handle = newHandle();
    ASSERT_EQ(sorbexCookerHandlePushPackageFileW(handle, wide(package).c_str()), 0u);
    ASSERT_TRUE(QFile::remove(package));
    recorded.logs.clear();
    // The push succeeded while the file was still there, and its loss shows only when the cook
    // reads it. The cook ends with code 6 during stage 0, and the return code is the only sign, as
    // nothing is logged.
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
    // The lookup uses the canonical path because the scratch folder's own path may contain a link.
    // The manager was registered by the test, so finding the package there shows that the cook
    // worked with the host's list.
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
        // The output is compared only after a conversion, so its content after a refusal is left
        // open.
        if (item.converted) {
            EXPECT_EQ(output, QString::fromLatin1(item.output)) << item.value;
        }
    }
}

} // namespace
