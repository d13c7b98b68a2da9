// The constant tables the modules build before `main`, as their users read
// them: the file-name tables, the driver vendors, the pixel-fill routines,
// the baking-option renames of the 1.1.0.201901 updater and the viewport's
// channel table.
#include "assets/projects/ProjectAsset.h"
#include "assets/projects/ProjectControl.h"
#include "core/files/FileUtils.h"
#include "data/serialization/ClassRegistry.h"
#include "filters/controller/CppFilterAsset.h"
#include "filters/patchmatch/PatchMatchTables.h"
#include "kir/PixelReplication.h"
#include "systeminfo/VideoDrivers.h"
#include "vgrdatacontrol/updaters/format/FormatUpdaters2019.h"
#include "viewport/QQSorbexViewportQt3DPrivate.h"

#include <QDomDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cstring>
#include <stdexcept>
#include <numeric>
#include <string>
#include <vector>

using Tev::CrucBase::FileUtils::toValidFileName;

namespace {

// One row of the file-name table: the label of the case, the name handed in and the name that must
// come out.
struct NameCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    QString given;
    QString expected;
};

// GoogleTest finds this overload through the namespace of NameCase and prints the label; without
// it a failing row would be shown as raw bytes.
void PrintTo(const NameCase& row, std::ostream* os)
{
    *os << row.name;
}

} // namespace

// Holds no state of its own; it only ties the rows below to the TEST_P body.
class ValidFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ValidFileNames, ReplaceInvalidCharactersAndPrefixReservedNames)
{
    EXPECT_EQ(toValidFileName(GetParam().given), GetParam().expected);
}

