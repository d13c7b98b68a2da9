// The hand-written package corpus: every file reads and writes back to the
// same bytes, its trees hold what the text says, and damaged copies fail
// cleanly.
#include "ContentTestSupport.h"

#include "support/TestSupport.h"
#include "vgrdata/content/ContentLookups.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/PackageDocument.h"
#include "data/xml/XmlObjectWriter.h"
#include "vgrdata/content/ResourceScene.h"

#include <QFile>

#include <gtest/gtest.h>

#include <random>

using namespace Tev::VGRData::Content;

namespace {

QByteArray corpusFile(const char* name)
{
    QFile file(Tev::Test::dataPath(QStringLiteral("vgrdata/content/") + QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

std::unique_ptr<Package> readCorpus(const char* name)
{
    PackageReadError error;
    auto package = readPackageDocument(corpusFile(name), error);
    EXPECT_EQ(error.code, 0) << name << ": " << error.message.toStdString();
    return package;
}

const char* const corpus[] = {"package_tree.vgr", "graph_nodes.vgr", "functions.vgr", "fxmap.vgr", "resources.vgr"};

} // namespace

TEST(ContentCorpus, EveryFileWritesBackByteForByteUnderAnyLocale)
{
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    for (const char* name : corpus) {
        SCOPED_TRACE(name);
        const QByteArray original = corpusFile(name);
        ASSERT_FALSE(original.isEmpty());
        auto package = readCorpus(name);
        ASSERT_TRUE(package);
        EXPECT_EQ(writePackageDocument(*package).toStdString(), original.toStdString());
    }
}

TEST(ContentCorpus, PackageTreeHoldsDependenciesSettingsAndNestedGroups)
{
    auto package = readCorpus("package_tree.vgr");
    ASSERT_TRUE(package);
    EXPECT_EQ(package->desc.value(), "Walls & floors");
    ASSERT_EQ(package->dependencies.count(), 2u);
    EXPECT_EQ(package->dependencies.elementAt(0)->uid.value(), 12u);
    EXPECT_EQ(package->dependencies.elementAt(1)->uid.value(), 0u); // optional, absent
    EXPECT_EQ(package->dependencies.elementAt(1)->fileUID.value(), 77u);

    ASSERT_EQ(package->tree.count(), 2u);
    auto* exportList = dynamic_cast<TreeList*>(package->tree.at(0));
    ASSERT_NE(exportList, nullptr);
    ASSERT_EQ(exportList->tree.count(), 2u);
    EXPECT_NE(dynamic_cast<TreeValueUrl*>(exportList->tree.at(1)), nullptr);
    EXPECT_EQ(dynamic_cast<TreeValueStr*>(package->tree.at(1))->value.value(), "Team");

    ASSERT_EQ(package->content.count(), 2u);
    auto* walls = dynamic_cast<Group*>(package->content.elementAt(0));
    ASSERT_NE(walls, nullptr);
    EXPECT_EQ(walls->uid().value(), 100u);
    auto* brick = dynamic_cast<Group*>(walls->content.elementAt(0));
    ASSERT_NE(brick, nullptr);
    auto* graph = dynamic_cast<Graph*>(brick->content.elementAt(0));
    ASSERT_NE(graph, nullptr);
    const ContentInterface& item = *graph;
    EXPECT_EQ(item.identifier().value(), "red_brick");
    EXPECT_TRUE(parentIs<Group>(graph->parent()));
    EXPECT_TRUE(parentIs<Package>(walls->parent()));
    EXPECT_EQ(findParentGraph(&graph->root), graph);
    EXPECT_EQ(findParentFunction(&graph->root), nullptr);
}

TEST(ContentCorpus, GraphNodesHoldEachImplementationAndEveryConstantKind)
{
    auto package = readCorpus("graph_nodes.vgr");
    ASSERT_TRUE(package);
    auto* graph = dynamic_cast<Graph*>(package->content.elementAt(0));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->primaryInput.value(), 1001u);
    EXPECT_TRUE(graph->attributes.hideInLibrary.value());
    EXPECT_EQ(graph->attributes.physicalSize.value(), (Tev::Data::Vec<float, 3>{{1.0f, 2.5f, 3.0f}}));
    ASSERT_EQ(graph->compNodes.count(), 5u);

    CompNode& filterNode = *graph->compNodes.elementAt(0);
    CompFilter* filter = filterNode.compImplementation.compFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filterNode.compImplementation.compInstance(), nullptr);
    EXPECT_EQ(filterNode.layout.gpos.value(), (Tev::Data::Vec<float, 3>{{10.0f, 20.0f, 0.0f}}));
    ASSERT_EQ(filter->parameters.count(), 11u);
    EXPECT_EQ(filter->parameters.elementAt(0)->relativeTo.value(), 0u);
    EXPECT_EQ(filter->parameters.elementAt(2)->relativeTo.value(), 4294967295u);
    auto* offset = dynamic_cast<ConstantValueFloat3*>(filter->parameters.elementAt(4)->paramValue.held());
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->value()[2], std::numeric_limits<float>::max());
    auto* text = dynamic_cast<ConstantValueString*>(filter->parameters.elementAt(9)->paramValue.held());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->value(), "Gr\xc3\xbc\xc3\x9f" "e <tile>");
    EXPECT_EQ(filter->parameters.elementAt(10)->paramValue.held(), nullptr);
    EXPECT_EQ(findParentCompNode(filter->parameters.elementAt(3)), &filterNode);
    EXPECT_EQ(findParentParameter(text), filter->parameters.elementAt(9));

    EXPECT_NE(graph->compNodes.elementAt(1)->compImplementation.compInstance(), nullptr);
    EXPECT_EQ(graph->compNodes.elementAt(2)->compImplementation.compInputBridge()->entry.value(), 1001u);
    EXPECT_NE(dynamic_cast<CompOutputBridge*>(graph->compNodes.elementAt(3)->compImplementation.held()), nullptr);
    EXPECT_EQ(graph->compNodes.elementAt(4)->compImplementation.held(), nullptr);
    EXPECT_EQ(graph->compNodes.elementAt(0)->connections.elementAt(1)->connRefOutput.value(), 0u);
    EXPECT_EQ(graph->graphOutputs.elementAt(1)->channels.value(), 1u);
    EXPECT_EQ(graph->compNodes.elementAt(0)->options.count(), 2u); // repeated names are kept
}

