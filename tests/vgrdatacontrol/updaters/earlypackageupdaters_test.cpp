// The package updaters at the start of the chain: archive graph references,
// the dependency clean-up, duplicate uids, base colour connectors, the
// engine version 4 changes, double-escaped texts and cached curve data.
#include "FormatUpdaterHarness.h"
#include "archive/SevenZipWriter.h"
#include "support/TestSupport.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/GUIObject.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/reading/InterfaceDB.h"
#include "vgrdatacontrol/reading/PackageReader.h"
#include "vgrdatacontrol/updaters/PackageUpdatersCleanup.h"

#include <QBuffer>
#include <QFileInfo>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tev::VGRDataControl;
using namespace Tev::VGRData::Content;
using Tev::Core::Report;
using Tev::Core::Extensions::IUpdater;

namespace {

// The text goes into the attribute as it stands, so a caller passes it already escaped for XML: "a
// &amp;lt;b" written in a test is read back as "a &lt;b".
QByteArray value(const QByteArray& tag, const QByteArray& text)
{
    return "<" + tag + " v=\"" + text + "\"/>";
}

// Both version stamps are 1.1.0.201904, a higher build number than those of the updaters run in
// this file. The content fragments keep their order on reading, and the tests index items by that
// order, so inserting an item in front of others shifts the indexes they check.
QByteArray packageXml(const QByteArray& dependencies, const QByteArray& content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package>" + value("identifier", "p") +
           value("formatVersion", "1.1.0.201904") + value("updaterVersion", "1.1.0.201904") +
           value("fileUID", "0") + value("versionUID", "0") + "<dependencies>" +
           dependencies + "</dependencies><content>" + content + "</content></package>";
}

// The uid is the number that a URL refers to with "?dependency=". The file name is written exactly
// as given, so whether it is absolute or relative is the caller's choice.
QByteArray dependency(const QByteArray& fileName, const QByteArray& uid)
{
    return "<dependency>" + value("filename", fileName) + value("uid", uid) + value("type", "package") +
           value("fileUID", "0") + value("versionUID", "0") + "</dependency>";
}

QByteArray graph(const QByteArray& identifier, const QByteArray& uid, const QByteArray& inside = {})
{
    // Members given inside come first; a repeated member is skipped on reading.
    return "<graph>" + value("identifier", identifier) + value("uid", uid) + inside +
           "<graphOutputs/><compNodes/><baseParameters/><root/></graph>";
}

// The file path can be replaced so that a test can plant a text outside the graphs, for example
// one that contains a "pkg:" URL without starting with it.
QByteArray resource(const QByteArray& identifier, const QByteArray& uid, const QByteArray& filePath = "a.png")
{
    return "<resource>" + value("identifier", identifier) + value("uid", uid) + value("type", "bitmap") +
           value("format", "png") + value("filepath", filePath) + "</resource>";
}

// A parse failure is recorded with EXPECT, because the ASSERT macros return without a value and
// cannot stand in a function with a result. The pointer is null in that case, so it has to be
// checked before anything is read through it.
std::unique_ptr<Package> readXml(const QByteArray& xml)
{
    PackageReadError error;
    std::unique_ptr<Package> package = readPackageDocument(xml, error);
    EXPECT_TRUE(package) << error.message.toStdString();
    return package;
}

// Walks the registered package updaters and compares the whole version, so 11517 finds only
// 1.1.0.11517. An unknown build gives a null pointer rather than a test failure; the caller
// decides how to report it.
QSharedPointer<IPackageUpdater> packageUpdater(InterfaceDB& database, unsigned int build)
{
    for (const auto& updater : database.componentList<IPackageUpdater>()->components()) {
        if (updater->updaterVersion() == Version{1, 1, 0, build})
            return updater;
    }
    return {};
}

// Both results start as false, so a run that never found its updater cannot look like a success.
// The report holds one "level|text" line for each entry below the heading, for example "2|Blend
// Node modified: 2".
struct PackageRun {
    bool pass0 = false;
    bool pass1 = false;
    QStringList report;
};

// Both passes, as the reader calls them, with uids pinned to 1000000 on.
PackageRun runPackageUpdater(unsigned int build, Package* package, const QString& url = QString())
{
    PackageRun run;
    auto database = InterfaceDB::create();
    const auto updater = packageUpdater(*database, build);
    if (!updater) {
        // Returning here is harmless for later tests, because the uid clock has not been pinned
        // yet.
        ADD_FAILURE() << "no package updater 1.1.0." << build;
        return run;
    }
    // New uids depend on the clock and on a counter that outlives a single run. Fixing the one and
    // resetting the other makes the drawn uids the same whichever tests ran before, so a collision
    // with a chosen uid such as 1000000 can be staged.
    setUidClock([] { return std::int64_t(1000000); });
    setUidCounter(0);
    auto item = QSharedPointer<Report>::create(QStringLiteral("heading"), 0);
    // The second pass works on the package as the first one left it and adds to the same report
    // item, so the collected report shows the entries of both passes together.
    run.pass0 = updater->update(0, package, url, item, nullptr);
    run.pass1 = updater->update(1, package, url, item, nullptr);
    // The pinned clock is shared state and would otherwise stay in force for the tests that
    // follow.
    setUidClock({});
    QList<Tev::Core::ReportSPtr> items;
    // Flattening turns the tree of entries into one list that also contains the heading itself.
    // The comparison in the loop drops the heading, so an updater that reports nothing gives an
    // empty list.
    item->flatten(items);
    for (const Tev::Core::ReportSPtr& child : items) {
        if (child != item)
            run.report << QStringLiteral("%1|%2").arg(child->level()).arg(child->text());
    }
    return run;
}

// Gives null when the item at this index is not a graph. The tests use the result directly, so the
// index must be that of an item built with graph().
Graph* graphAt(Package& package, std::size_t index)
{
    return dynamic_cast<Graph*>(package.content.at(index));
}

// setsFormatVersion tells which of two values formatVersion() must have: the updater's own version
// when true, a default Version when false. For 11231 that is 1.1.0.11231, for 11517 it is
// Version().
struct Identity {
    unsigned int build;
    bool setsFormatVersion;
    const char* title;
    quint8 options;
};

TEST(EarlyPackageUpdaters, VersionsTitlesAndOptions)
{
    // The two rows with the clean-up title differ only in their build, and 11829 and 14365 lie
    // between them, so the clean-up is registered at two places in the version order.
    const Identity rows[] = {
        {11231, true, "Archive graph references", 0},
        {11517, false, "Remove unused package dependencies", IUpdater::NoConfirmation | IUpdater::Silent},
        {11829, true, "Unique content uids", 0},
        {14365, true, "Diffuse To BaseColor", IUpdater::NoConfirmation | IUpdater::Silent},
        {15151, true, "Engine V4", IUpdater::NoConfirmation},
        {15933, false, "Remove unused package dependencies", IUpdater::NoConfirmation | IUpdater::Silent},
        {20171, false, "Fix angle-brackets double-escaping in VGR files", 0},
        {20172, false, "Remove unneeded data in curve nodes", 0},
    };
    auto database = InterfaceDB::create();
    for (const Identity& row : rows) {
        const auto updater = packageUpdater(*database, row.build);
        // Stops at the first missing updater, since the checks below go through the pointer.
        ASSERT_TRUE(updater) << row.build;
        const Version version{1, 1, 0, row.build};
        EXPECT_EQ(updater->formatVersion(), row.setsFormatVersion ? version : Version()) << row.build;
        EXPECT_EQ(updater->minimumVersion(), Version()) << row.build;
        EXPECT_EQ(updater->title(), QString::fromUtf8(row.title)) << row.build;
        EXPECT_FALSE(updater->description().isEmpty()) << row.build;
        EXPECT_EQ(updater->options(), row.options) << row.build;
    }
    // The clean-up is two separate instances.
    EXPECT_NE(packageUpdater(*database, 11517).data(), packageUpdater(*database, 15933).data());
}

// Uid 7 on a graph and a resource: the graph keeps it, the resource gets a
// new one that no item has; two items of uid 0 keep 0 on the first; items
// inside folders count too.
TEST(EarlyPackageUpdaters, RepeatedUidsGetNewOnes)
{
    // The top level holds six items: g, r, a, b, c and the folder, at indexes 0 to 5. Graph d sits
    // inside the folder and shares uid 1000000 with c, so the collision is only found if nested
    // items are compared with those outside.
    auto package = readXml(packageXml(
        {}, graph("g", "7") + resource("r", "7") +
                graph("a", "0") + graph("b", "0") + graph("c", "1000000") +
                "<group>" + value("uid", "1000065") + value("identifier", "f") + "<content>" + graph("d", "1000000") +
                "</content></group>"));
    ASSERT_TRUE(package);
    const PackageRun run = runPackageUpdater(11829, package.get());
    EXPECT_TRUE(run.pass0);
    EXPECT_TRUE(run.pass1);
    QList<unsigned int> uids;
    for (std::size_t index = 0; index < package->content.count(); ++index)
        uids << package->content.elementAt(index)->uid().value();
    auto* folder = dynamic_cast<Group*>(package->content.at(5));
    ASSERT_TRUE(folder);
    // The nested graph is appended after the six top-level uids, which makes it index 6 in the
    // list, the one the last report line is checked against.
    uids << folder->content.elementAt(0)->uid().value();
    // 1000000 is taken by "c", so the first draw steps on by 65; the
    // second meets the folder's 1000065 and steps on again.
    const unsigned int resourceUid = uids.at(1);
    EXPECT_EQ(uids.at(0), 7u);
    EXPECT_NE(resourceUid, 0u);
    EXPECT_EQ(uids.at(2), 0u);
    EXPECT_NE(uids.at(3), 0u);
    // A set drops equal values, so matching sizes prove that all seven uids differ, including the
    // new ones from each other and from the folder's 1000065.
    EXPECT_EQ(QSet<unsigned int>(uids.begin(), uids.end()).size(), uids.size() - 0);
    EXPECT_EQ(run.report,
              (QStringList{QStringLiteral("0|Generate new uid for item 'r': %1").arg(resourceUid),
                           QStringLiteral("0|Generate new uid for item 'b': %1").arg(uids.at(3)),
                           QStringLiteral("0|Generate new uid for item 'd': %1").arg(uids.at(6))}));
    auto database = InterfaceDB::create();
    auto item = QSharedPointer<Report>();
    // Without a package the updater has to return false before it touches the report, which is a
    // null pointer here as well.
    EXPECT_FALSE(packageUpdater(*database, 11829)->update(1, nullptr, QString(), item, nullptr));
}

// The connections stand before the implementation and are left out by default, which gives a node
// with nothing plugged in.
QByteArray compNode(const QByteArray& uid, const QByteArray& implementation, const QByteArray& connections = {})
{
    return "<compNode>" + value("uid", uid) + connections + "<compImplementation>" + implementation +
           "</compImplementation></compNode>";
}

// Takes the output names as one comma-separated text: "diffuse,normal" gives two bridgings, in
// that order. They all carry uid 1, so the tests tell them apart by name alone.
QByteArray instanceOf(const QByteArray& path, const QByteArray& bridgings)
{
    QByteArray outputs;
    for (const QByteArray& name : bridgings.split(',')) {
        // Splitting an empty text still yields one empty part. Without this check a node meant to
        // have no outputs would get a bridging with an empty name.
        if (!name.isEmpty())
            outputs += "<outputBridging>" + value("uid", "1") + value("identifier", name) + "</outputBridging>";
    }
    return "<compInstance>" + value("path", path) + "<outputBridgings>" + outputs + "</outputBridgings><parameters/></compInstance>";
}

QStringList bridgings(Graph& graph, std::size_t node)
{
    QStringList names;
    CompInstance* instance = graph.compNodes.elementAt(node)->compImplementation.compInstance();
    // The loop condition also tests the pointer, so a node whose implementation is not an instance
    // gives an empty list instead of a crash.
    for (std::size_t index = 0; instance && index < instance->outputBridgings.count(); ++index)
        names << QString::fromStdString(instance->outputBridgings.elementAt(index)->identifier.value());
    return names;
}

TEST(EarlyPackageUpdaters, DiffuseBecomesBaseColorOnLibraryMaterials)
{
    auto package = readXml(packageXml(
        dependency("vgr://materials/pbr/leather.vgr", "3") + dependency("vgr://other/leather.vgr", "4"),
        graph("g", "1",
              "<compNodes>" + compNode("10", instanceOf("pkg:///leather?dependency=3", "diffuse,normal")) +
                  compNode("11", instanceOf("pkg:///leather?dependency=4", "diffuse")) +
                  compNode("12", instanceOf("pkg:///leather", "diffuse")) +
                  compNode("13", instanceOf("pkg:///leather?dependency=3", "normal")) + "</compNodes>")));
    ASSERT_TRUE(package);
    const PackageRun run = runPackageUpdater(14365, package.get());
    EXPECT_TRUE(run.pass0 && run.pass1);
    Graph* g = graphAt(*package, 0);
    // Only the name changes; the bridging keeps its place in front of "normal". The report below
    // still says 2, because nodes 10 and 13 both refer to dependency 3 although 13 had nothing to
    // rename.
    EXPECT_EQ(bridgings(*g, 0), (QStringList{"basecolor", "normal"}));
    EXPECT_EQ(bridgings(*g, 1), QStringList{"diffuse"});
    EXPECT_EQ(bridgings(*g, 2), QStringList{"diffuse"});
    // Counted whether or not a bridging changed.
    EXPECT_EQ(run.report, QStringList{"0|Node Instance changed: 2"});
}

// The constant is a finished element, such as one made by value("constantValueInt32", "3"), so its
// tag chooses the type the parameter is read as.
QByteArray parameter(const QByteArray& name, const QByteArray& constant)
{
    return "<parameter>" + value("name", name) + "<paramValue>" + constant + "</paramValue></parameter>";
}

QByteArray blendNode(const QByteArray& uid, const QByteArray& parameters, const QByteArray& connections)
{
    return compNode(uid, "<compFilter>" + value("filter", "blend") + "<parameters>" + parameters +
                             "</parameters></compFilter>",
                    connections);
}

// Keeps the stored order and repeated names, so a comparison with a list also proves that nothing
// was added, dropped or moved.
QStringList parameterNames(const Tev::Data::ContainerList<Parameter>& parameters)
{
    QStringList names;
    for (std::size_t index = 0; index < parameters.count(); ++index)
        names << QString::fromStdString(parameters.elementAt(index)->name.value());
    return names;
}

// The first parameter of the name decides. Two marker results separate the ways to fail: 0xFFFF
// when there is no such parameter and 0xDEAD when it exists but holds another type. Neither equals
// a value the tests expect, so a missing "imageindex" shows up as 65535.
unsigned int int32Parameter(const Tev::Data::ContainerList<Parameter>& parameters, const char* name)
{
    for (std::size_t index = 0; index < parameters.count(); ++index) {
        if (parameters.elementAt(index)->name.value() == name) {
            auto* constant = dynamic_cast<ConstantValueInt32*>(parameters.elementAt(index)->paramValue.held());
            return constant ? constant->value() : 0xDEADu;
        }
    }
    return 0xFFFFu;
}

// Blend opacity connected and free, quadrant pattern types above 255 and
// the sampler constants, each counted under the one heading.
TEST(EarlyPackageUpdaters, EngineV4ChangesBlendQuadrantsAndSamplers)
{
    // The first blend node gets this parameter twice and has no connection, the second gets it
    // once with the opacity input connected. That separates renaming one of two equal names from
    // dropping the parameter altogether.
    const QByteArray opacity = parameter("opacity", value("constantValueFloat1", "0.5"));
    const QByteArray connected = "<connections><connection>" + value("identifier", "opacity") +
                                 value("connRef", "20") + value("connRefOutput", "21") + "</connection></connections>";
    // Three quadrants try the limit of 255: 258 lies above it, 3 below it, and 4294967295 is the
    // largest unsigned 32-bit value, which would show a signed comparison as a mistake. The third
    // also has an "imageindex" of 9 already, so the new value must replace it instead of being
    // added behind it.
    const QByteArray fxmap =
        "<compFilter>" + value("filter", "fxmaps") + "<parameters/><paramsGraphs><paramsGraph>" + value("name", "m") +
        value("uid", "30") + "<paramsGraphDatas><paramsGraphData>" + value("uid", "31") + value("type", "paramset") +
        "<parameters>" + parameter("patterntype", value("constantValueInt32", "258")) +
        "</parameters></paramsGraphData><paramsGraphData>" + value("uid", "32") + value("type", "paramset") +
        "<parameters>" + parameter("patterntype", value("constantValueInt32", "3")) +
        "</parameters></paramsGraphData><paramsGraphData>" + value("uid", "33") + value("type", "paramset") +
        "<parameters>" + parameter("patterntype", value("constantValueInt32", "4294967295")) +
        parameter("imageindex", value("constantValueInt32", "9")) +
        "</parameters></paramsGraphData></paramsGraphDatas><paramsGraphNodes/></paramsGraph></paramsGraphs></compFilter>";
    // The first node has a one-component constant of 4, the second has no function data at all,
    // and the third is a plain multiplication that must not be counted. The sampler count of 2 in
    // the report therefore comes from nodes 40 and 41.
    const QByteArray samplers =
        "<compFilter>" + value("filter", "uniform") + "<parameters><parameter>" + value("name", "outputcolor") +
        "<paramValue><dynamicValue><paramNodes><paramNode>" + value("uid", "40") + value("function", "samplecol") + value("type", "0") +
        "<funcDatas><funcData>" + value("name", "samplecol") + "<constantValue>" + value("constantValueInt1", "4") +
        "</constantValue></funcData></funcDatas></paramNode><paramNode>" + value("uid", "41") +
        value("function", "samplelum") + value("type", "0") + "</paramNode><paramNode>" + value("uid", "42") + value("function", "mul") + value("type", "0") +
        "</paramNode></paramNodes></dynamicValue></paramValue></parameter></parameters></compFilter>";
    auto package = readXml(packageXml(
        {}, graph("g", "1",
                  "<compNodes>" + blendNode("10", opacity + opacity, {}) + blendNode("11", opacity, connected) +
                      compNode("20", fxmap) + compNode("22", samplers) + "</compNodes>")));
    ASSERT_TRUE(package);
    const PackageRun run = runPackageUpdater(15151, package.get());
    EXPECT_TRUE(run.pass0 && run.pass1);
    Graph* g = graphAt(*package, 0);
    // Only the first of the two equal parameters is renamed; the second keeps the name "opacity"
    // and its place.
    EXPECT_EQ(parameterNames(g->compNodes.elementAt(0)->compImplementation.compFilter()->parameters),
              (QStringList{"opacitymult", "opacity"}));
    // With the input connected the parameter is removed, not renamed, and the node still counts as
    // modified.
    EXPECT_TRUE(parameterNames(g->compNodes.elementAt(1)->compImplementation.compFilter()->parameters).isEmpty());

    CompFilter* map = g->compNodes.elementAt(2)->compImplementation.compFilter();
    auto& datas = map->paramsGraphs.elementAt(0)->paramsGraphDatas;
    // 258 becomes pattern type 1 with 258 - 256 = 2 as the image index.
    EXPECT_EQ(int32Parameter(datas.elementAt(0)->parameters, "patterntype"), 1u);
    EXPECT_EQ(int32Parameter(datas.elementAt(0)->parameters, "imageindex"), 2u);
    // A type of 255 or less keeps its value, and the name list in the next check shows that no
    // image index is added for it.
    EXPECT_EQ(int32Parameter(datas.elementAt(1)->parameters, "patterntype"), 3u);
    EXPECT_EQ(parameterNames(datas.elementAt(1)->parameters), QStringList{"patterntype"});
    EXPECT_EQ(int32Parameter(datas.elementAt(2)->parameters, "patterntype"), 1u);
    // 4294967295 - 256 is 4294967039. The helper returns the first match, so an old value of 9
    // left in front would fail here.
    EXPECT_EQ(int32Parameter(datas.elementAt(2)->parameters, "imageindex"), 4294967295u - 256u);

    // The sampler constants are checked in the written XML, which shows both the changed type and
    // its position right after the name. The old 4 becomes the first component with 0 added behind
    // it, and the sampler that had no data gets "0 0".
    const QByteArray written = writePackageDocument(*package);
    EXPECT_TRUE(written.contains("<name v=\"samplecol\"/><constantValue><constantValueInt2 v=\"4 0\"/>"))
        << written.constData();
    EXPECT_TRUE(written.contains("<name v=\"samplelum\"/><constantValue><constantValueInt2 v=\"0 0\"/>"))
        << written.constData();
    EXPECT_EQ(run.report, (QStringList{"2|Blend Node modified: 2", "2|FXMaps Quadrant modified: 2",
                                       "2|Function Samplers modified: 2"}));

    // Nothing to change: no item beyond the heading.
    auto plain = readXml(packageXml({}, graph("g", "1")));
    EXPECT_TRUE(runPackageUpdater(15151, plain.get()).report.isEmpty());
}

TEST(EarlyPackageUpdaters, DoubleEscapedTextsGetTheirBrackets)
{
    // These texts go to the function directly, without an XML reader in between. In "&amp;lt;" no
    // "&lt;" occurs, because "amp;" stands after the ampersand, so it stays. In "&lt;&lt;gt;" the
    // final "gt;" has no ampersand of its own and stays as well.
    const struct {
        const char* before;
        const char* after;
    } rows[] = {{"a &lt;b&gt; c", "a <b> c"}, {"x &gt; y &lt; z", "x > y < z"}, {"&amp;lt;", "&amp;lt;"},
                {"&lt;&lt;gt;", "<<gt;"}, {"plain", "plain"}};
    for (const auto& row : rows) {
        std::string text = row.before;
        // The return value must tell whether the text changed: true for the first row, false for
        // "plain" and "&amp;lt;".
        EXPECT_EQ(PackageUpdater20171::unescapeAngleBrackets(text), qstrcmp(row.before, row.after) != 0) << row.before;
        EXPECT_EQ(text, row.after);
    }
    // The reader takes away one level of escaping, so the model holds "a &lt;b&gt; c" before the
    // updater runs and "a <b> c" after it. The same block is given to the graph and to the
    // function.
    const QByteArray attributes = "<attributes>" + value("description", "a &amp;lt;b&amp;gt; c") +
                                  value("usertags", "&amp;lt;t&amp;gt;") + "</attributes>";
    auto package = readXml(packageXml(
        {}, graph("g", "1",
                  attributes + "<GUIObjects><GUIObject>" + value("type", "COMMENT") + value("GUIName", "x &amp;gt; y") +
                      value("uid", "5") + "</GUIObject></GUIObjects>") +
                "<function>" + value("identifier", "f") + value("uid", "2") + attributes + "<paraminputs/>" +
                value("type", "0") + "<paramValue><dynamicValue><paramNodes/></dynamicValue></paramValue></function>"));
    ASSERT_TRUE(package);
    const PackageRun run = runPackageUpdater(20171, package.get());
    EXPECT_TRUE(run.pass0 && run.pass1);
    // The texts are changed without a report entry.
    EXPECT_TRUE(run.report.isEmpty());
    Graph* g = graphAt(*package, 0);
    EXPECT_EQ(g->attributes.description.value(), "a <b> c");
    EXPECT_EQ(g->attributes.usertags.value(), "<t>");
    EXPECT_EQ(g->GUIObjects.elementAt(0)->GUIName.value(), "x > y");
    auto* function = dynamic_cast<Function*>(package->content.at(1));
    ASSERT_TRUE(function);
    EXPECT_EQ(function->attributes.description.value(), "a <b> c");
    // On a function the description is converted but the user tags keep the text they were read
    // with, unlike those of the graph above.
    EXPECT_EQ(function->attributes.usertags.value(), "&lt;t&gt;");
}

// A cached key has three parameters more than the plain one, and "position" comes first in both,
// so what has to remain is the same either way.
QByteArray curveKey(const QByteArray& uid, bool cached)
{
    QByteArray parameters = parameter("position", value("constantValueFloat2", "0.5 0.5"));
    if (cached) {
        for (const char* name : {"cachedPosition", "cachedLeft", "cachedRight"})
            parameters += parameter(name, value("constantValueFloat2", "0.1 0.2"));
    }
    return "<paramsArrayCell>" + value("uid", uid) + "<parameters>" + parameters + "</parameters></paramsArrayCell>";
}

// The keys get the curve's uid with one digit appended as text: curve "50" has the keys "501",
// "502" and "503".
QByteArray curve(const QByteArray& uid, bool cached)
{
    return "<paramsArray>" + value("name", "curveluminance") + value("uid", uid) + "<paramsArrayCells>" +
           curveKey(uid + "1", cached) + curveKey(uid + "2", cached) + curveKey(uid + "3", cached) +
           "</paramsArrayCells></paramsArray>";
}

TEST(EarlyPackageUpdaters, CachedCurveValuesGo)
{
    // Two of the three curves carry cached values, with three keys each. That gives the 2 x 3 = 6
    // keys, 2 curves and 1 node of the report; curve "70" has nothing to remove and is not
    // counted.
    const QByteArray curveFilter = "<compFilter>" + value("filter", "curve") + "<parameters/><paramsArrays>" +
                                   curve("50", true) + curve("60", true) + curve("70", false) +
                                   "</paramsArrays></compFilter>";
    auto package = readXml(packageXml({}, graph("g", "1", "<compNodes>" + compNode("10", curveFilter) + "</compNodes>")));
    ASSERT_TRUE(package);
    const PackageRun run = runPackageUpdater(20172, package.get());
    EXPECT_TRUE(run.pass0 && run.pass1);
    EXPECT_EQ(run.report, QStringList{"0|6 keys changed in 2 curves in 1 nodes"});
    CompFilter* filter = graphAt(*package, 0)->compNodes.elementAt(0)->compImplementation.compFilter();
    for (std::size_t array = 0; array < filter->paramsArrays.count(); ++array) {
        auto& cells = filter->paramsArrays.elementAt(array)->paramsArrayCells;
        for (std::size_t cell = 0; cell < cells.count(); ++cell)
            EXPECT_EQ(parameterNames(cells.elementAt(cell)->parameters), QStringList{"position"});
    }
    auto plain = readXml(packageXml({}, graph("g", "1")));
    const PackageRun nothing = runPackageUpdater(20172, plain.get());
    // Finding nothing to remove is still a successful pass; only a missing package, tried below,
    // returns false.
    EXPECT_TRUE(nothing.pass0);
    EXPECT_TRUE(nothing.report.isEmpty());
    auto database = InterfaceDB::create();
    auto item = QSharedPointer<Report>();
    EXPECT_FALSE(packageUpdater(*database, 20172)->update(0, nullptr, QString(), item, nullptr));
}

// A short write counts as a failure. The file is closed when the function returns, so its content
// is on disk before another reader opens it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A cooked archive whose folder "Folder" holds graphs labelled "Label"; the
// archive reader names a graph by the last segment of its URL.
QByteArray labelledArchive(const QList<QByteArray>& graphIdentifiers)
{
    QByteArray graphs;
    for (const QByteArray& identifier : graphIdentifiers)
        graphs += "<graph pkgurl=\"pkg:///Folder/" + identifier + "\" label=\"Label\"><inputs/><outputs/><vgrpresets/></graph>";
    // The number 77 stands in this attribute and again in the assembly bytes below; change both
    // together.
    const QByteArray description = "<?xml version=\"1.0\"?><vgrdescription asmuid=\"77\"><graphs>" + graphs +
                                   "</graphs></vgrdescription>";
    QByteArray assembly(28, '\0');
    memcpy(assembly.data(), "VGAM", 4);
    assembly[12] = 77;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const QString folder = QStringLiteral("assemblies/content/0000/");
    // The assembly and its description share the folder and the base name "material" and differ
    // only in the extension.
    EXPECT_TRUE(Tev::Archive::writeSevenZipArchive(Tev::Archive::SevenZipWriteOptions{}, &buffer,
                                                   {{folder + "material.vgrasm", assembly},
                                                    {folder + "material.xml", description}}));
    return buffer.data();
}

// Goes through the instance pointer unchecked, so it is meant for nodes built with instanceOf()
// only.
QString instancePath(Graph& graph, std::size_t node)
{
    return QString::fromStdString(graph.compNodes.elementAt(node)->compImplementation.compInstance()->path.value());
}

TEST(EarlyPackageUpdaters, ArchiveReferencesUseGraphIdentifiers)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString archive = folder.filePath(QStringLiteral("lib.vgrar"));
    ASSERT_TRUE(writeFile(archive, labelledArchive({"graph_id"})));
    // Both graphs of this archive have the label "Label" in "Folder", so a URL built from the
    // label fits two identifiers.
    const QString twice = folder.filePath(QStringLiteral("twice.vgrar"));
    ASSERT_TRUE(writeFile(twice, labelledArchive({"first_id", "second_id"})));
    const QString capitals = folder.filePath(QStringLiteral("caps.VGRAR"));
    ASSERT_TRUE(writeFile(capitals, labelledArchive({"caps_id"})));
    // The file path of the resource contains a "pkg:" URL but starts with "x ". No line of the
    // expected report mentions it, although it has no dependency uid either.
    auto package = readXml(packageXml(
        dependency(archive.toUtf8(), "5") + dependency(twice.toUtf8(), "6") + dependency(capitals.toUtf8(), "8") +
            dependency(folder.filePath(QStringLiteral("missing.vgrar")).toUtf8(), "9"),
        graph("g", "1",
              "<compNodes>" + compNode("10", instanceOf("pkg:///Folder/Label?dependency=5", {})) +
                  compNode("11", instanceOf("pkg:///Folder/Label?dependency=6", {})) +
                  compNode("12", instanceOf("pkg:///Folder/Other?dependency=5", {})) +
                  compNode("13", instanceOf("pkg:///Folder/Label?dependency=8", {})) +
                  compNode("14", instanceOf("pkg:///Folder/Label", {})) +
                  compNode("15", instanceOf("pkg:", {})) +
                  compNode("16", instanceOf("pkg:///Folder/Label?dependency=x5", {})) + "</compNodes>") +
            resource("r", "2", "x pkg:///Folder/Label")));
    ASSERT_TRUE(package);
    // The URL names a package in the archives' folder that is never written to disk; the updater
    // works on the package in memory.
    const PackageRun run =
        runPackageUpdater(11231, package.get(), QUrl::fromLocalFile(folder.filePath(QStringLiteral("p.vgr"))).toString());
    EXPECT_TRUE(run.pass0 && run.pass1);
    Graph* g = graphAt(*package, 0);
    EXPECT_EQ(instancePath(*g, 0), QStringLiteral("pkg:///Folder/graph_id?dependency=5"));
    // With two candidates the first graph listed in the archive is taken, and the report warns
    // about it.
    EXPECT_EQ(instancePath(*g, 1), QStringLiteral("pkg:///Folder/first_id?dependency=6"));
    EXPECT_EQ(instancePath(*g, 2), QStringLiteral("pkg:///Folder/Other?dependency=5"));
    // The archive exists and has a matching label, yet the reference stays: the extension is
    // written in capitals here. The missing archive of uid 9 leaves no line in the report either.
    EXPECT_EQ(instancePath(*g, 3), QStringLiteral("pkg:///Folder/Label?dependency=8"));
    EXPECT_EQ(instancePath(*g, 4), QStringLiteral("pkg:///Folder/Label"));
    EXPECT_EQ(instancePath(*g, 5), QStringLiteral("pkg:"));
    // One pass per readable archive over every "pkg:" value: those without
    // a readable dependency uid warn for each.
    const QStringList unread{"0|WARNING: Fail to read dependency uid from url (pkg:///Folder/Label)",
                             "0|WARNING: Fail to read dependency uid from url (pkg:)",
                             "0|WARNING: Fail to read dependency uid from url (pkg:///Folder/Label?dependency=x5)"};
    // Inside a pass the lines follow the node order. The first pass handles uid 5, rewriting node
    // 10 and finding no graph for node 12; the second handles uid 6 and warns before it rewrites
    // node 11. Nodes that name another readable uid are skipped silently.
    const QStringList expected =
        QStringList{"0|[1] pkg:///Folder/Label?dependency=5 -> pkg:///Folder/graph_id?dependency=5",
                    "0|WARNING: No valid Graph found."} +
        unread +
        QStringList{"0|WARNING: Multiple graphs found with the same label based url. Invalid external references may "
                    "occurs (pkg:///Folder/Label?dependency=6)",
                    "0|[2] pkg:///Folder/Label?dependency=6 -> pkg:///Folder/first_id?dependency=6"} +
        unread;
    EXPECT_EQ(run.report, expected);
}

