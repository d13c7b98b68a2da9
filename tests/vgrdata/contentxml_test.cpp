// Text forms of content objects: which members are written, in which order
// and how, and what the reader refuses with which message.
#include "ContentTestSupport.h"

#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/PackageDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace Tev::VGRData::Content;
using namespace Tev::VGRData::ContentTest;

TEST(ContentXml, ANewPackageIsWrittenOnOneLineWithOnlyItsRequiredMembers)
{
    auto package = Package::create(QStringLiteral("P"), QString());
    EXPECT_EQ(writePackageDocument(*package).toStdString(),
              declaration() +
                  "<package><identifier v=\"P\"/><formatVersion v=\"\"/><fileUID v=\"\"/><versionUID v=\"0\"/>"
                  "<dependencies/><content/></package>\n");
}

TEST(ContentXml, OptionalMembersAreWrittenOnlyWithContent)
{
    Dependency dependency;
    dependency.type.fromString("package");
    EXPECT_EQ(writeElement(dependency), "<dependency><filename v=\"\"/><type v=\"package\"/><fileUID v=\"0\"/>"
                                        "<versionUID v=\"0\"/></dependency>");
    dependency.uid.fromString("12");
    EXPECT_NE(writeElement(dependency).find("<uid v=\"12\"/>"), std::string::npos);

    Attributes attributes;
    EXPECT_EQ(writeElement(attributes), "<attributes/>");
    attributes.physicalSize.fromString("1 2.5 0.1");
    attributes.hideInLibrary.fromString("1");
    EXPECT_EQ(writeElement(attributes), "<attributes><hideInLibrary v=\"1\"/>"
                                        "<physicalSize v=\"1 2.5 0.100000001\"/></attributes>");
    Tev::Data::Vec<float, 3> largest{{std::numeric_limits<float>::max(), std::nextafter(std::numeric_limits<float>::max(), 0.0f), -1.0f}};
    Attributes extremes;
    extremes.physicalSize.fromString("3.402823466e+38 3.40282326e+38 -1");
    EXPECT_EQ(extremes.physicalSize.value(), largest);
    EXPECT_EQ(writeElement(extremes), "<attributes><physicalSize v=\"3.402823466e+38 3.40282326e+38 -1\"/></attributes>");

    Parameter parameter;
    parameter.name.fromString("p");
    EXPECT_EQ(writeElement(parameter), "<parameter><name v=\"p\"/><paramValue/></parameter>");
    parameter.relativeTo.fromString("0");
    EXPECT_EQ(writeElement(parameter), "<parameter><name v=\"p\"/><relativeTo v=\"0\"/><paramValue/></parameter>");

    GUIObject object;
    object.isTitleVisible.fromString("1");
    EXPECT_EQ(writeElement(object), "<GUIObject><type v=\"\"/><GUIName v=\"\"/><uid v=\"0\"/>"
                                    "<isTitleVisible v=\"1\"/></GUIObject>");
}

TEST(ContentXml, NewRecordsWriteTheirRequiredMembersInTableOrder)
{
    auto input = ParamInput::create(QStringLiteral("in"), 2, false, 9);
    EXPECT_EQ(writeElement(*input), "<paraminput><identifier v=\"in\"/><uid v=\"9\"/><type v=\"2\"/>"
                                    "<defaultWidget><name v=\"\"/><options/></defaultWidget></paraminput>");

    auto graph = Graph::create(QStringLiteral("g"), QString());
    auto node = std::make_unique<CompNode>();
    node->uid.fromString("5");
    auto filter = std::make_unique<CompFilter>();
    filter->filter.fromString("uniform");
    node->compImplementation.assignAlternative(std::move(filter));
    graph->compNodes.appendWithoutHistory(nullptr, std::move(node));
    EXPECT_EQ(writeElement(*graph), "<graph><identifier v=\"g\"/><uid v=\"0\"/><graphOutputs/><compNodes><compNode>"
                                    "<uid v=\"5\"/><compImplementation><compFilter><filter v=\"uniform\"/><parameters/>"
                                    "</compFilter></compImplementation></compNode></compNodes><baseParameters/><root/>"
                                    "</graph>");

    Function bare;
    EXPECT_EQ(writeElement(bare), "<function><identifier v=\"\"/><uid v=\"0\"/><paraminputs/><type v=\"0\"/>"
                                  "<paramValue/></function>");
    auto created = Function::create(QStringLiteral("f"), QString());
    EXPECT_EQ(writeElement(*created), "<function><identifier v=\"f\"/><uid v=\"0\"/><paraminputs/><type v=\"65536\"/>"
                                      "<paramValue><dynamicValue><paramNodes/></dynamicValue></paramValue></function>");

    FuncNode funcNode;
    EXPECT_EQ(writeElement(funcNode), "<paramNode><uid v=\"0\"/><function v=\"\"/><type v=\"0\"/></paramNode>");
    FxMapData data;
    EXPECT_EQ(writeElement(data), "<paramsGraphData><uid v=\"0\"/><type v=\"\"/></paramsGraphData>");
    Preset preset;
    preset.usertags.fromString("");
    EXPECT_EQ(writeElement(preset), "<vgrpreset><label v=\"\"/><presetinputs/></vgrpreset>");
}

