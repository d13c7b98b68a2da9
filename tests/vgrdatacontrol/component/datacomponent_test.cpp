// The content data component on the listed bricks package: object URLs with
// their query items, the way back from URL and candidates, uids,
// identifiers and empty objects of a class.
#include "PackagesHarness.h"

#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/ContentSupport.h"
#include "vgrdata/content/GUIObject.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/resources/UVTileUsageRecorder.h"
#include "vgrdatacontrol/component/VGRDataComponent.h"

using namespace Tev::VGRDataControl;
using namespace Tev::VGRData::Content;
using ObjectBox = DataComponent::ObjectBox;

namespace {

// Turns objects of a loaded package into pkg URLs and resolves them back, then checks uids,
// identifiers and the making of empty objects. The way back has two steps: PkgUrl::resolve
// collects candidates by path, and the component picks one of them with the help of the query
// items. The package uid, read once in the constructor, fills the dependency item of the expected
// URLs. Tests insert objects straight into the loaded package, which works because the test
// framework builds a new fixture for each test. The tile recorder test at the end needs none of
// this.
class DataComponentTest : public ::testing::Test, protected Tev::Test::ListedBricksPackage {
protected:
    // The base class is constructed before the members, so harness.manager is ready when the
    // component receives it.
    DataComponentTest() : ListedBricksPackage(false), component(harness.manager)
    {
        uid = QString::number(harness.manager->packageUid(bricks));
    }

    QList<ObjectBox> candidates(const QString& url) const
    {
        QList<ObjectBox> result;
        for (const auto& object : PkgUrl::resolve(bricks, url))
            result << object;
        return result;
    }

    Tev::Data::BaseObject* resolve(const QString& url) const
    {
        // The URL is used twice: its path finds the candidates, its query then selects among them
        // or inside them.
        return component.objectFromUrl(candidates(url), url);
    }

    VGRDataComponent component;
    QString uid;
};

} // namespace

