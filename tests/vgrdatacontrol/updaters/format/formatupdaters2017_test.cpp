// The small format updaters from 1.1.0.20177 to 1.1.0.201802, and what every
// registered format updater shares: identity, bad XML, untouched documents.
#include "UpdaterCaseTable.h"
#include "support/TestSupport.h"
#include "vgrdatacontrol/reading/CookedImporters.h"
#include "vgrdatacontrol/reading/VGRImporter.h"

#include <QFile>

using namespace Tev::Test;
using Tev::Core::Extensions::IUpdater;
using Tev::Core::Extensions::Version;

namespace {

// Builds the short form, a single element with the text in its "v" attribute: value("type", "1")
// gives `<type v="1"/>`. Tag and text are pasted in unescaped, so a caller must pass text that is
// already valid inside an attribute. The encoding test relies on this to get a character reference
// through intact.
QByteArray value(const QByteArray& tag, const QByteArray& text)
{
    return "<" + tag + " v=\"" + text + "\"/>";
}

// The long form that build 20177 collapses: wrapped("connRef", "5") gives a "connRef" element
// around a "value" child, and the expected document holds value("connRef", "5") in its place.
QByteArray wrapped(const QByteArray& tag, const QByteArray& text)
{
    return "<" + tag + "><value v=\"" + text + "\"/></" + tag + ">";
}

// Puts the members directly under the root, next to the identifier, because the 20178 cases need
// "author" and "packageType" beside "content" and not inside it.
QByteArray package(const QByteArray& members)
{
    return "<package><identifier v=\"p\"/>" + members + "</package>";
}

// Only the mode varies, and it ends up in "constantValueInt32". The 20179 case expects a parameter
// with mode "0" where one is added, and uses mode "1" to show that an existing one keeps its
// value.
QByteArray pixelRatio(const QByteArray& mode)
{
    return "<parameter>" + value("name", "pixelratio") + value("relativeTo", "0") + "<paramValue>" +
           value("constantValueInt32", mode) + "</paramValue></parameter>";
}

// Empty on purpose: it binds the parameter type to a suite name, and the whole check sits in
// checkCase.
class SmallUpdaterCases : public ::testing::TestWithParam<UpdaterCase> {};

TEST_P(SmallUpdaterCases, RewritesAndReports)
{
    checkCase(GetParam());
}

// Reported counts are per element. UnwrapsValues counts connRef, connRefOutput,
// constantValueFloat1 and format, which makes 4, and "format" also loses its "x" attribute and its
// other child. FixesTypos counts 3, although "connexionXx" has two letters replaced: each
// lower-case "x" becomes "ct", giving "connectionXct". Matching is case-sensitive, so
// "physicalsize" and the type "Scene" stay. A scene resource nested in another is converted and
// counted too, hence 2.
INSTANTIATE_TEST_SUITE_P(
    Small, SmallUpdaterCases,
    ::testing::Values(
        // "connections" does not match and is walked into; "type" without
        // "v" in its "value" stays.
        UpdaterCase{"UnwrapsValues", 20177,
                    inContent("<graph><connections><connection>" + wrapped("connRef", "5") +
                              wrapped("connRefOutput", "6") + "</connection></connections>" +
                              wrapped("constantValueFloat1", "0.5") + "<type><value/><x/></type>" +
                              "<format x=\"1\"><value v=\"2\"/><other/></format></graph>"),
                    inContent("<graph><connections><connection>" + value("connRef", "5") +
                              value("connRefOutput", "6") + "</connection></connections>" +
                              value("constantValueFloat1", "0.5") + "<type><value/><x/></type>" +
                              value("format", "2") + "</graph>"),
                    {QStringLiteral("1|4 member value have been modified")},
                    {}},
        UpdaterCase{"NothingWrapped", 20177, inContent(value("type", "1")), {}, {}, {}},
        UpdaterCase{"DropsUnreadMembers", 20178,
                    package(value("author", "a") + value("author", "b") + value("packageType", "0") +
                            "<content><graph><content/><content>x</content></graph><group><content><graph>"
                            "<content/></graph></content></group></content>"),
                    package(value("author", "b") + "<content><graph><content>x</content></graph><group><content>"
                                                   "<graph/></content></group></content>"),
                    {},
                    {}},
        UpdaterCase{"NothingUnread", 20178, package("<content><graph/></content>"), {}, {}, {}},
        // A graph with a 'pixelratio' of any value, or without base
        // parameters, is not counted.
        UpdaterCase{"AddsPixelRatio", 20179,
                    inContent("<graph><baseParameters/></graph><graph><baseParameters>" + pixelRatio("1") +
                              "</baseParameters></graph><graph/><group><content><graph><baseParameters>"
                              "</baseParameters></graph></content></group>"),
                    inContent("<graph><baseParameters>" + pixelRatio("0") + "</baseParameters></graph><graph>"
                              "<baseParameters>" + pixelRatio("1") + "</baseParameters></graph><graph/><group>"
                              "<content><graph><baseParameters>" + pixelRatio("0") +
                              "</baseParameters></graph></content></group>"),
                    {QStringLiteral("1|2 graphs have been modified")},
                    {}},
        UpdaterCase{"FixesTypos", 201710,
                    inContent("<graph><connexions><connexionXx/></connexions><physicaSize v=\"1\"/>"
                              "<physicalsize/></graph>"),
                    inContent("<graph><connections><connectionXct/></connections><physicalSize v=\"1\"/>"
                              "<physicalsize/></graph>"),
                    {QStringLiteral("1|3 member value have been modified")},
                    {}},
        UpdaterCase{"NoTypo", 201710, inContent("<graph><connections/></graph>"), {}, {}, {}},
        UpdaterCase{"VersionStepOnly", 201801, "not even XML", {}, {}, {}},
        UpdaterCase{"SceneResources", 201802,
                    inContent("<resource>" + value("type", "scene") + "<resource>" + value("type", "scene") +
                              "</resource></resource><resource>" + value("type", "Scene") +
                              "</resource><resource/>"),
                    inContent("<resourceScene>" + value("type", "scene") + "<resourceScene>" +
                              value("type", "scene") + "</resourceScene></resourceScene><resource>" +
                              value("type", "Scene") + "</resource><resource/>"),
                    {QStringLiteral("1|2 scene resources have been modified")},
                    {}}),
    caseName);

// One row per updater. The build is the last component of the version it sets and also names the
// tests, the title is compared as exact text, and the options are flag bits of IUpdater.
struct Identity {
    unsigned int build;
    const char* title;
    quint8 options;
};

// GoogleTest prints a parameter through this operator, so a failure shows the build number and not
// the raw bytes of the struct. It has to stay in the namespace of Identity to be found by
// argument-dependent lookup.
std::ostream& operator<<(std::ostream& stream, const Identity& identity)
{
    return stream << identity.build;
}

// Returns a reference to one static list because the instantiation below takes begin() and end()
// from two separate calls. Returning by value would give iterators into two different lists.
const QList<Identity>& identities()
{
    // Each row yields three tests named after its build, so a build may appear only once:
    // GoogleTest rejects duplicate names within a suite.
    static const QList<Identity> list{
        {20177, "Simplify the XML representation of various values", 0},
        {20178, "Remove some unused members in 'package' and 'graph'.", 0},
        {20179, "Set 'pixelratio' property to absolute 'Stretch' on all graphs.", 0},
        {201710, "Fix some typos for attributes and connections", 0},
        {201801, "New format version 1.1.0.201801", IUpdater::Silent},
        {201802, "Transform scene resources into resourceScene objects", 0},
        {201804, "Move some 'options' into a hierarchical structure 'tree'.", 0},
        {201805, "Migrate `df::fresnel_layer` from MDL 1.3 to MDL 1.4 equivalent.", 0},
        {201806,
         "Migrate `mdl::tev::base::annotations::sampler_usage` from Quorvane specific annotations to MDL 1.4 standard "
         "one.",
         0},
        {201901, "Baking property names update.", 0},
        {201902, "Support numeric input nodes.", 0},
        {201903, "Replace SplitPoints by Dot Nodes.", 0},
        {201904, "Replace MDL array constants using connections with array constructor.", 0},
    };
    return list;
}

// A document whose declaration names an encoding other than UTF-8 is written
// back in UTF-8, its text as it read (the writer converted every character
// through a converter of its own, minutes for a package of 28 KB).
TEST(FormatUpdaterEncoding, ADocumentInAnotherEncodingIsWrittenBackInUtf8)
{
    // The name is raw bytes in the declared encoding, not UTF-8, so it must be kept in step with
    // the encoding beside it.
    struct Case {
        const char* encoding;
        QByteArray name; // "Béton 1" as that encoding stores it
    };
    // A hex escape runs on for as long as hex digits follow, and here it ends at the "t". A name
    // with a letter from a to f after the escape would need a split literal. For the code page
    // without the character, a numeric reference stands in, and the output must still hold the
    // real character.
    const Case cases[] = {
        {"windows-1252", "B\xe9ton 1"},
        {"ISO-8859-15", "B\xe9ton 1"},
        {"MS874", "B&#233;ton 1"}, // a Thai code page, without é
    };
    for (const Case& c : cases) {
        // All encodings run through one test body, so the trace is what tells which of them
        // failed.
        SCOPED_TRACE(c.encoding);
        // Build 20177 is used with a wrapped float so that there is something to change; a
        // document without changes would not show how the writer encodes. The explicit QByteArray
        // at the start matters, since two plain character pointers cannot be added.
        const FormatUpdaterRun run =
            runFormatUpdater(20177, QByteArray("<?xml version=\"1.0\" encoding='") + c.encoding + "'?><package>"
                                        + value("identifier", c.name) + "<content><graph>"
                                        + wrapped("constantValueFloat1", "0.5") + "</graph></content></package>");
        EXPECT_TRUE(run.result);
        // The quote styles are the reverse of those in the input, so this passes only if the
        // declaration was written anew and not copied.
        EXPECT_EQ(run.bytes.left(run.bytes.indexOf('\n')), "<?xml version='1.0' encoding=\"UTF-8\"?>");
        // C3 A9 is the UTF-8 form of the accented letter, and the same bytes are expected
        // whichever encoding the input had.
        EXPECT_TRUE(run.bytes.contains(value("identifier", "B\xc3\xa9ton 1"))) << run.bytes.toStdString();
        EXPECT_TRUE(run.bytes.contains(value("constantValueFloat1", "0.5"))) << "the updater's own change";
    }
}

// A fixture of its own, since its parameter is an Identity and not an UpdaterCase. Its three tests
// run once per row of identities().
class FormatUpdaterIdentity : public ::testing::TestWithParam<Identity> {};

// Each sets the format version to its own and reads project XML only.
TEST_P(FormatUpdaterIdentity, VersionsTitleOptionsAndImporter)
{
    const Identity identity = GetParam();
    // For the row 201804 the expected version is 1.1.0.201804, built from the same number that
    // selects the updater.
    expectUpdaterIdentity(identity.build, Version{1, 1, 0, identity.build}, Version(), identity.title,
                          identity.options);
}

// Malformed XML: a level-4 item, false, and the device as it was.
TEST_P(FormatUpdaterIdentity, MalformedXmlFails)
{
    const unsigned int build = GetParam().build;
    // This updater only steps the version: the VersionStepOnly case above hands it text that is
    // not XML and expects no error, so there is no parse failure to look for.
    if (build == 201801)
        GTEST_SKIP() << "reads nothing";
    // Build 20179 words its message with a space before the colon. The texts are compared as they
    // stand, so the two forms cannot be merged.
    const QString expected = build == 20179 ? QStringLiteral("4|Xml error (line=1, column=28) :\n")
                                            : QStringLiteral("4|Xml error (line=1, column=28):\n");
    // Strictly greater, because the expected text ends at the line break and something more has to
    // follow it. A message that stopped there would fail.
    EXPECT_GT(expectMalformedXmlFails(build, expected).size(), expected.size());
}

// The current sample holds nothing that an updater would change (the
// connectable flag is added without looking for one, so 201902 is left out).
TEST_P(FormatUpdaterIdentity, CurrentFileStaysByteForByte)
{
    const unsigned int build = GetParam().build;
    if (build == 201902)
        GTEST_SKIP() << "not idempotent by design";
    // The sample has the version of the last row in identities(), and the older updaters are run
    // on it directly as well.
    QFile file(dataPath(QStringLiteral("vgrdatacontrol/updaterchain/chain_1.1.0.201904.vgr")));
    // An assertion and not an expectation: reading an unopened file gives an empty array, and the
    // comparisons below would then run on no document at all.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray current = file.readAll();
    const FormatUpdaterRun run = runFormatUpdater(build, current);
    EXPECT_TRUE(run.result);
    // Compares bytes, not XML content, so an updater that merely wrote the document out again with
    // other quotes or spacing would fail here.
    EXPECT_EQ(run.bytes, current);
    EXPECT_TRUE(run.report.isEmpty());
    EXPECT_TRUE(run.log.isEmpty());
}

// Names the tests by build because GoogleTest accepts only letters, digits and underscores there,
// which the titles would break.
INSTANTIATE_TEST_SUITE_P(Registered, FormatUpdaterIdentity, ::testing::ValuesIn(identities().begin(), identities().end()),
                         [](const ::testing::TestParamInfo<Identity>& info) { return std::to_string(info.param.build); });

} // namespace