namespace {

struct ReadCase {
    const char* name;
    std::string xml;
    int code;
    std::string message;
};

} // namespace

TEST(ContentXml, ReaderErrorsNameTheElementAndPosition)
{
    const std::string head = declaration() + "\n";
    // The stream reader compares each attribute of a tag with every one
    // before it: this tag took it 17 s, though the member takes only "v".
    std::string wideTag = "<identifier v=\"p\"";
    for (int index = 0; index < 100000; ++index)
        wideTag += " a" + std::to_string(index) + "=\"1\"";
    wideTag += "/>";
    const ReadCase cases[] = {
        {"tag of too many attributes",
         head + "<package>\n" + wideTag + "<formatVersion v=\"\"/><fileUID v=\"\"/><versionUID v=\"0\"/>"
                "<dependencies/><content/></package>",
         11, "Reading Xml Error: Elements with more than 256 attributes (line=3)"},
        {"bad root", head + "<graph/>", 5, "Reading Xml Error: Bad root"},
        {"dependency without type",
         head + "<package><identifier v=\"p\"/><formatVersion v=\"\"/><fileUID v=\"\"/><versionUID v=\"0\"/>"
                "<dependencies><dependency><filename v=\"x\"/><fileUID v=\"0\"/><versionUID v=\"0\"/>\n"
                "</dependency></dependencies><content/></package>",
         6, "Reading Xml Error: invalid member dependency (line=3, column=13)"},
        {"node without implementation",
         head + "<package><identifier v=\"p\"/><formatVersion v=\"\"/><fileUID v=\"\"/><versionUID v=\"0\"/>"
                "<dependencies/><content><graph><identifier v=\"g\"/><uid v=\"1\"/><graphOutputs/><compNodes>\n"
                "<compNode><uid v=\"2\"/></compNode></compNodes><baseParameters/><root/></graph></content></package>",
         6, "Reading Xml Error: invalid member compNode (line=3, column=33)"},
        {"two implementations",
         head + "<package><identifier v=\"p\"/><formatVersion v=\"\"/><fileUID v=\"\"/><versionUID v=\"0\"/>"
                "<dependencies/><content><graph><identifier v=\"g\"/><uid v=\"1\"/><graphOutputs/><compNodes>\n"
                "<compNode><uid v=\"2\"/><compImplementation><compFilter><filter v=\"a\"/><parameters/></compFilter>"
                "<compInstance/></compImplementation></compNode></compNodes><baseParameters/><root/></graph>"
                "</content></package>",
         3, "Reading Xml Error: Invalid End Element (line=3, column="},
        {"attribute without v",
         head + "<package><identifier/><formatVersion v=\"\"/><fileUID v=\"\"/><versionUID v=\"0\"/>"
                "<dependencies/><content/></package>",
         7, "Reading Xml Error: Attribute 'v' not found (line=2, column="},
        {"refused number",
         head + "<package><identifier v=\"p\"/><formatVersion v=\"\"/><fileUID v=\"\"/><versionUID v=\"4294967296\"/>"
                "<dependencies/><content/></package>",
         8, "Reading Xml Error: Invalid value '4294967296'"},
        {"preset without inputs",
         head + "<package><identifier v=\"p\"/><formatVersion v=\"\"/><fileUID v=\"\"/><versionUID v=\"0\"/>"
                "<dependencies/><content><graph><identifier v=\"g\"/><uid v=\"1\"/><graphOutputs/><compNodes/>"
                "<baseParameters/><root/><vgrpresets><vgrpreset><label v=\"x\"/></vgrpreset></vgrpresets></graph>"
                "</content></package>",
         6, "Reading Xml Error: invalid member vgrpreset"},
        {"FX-map graph without nodes",
         head + "<package><identifier v=\"p\"/><formatVersion v=\"\"/><fileUID v=\"\"/><versionUID v=\"0\"/>"
                "<dependencies/><content><graph><identifier v=\"g\"/><uid v=\"1\"/><graphOutputs/><compNodes>"
                "<compNode><uid v=\"2\"/><compImplementation><compFilter><filter v=\"a\"/><parameters/><paramsGraphs>"
                "<paramsGraph><name v=\"n\"/><uid v=\"3\"/><paramsGraphDatas/></paramsGraph></paramsGraphs>"
                "</compFilter></compImplementation></compNode></compNodes><baseParameters/><root/></graph>"
                "</content></package>",
         6, "Reading Xml Error: invalid member paramsGraph"},
    };
    for (const ReadCase& test : cases) {
        SCOPED_TRACE(test.name);
        PackageReadError error;
        EXPECT_EQ(readPackageDocument(QByteArray::fromStdString(test.xml), error), nullptr);
        EXPECT_EQ(error.code, test.code);
        EXPECT_EQ(error.message.toStdString().rfind(test.message, 0), 0u) << error.message.toStdString();
    }
}

