// Record creators: what each sets, and what it leaves at its default so the
// optional member stays unwritten.
#include "ContentTestSupport.h"

#include "support/TestSupport.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/ResourceScene.h"
#include "vgrdata/library/Filters.h"
#include "vgrdata/library/Functions.h"

#include <gtest/gtest.h>

using namespace Tev::VGRData::Content;
using namespace Tev::VGRData::ContentTest;

TEST(ContentCreators, SmallRecordsWriteExactlyWhatTheyWereGiven)
{
    struct Case {
        const char* name;
        std::unique_ptr<Tev::Data::BaseObject> object;
        std::string xml;
    };
    Case cases[] = {
        {"connection without output", Connection::create("input", 4, 0),
         "<connection><identifier v=\"input\"/><connRef v=\"4\"/></connection>"},
        {"connection with output", Connection::create("input", 4, 5),
         "<connection><identifier v=\"input\"/><connRef v=\"4\"/><connRefOutput v=\"5\"/></connection>"},
        {"output", CompOutput::create(2, 17), "<compOutput><uid v=\"17\"/><comptype v=\"2\"/></compOutput>"},
        {"instance", CompInstance::create("pkg:///g?dependency=7"),
         "<compInstance><path v=\"pkg:///g?dependency=7\"/><parameters/><outputBridgings/></compInstance>"},
        {"input bridge", CompInputBridge::create(3), "<compInputBridge><entry v=\"3\"/><parameters/></compInputBridge>"},
        {"output bridge", CompOutputBridge::create(8), "<compOutputBridge><output v=\"8\"/></compOutputBridge>"},
        {"dependency", Dependency::create("?himself", 0, "package", 0, 0),
         "<dependency><filename v=\"?himself\"/><type v=\"package\"/><fileUID v=\"0\"/><versionUID v=\"0\"/></dependency>"},
        {"group without description", Group::create(QStringLiteral("g"), QString()),
         "<group><uid v=\"0\"/><identifier v=\"g\"/><content/></group>"},
        {"group with description", Group::create(QStringLiteral("g"), QStringLiteral("d")),
         "<group><uid v=\"0\"/><identifier v=\"g\"/><desc v=\"d\"/><content/></group>"},
        {"function with description", Function::create(QStringLiteral("f"), QStringLiteral("Halves")),
         "<function><identifier v=\"f\"/><uid v=\"0\"/><attributes><description v=\"Halves\"/></attributes>"
         "<paraminputs/><type v=\"65536\"/><paramValue><dynamicValue><paramNodes/></dynamicValue></paramValue>"
         "</function>"},
        {"graph with description", Graph::create(QString::fromUtf8("g\xc3\xa9"), QStringLiteral("d")),
         "<graph><identifier v=\"g\xc3\xa9\"/><uid v=\"0\"/><attributes><description v=\"d\"/></attributes>"
         "<graphOutputs/><compNodes/><baseParameters/><root/></graph>"},
        {"disabled output", GraphOutput::create(QStringLiteral("o"), 6, 1, "", false),
         "<graphoutput><identifier v=\"o\"/><uid v=\"6\"/><disabled v=\"1\"/></graphoutput>"},
        {"three-channel output", GraphOutput::create(QStringLiteral("o"), 6, 3, "Colour", true),
         "<graphoutput><identifier v=\"o\"/><uid v=\"6\"/><attributes><description v=\"Colour\"/></attributes>"
         "<channels v=\"3\"/></graphoutput>"},
        {"root output", RootOutput::create(6, 2, 1, "tag", false),
         "<rootOutput><output v=\"6\"/><format v=\"2\"/><mipmaps v=\"1\"/><usertag v=\"tag\"/><disabled v=\"1\"/>"
         "</rootOutput>"},
        {"GUI object", GUIObject::create(4, "note", "COMMENT", "NODE"),
         "<GUIObject><type v=\"COMMENT\"/><GUIDependency v=\"NODE\"/><GUIName v=\"note\"/><uid v=\"4\"/></GUIObject>"},
        {"FX-map graph", FxMapGraph::create("fx", 3),
         "<paramsGraph><name v=\"fx\"/><uid v=\"3\"/><paramsGraphDatas/><paramsGraphNodes/></paramsGraph>"},
        {"FX-map data", FxMapData::create("paramset", 4), "<paramsGraphData><uid v=\"4\"/><type v=\"paramset\"/></paramsGraphData>"},
        {"FX-map node", FxMapNode::create("addnode", 4, 5),
         "<paramsGraphNode><uid v=\"5\"/><type v=\"addnode\"/><data v=\"4\"/></paramsGraphNode>"},
        {"array", ParamsArray::create("gradientrgba", 9),
         "<paramsArray><name v=\"gradientrgba\"/><uid v=\"9\"/><paramsArrayCells/></paramsArray>"},
        {"array cell", ParamsArrayCell::create(10), "<paramsArrayCell><uid v=\"10\"/><parameters/></paramsArrayCell>"},
        {"connectable input", ParamInput::create(QStringLiteral("i"), 1, true, 2),
         "<paraminput><identifier v=\"i\"/><uid v=\"2\"/><isConnectable v=\"1\"/><type v=\"1\"/><defaultWidget>"
         "<name v=\"\"/><options/></defaultWidget></paraminput>"},
        {"external copy", ExternalCopy::create(QStringLiteral("/a/b.png")),
         "<externalcopy><filename v=\"/a/b.png\"/></externalcopy>"},
        {"embedded", BinEmbedded::create(QByteArray("QUJD"), 3),
         "<binembedded><datalength v=\"3\"/><strdata v=\"QUJD\"/></binembedded>"},
    };
    for (Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.object->parent(), nullptr);
        EXPECT_EQ(writeElement(*test.object), test.xml);
    }
}

