/*
 * Checks how a PackageDesc is read, either from an assembly with a description text or from a
 * cooked archive that holds both along with its resources. The helpers build such archives from a
 * fixture description, and most tests change one piece of that description and look at which
 * graphs, link data and error text come out. Reading an archive needs a bound linker, so those
 * tests hold a ScopedArchiveLinker for as long as they read. The later tests cover limits: long
 * texts, deep nesting, entities, attribute counts and random edits must end in a bounded result or
 * in a refusal that leaves no graphs.
 */
#include "ArchiveLinker.h"
#include "CountingCallbacks.h"
#include "support/Control.h"
#include "support/TestSupport.h"

#include "archive/SevenZipWriter.h"
#include "data/xml/XmlDocumentCheck.h"
#include "nimbra/description/PackageDesc.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Nimbra;
using NimbraTest::CountingCallbacks;
using NimbraTest::ScopedArchiveLinker;
using NimbraTest::ScopedCallbacks;

namespace {

// Prefix of the entries in a cooked archive. The package's resource names come without it.
const char* const kContent = "assemblies/content/0000/";

std::string fixtureDescription()
{
    QFile file(Tev::Test::dataPath(QStringLiteral("nimbra/description.xml")));
    // EXPECT and not ASSERT, because an ASSERT can only return from a function whose result is
    // void. If the file cannot be opened the test is marked failed and goes on with an empty text.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

// Encodes a small picture afresh on each call. The icon check compares bytes, so it relies on the
// same colour giving the same PNG bytes within one run.
QByteArray pngIcon(Qt::GlobalColor colour)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The length 8 is needed because the literal holds zero bytes: without it the string would end
// after the first four characters. With the 200 filler bytes the assembly is 208 bytes long.
const std::string kAssembly = std::string("VGAM\x00\x00\x02\x00", 8) + std::string(200, '\x5A');

struct Entry {
    QString name;
    QByteArray data;
};

std::string buildArchive(const std::vector<Entry>& entries)
{
    std::vector<Tev::Archive::SevenZipWriteEntry> written;
    for (const Entry& entry : entries) {
        Tev::Archive::SevenZipWriteEntry item;
        const std::u16string name = entry.name.toStdU16String();
        item.name.assign(name.begin(), name.end());
        // The written entry points at the bytes of the caller's entry without copying them, so
        // entries must stay alive and unchanged until the archive is built.
        item.data = reinterpret_cast<const uint8_t*>(entry.data.constData());
        item.size = uint64_t(entry.data.size());
        written.push_back(std::move(item));
    }
    std::string archive;
    EXPECT_TRUE(Tev::Archive::buildSevenZipArchive(Tev::Archive::SevenZipWriteOptions(), archive, written));
    return archive;
}

// A cooked archive as the cooker lays it out: assembly, description, metadata
// and resources, and the graph icon, all in the content folder.
std::vector<Entry> cookedEntries(const std::string& description)
{
    const QString folder = QString::fromLatin1(kContent);
    return {
        {folder + "bricks.vgrasm", QByteArray(kAssembly.data(), int(kAssembly.size()))},
        {folder + "bricks.xml", QByteArray::fromStdString(description)},
        {folder + "resources/1/albedo.png", pngIcon(Qt::red)},
        {folder + "metadata.json", QByteArray("{\"author\":\"Studio\"}")},
        {folder + "icon42.png", pngIcon(Qt::blue)},
        {folder + ".png", QByteArray("dropped")},
        {folder + "SHOUT.PNG", QByteArray("dropped too")},
        {folder + "a.png", QByteArray("kept")},
    };
}

// Copies into a standard vector, which compares with a plain list of expected texts and is printed
// in full when a check fails.
std::vector<std::string> texts(const Vector<String>& list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

template <class T>
std::vector<T> values(const Vector<T>& list)
{
    return std::vector<T>(list.begin(), list.end());
}

template <class T>
const InputDescNumerical<T>& numeric(const InputDescPtr& input)
{
    // A cast of a reference throws std::bad_cast if the input has another class, so a wrong type
    // ends the test instead of reading an object as something it is not.
    return dynamic_cast<const InputDescNumerical<T>&>(*input);
}

// Everything the fixture's description states, checked field by field.
void expectFixtureGraphs(const PackageDesc& package, bool withIcon)
{
    // The value is above 2147483647, so an asmuid read as a signed 32-bit number would not
    // survive.
    EXPECT_EQ(package.asmUid, 3735928559u);
    // The fixture states a graph count of 3, yet two graphs are what a reader gets: the stated
    // count is not the number of results. An ASSERT in this helper leaves only the helper, and the
    // test that called it carries on.
    ASSERT_EQ(package.graphs.size(), 2u);

    const GraphDesc& bricks = package.graphs[0];
    EXPECT_EQ(bricks.packageUrl, "pkg://brick/wall");
    EXPECT_EQ(bricks.label, "Brick wall");
    // The description writes the ampersand as an entity; the stored text holds the character
    // itself.
    EXPECT_EQ(bricks.description, "Old red bricks & mortar");
    EXPECT_EQ(bricks.category, "Masonry");
    EXPECT_EQ(bricks.keywords, "brick;wall");
    EXPECT_EQ(bricks.author, "Studio");
    EXPECT_EQ(bricks.authorUrl, "http://example.invalid/");
    EXPECT_EQ(bricks.userTag, "tag one");
    EXPECT_EQ(bricks.physicalSize, (Math::Vector3<float>{1.5f, 2.0f, 0.25f}));
    // Each graph points back at the package that holds it, so the pointer is good only while that
    // package lives at the same place.
    EXPECT_EQ(bricks.parent, &package);
    // The description names an icon file in both cases, but only an archive brings the bytes. Read
    // from a text alone, the graph stays usable and its icon is empty.
    if (withIcon) {
        const QByteArray expected = pngIcon(Qt::blue);
        EXPECT_EQ(std::string(bricks.icon.data(), bricks.icon.size()), expected.toStdString());
    } else {
        EXPECT_TRUE(bricks.icon.empty());
    }

    ASSERT_EQ(bricks.outputs.size(), 2u);
    const OutputDesc& baseColor = bricks.outputs[0];
    EXPECT_EQ(baseColor.uid, 102u);
    EXPECT_EQ(baseColor.identifier, "basecolor");
    EXPECT_EQ(baseColor.type, 5);
    EXPECT_EQ(baseColor.format, 0);
    EXPECT_EQ(baseColor.mipmaps, 12u);
    EXPECT_TRUE(baseColor.dynamicSize);
    EXPECT_EQ(baseColor.widthLog2, 3);
    EXPECT_EQ(baseColor.heightLog2, 2);
    EXPECT_EQ(baseColor.label, "Base Color");
    EXPECT_EQ(baseColor.guiGroup, "Material");
    EXPECT_EQ(baseColor.guiVisibleIf, "true");
    EXPECT_EQ(texts(baseColor.channelNames), std::vector<std::string>{"baseColor"});
    EXPECT_EQ(values(baseColor.channels), std::vector<std::int32_t>{1});
    // Uids in ascending order. Input 303 is absent here and 301 is absent from the second output,
    // so the lists belong to each output and are not one list for the whole graph.
    EXPECT_EQ(values(baseColor.alteringInputs), (std::vector<std::uint32_t>{2, 301, 302, 304, 305}));
    const OutputDesc& height = bricks.outputs[1];
    EXPECT_EQ(height.uid, 101u);
    EXPECT_EQ(height.format, 92);
    EXPECT_EQ(height.mipmaps, 0u);
    EXPECT_FALSE(height.dynamicSize);
    EXPECT_EQ(height.widthLog2, 9);
    EXPECT_EQ(height.userTag, "h");
    EXPECT_EQ(values(height.channels), (std::vector<std::int32_t>{9, 36}));
    EXPECT_EQ(values(height.alteringInputs), (std::vector<std::uint32_t>{2, 302, 303, 304, 305}));
    // Uid 101 sorts before 102 but stands second in the list. The lookup has to give the list
    // position, not the place in the sorted table.
    EXPECT_EQ(bricks.outputIndexByUid(101), 1u);
    EXPECT_EQ(bricks.outputIndexByUid(102), 0u);

    // The global "$normalformat" comes first; "$time" alters nothing here and
    // the font input has no description.
    std::vector<std::string> identifiers;
    for (const InputDescPtr& input : bricks.inputs)
        identifiers.emplace_back(input->identifier.c_str());
    EXPECT_EQ(identifiers, (std::vector<std::string>{"$normalformat", "roughness", "tiling", "pattern", "mask",
                                                     "$outputsize", "title"}));
    ASSERT_EQ(bricks.inputs.size(), 7u);
    // No two inputs here share a uid, so looking up each one's uid must lead back to that very
    // input.
    for (std::size_t i = 0; i < bricks.inputs.size(); ++i)
        EXPECT_EQ(bricks.inputIndexByUid(bricks.inputs[i]->uid), i);

    const InputDescPtr& normalFormat = bricks.inputs[0];
    EXPECT_TRUE(normalFormat->isSystem);
    EXPECT_EQ(normalFormat->type, 4);
    EXPECT_EQ(normalFormat->label, "$normalformat");
    EXPECT_EQ(values(normalFormat->alteredOutputs), (std::vector<std::uint32_t>{101, 102}));

    const auto& roughness = numeric<float>(bricks.inputs[1]);
    EXPECT_EQ(roughness.defaultValue, 0.35f);
    EXPECT_EQ(roughness.minValue, 0.0f);
    EXPECT_EQ(roughness.maxValue, 1.0f);
    EXPECT_EQ(roughness.step, 0.05f);
    EXPECT_TRUE(roughness.clamp);
    EXPECT_EQ(roughness.guiWidget, Widget_Slider);
    EXPECT_EQ(roughness.label, "Roughness");
    EXPECT_EQ(roughness.guiGroup, "Surface look");
    EXPECT_FALSE(roughness.showAsPin);

    const auto& tiling = numeric<Math::Vector2<int>>(bricks.inputs[2]);
    EXPECT_EQ(tiling.defaultValue, (Math::Vector2<int>{2, 3}));
    EXPECT_EQ(tiling.minValue, (Math::Vector2<int>{1, 1}));
    EXPECT_EQ(tiling.maxValue, (Math::Vector2<int>{16, 16}));
    EXPECT_EQ(tiling.step, 0.0f);
    EXPECT_EQ(texts(tiling.guiLabels), (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(tiling.guiVisibleIf, "input.roughness > 0.5");
    EXPECT_TRUE(tiling.guiGroup.empty());
    EXPECT_EQ(values(tiling.alteredOutputs), (std::vector<std::uint32_t>{101, 102}));

    const auto& pattern = numeric<int>(bricks.inputs[3]);
    ASSERT_EQ(pattern.comboBoxItems.size(), 3u);
    EXPECT_EQ(pattern.comboBoxItems[2].value, 2);
    EXPECT_EQ(pattern.comboBoxItems[2].text, "Herringbone");
    EXPECT_EQ(pattern.guiDescription, "Brick layout");
    // 0 is also what a newly made numerical description holds, so a maximum of 0 together with
    // combo box items does not mean that the items above 0 are out of range.
    EXPECT_EQ(pattern.maxValue, 0);

    const auto& mask = dynamic_cast<const InputDescImage&>(*bricks.inputs[4]);
    EXPECT_TRUE(mask.showAsPin);
    EXPECT_FALSE(mask.isColor);
    EXPECT_TRUE(mask.isFloat);
    EXPECT_EQ(mask.guiWidget, Widget_Image);
    EXPECT_EQ(values(mask.channels), std::vector<std::int32_t>{6});
    EXPECT_EQ(mask.guiGroup, "Surface look");

    EXPECT_EQ(numeric<Math::Vector2<int>>(bricks.inputs[5]).defaultValue, (Math::Vector2<int>{9, 9}));
    EXPECT_EQ(dynamic_cast<const InputDescString&>(*bricks.inputs[6]).defaultValue, "Wall \"A\"");
    EXPECT_TRUE(bricks.inputs[6]->alteredOutputs.empty());

    ASSERT_EQ(bricks.presets.size(), 2u);
    const Preset& mossy = bricks.presets[0];
    EXPECT_EQ(mossy.packageUrl, "pkg://brick/wall");
    EXPECT_EQ(mossy.label, "Mossy");
    ASSERT_EQ(mossy.inputValues.size(), 3u);
    EXPECT_EQ(mossy.inputValues[0].identifier, "roughness");
    // Preset values stay the text of the description. A two-part value such as 4,2 is kept as
    // those characters, and turning it into numbers is left to whoever applies the preset.
    EXPECT_EQ(mossy.inputValues[0].value, "0.75");
    EXPECT_EQ(mossy.inputValues[1].type, 5);
    EXPECT_EQ(mossy.inputValues[1].value, "moss.png");
    EXPECT_EQ(mossy.inputValues[2].type, 65535);
    ASSERT_EQ(bricks.presets[1].inputValues.size(), 1u);
    EXPECT_EQ(bricks.presets[1].inputValues[0].type, 8);
    EXPECT_EQ(bricks.presets[1].inputValues[0].value, "4,2");

    const GraphDesc& clouds = package.graphs[1];
    EXPECT_EQ(clouds.packageUrl, "pkg://noise/clouds");
    EXPECT_EQ(clouds.physicalSize, (Math::Vector3<float>{0, 0, 0}));
    EXPECT_TRUE(clouds.icon.empty());
    ASSERT_EQ(clouds.outputs.size(), 2u);
    EXPECT_EQ(clouds.outputs[0].format, 12);
    EXPECT_EQ(clouds.outputs[0].widthLog2, 8);
    EXPECT_EQ(values(clouds.outputs[0].alteringInputs), std::vector<std::uint32_t>{1});
    EXPECT_EQ(clouds.outputs[1].format, -1);
    EXPECT_EQ(clouds.outputs[1].guiType, 2);
    ASSERT_EQ(clouds.inputs.size(), 1u);
    EXPECT_EQ(clouds.inputs[0]->identifier, "$time");
    EXPECT_TRUE(clouds.presets.empty());
}

// The description with one attribute text replaced.
std::string withReplaced(std::string text, const std::string& from, const std::string& to)
{
    // Replaces the first match only, so a pattern must be long enough to hit the intended
    // attribute. A pattern that is not found fails the test and returns the text unchanged;
    // otherwise a case could pass without testing anything.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The caller owns the result and wraps it in a unique_ptr. The description goes in as a plain C
// string without a length, so a text with a NUL inside has to take the archive route instead.
PackageDesc* readText(const std::string& description, const PackageOptions& options = PackageOptions())
{
    return new PackageDesc(kAssembly.data(), kAssembly.size(), description.c_str(), options);
}

} // namespace

TEST(PackageDesc, DescriptionAndAssemblyGiveEveryStatedField)
{
    const std::string description = fixtureDescription();
    const std::unique_ptr<PackageDesc> package(readText(description));
    expectFixtureGraphs(*package, false);
    // The package keeps the description byte for byte, entities and spacing included.
    EXPECT_EQ(std::string(package->xmlText.data(), package->xmlText.size()), description);
    ASSERT_TRUE(package->linkData);
    const auto& assembly = dynamic_cast<const Details::LinkDataAssembly&>(*package->linkData);
    EXPECT_EQ(std::string(assembly.assembly().data(), assembly.assembly().size()), kAssembly);
    EXPECT_EQ(package->liveInstances, 0u);
    // Default options change nothing, so no output may carry the mark.
    for (const OutputDesc& output : package->graphs[0].outputs)
        EXPECT_FALSE(output.formatOverridden);
}

TEST(PackageDesc, CookedArchiveBecomesThePackageItDescribes)
{
    ScopedArchiveLinker linker;
    const std::string archive = buildArchive(cookedEntries(fixtureDescription()));
    {
        // The package lives in its own block, so the calls and live objects are read after it is
        // gone, and a release left to its destructor would be counted as well.
        PackageDesc package(archive.data(), archive.size(), PackageOptions());
        expectFixtureGraphs(package, true);
        ASSERT_TRUE(package.linkData);
        const auto& assembly = dynamic_cast<const Details::LinkDataAssembly&>(*package.linkData);
        EXPECT_EQ(std::string(assembly.assembly().data(), assembly.assembly().size()), kAssembly);

        std::vector<std::u16string> names;
        for (const auto& resource : package.resources)
            names.emplace_back(resource.first.c_str());
        // Names come in sorted order without the content folder. The entry called just .png and
        // the one ending in upper-case PNG are left out, while a.png shows that one character
        // before the ending is enough. The assembly, the description and metadata.json are not
        // listed as resources either.
        EXPECT_EQ(names, (std::vector<std::u16string>{u"a.png", u"icon42.png", u"resources/1/albedo.png"}));
    }
    EXPECT_EQ(NimbraTest::lastLinkerApiVersion(), 0x10002u);
    // The order matters: the context exists before its callbacks are set, the handle has its user
    // data before the archive is pushed, and the handle is released before the context it was made
    // in.
    EXPECT_EQ(NimbraTest::linkerCalls(),
              (std::vector<std::string>{"contextInit", "contextSetCallback 2", "contextSetCallback 3",
                                        "contextSetCallback 5", "handleInit", "handleSetUserData",
                                        "handlePushAssemblyMemory", "handleRelease", "contextRelease"}));
    EXPECT_EQ(NimbraTest::liveLinkerObjects(), 0);
}

// A NUL inside a cooked archive's description is the description's own byte,
// which XML does not allow: the whole text is read and refused, as the
// importer's reading refuses it, rather than the part before the NUL read as
// if it were all of it.
TEST(PackageDesc, ADescriptionHoldingANulIsRefusedWhole)
{
    ScopedArchiveLinker linker;
    const std::string description = fixtureDescription();
    const std::size_t end = description.rfind("</vgrdescription>");
    ASSERT_NE(end, std::string::npos);
    // Stopping at the NUL would read the first text as a complete description with its graphs, and
    // the second as one cut off before its closing tag. The closing tag is 17 bytes long, so end +
    // 17 is the place right after it.
    const std::string held[] = {
        description.substr(0, end + 17) + std::string(1, '\0') + "<vgrdescription asmuid=\"1\"/>",
        description.substr(0, end) + std::string(1, '\0') + description.substr(end),
    };
    for (const std::string& text : held) {
        const std::string archive = buildArchive(cookedEntries(text));
        PackageDesc package(archive.data(), archive.size(), PackageOptions());
        ASSERT_TRUE(package.linkData);
        EXPECT_TRUE(package.graphs.empty());
        // The stored text has the full length, the NUL and what follows it included.
        EXPECT_EQ(package.xmlText.size(), text.size());
        EXPECT_FALSE(package.descriptionError.empty());
    }
}

TEST(PackageDesc, ArchivePackedBySevenZipToolReadsTheSame)
{
    const QString tool = QStringLiteral("/usr/bin/7zz");
    if (!QFile::exists(tool))
        GTEST_SKIP() << "7zz not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir root(folder.path());
    for (const Entry& entry : cookedEntries(fixtureDescription())) {
        const QString path = root.filePath(QStringLiteral("tree/") + entry.name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        // The file object ends with each pass of the loop, which closes it and writes its bytes
        // out before the tool starts.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(entry.data);
    }
    QProcess process;
    // The tool runs inside the tree folder, so the stored names start with assemblies/ and match
    // the content folder the package is read from.
    process.setWorkingDirectory(root.filePath(QStringLiteral("tree")));
    process.start(tool, {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-m0=lzma"),
                         root.filePath(QStringLiteral("bricks.vgrar")), QStringLiteral("assemblies")});
    // The limit is 60 seconds. The result is also false when the tool could not be started at all.
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile archiveFile(root.filePath(QStringLiteral("bricks.vgrar")));
    ASSERT_TRUE(archiveFile.open(QIODevice::ReadOnly));
    const QByteArray archive = archiveFile.readAll();

    ScopedArchiveLinker linker;
    PackageDesc package(archive.constData(), std::uint64_t(archive.size()), PackageOptions());
    expectFixtureGraphs(package, true);
}

TEST(PackageDesc, RefusedPackagesLeaveNoLinkDataAndUnlinkedTextsNoGraphs)
{
    const std::string garbage = "this is not a 7z container at all";
    {
        // Without a bound linker nothing can be unpacked.
        PackageDesc package(garbage.data(), garbage.size(), PackageOptions());
        EXPECT_FALSE(package.linkData);
        EXPECT_TRUE(package.graphs.empty());
    }
    // Bound only now, because the block above needs a process without a linker. From here on a
    // refusal comes from the bytes themselves.
    ScopedArchiveLinker linker;
    {
        PackageDesc package(garbage.data(), garbage.size(), PackageOptions());
        EXPECT_FALSE(package.linkData);
        EXPECT_TRUE(package.graphs.empty());
        EXPECT_TRUE(package.xmlText.empty());
        // A refused archive takes the same way out as a good one: the context is released last and
        // nothing stays alive, even though the package object itself still exists.
        EXPECT_EQ(NimbraTest::linkerCalls().back(), "contextRelease");
        EXPECT_EQ(NimbraTest::liveLinkerObjects(), 0);
    }
    {
        // Accepted, but without a description: link data and nothing else.
        const std::string archive = buildArchive({{QString::fromLatin1(kContent) + "icon42.png", pngIcon(Qt::blue)}});
        PackageDesc package(archive.data(), archive.size(), PackageOptions());
        ASSERT_TRUE(package.linkData);
        EXPECT_TRUE(dynamic_cast<const Details::LinkDataAssembly&>(*package.linkData).assembly().empty());
        EXPECT_TRUE(package.graphs.empty());
        // The archive did hold icon42.png, but without a description no resource is kept.
        EXPECT_TRUE(package.resources.empty());
    }
}

TEST(PackageDesc, FormatClassesFollowTheAllowedFormats)
{
    struct Case {
        std::uint32_t allowed;
        std::int32_t format;
        std::int32_t expected;
    };
    // Each row gives the allowed mask, the format asked for and the format expected. With mask
    // 0x000 format 92 stays 92, just as with 0x7FF, so an empty mask restricts nothing. With mask
    // 0x001 format 92 becomes 0, while 32, 8, 21 and 25 come back unchanged: a format can pass
    // through although the mask is narrow.
    const Case cases[] = {
        {0x001, 92, 0},  {0x001, 12, 0},  {0x001, 32, 32}, {0x001, 8, 8},   {0x000, 92, 92},
        {0x7FF, 92, 92}, {0x002, 0, 12},  {0x400, 17, 76}, {0x200, 80, 64}, {0x080, 20, 80},
        {0x010, 9, 1},   {0x040, 1, 17},  {0x001, 21, 21}, {0x001, 25, 25}, {0x100, 28, 92},
        {0x004, 72, 16}, {0x008, 76, 28}, {0x020, 13, 9},  {0x7FE, 4, 17},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Details::allowedFormat(c.format, c.allowed), c.expected)
            << "format " << c.format << " allowed " << std::hex << c.allowed;
}

TEST(PackageDesc, OptionsChangeImageOutputsAndMarkThem)
{
    const std::string description = fixtureDescription();
    struct Case {
        PackageOptions options;
        // basecolor, height, clouds, coverage
        std::int32_t formats[4];
        std::uint32_t mipmaps[4];
        bool overridden[4];
    };
    // The mark means that a value really changed. With mask 0x001 the height goes from 92 to 0 and
    // the clouds from 12 to 0, and both are marked, but basecolor was 0 already and is not. Mipmap
    // mode 1 sets the count to 0, which changes 12 and 9 but not the height's 0; mode 2 sets it to
    // 1 and so marks all three. The fourth output, with format -1, is left alone in every row.
    const Case cases[] = {
        {{0x7FF, 0}, {0, 92, 12, -1}, {12, 0, 9, 0}, {false, false, false, false}},
        {{0x001, 0}, {0, 0, 0, -1}, {12, 0, 9, 0}, {false, true, true, false}},
        {{0x000, 0}, {0, 92, 12, -1}, {12, 0, 9, 0}, {false, false, false, false}},
        {{0x7FF, 1}, {0, 92, 12, -1}, {0, 0, 0, 0}, {true, false, true, false}},
        {{0x7FF, 2}, {0, 92, 12, -1}, {1, 1, 1, 0}, {true, true, true, false}},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<PackageDesc> package(readText(description, c.options));
        ASSERT_EQ(package->graphs.size(), 2u);
        // The order here has to match the columns of the table: two outputs of the first graph,
        // then two of the second.
        const OutputDesc* outputs[] = {&package->graphs[0].outputs[0], &package->graphs[0].outputs[1],
                                       &package->graphs[1].outputs[0], &package->graphs[1].outputs[1]};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "allowed " << c.options.allowedFormats << " mipmap mode "
                                            << c.options.mipmapMode << " output " << i);
            EXPECT_EQ(outputs[i]->format, c.formats[i]);
            EXPECT_EQ(outputs[i]->mipmaps, c.mipmaps[i]);
            EXPECT_EQ(outputs[i]->formatOverridden, c.overridden[i]);
        }
    }
}

TEST(PackageDesc, ReadingAgainWithNewOptionsSharesTheLinkData)
{
    ScopedArchiveLinker linker;
    const std::string archive = buildArchive(cookedEntries(fixtureDescription()));
    const PackageDesc first(archive.data(), archive.size(), PackageOptions());
    // Made from the first package instead of the archive, with other options. The link data is
    // shared, which the use count of 2 confirms, while the graphs are the second package's own.
    const PackageDesc second(first, PackageOptions{0x001, 2});
    EXPECT_EQ(second.linkData.get(), first.linkData.get());
    EXPECT_EQ(first.linkData.use_count(), 2);
    EXPECT_EQ(second.xmlText, first.xmlText);
    EXPECT_EQ(second.resources.size(), first.resources.size());
    ASSERT_EQ(second.graphs.size(), 2u);
    // A parent copied along with the graph would still name the first package and dangle once that
    // one is destroyed.
    EXPECT_EQ(second.graphs[0].parent, &second);
    // Under mask 0x001 format 92 becomes 0 and mode 2 turns a mipmap count of 0 into 1. The first
    // package must still show 92, so the new options work on the description as stated and not on
    // shared outputs.
    EXPECT_EQ(second.graphs[0].outputs[1].format, 0);
    EXPECT_EQ(second.graphs[0].outputs[1].mipmaps, 1u);
    EXPECT_EQ(first.graphs[0].outputs[1].format, 92);
    EXPECT_EQ(second.graphs[0].icon, first.graphs[0].icon);
}

TEST(PackageDesc, DocumentLevelFailuresLeaveNoGraphs)
{
    const std::string description = fixtureDescription();
    struct Case {
        const char* name;
        std::string text;
        std::size_t graphs;
        std::uint32_t asmUid;
    };
    // The tag is left open on purpose of reuse: each case below adds its own closing bracket and
    // content.
    const std::string rootOpen = R"(<vgrdescription formatversion="2.1" asmuid="3735928559")";
    // A count that is a number must lie in range, even on an inner list: -3 inputs in one graph
    // empty the whole package. A count that is missing, or is not a number, is passed over and
    // both graphs are read, so the count is a check and not the source of the list's length.
    const Case cases[] = {
        {"renamed root", withReplaced(withReplaced(description, "<vgrdescription ", "<description "),
                                      "</vgrdescription>", "</description>"), 0, 0},
        {"no asmuid", withReplaced(description, R"(asmuid="3735928559")", ""), 0, 0},
        {"not well-formed", withReplaced(description, "</graphs>", "</graph>"), 0, 3735928559u},
        {"no graphs element", rootOpen + "><global/></vgrdescription>", 0, 3735928559u},
        {"graphs without graph", rootOpen + R"(><graphs count="0"/></vgrdescription>)", 0, 3735928559u},
        {"negative graph count", withReplaced(description, R"(<graphs count="3">)", R"(<graphs count="-1">)"), 0,
         3735928559u},
        {"huge graph count", withReplaced(description, R"(<graphs count="3">)", R"(<graphs count="2000000000">)"),
         0, 3735928559u},
        {"huge output count", withReplaced(description, R"(<outputs count="2">)", R"(<outputs count="99999999">)"),
         0, 3735928559u},
        {"negative input count", withReplaced(description, R"(<inputs count="5">)", R"(<inputs count="-3">)"), 0,
         3735928559u},
        {"count that is no number", withReplaced(description, R"(<graphs count="3">)", R"(<graphs count="many">)"),
         2, 3735928559u},
        {"no counts at all", withReplaced(withReplaced(description, R"(<graphs count="3">)", "<graphs>"),
                                          R"(<inputs count="5">)", "<inputs>"), 2, 3735928559u},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<PackageDesc> package(readText(c.text));
        EXPECT_EQ(package->graphs.size(), c.graphs) << c.name;
        // A description that offers nothing says why, counts included.
        if (c.graphs == 0 && std::string(c.name) != "graphs without graph") {
            EXPECT_FALSE(package->descriptionError.empty()) << c.name;
        }
        // The leading space picks the rows named for a bad count. The row about a count that is no
        // number starts with the word and does not match; the row without counts does match, and
        // the test for no graphs keeps it out, since it reads well.
        if (std::string(c.name).find(" count") != std::string::npos && c.graphs == 0) {
            EXPECT_NE(std::string(package->descriptionError.c_str()).find("count is not from 0 to 65536"),
                      std::string::npos)
                << c.name << ": " << package->descriptionError.c_str();
        }
        // For a text that breaks off in the middle, the value of asmUid is left open; a caller
        // should not rely on it there.
        if (std::string(c.name) != "not well-formed") {
            EXPECT_EQ(package->asmUid, c.asmUid) << c.name;
        }
        // The link data comes from the assembly, so it is present even when the description is
        // refused. Its presence alone does not mean that there are graphs.
        EXPECT_TRUE(package->linkData) << c.name;
    }
    // No assembly and a null description are accepted too, and give a package without graphs.
    EXPECT_TRUE(std::unique_ptr<PackageDesc>(new PackageDesc(nullptr, 0, nullptr, PackageOptions()))->graphs.empty());
}

TEST(PackageDesc, IconsAndPhysicalSizesFromGraphAttributes)
{
    ScopedArchiveLinker linker;
    const std::string description = fixtureDescription();
    struct Case {
        const char* attributes;
        bool icon;
        Math::Vector3<float> size;
    };
    // The size is read number by number until one fails, and the rest stay 0. So 1.5,2 gives a
    // third part of 0, and x,2,3 gives nothing at all. A space after a comma is passed over, but
    // in 7 ,8,9 the space stands before the comma and ends the reading after the 7. Icon names are
    // compared with case, so ICON42.png finds nothing.
    const Case cases[] = {
        {R"(physicalSize="1.500000,2.000000,0.250000" icon="icon42.png")", true, {1.5f, 2.0f, 0.25f}},
        {R"(physicalSize="1.5,2" icon="missing.png")", false, {1.5f, 2.0f, 0.0f}},
        {R"(physicalSize="" icon="")", false, {0, 0, 0}},
        {R"(physicalSize="x,2,3" icon="ICON42.png")", false, {0, 0, 0}},
        {R"(physicalSize="4, 5,6" icon="a.png")", true, {4, 5, 6}},
        {R"(physicalSize="7 ,8,9")", false, {7, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::string text = withReplaced(
            description, R"(physicalSize="1.500000,2.000000,0.250000" icon="icon42.png")", c.attributes);
        const std::string archive = buildArchive(cookedEntries(text));
        PackageDesc package(archive.data(), archive.size(), PackageOptions());
        ASSERT_EQ(package.graphs.size(), 2u) << c.attributes;
        EXPECT_EQ(!package.graphs[0].icon.empty(), c.icon) << c.attributes;
        EXPECT_EQ(package.graphs[0].physicalSize, c.size) << c.attributes;
    }
}

TEST(PackageDesc, PhysicalSizeDoesNotFollowTheProcessLocale)
{
    // Set before the description is read. In a locale with a decimal comma, a reader that followed
    // it would stop at the point and take 1.5 as 1 and 0.35 as 0.
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    if (!locale.available())
        GTEST_SKIP() << "comma-decimal locale not installed";
    const std::unique_ptr<PackageDesc> package(readText(fixtureDescription()));
    ASSERT_EQ(package->graphs.size(), 2u);
    EXPECT_EQ(package->graphs[0].physicalSize, (Math::Vector3<float>{1.5f, 2.0f, 0.25f}));
    EXPECT_EQ(package->graphs[0].inputs[1]->isNumerical(), true);
    EXPECT_EQ(numeric<float>(package->graphs[0].inputs[1]).defaultValue, 0.35f);
}

TEST(PackageDesc, EveryByteComesFromTheInstalledHooksAndGoesBack)
{
    ScopedArchiveLinker linker;
    // Linker and archive are made before the counting hooks are installed, so the counts cover the
    // reading and copying and not the preparation.
    const std::string archive = buildArchive(cookedEntries(fixtureDescription()));
    CountingCallbacks counting;
    {
        // Declared first in the block and therefore destroyed last: the packages and graph copies
        // below are released while the hooks that gave their memory are still installed.
        ScopedCallbacks scope(&counting);
        const PackageDesc package(archive.data(), archive.size(), PackageOptions());
        ASSERT_EQ(package.graphs.size(), 2u);
        EXPECT_GT(counting.allocations, 50u);
        const PackageDesc copy(package, PackageOptions{0x001, 1});
        // Graph copies are taken as well, since their inputs are cloned and must come from and
        // return to the same hooks.
        std::vector<GraphDesc> copies(package.graphs.begin(), package.graphs.end());
        EXPECT_EQ(copies[0].inputs.size(), 7u);
    }
    // Three separate checks: nothing is still held, nothing was released that these hooks had not
    // handed out, and the totals agree.
    EXPECT_TRUE(counting.live.empty());
    EXPECT_EQ(counting.foreignReleases, 0u);
    EXPECT_EQ(counting.allocations, counting.releases);
}

// A label is shown in lists and in the red message that names a refused
// archive's materials: a megabyte of it is cut to MaxLabelSize bytes, never
// inside a character, and ends in an ellipsis; a description past
// MaxDescriptionSize is refused before it is parsed.
TEST(PackageDesc, LongLabelsAreCutAndOversizeDescriptionsRefused)
{
    struct Case {
        std::string label;
        std::string kept;
    };
    // Exactly MaxLabelSize bytes, so the first case shows that a text at the limit is kept whole
    // and gets no ellipsis.
    const std::string plain(MaxLabelSize, 'w');
    // Two-byte characters from the second byte on: the limit falls inside one.
    std::string accented = "w";
    while (accented.size() < (1u << 20))
        accented += "\xC3\xA9";
    // The limit applies to the text that is kept, and the three bytes of the ellipsis come on top,
    // so a cut label can be longer than MaxLabelSize. In the accented text characters start at odd
    // offsets, so a cut at the limit would split one and the byte before it is dropped as well.
    const Case cases[] = {
        {plain, plain},
        {plain + "x", plain + "\xE2\x80\xA6"},
        {accented, accented.substr(0, MaxLabelSize - 1) + "\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.size());
        const std::string description =
            withReplaced(fixtureDescription(), R"(label="Brick wall")", "label=\"" + c.label + "\"");
        const std::unique_ptr<PackageDesc> package(readText(description));
        ASSERT_EQ(package->graphs.size(), 2u) << package->descriptionError.c_str();
        EXPECT_EQ(std::string(package->graphs[0].label.c_str()), c.kept);
    }

    // Well-formed and short apart from the padding: the spaces between the tags alone push it over
    // MaxDescriptionSize, so the size is what gets it refused.
    std::string padded = R"(<vgrdescription asmuid="1"><graphs><graph pkgurl="pkg://a" label="A"/>)";
    padded.append(MaxDescriptionSize, ' ');
    padded += "</graphs></vgrdescription>";
    const std::unique_ptr<PackageDesc> package(readText(padded));
    EXPECT_TRUE(package->graphs.empty());
    EXPECT_EQ(std::string(package->descriptionError.c_str()), "the description is larger than 64 MiB");
}

// Every other text a material brings reaches the window and is kept in the
// library once per material: a megabyte in any of them is cut to a size the
// window can show, at a character, as the label is; the ';'-separated lists
// keep their whole items within their bound, and an author's address too long
// to keep is dropped rather than cut into another one.
TEST(PackageDesc, EveryTextOfAMaterialIsKeptWithinItsBound)
{
    // Text is cut at a character and given an ellipsis, List is cut after its last whole item with
    // no ellipsis, and Dropped becomes empty.
    enum Kind { Text, List, Dropped };
    using Get = std::function<std::string(const GraphDesc&)>;
    // One attribute to lengthen and the place where its text arrives. The getter is given the
    // first graph and uses at() for list positions, so an element that went missing throws instead
    // of being read out of range.
    struct Case {
        const char* from;
        const char* to; // '@' stands for the long text
        std::size_t bound;
        Kind kind;
        Get get;
    };
    const auto str = [](const String& text) { return std::string(text.c_str(), text.size()); };
    const Case cases[] = {
        {R"(description="Old red bricks &amp; mortar")", R"(description="@")", MaxDescriptionTextSize, Text,
         [&](const GraphDesc& g) { return str(g.description); }},
        {R"(category="Masonry")", R"(category="@")", MaxLabelSize, Text,
         [&](const GraphDesc& g) { return str(g.category); }},
        {R"(author="Studio")", R"(author="@")", MaxLabelSize, Text, [&](const GraphDesc& g) { return str(g.author); }},
        {R"(authorurl="http://example.invalid/")", R"(authorurl="http://example.invalid/@")", MaxLabelSize, Dropped,
         [&](const GraphDesc& g) { return str(g.authorUrl); }},
        {R"(keywords="brick;wall")", R"(keywords="@")", MaxListTextSize, List,
         [&](const GraphDesc& g) { return str(g.keywords); }},
        {R"(usertag="tag one")", R"(usertag="@")", MaxListTextSize, List,
         [&](const GraphDesc& g) { return str(g.userTag); }},
        {R"(<vgrpreset label="Mossy")", R"(<vgrpreset label="@")", MaxLabelSize, Text,
         [&](const GraphDesc& g) { return str(g.presets.at(0).label); }},
        {R"(<vgrpreset label="Mossy")", R"(<vgrpreset label="Mossy" description="@")", MaxDescriptionTextSize, Text,
         [&](const GraphDesc& g) { return str(g.presets.at(0).description); }},
        {R"(label="Surface look")", R"(label="@")", MaxLabelSize, Text,
         [&](const GraphDesc& g) { return str(g.inputs.at(1)->guiGroup); }},
        {R"(label="Base Color")", R"(label="@")", MaxLabelSize, Text,
         [&](const GraphDesc& g) { return str(g.outputs.at(0).label); }},
        {R"(group="Material")", R"(group="@")", MaxLabelSize, Text,
         [&](const GraphDesc& g) { return str(g.outputs.at(0).guiGroup); }},
        {R"(label="Roughness")", R"(label="@")", MaxLabelSize, Text,
         [&](const GraphDesc& g) { return str(g.inputs.at(1)->label); }},
        {R"(description="Brick layout")", R"(description="@")", MaxDescriptionTextSize, Text,
         [&](const GraphDesc& g) { return str(g.inputs.at(3)->guiDescription); }},
        {R"(text="Running")", R"(text="@")", MaxLabelSize, Text,
         [&](const GraphDesc& g) { return str(numeric<int>(g.inputs.at(3)).comboBoxItems.at(0).text); }},
        {R"(label0="X")", R"(label0="@")", MaxLabelSize, Text,
         [&](const GraphDesc& g) { return str(numeric<Math::Vector2<int>>(g.inputs.at(2)).guiLabels.at(0)); }},
    };
    // Two-byte characters from the second byte on: every bound falls inside one.
    std::string accented = "w";
    while (accented.size() < (1u << 20))
        accented += "\xC3\xA9";
    // Short numbered items, w0;w1;w2; and so on, of slowly growing length, so an item cut in half
    // would be noticed.
    std::string items;
    for (int item = 0; items.size() < (1u << 20); ++item)
        items += "w" + std::to_string(item) + ";";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const std::string& huge = c.kind == List ? items : accented;
        std::string to = c.to;
        to.replace(to.find('@'), 1, huge);
        const std::string description = withReplaced(fixtureDescription(), c.from, to);
        // Makes sure the replacement took place; with an unchanged description the checks below
        // would be looking at the wrong text.
        ASSERT_NE(description, fixtureDescription());
        const std::unique_ptr<PackageDesc> package(readText(description));
        ASSERT_EQ(package->graphs.size(), 2u) << package->descriptionError.c_str();
        const std::string kept = c.get(package->graphs[0]);
        switch (c.kind) {
        case Text:
            // Characters start at odd offsets, so at these bounds one byte less than the bound is
            // the last whole character.
            EXPECT_EQ(kept, huge.substr(0, c.bound - 1) + "\xE2\x80\xA6");
            break;
        case List:
            // Searches backwards from index bound for a separator and keeps what stands before it.
            // For w0;w1;w2; with a bound of 5 the separator at index 5 is found and w0;w1 is kept,
            // exactly 5 bytes; with a bound of 4 only w0 would fit.
            EXPECT_EQ(kept, huge.substr(0, huge.rfind(';', c.bound)));
            EXPECT_LE(kept.size(), c.bound);
            break;
        case Dropped:
            EXPECT_EQ(kept, "");
            break;
        }
    }
    // One long first item is cut as a text.
    const std::unique_ptr<PackageDesc> package(
        readText(withReplaced(fixtureDescription(), R"(keywords="brick;wall")", "keywords=\"" + accented + "\"")));
    // The text has no separator at all, so there is no whole item to keep; an empty result would
    // lose the keywords entirely.
    ASSERT_EQ(package->graphs.size(), 2u);
    EXPECT_EQ(std::string(package->graphs[0].keywords.c_str()), accented.substr(0, MaxListTextSize - 1) + "\xE2\x80\xA6");
}

// The texts that name or mean something (identifiers, addresses, conditions,
// values) would be another text cut: past their bound the description is
// refused in words, where the library kept them whole; at the bound it reads.
TEST(PackageDesc, UncuttableTextsPastTheirBoundRefuseTheDescription)
{
    // The attribute to lengthen, the words the error uses for it, and the largest size in bytes
    // that still reads.
    struct Case {
        const char* from;
        const char* to; // '@' stands for the long text
        const char* what;
        std::size_t bound;
    };
    const Case cases[] = {
        {R"(pkgurl="pkg://brick/wall")", R"(pkgurl="pkg://brick/@")", "a package address", MaxLabelSize},
        {R"(identifier="basecolor")", R"(identifier="@")", "an output identifier", MaxLabelSize},
        {R"(visibleif="true")", R"(visibleif="@")", "a condition of visibility", MaxDescriptionTextSize},
        {R"(names="baseColor")", R"(names="@")", "a channel name", MaxLabelSize},
        {R"(uid="301" identifier="roughness")", R"(uid="301" identifier="@")", "an input identifier", MaxLabelSize},
        {R"(visibleif="input.roughness &gt; 0.5")", R"(visibleif="@")", "a condition of visibility",
         MaxDescriptionTextSize},
        {R"(default="Wall &quot;A&quot;")", R"(default="@")", "a default text", MaxDescriptionTextSize},
        {R"(uid="302" value="4,2")", R"(uid="302" value="@")", "a preset value", MaxDescriptionTextSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const auto describedWith = [&](std::size_t size) {
            std::string to = c.to;
            const std::size_t at = to.find('@');
            // The text of the attribute, what stands before '@' within it included.
            const std::size_t before = at - (to.rfind('"', at) + 1);
            to.replace(at, 1, std::string(size - before, 'w'));
            return withReplaced(fixtureDescription(), c.from, to);
        };
        // The bound itself is still allowed and one byte more is not. The pair pins the limit from
        // both sides, so an off-by-one in either direction fails.
        const std::unique_ptr<PackageDesc> kept(readText(describedWith(c.bound)));
        EXPECT_EQ(kept->graphs.size(), 2u) << kept->descriptionError.c_str();
        const std::unique_ptr<PackageDesc> refused(readText(describedWith(c.bound + 1)));
        EXPECT_TRUE(refused->graphs.empty());
        // The message is compared in full: it names the material by its label and gives both the
        // size found and the size allowed, so a change of wording has to be made here too.
        EXPECT_EQ(std::string(refused->descriptionError.c_str()),
                  "the material \"Brick wall\" holds " + std::string(c.what) + " of " + std::to_string(c.bound + 1)
                      + " bytes, more than the " + std::to_string(c.bound) + " it may hold");
    }
}

TEST(PackageDesc, HostileNestingAndEntitiesAreRefusedQuickly)
{
    std::string deep = R"(<vgrdescription asmuid="1"><graphs>)";
    // These elements are never closed. A reader that called itself once per level would go 200,000
    // calls deep before it found the text unfinished.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    const std::unique_ptr<PackageDesc> nested(readText(deep));
    EXPECT_TRUE(nested->graphs.empty());

    // An attribute text "/>" inside every element: nothing in the text but
    // its structure tells how deep it nests.
    std::string disguised = R"(<vgrdescription asmuid="1"><graphs>)";
    for (int i = 0; i < 60000; ++i)
        disguised += R"(<a v="/>">)";
    // Here every element is closed again, so a missing end tag cannot be the thing that stops the
    // reader.
    for (int i = 0; i < 60000; ++i)
        disguised += "</a>";
    disguised += "</graphs></vgrdescription>";
    const std::unique_ptr<PackageDesc> hidden(readText(disguised));
    EXPECT_TRUE(hidden->graphs.empty());

    for (bool nestedEntities : {true, false}) {
        const Tev::Test::HostileEntities entities = Tev::Test::hostileEntities(nestedEntities);
        // The fixture is taken from its root element on, because an XML declaration may stand only
        // at the very start of a document and the text built here brings its own.
        const std::string text = std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE vgrdescription [")
            + entities.declarations.toStdString() + "]>\n"
            + withReplaced(fixtureDescription().substr(fixtureDescription().find("<vgrdescription")),
                           "Old red bricks &amp; mortar", entities.reference.toStdString());
        // The processor time the read was given: an expansion takes it, a
        // crowded machine does not.
        Tev::Test::Control control;
        const std::unique_ptr<PackageDesc> package(readText(text));
        // Stopped right after the read, so the checks that follow do not count towards its time.
        control.stop();
        EXPECT_LT(control.processorTime(), std::chrono::seconds(5)) << control.describe();
        // Declared entities are never expanded.
        const std::size_t length = package->graphs.empty() ? 0 : package->graphs[0].description.size();
        // Two outcomes pass: the description is refused, which counts as length 0, or it is read
        // and its text is no longer than the reference as written.
        EXPECT_LE(length, std::size_t(entities.reference.size()));
    }
}

// The stream reader compares every attribute of a tag with each before it
// and TinyXML's tree looks each one up among those its element holds: a
// graph element of 100,000 attributes (1 MB) took 38 s to read. Past
// MaxXmlAttributes an element refuses the description before either sees it.
TEST(PackageDesc, ElementsOfTooManyAttributesAreRefusedQuickly)
{
    // Adds count attributes with distinct names a0, a1 and so on to the first graph element. The
    // names must differ, since a repeated attribute is not well-formed and would be refused for
    // that reason instead.
    const auto withAttributes = [](int count) {
        std::string extra;
        for (int index = 0; index < count; ++index)
            extra += " a" + std::to_string(index) + "=\"x\"";
        return withReplaced(fixtureDescription(), R"(label="Brick wall")", R"(label="Brick wall")" + extra);
    };
    // The brick wall's graph element holds eleven of its own.
    const int kept = 11;
    // With the limit of 256, 245 are added to the eleven already there and the element is exactly
    // full.
    const std::unique_ptr<PackageDesc> within(readText(withAttributes(Tev::Data::MaxXmlAttributes - kept)));
    EXPECT_EQ(within->graphs.size(), 2u) << within->descriptionError.c_str();

    // One more makes 257, the first count that is refused.
    const std::unique_ptr<PackageDesc> past(readText(withAttributes(Tev::Data::MaxXmlAttributes - kept + 1)));
    EXPECT_TRUE(past->graphs.empty());
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the message and leaves the line number open.
    EXPECT_EQ(std::string(past->descriptionError.c_str()).rfind("Elements with more than 256 attributes (line ", 0), 0u)
        << past->descriptionError.c_str();

    // Built before the clock starts, because putting 100,000 attributes together takes time of its
    // own.
    const std::string hostile = withAttributes(100000);
    Tev::Test::Control control;
    const std::unique_ptr<PackageDesc> refused(readText(hostile));
    control.stop();
    EXPECT_LT(control.processorTime(), std::chrono::seconds(5)) << control.describe();
    EXPECT_TRUE(refused->graphs.empty());
}

TEST(PackageDesc, MutatedDescriptionsNeverBreakTheInvariants)
{
    const std::string original = fixtureDescription();
    // Values at the edges of what a number field can hold: negative, the largest and smallest
    // signed 32-bit numbers, 4294967295 and one beyond any 32-bit type, along with empty,
    // non-numeric and separator-only texts.
    const std::vector<std::string> hostileTexts = {
        "-1", "2147483647", "99999999999", "", "abc", "1e9", ",,,,", "-2147483648", "4294967295", "&amp;", "0x10",
    };
    // A fixed seed, so a failing round comes back on the next run of the same build.
    std::mt19937 random(20261218);
    // Gives a number from 0 to limit - 1. The lower bound of 1 keeps a limit of 0 from becoming a
    // division by zero.
    auto pick = [&](std::size_t limit) { return std::size_t(random() % std::max<std::size_t>(limit, 1)); };
    int readable = 0;
    for (int round = 0; round < 500; ++round) {
        std::string text = original;
        // From one to six edits, each applied to the result of the one before.
        const int edits = 1 + int(pick(6));
        for (int edit = 0; edit < edits; ++edit) {
            switch (pick(6)) {
            case 0: // flip a byte
                text[pick(text.size())] = char(random() & 0xFF);
                break;
            case 1: // drop a range
            {
                const std::size_t at = pick(text.size());
                // The length may reach past the end; erase and substr both stop at the end of the
                // text, so only the start has to be in range.
                text.erase(at, pick(200));
                break;
            }
            case 2: // repeat a range
            {
                const std::size_t at = pick(text.size());
                // substr makes a copy first, so inserting a part of the text into the text itself
                // works.
                text.insert(pick(text.size()), text.substr(at, pick(400)));
                break;
            }
            case 3: // truncate
                text.resize(pick(text.size()));
                break;
            // Takes in the picks 4 and 5, so a third of the edits change a value between quotes.
            // These are the edits most likely to leave the XML well-formed.
            default: // replace an attribute value by a hostile one
            {
                std::size_t quote = text.find('"', pick(text.size()));
                // When no quote is found the search stops here: npos + 1 would wrap to 0 and start
                // again from the beginning of the text. The quote found may also be a closing one,
                // and then the text between two attributes is replaced.
                const std::size_t end = quote == std::string::npos ? quote : text.find('"', quote + 1);
                if (end != std::string::npos)
                    text.replace(quote + 1, end - quote - 1, hostileTexts[pick(hostileTexts.size())]);
                break;
            }
            }
            // An erase or a truncation can leave nothing, and the next edit needs at least one
            // byte to index.
            if (text.empty())
                text = "<";
        }
        // Options vary along with the text: a random format mask, and the mipmap modes 0, 1 and 2
        // in turn.
        const std::unique_ptr<PackageDesc> package(readText(text, PackageOptions{std::uint32_t(random()), round % 3u}));
        if (!package->graphs.empty())
            ++readable;
        for (const GraphDesc& graph : package->graphs) {
            // A graph that cannot offer an output must not appear at all, so users of a package
            // may count on at least one. Both uid tables have one entry for each element of their
            // lists.
            ASSERT_FALSE(graph.outputs.empty());
            ASSERT_EQ(graph.outputUidTable.size(), graph.outputs.size());
            ASSERT_EQ(graph.inputUidTable.size(), graph.inputs.size());
            EXPECT_EQ(graph.parent, package.get());
            for (const InputDescPtr& input : graph.inputs) {
                ASSERT_TRUE(input);
                ASSERT_TRUE(std::is_sorted(input->alteredOutputs.begin(), input->alteredOutputs.end()));
                // A miss would give the size of the output list, so a smaller result means that
                // every uid listed on an input belongs to an output the graph really has, even
                // when the edits removed or renumbered some.
                for (std::uint32_t uid : input->alteredOutputs)
                    ASSERT_LT(graph.outputIndexByUid(uid), graph.outputs.size());
                // Channels and their names run in parallel and are read by the same index.
                EXPECT_EQ(input->channels.size(), input->channelNames.size());
            }
            for (const OutputDesc& output : graph.outputs) {
                ASSERT_TRUE(std::is_sorted(output.alteringInputs.begin(), output.alteringInputs.end()));
                // Whatever the text said, a stored channel value lies from 0 to 36, so code that
                // uses it as an index needs no check of its own.
                for (std::int32_t use : output.channels) {
                    ASSERT_GE(use, 0);
                    ASSERT_LE(use, 36);
                }
            }
        }
    }
    // The mutations must leave a share readable, or they test only the parser.
    // Text that is no longer well-formed XML is refused before TinyXML sees
    // it, so the readable share is what the attribute edits leave.
    EXPECT_GT(readable, 10);
}
