// The format updaters at the start of the chain, from 1.1.0.11000 to
// 1.1.0.20104, and the library URL table that 1.1.0.11000 moves instances by.
#include "UpdaterCaseTable.h"
#include "support/TestSupport.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/reading/CookedImporters.h"
#include "vgrdatacontrol/updaters/format/FormatUpdatersUrls.h"
#include "vgrdatacontrol/updaters/LibraryUrlMap.h"
#include "vgrdatacontrol/reading/PackageReader.h"
#include "vgrdatacontrol/reading/VGRImporter.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

using namespace Tev::Test;
using Tev::Core::Extensions::IUpdater;
using Tev::Core::Extensions::Version;

namespace {

// The text goes in unescaped, so a caller passes only what is legal inside a double-quoted XML
// attribute. Empty text still writes the attribute: value("type", "") gives <type v=""/>.
QByteArray value(const QByteArray& tag, const QByteArray& text)
{
    return "<" + tag + " v=\"" + text + "\"/>";
}

// The uid is taken as text, not as a number, so that a case can hold a uid no integer could carry,
// such as "x12" in NonNumericUidChangesNothing, or a large one such as 4000000000.
QByteArray dependency(const QByteArray& fileName, const QByteArray& uid)
{
    return "<dependency>" + value("filename", fileName) + value("uid", uid) + value("type", "package") +
           value("fileUID", "0") + value("versionUID", "0") + "</dependency>";
}

// The path sits in a "value" element inside "path", which is the form 1.1.0.11000 reads. An
// instance written without that wrapper counts for it as one with no path and makes it leave the
// whole file unchanged.
QByteArray instance(const QByteArray& path)
{
    return "<compNode><compImplementation><compInstance><path><value v=\"" + path +
           "\"/></path></compInstance></compImplementation></compNode>";
}

// The dependencies element is written even when the first argument is empty, and that matters to
// 1.1.0.11000: with an empty element it still adds dependencies and moves instances, while the
// same kind of instance in a package without the element stays as it is.
QByteArray withDependencies(const QByteArray& dependencies, const QByteArray& content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"p\"/><dependencies>" + dependencies +
           "</dependencies><content><graph><identifier v=\"g\"/><compNodes>" + content +
           "</compNodes></graph></content></package>";
}

// Removals stand ahead of the created and moved lines in an expected report. The "0|" in front
// belongs to the compared string, as "2|" does in the alias cases.
QString removed(const char* url)
{
    return QStringLiteral("0|Remove deprecated dependency: \"%1\"").arg(QLatin1String(url));
}

// Created and moved lines are grouped by package: one created line, then a moved line for each
// instance that now points into that package. With two instances going to
// mesh_adaptive_base_color.vgr and one to skew.vgr the order is created, moved, moved, created,
// moved.
QString created(const char* url)
{
    return QStringLiteral("0|Create new dependency: \"%1\"").arg(QLatin1String(url));
}

// Both paths include their "?dependency=" part, so the expected line also pins the uid given to
// the new dependency. The two arguments go in through a single arg call, which fills both places
// in one pass; a percent sequence inside the first path could not be mistaken for the second
// place.
QString moved(const char* from, const char* to)
{
    return QStringLiteral("0|Change instance path from \"%1\" to \"%2\"").arg(QLatin1String(from), QLatin1String(to));
}

// The fixture holds no state. It exists so that the suites LibraryDependencies, Urls and
// ResourceTypes can feed their rows to the same test body; a new group of rows needs only another
// instantiation with its own prefix.
class EarlyFormatCases : public ::testing::TestWithParam<UpdaterCase> {};

// A row whose expected bytes are {} stands for a file that must come out unchanged, so such rows
// need not repeat their input. The report is part of the expectation there too: the rows for a
// refused change list the one warning that explains it.
TEST_P(EarlyFormatCases, RewritesAndReports)
{
    checkCase(GetParam());
}

// New uids are 1000000, 1000001, ... unless taken (runFormatUpdater pins them).
INSTANTIATE_TEST_SUITE_P(
    LibraryDependencies, EarlyFormatCases,
    ::testing::Values(
        UpdaterCase{"AlveolusMovesToItsOwnPackage", 11000,
                    withDependencies(dependency("vgr://baseelements.vgr", "7"),
                                     instance("pkg://Base_Elements/Patterns/Alveolus?dependency=7")),
                    withDependencies(dependency("vgr://alveolus.vgr", "1000000"),
                                     instance("pkg://alveolus?dependency=1000000")),
                    {removed("vgr://baseelements.vgr"), created("vgr://alveolus.vgr"),
                     moved("pkg://Base_Elements/Patterns/Alveolus?dependency=7", "pkg://alveolus?dependency=1000000")},
                    {}},
        // Packages in URL order, one per package, skipping a uid that stays;
        // a path not in the table keeps even its removed dependency; a path
        // in the table moves even from a dependency that stays; a key in
        // other letters is no key.
        UpdaterCase{"PackagesInUrlOrderWithFreeUids", 11000,
                    withDependencies(dependency("vgr://basefilters.vgr", "3") + dependency("vgr://kept.vgr", "1000000") +
                                         dependency("vgr://Templates.vgr", "4000000000"),
                                     instance("pkg://Baking_Related_Filters/Base_Color_8_Inputs?dependency=3") +
                                         instance("pkg://Base_Filters/Transforms/Skew") +
                                         instance("pkg://Base_Filters/Unknown?dependency=3") +
                                         instance("pkg://Baking_Related_Filters/Base_Color_2_Inputs?dependency=1000000") +
                                         instance("pkg://base_filters/transforms/skew?dependency=3")),
                    withDependencies(dependency("vgr://kept.vgr", "1000000") + dependency("vgr://Templates.vgr", "4000000000") +
                                         dependency("vgr://mesh_adaptive_base_color.vgr", "1000065") +
                                         dependency("vgr://skew.vgr", "1000002"),
                                     instance("pkg://base_color_8_inputs?dependency=1000065") +
                                         instance("pkg://skew?dependency=1000002") +
                                         instance("pkg://Base_Filters/Unknown?dependency=3") +
                                         instance("pkg://base_color_2_inputs?dependency=1000065") +
                                         instance("pkg://base_filters/transforms/skew?dependency=3")),
                    {removed("vgr://basefilters.vgr"), created("vgr://mesh_adaptive_base_color.vgr"),
                     moved("pkg://Baking_Related_Filters/Base_Color_8_Inputs?dependency=3",
                           "pkg://base_color_8_inputs?dependency=1000065"),
                     moved("pkg://Baking_Related_Filters/Base_Color_2_Inputs?dependency=1000000",
                           "pkg://base_color_2_inputs?dependency=1000065"),
                     created("vgr://skew.vgr"),
                     moved("pkg://Base_Filters/Transforms/Skew", "pkg://skew?dependency=1000002")},
                    {}},
        UpdaterCase{"SecondDependencyOnAnExistingPackage", 11000,
                    withDependencies(dependency("vgr://alveolus.vgr", "5"),
                                     instance("pkg://Base_Elements/Patterns/Alveolus?dependency=5")),
                    withDependencies(dependency("vgr://alveolus.vgr", "5") + dependency("vgr://alveolus.vgr", "1000000"),
                                     instance("pkg://alveolus?dependency=1000000")),
                    {created("vgr://alveolus.vgr"),
                     moved("pkg://Base_Elements/Patterns/Alveolus?dependency=5", "pkg://alveolus?dependency=1000000")},
                    {}},
        UpdaterCase{"EmptyDependenciesStillMoveInstances", 11000,
                    withDependencies("", instance("pkg://Base_Filters/Blending/Blend/ressource/Substract")),
                    withDependencies(dependency("vgr://blend.vgr", "1000000"),
                                     instance("pkg://subtract?dependency=1000000")),
                    {created("vgr://blend.vgr"),
                     moved("pkg://Base_Filters/Blending/Blend/ressource/Substract", "pkg://subtract?dependency=1000000")},
                    {}},
        UpdaterCase{"NothingToMoveStaysByteForByte", 11000,
                    withDependencies(dependency("vgr://mine.vgr", "2"), instance("pkg://mine?dependency=2")), {}, {}, {}},
        UpdaterCase{"NoDependenciesElementChangesNothing", 11000,
                    inContent(instance("pkg://Base_Elements/Patterns/Alveolus")), {}, {}, {}},
        // All or nothing: the old library dependency is not dropped when
        // the new ones cannot follow.
        UpdaterCase{"DependencyWithoutFileNameChangesNothing", 11000,
                    withDependencies(dependency("vgr://baseelements.vgr", "7") + "<dependency><uid v=\"3\"/></dependency>",
                                     instance("pkg://Base_Elements/Patterns/Alveolus?dependency=7")),
                    {},
                    {QStringLiteral("0|WARNING: Library dependencies left unchanged: a dependency has no file name")},
                    {}},
        UpdaterCase{"NonNumericUidChangesNothing", 11000,
                    withDependencies(dependency("vgr://baseelements.vgr", "7") + dependency("vgr://mine.vgr", "x12"),
                                     instance("pkg://Base_Elements/Patterns/Alveolus?dependency=7")),
                    {},
                    {QStringLiteral("0|WARNING: Library dependencies left unchanged: the dependency \"vgr://mine.vgr\" "
                                    "has no valid uid")},
                    {}},
        UpdaterCase{"InstanceWithoutPathChangesNothing", 11000,
                    withDependencies(dependency("vgr://baseelements.vgr", "7"),
                                     instance("pkg://Base_Elements/Patterns/Alveolus?dependency=7") +
                                         "<compInstance><path/></compInstance>"),
                    {},
                    {QStringLiteral("0|WARNING: Library dependencies left unchanged: an instance has no path")},
                    {}}),
    caseName);

// Near misses sit beside the hits. For 14547, "vgr:/" stays because nothing follows the slash. For
// 15284, a name must match to its end: "tiles_11?dependency=12" becomes "tiles_011?dependency=12",
// but "tiles_110" and "concrete_06.vgr.bak" stay. For 17134, the package element's own value, an
// upper-case "PKG" and a URL that already has three slashes stay, which leaves two changes, each
// reported before the closing count of 2.
INSTANTIATE_TEST_SUITE_P(
    Urls, EarlyFormatCases,
    ::testing::Values(
        UpdaterCase{"AliasGetsTwoSlashes", 14547,
                    withDependencies(dependency("vgr:/materials/pbr/wood.vgr", "1") + dependency("C:/textures/a.png", "2") +
                                         dependency("vgr://x.vgr", "3") + dependency("vgr:/", "4"),
                                     "<compNode><filename v=\"tex:/a.png\"/></compNode>"),
                    withDependencies(dependency("vgr://materials/pbr/wood.vgr", "1") + dependency("C:/textures/a.png", "2") +
                                         dependency("vgr://x.vgr", "3") + dependency("vgr:/", "4"),
                                     "<compNode><filename v=\"tex://a.png\"/></compNode>"),
                    {QStringLiteral("2|Fix: vgr:/materials/pbr/wood.vgr to vgr://materials/pbr/wood.vgr"),
                     QStringLiteral("2|Fix: tex:/a.png to tex://a.png")},
                    {}},
        UpdaterCase{"NoAliasStaysByteForByte", 14547,
                    withDependencies(dependency("d:/x.vgr", "1"), value("filename", "a://b")), {}, {}, {}},
        UpdaterCase{"RenamedMaterialPackages", 15284,
                    withDependencies(dependency("vgr://materials/pbr/concrete_06.vgr", "1") +
                                         dependency("vgr://materials/pbr/concrete_06.vgr.bak", "2"),
                                     instance("pkg://tiles_11?dependency=12") + instance("pkg://tiles_110?dependency=3")),
                    withDependencies(dependency("vgr://materials/pbr/classic_brown_concrete.vgr", "1") +
                                         dependency("vgr://materials/pbr/concrete_06.vgr.bak", "2"),
                                     instance("pkg://tiles_011?dependency=12") + instance("pkg://tiles_110?dependency=3")),
                    {},
                    {}},
        UpdaterCase{"NoRenamedPackageStaysByteForByte", 15284,
                    withDependencies(dependency("vgr://materials/pbr/concrete_07.vgr", "1"),
                                     instance("pkg://concrete_06/x?dependency=1")),
                    {}, {}, {}},
        UpdaterCase{"PackageUrlsGetAnEmptyHost", 17134,
                    "<package v=\"pkg://root\"><identifier v=\"p\"/><content><graph><a v=\"pkg://graph?dependency=4\"/>"
                    "<b v=\"pkg:///graph\"/><c v=\"PKG://graph\"/><d v=\"pkg://\"/></graph></content></package>",
                    "<package v=\"pkg://root\"><identifier v=\"p\"/><content><graph><a v=\"pkg:///graph?dependency=4\"/>"
                    "<b v=\"pkg:///graph\"/><c v=\"PKG://graph\"/><d v=\"pkg:///\"/></graph></content></package>",
                    {QStringLiteral("0|pkg:///graph?dependency=4 updated"), QStringLiteral("0|pkg:/// updated"),
                     QStringLiteral("0|2 urls updated")},
                    {}},
        UpdaterCase{"InternalUrlsAlreadyFixedStay", 17134, inContent(value("a", "pkg:///graph")), {}, {}, {}}),
    caseName);

// Type is text because a case needs both the old numbers and the new words. Each resource has the
// same identifier "r", so only its position tells one from another in the expected output.
QByteArray resource(const QByteArray& type)
{
    return "<resource>" + value("identifier", "r") + value("type", type) + "</resource>";
}

// In the first row 3 becomes "bitmap", 0 becomes empty, 4 becomes "scene" and 2 becomes "svg", the
// last two inside a nested group. Type 1 and the word "bitmap" stay and are not counted, which
// gives the 4 in the report. The graph's own type 3 stays as well, since the change applies to
// types of resources and not to every element called "type".
INSTANTIATE_TEST_SUITE_P(
    ResourceTypes, EarlyFormatCases,
    ::testing::Values(
        UpdaterCase{"TypesBecomeText", 17091,
                    inContent(resource("3") + resource("1") + resource("bitmap") + resource("0") +
                              "<group><content>" + resource("4") + resource("2") + "</content></group>" +
                              "<graph>" + value("type", "3") + "</graph>"),
                    inContent(resource("bitmap") + resource("1") + resource("bitmap") + resource("") +
                              "<group><content>" + resource("scene") + resource("svg") + "</content></group>" +
                              "<graph>" + value("type", "3") + "</graph>"),
                    {QStringLiteral("0|4 resources updated")},
                    {}},
        UpdaterCase{"NoResourcesStayByteForByte", 17091, inContent("<graph>" + value("type", "3") + "</graph>"), {}, {},
                    {}},
        UpdaterCase{"VersionStepChangesNothing", 19817, inContent(resource("3")), {}, {}, {}}),
    caseName);

// One row for each updater under test. The expectations that differ between updaters are held
// here, except for the minimum version and the warning of 11000 and the skipped parse test, which
// the test bodies pick by build number.
struct Identity {
    // Last part of the version 1.1.0.build. It selects the updater to run and also ends the test
    // name, so two rows must not share it: GoogleTest requires unique parameter names.
    unsigned int build;
    // When false, the updater is expected to give a default-constructed Version instead of its own
    // number. It is true for 19817 and 20104.
    bool setsFormatVersion;
    const char* title;
    // IUpdater flags joined with a bitwise or; 0 means that none is set.
    quint8 options;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Identity. Without it a failing parameter would be printed as raw bytes, which include the
// address held in title and say nothing about the updater.
std::ostream& operator<<(std::ostream& stream, const Identity& identity)
{
    return stream << identity.build;
}

// Its three tests run once for each of the seven registered rows, so adding a row to the list at
// once demands the identity, the parse failure and the unchanged current sample from that updater
// too.
class EarlyFormatIdentity : public ::testing::TestWithParam<Identity> {};

TEST_P(EarlyFormatIdentity, VersionsTitleOptionsAndImporter)
{
    const Identity identity = GetParam();
    const Version version{1, 1, 0, identity.build};
    // Two versions are checked. The first is 1.1.0.build or a default Version, as the row says.
    // The second is 1.1.0.7049 for 11000 and a default Version for the rest; for 17091, for
    // example, both are default. 7049 is also the oldest stamp the reader still accepts, as
    // FilesOlderThan7049AreRefused checks, so the two numbers belong together.
    expectUpdaterIdentity(identity.build, identity.setsFormatVersion ? version : Version(),
                          identity.build == 11000 ? (Version{1, 1, 0, 7049}) : Version(), identity.title,
                          identity.options);
}

// The older updaters write the parse error with a blank before the colon.
TEST_P(EarlyFormatIdentity, MalformedXmlFails)
{
    const unsigned int build = GetParam().build;
    // These two have no parse error to report: 19817 leaves the content alone and 20104 works on
    // raw bytes. GTEST_SKIP returns from the test body, so the check below is not reached for
    // them.
    if (build == 19817 || build == 20104)
        GTEST_SKIP() << "does not parse";
    expectMalformedXmlFails(build, QStringLiteral("4|Xml error (line=1, column=28) :\n"));
}

// The current sample, which holds every kind of value these updaters look
// at in its current form, is left byte for byte. Its instance paths are no
// longer wrapped in a "value" element, which 1.1.0.11000 (never selected
// for such a file) reads as an instance without path.
TEST_P(EarlyFormatIdentity, CurrentFileStaysByteForByte)
{
    QFile file(dataPath(QStringLiteral("vgrdatacontrol/updaterchain/chain_1.1.0.201904.vgr")));
    // This has to be an ASSERT. A file that failed to open would read as empty, and the comparison
    // below could then hold for empty bytes without having tested the sample.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray current = file.readAll();
    // The updater gets the bytes as read from disk, without a text conversion, so that line ends
    // and encoding are covered by the comparison as well.
    const FormatUpdaterRun run = runFormatUpdater(GetParam().build, current);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.bytes, current);
    // Even with its warning, 11000 counts as successful: the result is true and the bytes are the
    // same. For the others an empty report also means that no closing count is written when
    // nothing changed, so a line such as "0 urls updated" would fail here.
    if (GetParam().build == 11000)
        EXPECT_EQ(run.report,
                  QStringList{"0|WARNING: Library dependencies left unchanged: an instance has no path"});
    else
        EXPECT_TRUE(run.report.isEmpty());
}

// Titles are compared letter for letter. 14547 and 15284 share theirs, so the name function uses
// the build number, which keeps the test names unique and within the letters, digits and
// underscores GoogleTest allows, for example MalformedXmlFails/14547.
INSTANTIATE_TEST_SUITE_P(
    Registered, EarlyFormatIdentity,
    ::testing::Values(Identity{11000, false, "Library packages", 0},
                      Identity{14547, false, "Aliased URl format Fix", IUpdater::NoConfirmation | IUpdater::Silent},
                      Identity{15284, false, "Aliased URl format Fix", IUpdater::NoConfirmation | IUpdater::Silent},
                      Identity{17091, false, "Change resources type", IUpdater::Silent},
                      Identity{17134, false, "Fix data urls", IUpdater::Silent},
                      Identity{19817, true, "Format version step", 0},
                      Identity{20104, true, "Font Data XML compatibility", IUpdater::NoConfirmation}),
    [](const ::testing::TestParamInfo<Identity>& info) { return std::to_string(info.param.build); });

// Raw bytes: the unit separators, which no XML parser takes, become '|' in
// place and nothing else moves.
TEST(EarlyFormatUpdaters, FontDataSeparatorsBecomeBars)
{
    // The literal is cut after each \x1f because a hex escape takes every hex digit that follows
    // it. Joined up, the "12" and the "b" of "bold" would be read as part of the escape.
    const QByteArray text = "<package><fontdata v=\"Sans\x1f" "12\x1f" "bold\"/></package>";
    const FormatUpdaterRun run = runFormatUpdater(20104, text);
    EXPECT_TRUE(run.result);
    // Each separator is one byte and so is '|', so the length stays the same: "Sans", "12" and
    // "bold" keep their offsets.
    EXPECT_EQ(run.bytes, QByteArray("<package><fontdata v=\"Sans|12|bold\"/></package>"));
    EXPECT_TRUE(run.report.isEmpty());
}

// Empty input is a failure for 20104, not a file with nothing to replace. The next test depends on
// this to make the reader's chain fail.
TEST(EarlyFormatUpdaters, EmptyDeviceFailsTheFontDataUpdater)
{
    EXPECT_FALSE(runFormatUpdater(20104, QByteArray()).result);
}

// Through the reader, the failure names the updater and nothing is read.
TEST(EarlyFormatUpdaters, EmptyFontDataResultStopsTheReading)
{
    auto database = Tev::VGRDataControl::InterfaceDB::create();
    QByteArray bytes;
    // QBuffer works on the byte array it is given and does not copy it, so bytes is declared first
    // and outlives the buffer.
    QBuffer buffer(&bytes);
    // Open for both directions, since a format updater reads the package from the device and its
    // result goes back there.
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    // With this single updater in the list, a false return can come from no other updater.
    QList<Tev::VGRDataControl::PackageReader::FormatUpdaterSPtr> updaters{formatUpdater(*database, 20104)};
    auto report = QSharedPointer<Tev::Core::Report>::create();
    EXPECT_FALSE(Tev::VGRDataControl::PackageReader::applyFormatUpdaters(updaters, &buffer, report, nullptr));
    // Stops the test before last() is called, which must not be done on an empty list.
    ASSERT_FALSE(report->children().isEmpty());
    // The quoted title is the one in the Identity row for 20104; a change of title has to be made
    // in both places. Taking the last entry allows for lines reported before the failure.
    EXPECT_EQ(report->children().last()->text(),
              QStringLiteral("Failed to apply format updater \"Font Data XML compatibility\""));
    EXPECT_EQ(report->children().last()->level(), 4);
}

TEST(EarlyFormatUpdaters, AliasFixLeavesDriveLettersAndTrailingSlashes)
{
    using Tev::VGRDataControl::VGRFormatUpdater14547FixAliasedUrl;
    const struct {
        const char* before;
        const char* after;
    } rows[] = {{"vgr:/materials/pbr/wood.vgr", "vgr://materials/pbr/wood.vgr"},
                {"C:/textures/a.png", "C:/textures/a.png"},
                {"vgr://x.vgr", "vgr://x.vgr"},
                {"abc:/", "abc:/"},
                {"ab:/c:/d", "ab://c:/d"},
                {"", ""}};
    for (const auto& row : rows) {
        // A fresh string for each row, because fixAliasedUrl rewrites its argument in place.
        QString value = QString::fromLatin1(row.before);
        // The expected return value is derived from the row: true exactly when the two texts
        // differ. For "abc:/" they are equal, so the function must return false as well as leave
        // the text alone.
        EXPECT_EQ(VGRFormatUpdater14547FixAliasedUrl::fixAliasedUrl(value), qstrcmp(row.before, row.after) != 0)
            << row.before;
        EXPECT_EQ(value, QString::fromLatin1(row.after));
    }
}

// The table: 189 rows over 148 packages, with the rows that share a package.
TEST(LibraryUrlTable, RowsAndPackages)
{
    using namespace Tev::VGRDataControl;
    const LibraryUrlMap& map = libraryUrlMap();
    EXPECT_EQ(map.size(), 189);
    QMap<QString, int> rowsPerPackage;
    int namedAfterIdentifier = 0;
    for (auto row = map.constBegin(); row != map.constEnd(); ++row) {
        EXPECT_TRUE(row.key().startsWith(QStringLiteral("pkg://"))) << row.key().toStdString();
        EXPECT_TRUE(row.value().first.startsWith(QStringLiteral("pkg://")));
        EXPECT_TRUE(row.value().second.startsWith(QStringLiteral("vgr://")));
        EXPECT_TRUE(row.value().second.endsWith(QStringLiteral(".vgr")));
        // QMap's operator[] inserts a zero for a package seen for the first time, so the first row
        // makes the count 1.
        ++rowsPerPackage[row.value().second];
        if (QStringLiteral("vgr://") + row.value().first.mid(6) + QStringLiteral(".vgr") == row.value().second)
            ++namedAfterIdentifier;
    }
    // The totals fit together and have to be changed together. The 16 shared packages listed below
    // hold 57 rows (19 + 8 + 3 + 3 + 12 times 2), the other 132 hold one each: 57 + 132 = 189 rows
    // and 16 + 132 = 148 packages.
    EXPECT_EQ(rowsPerPackage.size(), 148);
    EXPECT_EQ(namedAfterIdentifier, 146);
    QMap<QString, int> shared;
    for (auto entry = rowsPerPackage.constBegin(); entry != rowsPerPackage.constEnd(); ++entry) {
        if (entry.value() > 1)
            shared.insert(entry.key().mid(6), entry.value());
    }
    // The order of the entries here is free, since QMap sorts by key. A row moved from one package
    // to another shows up as a changed count, or as an entry that appears or disappears when a
    // package crosses between one row and two.
    const QMap<QString, int> expected{
        {QStringLiteral("blend.vgr"), 19},           {QStringLiteral("non_uniform_blur.vgr"), 8},
        {QStringLiteral("mesh_adaptive_base_color.vgr"), 3}, {QStringLiteral("mesh_adaptive_material_blender.vgr"), 3},
        {QStringLiteral("blur_hq.vgr"), 2},          {QStringLiteral("anisotropic_blur.vgr"), 2},
        {QStringLiteral("slope_blur.vgr"), 2},       {QStringLiteral("contrast_luminosity.vgr"), 2},
        {QStringLiteral("highpass.vgr"), 2},         {QStringLiteral("invert.vgr"), 2},
        {QStringLiteral("quantize.vgr"), 2},         {QStringLiteral("replace_color.vgr"), 2},
        {QStringLiteral("auto_levels.vgr"), 2},      {QStringLiteral("glow.vgr"), 2},
        {QStringLiteral("mosaic.vgr"), 2},           {QStringLiteral("skew.vgr"), 2}};
    EXPECT_EQ(shared, expected);
    EXPECT_EQ(deprecatedLibraryUrls(),
              (QStringList{"vgr://baseelements.vgr", "vgr://basefilters.vgr", "vgr://advfilters.vgr",
                           "vgr://meshadaptivefilters.vgr", "vgr://templates.vgr"}));
}

// These rows were chosen where the new name does not follow from the old path. Patterns/Rope
// becomes fibers_1 while Patterns/Fibers becomes fibers_2, the two Checker entries differ only by
// folder, and both Samples paths lead to the same identifier in the same package.
TEST(LibraryUrlTable, SpotChecksMatchLetterForLetter)
{
    using namespace Tev::VGRDataControl;
    const struct {
        const char* key;
        const char* identifier;
        const char* package;
    } rows[] = {
        {"pkg://Base_Elements/Patterns/Checker", "pkg://checker_1", "vgr://checker_1.vgr"},
        {"pkg://Base_Elements/Noises/Checker", "pkg://checker_2", "vgr://checker_2.vgr"},
        {"pkg://Base_Elements/Patterns/Rope", "pkg://fibers_1", "vgr://fibers_1.vgr"},
        {"pkg://Base_Elements/Patterns/Fibers", "pkg://fibers_2", "vgr://fibers_2.vgr"},
        {"pkg://Base_Filters/Blending/Blend/ressource/Substract", "pkg://subtract", "vgr://blend.vgr"},
        {"pkg://Base_Elements/Noises/Directionnal_Noise", "pkg://directionnal_noise", "vgr://directionnal_noise.vgr"},
        {"pkg://Base_Filters/Adjustments/MinMax", "pkg://min_max", "vgr://auto_levels.vgr"},
        {"pkg://Base_Filters/Blur/Non_Uniform_Blur/ressource/Samples", "pkg://samples", "vgr://non_uniform_blur.vgr"},
        {"pkg://Base_Filters/Blur/Non_Uniform_Blur_Grayscale/ressource/Samples", "pkg://samples",
         "vgr://non_uniform_blur.vgr"},
        {"pkg://Base_Filters/Blur/Non_Uniform_Blur_Grayscale/ressource/Ellipse", "pkg://ellipse",
         "vgr://non_uniform_blur.vgr"},
        {"pkg://Advanced_Filters/Channels/RGB-A_Split", "pkg://rgb-a_split", "vgr://rgb-a_split.vgr"},
        {"pkg://Weathering_Filters/Wood_Weathering", "pkg://wood_weathering", "vgr://wood_weathering.vgr"},
    };
    for (const auto& row : rows) {
        // The iterator outlives this call and is compared with constEnd() from another one. That
        // works because libraryUrlMap() returns the same map each time; iterators of two separate
        // copies could not be compared.
        const auto found = libraryUrlMap().constFind(QString::fromLatin1(row.key));
        // An ASSERT, because the end iterator must not be dereferenced in the two lines that
        // follow.
        ASSERT_NE(found, libraryUrlMap().constEnd()) << row.key;
        EXPECT_EQ(found->first, QString::fromLatin1(row.identifier)) << row.key;
        EXPECT_EQ(found->second, QString::fromLatin1(row.package)) << row.key;
    }
    for (const char* missing : {"pkg://Base_Elements/Patterns/alveolus", "pkg://Base_Elements/Patterns/Alveolus/",
                                "pkg://Base_Elements/Noises/Directional_Noise", "pkg://Base_Elements/Patterns",
                                "Base_Elements/Patterns/Alveolus"})
        EXPECT_FALSE(libraryUrlMap().contains(QString::fromLatin1(missing))) << missing;
}

// A copy of the oldest upgradable stamp minus one is refused before any updater.
TEST(EarlyFormatUpdaters, FilesOlderThan7049AreRefused)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The two stamps lie on either side of the limit: 7048 must be refused and 7049 must be read
    // and upgraded.
    for (const char* stamp : {"1.1.0.7048", "1.1.0.7049"}) {
        const QString path = folder.filePath(QStringLiteral("old_%1.vgr").arg(QLatin1String(stamp)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The stamp goes into both formatVersion and updaterVersion, so the file is consistently
        // of that age. Dependencies and content are empty, which leaves the updaters nothing to
        // refuse.
        file.write(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"p\"/>"
                              "<formatVersion v=\"") + stamp + "\"/><updaterVersion v=\"" + stamp +
                   "\"/><fileUID v=\"0\"/><versionUID v=\"0\"/><dependencies/><content/></package>");
        // Writes out what QFile still buffers. The reader opens the file by its path, so without
        // this it could find an empty or partial one.
        file.close();
        // Database and report are new for each stamp, so the refused file leaves nothing behind
        // that could affect the second reading.
        auto database = Tev::VGRDataControl::InterfaceDB::create();
        auto report = QSharedPointer<Tev::Core::Report>::create();
        std::unique_ptr<Tev::VGRData::Content::Package> package(Tev::VGRDataControl::PackageReader::read(
            database, QUrl::fromLocalFile(path), report, nullptr, {}, nullptr, nullptr,
            Tev::VGRDataControl::PackageReader::NoBackup));
        if (qstrcmp(stamp, "1.1.0.7048") == 0) {
            EXPECT_FALSE(package);
            // Exactly one entry shows that no updater has added a line of its own before the
            // refusal.
            ASSERT_EQ(report->children().size(), 1);
            EXPECT_EQ(report->children().first()->text(),
                      QStringLiteral("Cannot open package: the format is too old, and is not supported anymore"));
        } else {
            // The message prints the reader's report, which tells why a package was not returned.
            // As an ASSERT it also protects the access to package in the next line.
            ASSERT_TRUE(package) << report->toText(2).toStdString();
            // The file started at 1.1.0.7049, so this shows that the whole chain ran. The stamp is
            // the one in the name of the current sample, and it has to be raised here whenever the
            // chain gets a later last version.
            EXPECT_EQ(package->updaterVersion.value(), "1.1.0.201904");
        }
    }
}

} // namespace