TEST(ContentCorpus, FunctionsAndFxMapsReferToTheirNodesByUid)
{
    auto functions = readCorpus("functions.vgr");
    ASSERT_TRUE(functions);
    auto* half = dynamic_cast<Function*>(functions->content.elementAt(0));
    ASSERT_NE(half, nullptr);
    auto* body = dynamic_cast<FuncGraph*>(half->paramValue.held());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->rootnode.value(), 512u);
    ASSERT_EQ(body->paramNodes.count(), 4u);
    FuncNode& multiply = *body->paramNodes.elementAt(2);
    EXPECT_EQ(multiply.connections.elementAt(1)->connRef.value(), 511u);
    EXPECT_EQ(findParentFunction(&multiply), half);
    auto* constant = dynamic_cast<ConstantValueFloat1*>(body->paramNodes.elementAt(1)->funcDatas.elementAt(0)->constantValue.held());
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->value()[0], 0.5f);
    auto* empty = dynamic_cast<Function*>(functions->content.elementAt(1));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->paramValue.held(), nullptr);

    auto fxmaps = readCorpus("fxmap.vgr");
    ASSERT_TRUE(fxmaps);
    auto* graph = dynamic_cast<Graph*>(fxmaps->content.elementAt(0));
    ASSERT_NE(graph, nullptr);
    FxMapGraph& fxmap = *graph->compNodes.elementAt(0)->compImplementation.compFilter()->paramsGraphs.elementAt(0);
    EXPECT_EQ(fxmap.rootnode.value(), 620u);
    ASSERT_EQ(fxmap.paramsGraphNodes.count(), 4u);
    EXPECT_EQ(fxmap.paramsGraphNodes.elementAt(2)->data.value(), 630u);
    FxMapData& quadrant = *fxmap.paramsGraphDatas.elementAt(0);
    auto* rotation = dynamic_cast<FuncGraph*>(quadrant.parameters.elementAt(1)->paramValue.held());
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(findParentFxMapData(rotation->paramNodes.elementAt(0)), &quadrant);
}

TEST(ContentCorpus, ResourcesKeepWhereTheirDataLies)
{
    auto package = readCorpus("resources.vgr");
    ASSERT_TRUE(package);
    ASSERT_EQ(package->content.count(), 5u);
    auto* linked = dynamic_cast<Resource*>(package->content.elementAt(0));
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->source.held(), nullptr);
    EXPECT_TRUE(linked->premultipliedAlpha.value());
    auto* copied = dynamic_cast<Resource*>(package->content.elementAt(1));
    ASSERT_NE(copied, nullptr);
    EXPECT_FALSE(copied->premultipliedAlpha.value());
    EXPECT_EQ(copied->cookedQuality.value()[0], 0.75f);
    auto* copy = dynamic_cast<ExternalCopy*>(copied->source.held());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->filename.value(), "copied.resources/logo.svg");

    auto* scene = dynamic_cast<ResourceScene*>(package->content.elementAt(4));
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(ResourceScene::isResourceScene(scene));
    EXPECT_FALSE(ResourceScene::isResourceScene(linked));
    EXPECT_TRUE(scene->isUdim.value());
    ASSERT_EQ(scene->sceneMaterialMap.count(), 2u);
    SceneMaterialMapEntry& wood = *scene->sceneMaterialMap.elementAt(0);
    ASSERT_EQ(wood.uvSetMaterialMapList.count(), 2u);
    UVSetMaterialMap& first = *wood.uvSetMaterialMapList.elementAt(0);
    EXPECT_EQ(first.entries.elementAt(1)->uvTiles.value(), "1x1 2x1");
    EXPECT_EQ(findParentSceneMaterialMapEntry(&first.entries.elementAt(0)->material), &wood);
    ASSERT_EQ(first.optionsByGraph.count(), 2u);
    EXPECT_EQ(first.optionsByGraph.elementAt(0)->tree.count(), 1u);
}