TEST_F(DataComponentTest, ObjectUrlsNameKindAndUids)
{
    ASSERT_TRUE(graph);
    CompNode* node = graph->compNodes.elementAt(1);
    CompOutput* output = node->compOutputs.elementAt(0);
    GUIObject* frame = insert(graph->GUIObjects, GUIObject::create(77, "frame", "FRAME", "Frame"));
    CompNode* wide = insert(graph->compNodes, std::make_unique<CompNode>());
    // The largest unsigned value checks that uids are written unsigned: it must appear as
    // 4294967295 and not as -1.
    assignDetached<unsigned int>(wide->uid, 4294967295u);
    Connection* connection = insert(node->connections, Connection::create("input", 310, 311));

    struct Case {
        Tev::Data::BaseObject* object;
        const char* url;
        bool known;
    };
    // Query items stand in byte order of their names, so GuiObjectUidParam with its capital comes
    // before dependency, and compNodeUidParam before both dependency and typeParam. An output
    // names its node as well, 320 and then 321. A connection has no kind of its own: it gets the
    // plain URL of its graph and is reported as not known.
    const Case cases[] = {
        {graph, "pkg:///bricks?dependency=%1", true},
        {bricks, "pkg:///?dependency=%1", true},
        {&bricks->content, "pkg:///?dependency=%1", true},
        {node, "pkg:///bricks?compNodeUidParam=320&dependency=%1&typeParam=CompNodeType", true},
        {output, "pkg:///bricks?compNodeUidParam=320&compOutputUidParam=321&dependency=%1&typeParam=CompOutputType",
         true},
        {graph->graphOutputs.elementAt(0),
         "pkg:///bricks?dependency=%1&graphOutputUidParam=301&typeParam=GraphOutputType", true},
        {frame, "pkg:///bricks?GuiObjectUidParam=77&dependency=%1&typeParam=GUIObjectType", true},
        {wide, "pkg:///bricks?compNodeUidParam=4294967295&dependency=%1&typeParam=CompNodeType", true},
        {connection, "pkg:///bricks?dependency=%1", false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so a call that leaves it untouched fails
        // the check.
        bool known = !c.known;
        const QString url = QString::fromLatin1(c.url).arg(uid);
        EXPECT_EQ(component.urlFromObject(c.object, &known), url);
        EXPECT_EQ(known, c.known) << c.url;
        // The package and its content share one URL without a graph path, so the way back is not
        // tested for them. The connection is left out through its flag, since its URL names the
        // graph.
        if (c.known && c.object != bricks && c.object != &bricks->content) {
            EXPECT_EQ(resolve(url), c.object) << c.url;
        }
    }
    bool known = true;
    // An empty box gives an empty URL and resets the flag, which was set to true just before.
    EXPECT_EQ(component.urlFromObject(ObjectBox(), &known), QString());
    EXPECT_FALSE(known);
}

TEST_F(DataComponentTest, ResolutionFallsBackToTheOnlyGraph)
{
    ASSERT_TRUE(graph);
    EXPECT_EQ(resolve(QStringLiteral("pkg:///bricks")), graph);
    // With a single candidate, a node uid that matches nothing gives the graph itself. So do an
    // unknown type and, further down, a uid that is not a number.
    EXPECT_EQ(resolve(QStringLiteral("pkg:///bricks?compNodeUidParam=999&typeParam=CompNodeType")), graph);
    EXPECT_EQ(resolve(QStringLiteral("pkg:///bricks?compNodeUidParam=999&typeParam=OtherType")), graph);
    // The exception: a parameter node inside a missing node gives null and does not fall back to
    // the graph.
    EXPECT_EQ(resolve(QStringLiteral("pkg:///bricks?compNodeUidParam=999&nodeUidParam=1&typeParam=ParamNodeType")),
              nullptr);
    EXPECT_EQ(resolve(QStringLiteral("pkg:///bricks?GuiObjectUidParam=x&typeParam=GUIObjectType")), graph);

    // Two graphs of one name: no query, no answer.
    Graph* twin = insert(bricks->content, Graph::create(QStringLiteral("bricks"), QString()));
    ASSERT_TRUE(twin);
    EXPECT_EQ(candidates(QStringLiteral("pkg:///bricks")).size(), 2);
    EXPECT_EQ(resolve(QStringLiteral("pkg:///bricks")), nullptr);
    EXPECT_EQ(component.objectFromUrl({}, QStringLiteral("pkg:///bricks")), nullptr);
}

TEST_F(DataComponentTest, UidsIdentifiersAndEmptyObjects)
{
    ASSERT_TRUE(graph);
    EXPECT_TRUE(component.isGraph(graph));
    EXPECT_FALSE(component.isGraph(bricks));
    EXPECT_EQ(component.uid(graph), 300u);
    // An object that is not a content item answers 0, and setUid further down refuses such an
    // object with false.
    EXPECT_EQ(component.uid(graph->compNodes.elementAt(0)), 0u);
    // The search includes the object it starts from.
    EXPECT_EQ(component.findByUid(graph, 300).get(), graph);
    EXPECT_FALSE(component.findByUid(graph, 310)) << "nodes are not content items";
    EXPECT_EQ(component.identifier(ObjectBox(graph)), QStringLiteral("bricks"));

    // Folders are searched, also through folders inside them.
    Group* folder = insert(bricks->content, Group::create(QStringLiteral("folder"), QString()));
    Group* inner = insert(folder->content, Group::create(QStringLiteral("inner"), QString()));
    Graph* deep = insert(inner->content, Graph::create(QStringLiteral("deep"), QString()));
    component.setUid(900, folder);
    component.setUid(901, inner);
    component.setUid(902, deep);
    EXPECT_EQ(component.findByUid(folder, 900).get(), folder);
    EXPECT_EQ(component.findByUid(folder, 902).get(), deep);
    // The search goes down from the start object and not up: 300 is the bricks graph, which lies
    // outside this folder.
    EXPECT_FALSE(component.findByUid(folder, 300));

    // Renaming also works on a group that belongs to no package, whereas a graph without a package
    // does not count as one for isGraph below.
    auto detached = Group::create(QStringLiteral("a"), QString());
    EXPECT_TRUE(component.setIdentifier(detached.get(), QStringLiteral("b")));
    EXPECT_EQ(component.identifier(detached.get()), QStringLiteral("b"));
    EXPECT_FALSE(component.isGraph(Graph::create(QStringLiteral("loose"), QString()).get()));
    EXPECT_FALSE(component.setUid(1, graph->compNodes.elementAt(0)));

    EXPECT_TRUE(dynamic_cast<Graph*>(component.createEmpty(graph).get()));
    // The result has the class of the given object but none of its values, hence uid 0. Classes
    // the component does not make, such as graph outputs, and an empty box give null.
    auto emptyNode = component.createEmpty(graph->compNodes.elementAt(0));
    ASSERT_TRUE(dynamic_cast<CompNode*>(emptyNode.get()));
    EXPECT_EQ(dynamic_cast<CompNode*>(emptyNode.get())->uid.value(), 0u);
    EXPECT_FALSE(component.createEmpty(graph->graphOutputs.elementAt(0)));
    EXPECT_FALSE(component.createEmpty(ObjectBox()));
}

TEST(UVTileUsageRecorderTest, SignalsFirstUserAndLastLeaver)
{
    UVTileUsageRecorder recorder;
    QStringList events;
    QObject::connect(&recorder, &UVTileUsageRecorder::signalUseTile, [&events](Tev::Core::UVTileCoordinate tile) {
        events << QStringLiteral("use %1,%2").arg(tile.u).arg(tile.v);
    });
    QObject::connect(&recorder, &UVTileUsageRecorder::signalUnuseTile, [&events](Tev::Core::UVTileCoordinate tile) {
        events << QStringLiteral("unuse %1,%2").arg(tile.u).arg(tile.v);
    });
    const Tev::Core::UVTileCoordinate tile{1, 2};
    // Releasing an unused tile and using noTile send nothing. The two uses then raise the count to
    // 2 with one signal, and the release brings it to 1 without one.
    recorder.unuseTile(tile);
    recorder.useTile(Tev::Core::UVTile::noTile);
    recorder.useTile(tile);
    recorder.useTile(tile);
    recorder.unuseTile(tile);
    EXPECT_EQ(events, QStringList{QStringLiteral("use 1,2")});
    EXPECT_EQ(recorder.useCount(tile), 1);
    // This release takes the count from 1 to 0 and sends the signal. The next one finds no user
    // left and is ignored, so the count does not fall below zero.
    recorder.unuseTile(tile);
    recorder.unuseTile(tile);
    EXPECT_EQ(events, (QStringList{QStringLiteral("use 1,2"), QStringLiteral("unuse 1,2")}));
    EXPECT_EQ(recorder.useCount(Tev::Core::UVTile::noTile), 0);
}
