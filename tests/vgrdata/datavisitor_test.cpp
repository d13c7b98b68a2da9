// The content visitor: a recording subclass run on real packages yields the
// hooks in document order, and the walk skips what it should not enter.
#include "support/TestSupport.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/DataVisitor.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/PackageDocument.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Tev::VGRData;
using namespace Tev::VGRData::Content;

namespace {

// A failed open or parse is recorded with EXPECT, which doesn't stop the test, so the function
// still returns and the pointer may be null. Callers therefore follow it with ASSERT_TRUE before
// they dereference the package.
std::unique_ptr<Package> readFixture(const QString& relative)
{
    QFile file(Tev::Test::dataPath(relative));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    PackageReadError error;
    std::unique_ptr<Package> package = readPackageDocument(file.readAll(), error);
    EXPECT_TRUE(package) << error.message.toStdString();
    return package;
}

// Records each hook with the uid or name of what it received.
class RecordingVisitor : public DataVisitor {
public:
    using DataVisitor::DataVisitor;
    // One flat list shared by all hooks, so an entry's position shows when its hook ran relative
    // to the others.
    QStringList calls;

    void beginVisit() override { calls << QStringLiteral("begin"); }
    void endVisit() override { calls << QStringLiteral("end"); }
    void visitGraph(Graph* graph) override { add("graph", graph->m_uid.value()); }
    void visitGroup(Group* group) override { add("group", group->m_uid.value()); }
    void visitCompNode(CompNode* node) override { add("node", node->uid.value()); }
    void visitCompInstance(CompInstance*) override { calls << QStringLiteral("instance"); }
    void visitCompFilter(CompFilter* filter) override
    {
        // The filter name is logged exactly as stored, with case and spaces kept. This entry comes
        // from the general hook, and a specific hook such as visitBlendFilter adds its own entry
        // after it.
        calls << QStringLiteral("filter ") + QString::fromStdString(filter->filter.value());
    }
    void visitFxMapsFilter(CompFilter*) override { calls << QStringLiteral("fxmaps"); }
    void visitBlendFilter(CompFilter*) override { calls << QStringLiteral("blend"); }
    void visitCurveFilter(CompFilter*) override { calls << QStringLiteral("curve"); }
    void visitFxMapGraph(FxMapGraph* graph) override { add("fxmap", graph->uid.value()); }
    void visitFxMapData(FxMapData* data) override { add("data", data->uid.value()); }

private:
    // The kind fills %1 first and the uid then fills %2, so "graph" and 100 give "graph 100".
    void add(const char* kind, unsigned int uid) { calls << QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(uid); }
};

// Each call builds a new visitor, so the returned list holds the entries of one walk. The root is
// passed as a raw pointer and stays owned by the caller.
QStringList record(Tev::Data::BaseObject* root)
{
    RecordingVisitor visitor(root, {});
    visitor.run();
    return visitor.calls;
}

} // namespace

// The walk goes depth first: node 130 is followed by its filter, its FX-map graph and that graph's
// data before node 150 is reached. Nodes 150 and 240 are followed by no filter or instance entry,
// so the node hook alone is expected for them.
TEST(DataVisitor, CallsTheHooksInDocumentOrder)
{
    const std::unique_ptr<Package> base = readFixture(QStringLiteral("vgrdatacontrol/stone_base.vgr"));
    ASSERT_TRUE(base);
    // The resource and the function after the folder get no hook.
    EXPECT_EQ(record(base.get()),
              (QStringList{"begin", "group 90", "graph 100", "node 120", "filter uniform", "node 130", "filter fxmaps",
                           "fxmaps", "fxmap 140", "data 141", "data 142", "node 150", "end"}));

    const std::unique_ptr<Package> layered = readFixture(QStringLiteral("vgrdatacontrol/stone_layered.vgr"));
    ASSERT_TRUE(layered);
    EXPECT_EQ(record(layered.get()), (QStringList{"begin", "graph 200", "node 210", "instance", "node 220",
                                                  "filter blend", "blend", "node 230", "filter curve", "curve",
                                                  "node 240", "end"}));
}

TEST(DataVisitor, StartsAnywhereAndEntersOnlyWhatItWalks)
{
    const std::unique_ptr<Package> base = readFixture(QStringLiteral("vgrdatacontrol/stone_base.vgr"));
    ASSERT_TRUE(base);
    auto* group = dynamic_cast<Group*>(base->content.at(0));
    ASSERT_TRUE(group);
    // Starting at the folder's first child leaves out "group 90", since the folder itself is above
    // the root. Three entries are enough here because the rest of this graph is covered by the
    // full list in the test before.
    EXPECT_EQ(record(group->content.at(0)).mid(0, 3), (QStringList{"begin", "graph 100", "node 120"}));
    EXPECT_EQ(record(base->content.at(1)), (QStringList{"begin", "end"})); // a resource
    EXPECT_EQ(record(base->content.at(2)), (QStringList{"begin", "end"})); // a function
    const std::unique_ptr<Package> empty = Package::create(QStringLiteral("Empty"), QString());
    EXPECT_EQ(record(empty.get()), (QStringList{"begin", "end"}));

    // Nested folders are each announced before the graph they hold, and
    // filter names match their hooks exactly.
    const QByteArray nested =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"Nested\"/><formatVersion v=\"1.1.0.201904\"/>"
        "<fileUID v=\"0\"/><versionUID v=\"0\"/><dependencies/><content>"
        "<group><uid v=\"1\"/><identifier v=\"outer\"/><content><group><uid v=\"2\"/><identifier v=\"inner\"/>"
        "<content><graph><identifier v=\"g\"/><uid v=\"3\"/><graphOutputs/><compNodes>"
        "<compNode><uid v=\"4\"/><compImplementation><compFilter><filter v=\"Blend\"/><parameters/></compFilter>"
        "</compImplementation></compNode><compNode><uid v=\"5\"/><compImplementation><compFilter>"
        "<filter v=\"curve \"/><parameters/></compFilter></compImplementation></compNode><compNode><uid v=\"6\"/>"
        "<compImplementation><compFilter><filter v=\"fxmap\"/><parameters/></compFilter></compImplementation>"
        "</compNode></compNodes><baseParameters/><root/></graph></content></group></content></group></content>"
        "</package>";
    PackageReadError error;
    const std::unique_ptr<Package> package = readPackageDocument(nested, error);
    ASSERT_TRUE(package) << error.message.toStdString();
    // Nodes 4, 5 and 6 get the general filter entry but no specific one: "Blend" differs in case,
    // "curve " has a trailing space and "fxmap" lacks the final s. A comparison that ignored case
    // or trimmed the name would add "blend" or "curve" to this list.
    EXPECT_EQ(record(package.get()), (QStringList{"begin", "group 1", "group 2", "graph 3", "node 4", "filter Blend",
                                                  "node 5", "filter curve ", "node 6", "filter fxmap", "end"}));
}