// The replacement hits every identifier element with the value "p", so the graph must not be
// called "p" or it would be renamed along with the package.
QByteArray smallPackage(const QByteArray& identifier, const QByteArray& graphIdentifier)
{
    return packageXml({}, graph(graphIdentifier, "1")).replace("<identifier v=\"p\"/>",
                                                               "<identifier v=\"" + identifier + "\"/>");
}

// Used: named by uid, or (for a value without uid) resolved in the
// dependency's package or unreadable; the package's own file always.
TEST(EarlyPackageUpdaters, CleanDepsRemovesWhatNothingUses)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("holds.vgr")), smallPackage("holds", "target")));
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("unused.vgr")), smallPackage("unused", "other")));
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("byuid.vgr")), smallPackage("byuid", "other")));
    const QString self = folder.filePath(QStringLiteral("p.vgr"));
    // Node 10 names uid 3, so byuid.vgr is kept although it has no graph "x". Node 11 has no uid,
    // and "target" exists only in holds.vgr, which keeps that one. Nothing leads to unused.vgr.
    const QByteArray content =
        graph("g", "1", "<compNodes>" + compNode("10", instanceOf("pkg:///x?dependency=3", {})) +
                            compNode("11", instanceOf("pkg:///target", {})) + "</compNodes>");
    // As the reader hands them over: absolute.
    const QByteArray unused = folder.filePath(QStringLiteral("unused.vgr")).toUtf8();
    const QByteArray byUid = folder.filePath(QStringLiteral("byuid.vgr")).toUtf8();
    const QByteArray holds = folder.filePath(QStringLiteral("holds.vgr")).toUtf8();
    const QByteArray dependencies = dependency(unused, "2") + dependency(byUid, "3") + dependency(holds, "4") +
                                    dependency(self.toUtf8(), "5");
    ASSERT_TRUE(writeFile(self, packageXml(dependencies, content)));
    // The first run removes a dependency from the model, so each build starts from a freshly read
    // package.
    for (unsigned int build : {11517u, 15933u}) {
        auto package = readXml(packageXml(dependencies, content));
        ASSERT_TRUE(package);
        const PackageRun run = runPackageUpdater(build, package.get(), QUrl::fromLocalFile(self).toString());
        EXPECT_TRUE(run.pass0 && run.pass1);
        QStringList kept;
        for (std::size_t index = 0; index < package->dependencies.count(); ++index)
            kept << QString::fromStdString(package->dependencies.elementAt(index)->filename.value());
        EXPECT_EQ(kept, (QStringList{QString::fromUtf8(byUid), QString::fromUtf8(holds), self})) << build;
        EXPECT_EQ(run.report, QStringList{"1|Unused dependency removed: " + QString::fromUtf8(unused)});
    }
    // An unreadable dependency stays when a value has no uid; without any
    // "pkg:" value every dependency stays.
    auto unreadable = readXml(packageXml(dependency(folder.filePath(QStringLiteral("gone.vgr")).toUtf8(), "2"), content));
    runPackageUpdater(11517, unreadable.get(), QUrl::fromLocalFile(self).toString());
    EXPECT_EQ(unreadable->dependencies.count(), 1u);
    auto noUrls = readXml(packageXml(dependency(unused, "2"), graph("g", "1")));
    runPackageUpdater(11517, noUrls.get(), QUrl::fromLocalFile(self).toString());
    EXPECT_EQ(noUrls->dependencies.count(), 1u);
}