// The rows mark the edges of the rules. "COM1.png" is reserved with one extension while
// "con.tar.gz" with two is not; "COM10" has one digit too many; letter case plays no part in the
// match but is kept in the result, so "lpt9" gives "_lpt9". The lambda at the end names each test
// after its row instead of its index.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidFileNames,
    ::testing::Values(NameCase{"ColonIsX", QStringLiteral(":"), QStringLiteral("x")},
                      NameCase{"ReservedWithOneExtension", QStringLiteral("COM1.png"), QStringLiteral("_COM1.png")},
                      NameCase{"Com10IsNotReserved", QStringLiteral("COM10"), QStringLiteral("COM10")},
                      NameCase{"EmptyIsFile", QString(), QStringLiteral("file")},
                      NameCase{"DeleteIsKept", QStringLiteral("a\u007Fb"), QStringLiteral("a\u007Fb")},
                      NameCase{"AnyLetterCase", QStringLiteral("lpt9"), QStringLiteral("_lpt9")},
                      NameCase{"TwoExtensionsAreNotReserved", QStringLiteral("con.tar.gz"),
                               QStringLiteral("con.tar.gz")},
                      NameCase{"ReservedAfterReplacement", QStringLiteral("NUL"), QStringLiteral("_NUL")},
                      NameCase{"OrdinaryNamesStay", QStringLiteral("Brick wall 02.png"),
                               QStringLiteral("Brick wall 02.png")}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// Goes through the tables from both sides: what is in them must be changed, and close neighbours
// must be left as they are.
TEST(ValidFileNameTables, HoldTheFortyOneCharactersAndTheTwentyFourReservedNames)
{
    // Every one of the 41 characters becomes an x; U+0000 ends the name
    // instead, so it is the only one left out here.
    QString invalid = QStringLiteral("\"<>|");
    // Starts at 1, because U+0000 is handled apart below. The three parts add up to 4 + 31 + 5 =
    // 40 characters.
    for (ushort c = 1; c <= 0x1f; ++c)
        invalid.append(QChar(c));
    invalid.append(QStringLiteral(":*?\\/"));
    ASSERT_EQ(invalid.size(), 40);
    // One x per character: a run of invalid characters is not merged into a single x.
    EXPECT_EQ(toValidFileName(invalid), QString(40, QLatin1Char('x')));
    // QStringLiteral takes its length from the array, so the string really has three characters,
    // and the result stops before the second.
    EXPECT_EQ(toValidFileName(QStringLiteral("a\u0000b")), QStringLiteral("a"));
    // Nothing else in ASCII is replaced.
    for (ushort c = 0x20; c <= 0x7f; ++c) {
        // The leading "n" keeps the name from being empty. As space and full stop are in the range
        // too, this also shows that "n " and "n." keep their last character.
        const QString one(QChar{c});
        if (!invalid.contains(one)) {
            EXPECT_EQ(toValidFileName(QStringLiteral("n") + one), QStringLiteral("n") + one) << c;
        }
    }

    // The 4 device names and the two groups of 10 below make the 24 reserved names. The digit 0
    // counts: COM0 and LPT0 are among them.
    QStringList reserved{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
    for (int i = 0; i <= 9; ++i)
        reserved << QStringLiteral("COM%1").arg(i);
    for (int i = 0; i <= 9; ++i)
        reserved << QStringLiteral("LPT%1").arg(i);
    for (const QString& name : reserved) {
        // Each name is tried in capitals with one extension and in lower case with none, so
        // "NUL.json" gives "_NUL.json" and "nul" gives "_nul".
        EXPECT_EQ(toValidFileName(name + QStringLiteral(".json")), QLatin1Char('_') + name + QStringLiteral(".json"));
        EXPECT_EQ(toValidFileName(name.toLower()), QLatin1Char('_') + name.toLower());
    }
    // Near misses, each a reserved name with a character more or with its digit missing; a match
    // on the beginning alone would wrongly prefix most of them.
    for (const char* near : {"CONS", "COM", "LPT", "LPT10", "AUX1", "PRN_"})
        EXPECT_EQ(toValidFileName(QString::fromLatin1(near)), QString::fromLatin1(near));
}

TEST(DriverVendors, GiveTheManufacturerTextOfTheirCode)
{
    using Tevqt::SystemInfo::Vendor;
    // Codes 1 to 3 have a text. 0, 4 and -1 have none and must give an empty one, so a code on
    // either side of the rows is tried as well.
    const std::vector<std::pair<int, std::string>> rows{
        {0, ""}, {1, "nvidia"}, {2, "ati"}, {3, "intel"}, {4, ""}, {-1, ""}};
    for (const auto& [code, manufacturer] : rows) {
        Tevqt::SystemInfo::VideoDriverRecord record;
        // The cast lets the loop pass plain numbers, including those for which no text is
        // expected.
        record.vendor = static_cast<Vendor>(code);
        record.description = "adapter";
        const auto drivers = Tevqt::SystemInfo::gpuDrivers({record});
        // ASSERT, because the next lines index the first driver.
        ASSERT_EQ(drivers.size(), 1u) << code;
        EXPECT_EQ(drivers[0]->keyVariable(Tevqt::News::DriverInfo::Manufacturer).value, manufacturer) << code;
        // With no text the variable is left out altogether, not stored empty, while keyVariable()
        // above still answers with an empty value.
        EXPECT_EQ(drivers[0]->hasVariable("manufacturer"), !manufacturer.empty()) << code;
    }
}

TEST(PixelFillTable, HasTheSpecialisedRoutinesOfItsTwentyLayoutsAndFillsTheirBytes)
{
    using Velmora::KIR::pixelReplicationRoutine;
    using Velmora::KIR::replicatePixelGeneric;
    // Rows: channels 1 to 5; columns: 1 to 4 bytes per channel; true where
    // the table holds a routine of its own.
    const bool specialised[5][4] = {{true, true, false, true},
                                    {false, true, false, false},
                                    {true, true, false, true},
                                    {true, true, false, true},
                                    {false, false, false, false}};
    // Nine is one more than a multiple of 2, 4 and 8, so a routine that writes in blocks of such a
    // size is also checked on the pixel left over.
    constexpr std::size_t count = 9;
    for (std::size_t channels = 1; channels <= 5; ++channels) {
        for (std::size_t bytes = 1; bytes <= 4; ++bytes) {
            const auto routine = pixelReplicationRoutine(channels, bytes);
            ASSERT_NE(routine, nullptr);
            // The table starts at one channel of one byte, hence the two - 1. Ten of the twenty
            // cells hold a routine of their own; the others must give the generic one, never null.
            EXPECT_EQ(routine != &replicatePixelGeneric, specialised[channels - 1][bytes - 1])
                << channels << " channels of " << bytes << " bytes";

            const std::size_t size = channels * bytes;
            std::vector<std::uint8_t> pixel(size);
            // Consecutive byte values make a swapped or shifted byte visible: three channels of
            // two bytes give 0x41 to 0x46. The largest pixel has 5 * 4 = 20 bytes and ends at
            // 0x54, so no pixel byte can be mistaken for the 0xEE of the guard.
            std::iota(pixel.begin(), pixel.end(), std::uint8_t(0x41));
            // One guard pixel after the filled ones must stay untouched.
            std::vector<std::uint8_t> target((count + 1) * size, 0xEE);
            // Specialised and generic routines share one signature; the pixel size is passed to
            // both.
            routine(target.data(), pixel.data(), count, size);
            // The expected bytes are built by plain appending, independently of the routines under
            // test.
            std::vector<std::uint8_t> expected;
            for (std::size_t i = 0; i < count; ++i)
                expected.insert(expected.end(), pixel.begin(), pixel.end());
            expected.insert(expected.end(), size, 0xEE);
            // Comparing the whole buffer catches a wrong fill and a write into the guard pixel in
            // one check.
            EXPECT_EQ(target, expected) << channels << " channels of " << bytes << " bytes";
        }
    }
    // Sizes beyond the table on either axis fall back to the generic routine. Zero channels needs
    // the same care, as an unsigned index of channels - 1 would wrap round to a huge number.
    EXPECT_EQ(pixelReplicationRoutine(6, 1), &replicatePixelGeneric);
    EXPECT_EQ(pixelReplicationRoutine(1, 5), &replicatePixelGeneric);
    EXPECT_EQ(pixelReplicationRoutine(0, 1), &replicatePixelGeneric);
}

namespace {

// The map-baker option renames, in the order they were added.
const std::vector<std::pair<const char*, const char*>>& bakingRenames()
{
    // Built on the first call and shared by both uses in the test. The new ids can't be derived by
    // adding a prefix: "UseLowPolyAsHighPoly" becomes "Detail.LowAsHigh" and "NormalWP" becomes
    // "Additional.NormalWorldSpace", so the rows are spelt out.
    static const std::vector<std::pair<const char*, const char*>> rows{
        {"AbstractMapBaker.OutputSize", "Common.OutputSize"},
        {"AbstractMapBaker.UVSet", "Common.UVSet"},
        {"AbstractMapBaker.DilationWidth", "Common.DilationWidth"},
        {"AbstractMapBaker.ApplyDiffusion", "Common.ApplyDiffusion"},
        {"FilterMethod", "Detail.FilterMethod"},
        {"IgnoreBackface", "Detail.IgnoreBackface"},
        {"InvertSkewCorrection", "Detail.InvertSkewCorrection"},
        {"UseLowPolyAsHighPoly", "Detail.LowAsHigh"},
        {"MaxDepth", "Detail.MaxDepth"},
        {"MaxHeight", "Detail.MaxHeight"},
        {"RelativeScale", "Detail.RelativeScale"},
        {"SkewCorrection", "Detail.SkewCorrection"},
        {"SkewMap", "Detail.SkewMap"},
        {"SmoothNormals", "Detail.SmoothNormals"},
        {"SubSampling", "Detail.SubSampling"},
        {"UseCage", "Detail.UseCage"},
        {"NormalWP", "Additional.NormalWorldSpace"},
        {"ResultType", "Detail.NormalCommon.ResultType"},
        {"Distribution", "Detail.SecondaryCommon.Distribution"},
        {"FilterMethodSecondary", "Detail.SecondaryCommon.FilterMethodSecondary"},
        {"IgnoreBackfaceSecondary", "Detail.SecondaryCommon.IgnoreBackfaceSecondary"},
        {"MaxDistance", "Detail.SecondaryCommon.MaxDistance"},
        {"MaxDistanceRelativeScale", "Detail.SecondaryCommon.MaxDistanceRelativeScale"},
        {"MinDistance", "Detail.SecondaryCommon.MinDistance"},
        {"NbSecondary", "Detail.SecondaryCommon.NbSecondary"},
        {"Spread", "Detail.SecondaryCommon.Spread"},
        {"Axis", "Position.Axis"},
        {"Mode", "Position.Mode"},
        {"Normalization", "Position.Normalization"},
        {"NormalizationScale", "Position.NormalizationScale"},
        {"SeAOMapBaker.DistanceFade", "SeAO.DistanceFade"},
        {"SeAOMapBaker.ErrorBias", "SeAO.ErrorBias"},
        {"SeAOMapBaker.InvertNormals", "SeAO.InvertNormals"},
        {"SeAOMapBaker.Quality", "SeAO.Quality"},
        {"SeAOMapBaker.UseNeighbors", "SeAO.UseNeighbors"},
        {"Attenuation", "Detail.AO.Attenuation"},
        {"CurvatureMapBaker.CurvMult", "Curvature.CurvMult"},
        {"CurvatureMapBaker.EnableSeams", "Curvature.EnableSeams"},
        {"CurvatureMapBaker.PerVertex", "Curvature.PerVertex"},
        {"CurvatureMapBaker.SeamsPower", "Curvature.SeamsPower"},
        {"Intensity", "Detail.Curvature.Intensity"},
        {"SoftSaturate", "Detail.Curvature.SoftSaturate"},
        {"ColorSource", "Detail.Color.ColorSource"},
        {"ColorGenerator", "Detail.Color.ColorGenerator"},
        {"BakeType", "NWS.BakeType"},
        {"FilteringMode", "Detail.Texture.FilteringMode"},
        {"HighPolyUVSet", "Detail.Texture.HighPolyUVSet"},
        {"TextureFileName", "Detail.Texture.TextureFileName"},
        {"VectorialMeshConverter.ColorMode", "UV2Svg.ColorMode"},
        {"VectorialMeshConverter.Padding", "UV2Svg.Padding"},
        {"ConstDirection", "WorldDirection.ConstDirection"},
        {"DirectionMap", "WorldDirection.DirectionMap"},
        {"WorldDirectionX", "WorldDirection.X"},
        {"WorldDirectionY", "WorldDirection.Y"},
        {"WorldDirectionZ", "WorldDirection.Z"},
    };
    return rows;
}

// Builds a leaf holding one name and one value. Both are pasted in without escaping, so they must
// not contain quotes, ampersands or angle brackets.
QByteArray treeLeaf(const QByteArray& name, const QByteArray& value)
{
    return "<treestr><name v=\"" + name + "\"/><value v=\"" + value + "\"/></treestr>";
}

// Builds a named list around `nodes`, which has to be finished markup already: it is inserted as
// it stands.
QByteArray treeList(const QByteArray& name, const QByteArray& nodes)
{
    return "<treelist><name v=\"" + name + "\"/><tree>" + nodes + "</tree></treelist>";
}

// A package with one baked resource whose converter (of identifier
// `baker`) holds one property list per id.
QByteArray bakedResource(const QByteArray& baker, const QList<QByteArray>& ids)
{
    QByteArray lists;
    // Each id gets a list of its own, named by its index, with an "id" leaf to be renamed and a
    // "value" leaf that is the same everywhere. Two ids thus give the lists "0" and "1".
    for (int index = 0; index < ids.size(); ++index)
        lists += treeList(QByteArray::number(index), treeLeaf("id", ids[index]) + treeLeaf("value", "1"));
    // The nesting is the path to the properties: package, content, resource, tree, list "0",
    // "imagemeshconverter", "properties". The baker's identifier stands beside
    // "imagemeshconverter", not inside it.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"p\"/><content>"
           "<resource><identifier v=\"baked\"/><tree>"
           + treeList("0", treeLeaf("identifier", baker) +
                               treeList("imagemeshconverter", treeList("properties", lists)))
           + "</tree></resource></content></package>";
}

// The ids of the property lists, in document order.
QStringList propertyIds(const QDomDocument& document)
{
    QStringList ids;
    // Finds leaves at any depth and in document order, which lets the caller compare the result
    // with its list row by row.
    const QDomNodeList leaves = document.elementsByTagName(QStringLiteral("treestr"));
    for (int i = 0; i < leaves.size(); ++i) {
        const QDomElement leaf = leaves.at(i).toElement();
        // Only leaves named "id" count; the "identifier" and "value" leaves of the same document
        // are passed over.
        if (leaf.firstChildElement(QStringLiteral("name")).attribute(QStringLiteral("v")) == QLatin1String("id"))
            ids << leaf.firstChildElement(QStringLiteral("value")).attribute(QStringLiteral("v"));
    }
    return ids;
}

} // namespace

TEST(BakingOptionRenames, AreTheFiftyFiveRowsTheUpdaterApplies)
{
    using Tev::VGRDataControl::VGRFormatUpdater201901;
    const std::map<QString, QString>& table = VGRFormatUpdater201901::bakingPropertyRenames();
    // Checks the test's own list first, so that a row lost here is not taken for a fault in the
    // table.
    ASSERT_EQ(bakingRenames().size(), 55u);
    // Together with the loop below this proves the two equal: the old ids are all different, so 55
    // entries with every row found leave no room for an extra one.
    EXPECT_EQ(table.size(), 55u);
    for (const auto& [oldId, newId] : bakingRenames()) {
        const auto found = table.find(QString::fromLatin1(oldId));
        // ASSERT, because the next line dereferences the iterator.
        ASSERT_NE(found, table.end()) << oldId;
        EXPECT_EQ(found->second, QString::fromLatin1(newId)) << oldId;
    }

    // Every row renamed in one document, in place; an id without a row keeps
    // its name (for a baker whose own rules leave it alone too).
    QList<QByteArray> ids;
    // Grows in step with `ids`: entry i is the name that id i must have after the update.
    QStringList expected;
    for (const auto& [oldId, newId] : bakingRenames()) {
        ids << QByteArray(oldId);
        expected << QString::fromLatin1(newId);
    }
    // Neither of these is an old id. The first is already a new name, as in a document updated
    // before; the second is a new name in lower case. They bring the lists to 57 entries.
    ids << "Common.OutputSize" << "detail.maxdepth";
    expected << QStringLiteral("Common.OutputSize") << QStringLiteral("detail.maxdepth");
    QDomDocument document;
    ASSERT_TRUE(document.setContent(bakedResource("Height Map from Mesh", ids)));
    // Counts the renamed ids only: 55 of the 57, so the two added last are not included.
    EXPECT_EQ(VGRFormatUpdater201901::renameBakingProperties(document), 55);
    // The comparison is by position, so a renamed property that moved, doubled or vanished would
    // fail as well.
    EXPECT_EQ(propertyIds(document), expected);
}

TEST(ViewportChannelTable, PairsTwelveChannelNamesWithTheirTextureIdProperties)
{
    // The property is not always the channel name with a suffix: "ambientocclusion" goes with
    // "aoTextureId", and "specularlevel" gains a capital. The order is checked too.
    const std::vector<std::pair<const char*, const char*>> rows{
        {"basecolor", "baseColorTextureId"},         {"diffuse", "diffuseTextureId"},
        {"specular", "specularTextureId"},           {"roughness", "roughnessTextureId"},
        {"glossiness", "glossinessTextureId"},       {"normal", "normalTextureId"},
        {"metallic", "metallicTextureId"},           {"specularlevel", "specularLevelTextureId"},
        {"emissive", "emissiveTextureId"},           {"ambientocclusion", "aoTextureId"},
        {"height", "heightTextureId"},               {"opacity", "opacityTextureId"},
    };
    const auto& table = Tev::CrucGUI::viewportChannels();
    // ASSERT, because the loop indexes the table up to the size of the rows.
    ASSERT_EQ(table.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // STREQ compares the characters; EXPECT_EQ on two char pointers would compare their
        // addresses.
        EXPECT_STREQ(table[i].name, rows[i].first) << i;
        EXPECT_STREQ(table[i].property, rows[i].second) << i;
        // The third column follows from the second: "baseColorTextureId" gives
        // "baseColorTextureId_isSRGB".
        EXPECT_EQ(std::string(table[i].srgbProperty), std::string(rows[i].second) + "_isSRGB") << i;
    }
}

TEST(PatchMatchTables, GiveEachLevelItsLimitAndRefuseLevelsWithoutARow)
{
    using namespace Tev::Filters::PatchMatchTables;
    const std::map<int, float> degrees{{0, 0.f}, {1, 7.f}, {2, 20.f}, {3, 90.f}, {4, 180.f}};
    // Exact comparison is right here, since both sides are plain constants with no arithmetic
    // behind them.
    EXPECT_EQ(rotationDegrees(), degrees);
    constexpr float pi = 3.14159265358979323846f;
    EXPECT_EQ(rotationDegrees().at(0) * pi / 180.f, 0.f);
    // The product and the quotient may each round, so 180 degrees is compared with pi within a few
    // units in the last place; 0 degrees above must be exactly 0.
    EXPECT_FLOAT_EQ(rotationDegrees().at(4) * pi / 180.f, pi);

    // The position in this list is the level: level 2 has the limits 1.35 and 0.1.
    const std::vector<std::pair<float, float>> colour{{1.0f, 0.0f}, {1.1f, 0.05f}, {1.35f, 0.1f}, {2.0f, 0.3f}};
    ASSERT_EQ(colorAdaptation().size(), colour.size());
    for (int level = 0; level < int(colour.size()); ++level) {
        EXPECT_EQ(colorAdaptation().at(level).factorLimit, colour[std::size_t(level)].first) << level;
        EXPECT_EQ(colorAdaptation().at(level).offsetLimit, colour[std::size_t(level)].second) << level;
    }
    // Level 0: factors from 1 to 1, offsets from 0 to 0.
    const ColorAdaptationLimits none = colorAdaptation().at(0);
    // The factor limit is read both ways, from 1 / limit to limit, and the offset limit from
    // -limit to limit. Level 2 would thus allow factors from about 0.74 to 1.35 and offsets from
    // -0.1 to 0.1.
    EXPECT_EQ(1.0f / none.factorLimit, 1.0f);
    EXPECT_EQ(none.factorLimit, 1.0f);
    // The negation gives -0.0, which compares equal to 0.0.
    EXPECT_EQ(-none.offsetLimit, 0.0f);
    EXPECT_EQ(none.offsetLimit, 0.0f);

    // The extra parentheses keep the preprocessor from splitting the map at its commas into
    // several macro arguments.
    EXPECT_EQ(generatedMaskPercent(), (std::map<int, int>{{0, 7}, {1, 15}, {2, 30}}));
    // at() must throw for a level with no row: 3, 5 and -1 are just outside their tables. A lookup
    // that made up a zero would hide a wrong level.
    EXPECT_THROW(generatedMaskPercent().at(3), std::out_of_range);
    EXPECT_THROW(rotationDegrees().at(5), std::out_of_range);
    EXPECT_THROW(colorAdaptation().at(-1), std::out_of_range);
}

TEST(ProjectConstants, NameTheProjectClassesAndTheProjectsCollection)
{
    EXPECT_EQ(Tev::Assets::ProjectAsset::typeName(), QStringLiteral("Tev::Assets::ProjectAsset"));
    // The name given by an instance must match the one known without an instance.
    EXPECT_EQ(Tev::Assets::ProjectAsset().assetTypeName(), QStringLiteral("Tev::Assets::ProjectAsset"));
    for (const char* name : {"Tev::Assets::ProjectAsset", "Tev::CrucProject::Document", "Tev::CrucProject::Session"}) {
        // The unique_ptr takes ownership of the new object and deletes it at the end of each pass.
        std::unique_ptr<QObject> object(Tev::Data::newObjectInstance(QString::fromLatin1(name)));
        ASSERT_TRUE(object) << name;
        // The name asked for must be the full class name of the object made, namespaces included,
        // so a base class made in its place would fail.
        EXPECT_STREQ(object->metaObject()->className(), name);
    }
    // One id wherever the collection is looked up: the UTF-8 text of its URL.
    const QUrl url(QStringLiteral("collection://crucivelProjects"), QUrl::TolerantMode);
    EXPECT_EQ(Tev::Assets::ProjectControl::projectsCollectionUrl(), url);
    // The id is built from the parsed URL and not from the literal, because parsing changes the
    // text.
    EXPECT_EQ(Tev::Assets::ProjectControl::projectsCollectionId(), url.toString().toUtf8());
    // The URL lower-cases its host: the plain text of the literal is another id.
    EXPECT_EQ(Tev::Assets::ProjectControl::projectsCollectionId(), QByteArray("collection://crucivelprojects"));
}

TEST(CompiledFilterConstants, NameTheClassAndTheFilterKey)
{
    EXPECT_EQ(Tev::Filters::CppFilterAsset::typeName(), QStringLiteral("Tev::Filters::CppFilterAsset"));
    Tev::Filters::CppFilterAsset asset;
    EXPECT_EQ(asset.assetTypeName(), QStringLiteral("Tev::Filters::CppFilterAsset"));
    // The field's name is the key "filter", under which a record stores it.
    EXPECT_EQ(asset.filter.name(), QStringLiteral("filter"));
}