TEST(ContentXml, UnknownTagsAreSkippedAndReorderedMembersRead)
{
    const std::string xml =
        declaration() +
        "<package><versionUID v=\"2\"/><identifier v=\"p\"/><identifier v=\"second\"/><formatVersion v=\"\"/>"
        "<fileUID v=\"\"/><dependencies><dependency><type v=\"package\"/><filename v=\"f\"/><fileUID v=\"0\"/>"
        "<versionUID v=\"0\"/></dependency></dependencies><content>"
        "<graph><identifier v=\"a\"/><uid v=\"1\"/><graphOutputs/><compNodes><compNode><uid v=\"2\"/>"
        "<compImplementation><compMystery><x v=\"1\"/></compMystery></compImplementation>"
        "<inputValues><compInputValue><identifier v=\"#1\"/><type v=\"2\"/></compInputValue></inputValues>"
        "<options><option><name v=\"o\"/><value v=\"v\"/></option></options></compNode></compNodes>"
        "<baseParameters><parameter><name v=\"q\"/><paramValue><constantValueDouble v=\"1\"/></paramValue>"
        "</parameter></baseParameters><root/></graph>"
        "<sketch><uid v=\"9\"/></sketch>"
        "<graph><identifier v=\"b\"/><uid v=\"3\"/><graphOutputs/><compNodes/><baseParameters/><root/></graph>"
        "</content></package>";
    PackageReadError error;
    auto package = readPackageDocument(QByteArray::fromStdString(xml), error);
    ASSERT_TRUE(package) << error.message.toStdString();
    EXPECT_EQ(package->identifier.value(), "p");
    EXPECT_EQ(package->versionUID.value(), 2u);
    ASSERT_EQ(package->content.count(), 2u);
    auto* first = dynamic_cast<Graph*>(package->content.elementAt(0));
    ASSERT_NE(first, nullptr);
    CompNode& node = *first->compNodes.elementAt(0);
    EXPECT_EQ(node.compImplementation.held(), nullptr);
    EXPECT_EQ(node.inputValues.count(), 1u);
    EXPECT_EQ(node.options.count(), 1u);
    EXPECT_EQ(first->baseParameters.elementAt(0)->paramValue.held(), nullptr);
    EXPECT_EQ(writeElement(node), "<compNode><uid v=\"2\"/><compImplementation/><inputValues><compInputValue>"
                                  "<identifier v=\"#1\"/><type v=\"2\"/></compInputValue></inputValues><options>"
                                  "<option><name v=\"o\"/><value v=\"v\"/></option></options></compNode>");
    EXPECT_EQ(package->content.elementAt(1)->identifier().value(), "b");
}

namespace {

template <class Constant>
std::optional<typename Constant::ValueType> readConstant(const std::string& text)
{
    Parameter parameter;
    const std::string xml = "<parameter><name v=\"p\"/><paramValue><" + Constant::staticMeta().name.toStdString() +
                            " v=\"" + text + "\"/></paramValue></parameter>";
    if (readElement(xml, parameter).code != 0)
        return std::nullopt;
    auto* constant = dynamic_cast<Constant*>(parameter.paramValue.held());
    if (!constant)
        return std::nullopt;
    return constant->value();
}

} // namespace

TEST(ContentXml, ConstantKindsAcceptAndRefuseTheirTextForms)
{
    struct BoolCase {
        const char* text;
        std::optional<bool> value;
    };
    for (const BoolCase& test : {BoolCase{"1", true}, BoolCase{"+1", true}, BoolCase{"0001", true},
                                 BoolCase{"0", false}, BoolCase{"-0", false}, BoolCase{"true", std::nullopt},
                                 BoolCase{"-1", std::nullopt}, BoolCase{"2", std::nullopt}}) {
        EXPECT_EQ(readConstant<ConstantValueBool>(test.text), test.value) << test.text;
    }
    EXPECT_EQ(readConstant<ConstantValueInt32>("-1"), 4294967295u);
    EXPECT_EQ(readConstant<ConstantValueInt32>("4294967296"), std::nullopt);
    EXPECT_EQ(readConstant<ConstantValueFloat3>("1 2"), std::nullopt);
    EXPECT_EQ(readConstant<ConstantValueFloat3>("1 2 3 4"), std::nullopt);
    EXPECT_EQ(readConstant<ConstantValueInt3>("-1 0 7"), (Tev::Data::Vec<int, 3>{{-1, 0, 7}}));
    EXPECT_EQ(readConstant<ConstantValueInt3>("1 2"), std::nullopt);
    EXPECT_EQ(readConstant<ConstantValueString>("a b"), std::string("a b"));
}
