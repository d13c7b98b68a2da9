// The shared lookups on a listed package: enclosing function and FX-map
// graph, objects named by dropped URLs, dropped package files and constants
// by element name.
#include "PackagesHarness.h"

#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/utilities/DataUtilities.h"
#include "vgrdatacontrol/utilities/ObjectUrls.h"
#include "vgrdatacontrol/component/VGRDataComponent.h"

#include <QMimeData>

using namespace Tev::VGRDataControl;
using namespace Tev::VGRData::Content;

namespace {

// Exercises lookups that start from an object, from dropped mime data or from an element name, and
// that give null, an empty list or false when nothing fits. The object lookups run on function and
// FX-map content which the test first builds inside the listed package through a
// ModificationContext. The URL test takes its URLs from VGRDataComponent and expects the same
// objects back. The constant lookup needs no package and so runs outside the fixture.
class DataUtilitiesTest : public ::testing::Test, protected Tev::Test::ListedBricksPackage {
protected:
    DataUtilitiesTest() : ListedBricksPackage(false) {}
};

TEST_F(DataUtilitiesTest, EnclosingFunctionAndFxMapGraph)
{
    ASSERT_TRUE(graph);
    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    Function* function = createFunction(context, *bricks, QStringLiteral("f"), QString(), -1);
    // Relies on createFunction leaving a FuncGraph in paramValue. The node then sits below the
    // function, so functionOf has to climb to find it.
    FuncNode* funcNode = createFuncNode(context, *dynamic_cast<FuncGraph*>(function->paramValue.held()), 33);
    CompNode* fxMap = createAtomicNode(context, *graph, 5);
    FxMapGraph* fxGraph = createFxMapGraph(context, *fxMap->compImplementation.compFilter(), QString());
    FxMapNode* fxNode = createFxMapDataNode(context, *fxGraph, QStringLiteral("paramset"));

    EXPECT_EQ(functionOf(function), function);
    EXPECT_EQ(functionOf(funcNode), function);
    // This node belongs to the plain graph, with no function above it.
    EXPECT_EQ(functionOf(fxMap), nullptr);
    EXPECT_EQ(fxMapGraphOf(fxNode), fxGraph);
    // The start object counts too: an FX-map graph gives itself, as the function did above.
    EXPECT_EQ(fxMapGraphOf(fxGraph), fxGraph);
    EXPECT_EQ(fxMapGraphOf(funcNode), nullptr);

    DefaultValue value;
    EXPECT_EQ(stringConstantOf(value), nullptr);
    value.assignAlternative(std::make_unique<ConstantValueString>());
    // The result is the held constant itself, not a copy of it.
    EXPECT_EQ(stringConstantOf(value), value.held());
}

TEST_F(DataUtilitiesTest, DroppedUrlsAndFiles)
{
    ASSERT_TRUE(graph);
    VGRDataComponent component(harness.manager);
    const QUrl graphUrl = component.qurlFromObject(graph);
    const QUrl packageUrl = component.qurlFromObject(bricks);
    ASSERT_TRUE(graphUrl.isValid());
    QMimeData mime;
    mime.setUrls({packageUrl, QUrl(QStringLiteral("pkg:///nowhere?dependency=1")), graphUrl});
    const auto objects = objectsFromMimeData(&mime);
    // Three URLs give two objects: the one that names no listed package is dropped, and the others
    // keep their order.
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects[0].get(), bricks);
    EXPECT_EQ(objects[1].get(), graph);
    EXPECT_TRUE(objectsFromMimeData(nullptr).isEmpty());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.VGR"))});
    // The extension is matched by case, so a.VGR does not count. One matching file is enough, even
    // behind one that does not match.
    EXPECT_FALSE(hasPackageFile(&files));
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.VGR")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.vgr"))});
    EXPECT_TRUE(hasPackageFile(&files));
}

TEST(ConstantForElementTest, EveryConstantKindByName)
{
    const QString names[] = {QStringLiteral("constantValueBool"),   QStringLiteral("constantValueInt32"),
                             QStringLiteral("constantValueFloat"),  QStringLiteral("constantValueFloat2"),
                             QStringLiteral("constantValueInt4"),   QStringLiteral("constantValueString")};
    for (const QString& name : names) {
        // QStringRef only points at its string, so the string must outlive it. The loop therefore
        // binds a reference into the array, and the miss below uses a named constant.
        auto constant = constantValueForElement(QStringRef(&name));
        ASSERT_TRUE(constant) << name.toStdString();
        // Shows that each name leads to its own kind of constant, not just to some constant.
        EXPECT_EQ(constant->meta().name, name);
        EXPECT_FALSE(constant->hasContent()) << "zero-valued";
    }
    const QString other = QStringLiteral("compNode");
    EXPECT_FALSE(constantValueForElement(QStringRef(&other)));
}

} // namespace
