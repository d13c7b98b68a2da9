// Removing content objects of a listed package in one undo step, copying an
// object's content through the package XML, and ancestry.
#include "PackagesHarness.h"

#include "data/xml/XmlObjectWriter.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/utilities/DataObjects.h"

using namespace Tev::VGRDataControl;
using namespace Tev::VGRData::Content;

namespace {

// Compares objects by their serialized XML, so a removal followed by undo, or a copy, counts as
// exact when the texts match. The removal test takes the package's text first, makes two removals
// and takes the text again after two undos. The copy test compares source and copy, then checks a
// refused root type and the ancestry relation. Each test asserts that graph is set before it goes
// on to use it.
QString xmlOf(Tev::Data::BaseObject& object)
{
    QString text;
    Tev::Data::XmlObjectWriter writer(&text);
    // Not an ASSERT, because those need a function returning void. After a failed write the test
    // goes on with whatever text there is.
    EXPECT_TRUE(Tev::Data::writeXmlDocument(writer, object));
    return text;
}

class DataObjectsTest : public ::testing::Test, protected Tev::Test::ListedBricksPackage {
protected:
    DataObjectsTest() : ListedBricksPackage(true) {}
};

TEST_F(DataObjectsTest, RemovalIsOneUndoStep)
{
    ASSERT_TRUE(graph);
    ASSERT_GE(graph->compNodes.count(), 1u);
    const QByteArray before = xmlOf(*bricks).toUtf8();
    const std::size_t nodes = graph->compNodes.count();
    CompNode* node = graph->compNodes.elementAt(0);
    GraphOutput* output = graph->graphOutputs.elementAt(0);
    const int steps = harness.recorder->size();

    // One call with two objects gives one recorder entry, even though just the node goes.
    removeDataObjects({DataObjectBox(node), DataObjectBox(output)});
    EXPECT_EQ(graph->compNodes.count(), nodes - 1);
    EXPECT_EQ(graph->graphOutputs.elementAt(0), output) << "outputs are not removed this way";
    ASSERT_EQ(harness.recorder->size(), steps + 1);
    EXPECT_EQ(harness.recorder->names().last(), QStringLiteral("Remove Data"));

    // The package is passed too but stays listed, so bricks can still be read after the undos.
    removeDataObjects({DataObjectBox(graph), DataObjectBox(bricks)});
    EXPECT_EQ(harness.manager->packagesList()->content.count(), 1u);
    ASSERT_TRUE(harness.recorder->undo());
    ASSERT_TRUE(harness.recorder->undo());
    EXPECT_EQ(xmlOf(*bricks).toUtf8(), before);
}

TEST_F(DataObjectsTest, CopyAndAncestry)
{
    ASSERT_TRUE(graph);
    ParamInput* input = graph->paraminputs.count() ? graph->paraminputs.elementAt(0) : nullptr;
    // The two pointer types have no common type of their own, so the first is cast to the base.
    Tev::Data::BaseObject* source = input ? static_cast<Tev::Data::BaseObject*>(input) : graph->graphOutputs.elementAt(0);
    std::unique_ptr<Tev::Data::BaseObject> copy;
    // The copy has to be of the source's own kind, as the root element is checked: CompOutput is
    // refused below.
    if (input)
        copy = std::make_unique<ParamInput>();
    else
        copy = std::make_unique<GraphOutput>();
    ASSERT_TRUE(copyObjectContent(source, *copy));
    EXPECT_EQ(xmlOf(*copy), xmlOf(*source));

    CompOutput wrong;
    QString error;
    EXPECT_FALSE(copyObjectContent(source, wrong, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Bad root"))) << error.toStdString();

    EXPECT_TRUE(isAncestorOf(bricks, graph->compNodes.elementAt(0)));
    EXPECT_TRUE(isAncestorOf(graph, graph->compNodes.elementAt(0)));
    // Ancestry is strict: an object is not its own ancestor.
    EXPECT_FALSE(isAncestorOf(graph, graph));
    EXPECT_FALSE(isAncestorOf(graph->compNodes.elementAt(0), graph));
}

} // namespace