TEST(ContentCreators, OptionsFromFloatsUseSixSignificantDigitsUnderAnyLocale)
{
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    const std::pair<float, const char*> cases[] = {
        {0.5f, "0.5"}, {1234567.0f, "1.23457e+06"}, {-0.0001f, "-0.0001"}, {0.00001f, "1e-05"}, {100.0f, "100"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(Option::createFromFloat("o", value)->value.value(), text) << value;
    auto option = Option::create("n", "v");
    EXPECT_EQ(writeElement(*option), "<option><name v=\"n\"/><value v=\"v\"/></option>");
}

TEST(ContentCreators, DescriptionsGiveFilterIdentifierAndFunctionOutputType)
{
    const Tev::VGRData::Desc::Functions functions;
    auto add = FuncNode::createForFunction(functions.findByIdentifier(QStringLiteral("add")), 11);
    EXPECT_EQ(add->type.value(), 131072u);
    EXPECT_EQ(add->function.value(), "add");
    EXPECT_EQ(add->uid.value(), 11u);
    auto branch = FuncNode::createForFunction(functions.findByIdentifier(QStringLiteral("if")), 12);
    EXPECT_EQ(branch->type.value(), 65536u);

    const Tev::VGRData::Desc::Filters filters;
    auto uniform = CompFilter::create(filters.findByIdentifier(QStringLiteral("uniform")));
    EXPECT_EQ(writeElement(*uniform), "<compFilter><filter v=\"uniform\"/><parameters/></compFilter>");
}

TEST(ContentCreators, ResourceKindFollowsTheExactTypeWord)
{
    auto scene = Resource::create(QStringLiteral("chair"), "scene", "obj", 4, QStringLiteral("/s/chair.obj"));
    EXPECT_TRUE(ResourceScene::isResourceScene(scene.get()));
    EXPECT_EQ(writeElement(*scene), "<resourceScene><identifier v=\"chair\"/><uid v=\"4\"/><type v=\"scene\"/>"
                                    "<format v=\"obj\"/><filepath v=\"/s/chair.obj\"/></resourceScene>");
    for (const char* type : {"Scene", "scenes", "bitmap"}) {
        auto plain = Resource::create(QStringLiteral("r"), type, "png", 5, QStringLiteral("r.png"));
        EXPECT_FALSE(ResourceScene::isResourceScene(plain.get())) << type;
        EXPECT_EQ(writeElement(*plain), std::string("<resource><identifier v=\"r\"/><uid v=\"5\"/><type v=\"") + type +
                                            "\"/><format v=\"png\"/><filepath v=\"r.png\"/></resource>");
    }
}