TEST(ContentCorpus, EmbeddedImageExtractedFromAWrittenFileIsTheOriginalImage)
{
    auto package = readCorpus("resources.vgr");
    ASSERT_TRUE(package);
    const QByteArray written = writePackageDocument(*package);
    PackageReadError error;
    auto again = readPackageDocument(written, error);
    ASSERT_TRUE(again) << error.message.toStdString();
    auto* swatch = dynamic_cast<Resource*>(again->content.elementAt(2));
    ASSERT_NE(swatch, nullptr);
    auto* embedded = dynamic_cast<BinEmbedded*>(swatch->source.held());
    ASSERT_NE(embedded, nullptr);
    QByteArray image;
    QString message;
    ASSERT_TRUE(embedded->decoded(image, &message)) << message.toStdString();
    const QByteArray original = corpusFile("swatch.png");
    ASSERT_EQ(original.size(), 100);
    EXPECT_EQ(image, original);

    auto* nothing = dynamic_cast<Resource*>(again->content.elementAt(3));
    ASSERT_NE(nothing, nullptr);
    QByteArray none("x");
    EXPECT_TRUE(dynamic_cast<BinEmbedded*>(nothing->source.held())->decoded(none));
    EXPECT_TRUE(none.isEmpty());
}

TEST(ContentCorpus, TruncatedAndMutatedFilesFailCleanlyOrReadWhole)
{
    std::mt19937 random(20261217u);
    const char alphabet[] = "<>/=\" vxa0-9";
    for (const char* name : corpus) {
        const QByteArray original = corpusFile(name);
        ASSERT_FALSE(original.isEmpty());
        for (int round = 0; round < 120; ++round) {
            QByteArray damaged = original;
            if (round % 3 == 0) {
                damaged.truncate(int(random() % unsigned(original.size())));
            } else {
                const int flips = 1 + int(random() % 4);
                for (int i = 0; i < flips; ++i)
                    damaged[int(random() % unsigned(damaged.size()))] = alphabet[random() % (sizeof alphabet - 1)];
            }
            PackageReadError error;
            auto package = readPackageDocument(damaged, error);
            if (package) {
                EXPECT_EQ(error.code, 0);
                // Whatever was read is a whole tree that writes again.
                EXPECT_FALSE(writePackageDocument(*package).isEmpty());
            } else {
                EXPECT_NE(error.code, 0);
                EXPECT_FALSE(error.message.isEmpty());
            }
        }
    }
}

TEST(ContentCorpus, FilePathAndUrlConvertersReachOnlyTheirMembers)
{
    auto package = readCorpus("resources.vgr");
    ASSERT_TRUE(package);
    auto dependencies = readCorpus("package_tree.vgr");
    ASSERT_TRUE(dependencies);
    const auto convertedValues = [](Tev::Data::BaseObject& root, int mask) {
        QByteArray bytes;
        Tev::Data::XmlObjectWriter writer(&bytes);
        writer.addValueFilter(mask, [](const QString& text) { return QStringLiteral("[") + text + QStringLiteral("]"); });
        Tev::Data::writeXmlDocument(writer, root);
        std::vector<std::string> values;
        const QString text = QString::fromUtf8(bytes);
        int at = 0;
        while ((at = text.indexOf(QStringLiteral("<"), at)) >= 0) {
            const int end = text.indexOf(QStringLiteral(">"), at);
            const QString element = text.mid(at + 1, end - at - 1);
            if (element.contains(QStringLiteral("v=\"[")))
                values.push_back(element.left(element.indexOf(QLatin1Char(' '))).toStdString());
            at = end;
        }
        return values;
    };
    EXPECT_EQ(convertedValues(*package, 1), (std::vector<std::string>{"filepath", "filepath", "filename", "filepath",
                                                                      "filepath", "filepath"}));
    EXPECT_EQ(convertedValues(*package, 2),
              (std::vector<std::string>{"vgrGraphUrl", "vgrGraphUrl", "url", "url"}));
    EXPECT_EQ(convertedValues(*dependencies, 1), (std::vector<std::string>{"filename", "filename"}));
}