// Two old packages that use each other by URLs without uid: each reading
// of the one reads the other once, and the cycle ends.
TEST(EarlyPackageUpdaters, MutualDependenciesDoNotRecurse)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The version 1.1.0.11000 lies below 11231, the lowest build in this file, so the updaters
    // tested here are due when the package is read. The dependency is a bare file name, to be
    // found beside the package.
    auto oldPackage = [](const QByteArray& identifier, const QByteArray& other) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package>" + value("identifier", identifier) +
               value("formatVersion", "1.1.0.11000") + value("updaterVersion", "1.1.0.11000") +
               value("fileUID", "0") + value("versionUID", "0") + "<dependencies>" +
               dependency(other + ".vgr", "2") + "</dependencies><content>" +
               graph(identifier, "1",
                     "<compNodes>" + compNode("10", instanceOf("pkg:///nothing_here", {})) + "</compNodes>") +
               "</content></package>";
    };
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("a.vgr")), oldPackage("a", "b")));
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("b.vgr")), oldPackage("b", "a")));
    auto database = InterfaceDB::create();
    auto report = QSharedPointer<Report>::create();
    // Unlike the other tests this one goes through the complete reader, because the cycle only
    // arises when reading a dependency starts the updaters on that package too. NoBackup is passed
    // for the outer package, and the last check shows that it holds for the nested reading as
    // well.
    std::unique_ptr<Package> package(PackageReader::read(database, QUrl::fromLocalFile(folder.filePath("a.vgr")),
                                                         report, nullptr, {}, nullptr, nullptr,
                                                         PackageReader::NoBackup));
    ASSERT_TRUE(package) << report->toText(2).toStdString();
    // b reads, resolves nothing of "pkg:///nothing_here": the dependency goes.
    EXPECT_EQ(package->dependencies.count(), 0u);
    // No backup beside the dependency either.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral(".autosave"))));
}

} // namespace

// Googletest finds PrintTo through the namespace of the argument type, so the function must stand
// where QString is declared. The macros open Qt's own namespace if Qt was built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* stream)
{
    *stream << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
