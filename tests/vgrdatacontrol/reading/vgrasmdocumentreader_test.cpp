/*
 * Feeds XML descriptions from string literals to VGRASMDocumentReader and checks the
 * Content::Package that comes out. documentFrom() parses the text, readDescription() runs the
 * reader over it, and the package, the report and the return flag come back together for the tests
 * to look at. The fixture tests share one large description that is read anew for each of them,
 * while the error and edge tests pass small documents of their own. A refused read shows as a
 * false flag plus one reported message. The last test starts one step earlier and checks which raw
 * bytes are accepted into a document.
 */
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/reading/CompiledGraphListener.h"
#include "vgrdatacontrol/reading/VGRASMDocumentReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace Content = Tev::VGRData::Content;
using Tev::VGRDataControl::VGRASMDocument;
using Tev::VGRDataControl::VGRASMDocumentReader;

// Each element here feeds an expectation further down. Two graphs share one package URL to force a
// name clash, an input and an output carry uid 0 to force a new uid, "label4" and clamp="maybe"
// must be dropped without an error, and the presets hold one input without a value and one whose
// value is no number. TruncatedDescriptionsNeverCrash also cuts this text at every third
// character.
const char* const kDescription = R"(<?xml version="1.0"?>
<vgrdescription formatversion="1" asmuid="77" fileUid="{6F9619FF-8B86-D011-B42D-00C04FC964FF}">
 <graphs>
  <graph pkgurl="pkg:///A/B/C" label="First" category="Cat" keywords="k1 k2" author="Me" authorurl="http://x" hideInLibrary="on">
   <inputs>
    <input identifier="toggle" uid="11" type="4" default="1">
     <inputgui label="Toggle" widget="togglebutton"><guibutton label0="Off" label1="On"/></inputgui>
    </input>
    <input identifier="offset" uid="12" type="1" default="0.5,0.25">
     <inputgui label="Offset" state="disabled"><guislider min="0" max="1" clamp="on" valuescale="2" label4="x"/></inputgui>
    </input>
    <input identifier="mode" uid="13" type="4" default="2">
     <inputgui><guicombobox><guicomboboxitem value="0" text="A"/><guicomboboxitem value="1" text="B"/><guicomboboxitem value="2" text="C"/></guicombobox></inputgui>
    </input>
    <input identifier="mask" uid="14" type="5">
     <inputgui><guiimage colortype="grayscale"><channels><channel components="R" names="mask"/><channel/></channels></guiimage></inputgui>
    </input>
    <input identifier="$outputsize" uid="0" type="8" default="9,10"/>
    <input identifier="angle" uid="16" type="0">
     <inputgui showas="pin"><guiangle min="0" max="360" unit="turns" clamp="maybe"/></inputgui>
    </input>
   </inputs>
   <outputs>
    <output identifier="height" uid="21" format="12"><outputgui label="Height"/></output>
    <output identifier="base color" uid="0" format="4"><outputgui><channels><channel/></channels></outputgui></output>
    <output identifier="flag" uid="23" type="4"><outputgui typegui="boolean"/></output>
   </outputs>
   <vgrpresets>
    <vgrpreset label="Soft" usertags="t">
     <presetinput uid="12" identifier="offset" value="1,2" type="1"/>
     <presetinput uid="14" identifier="mask" value="x" type="5"/>
     <presetinput uid="13" identifier="mode" type="4"/>
     <presetinput uid="16" identifier="angle" value="oops" type="0"/>
    </vgrpreset>
    <vgrpreset label="Empty"/>
   </vgrpresets>
  </graph>
  <graph pkgurl="pkg:///A/B/C" label=""><inputs/><outputs/><vgrpresets/></graph>
  <graph pkgurl="plain name" label="Top"><inputs/><outputs/><vgrpresets/></graph>
 </graphs>
</vgrdescription>)";

// The result of setContent() is ignored on purpose of the callers: malformed or cut XML still
// yields a document, and the reader has to cope with whatever tree is in it.
std::shared_ptr<VGRASMDocument> documentFrom(const QString& xml)
{
    auto document = std::make_shared<VGRASMDocument>();
    document->description.setContent(xml);
    return document;
}

// The package lives on the heap, so its address stays the same when a ReadResult is moved, and
// pointers to its graphs stay good for as long as the result owns it.
struct ReadResult {
    std::unique_ptr<Content::Package> package = std::make_unique<Content::Package>();
    QSharedPointer<Tev::Core::Report> report = QSharedPointer<Tev::Core::Report>::create(QString(), 0);
    bool ok = false;
};

// The reader and the local reference to the document are gone when this returns. Whatever still
// reaches the document afterwards does so through the package, which is what
// GraphKeepsTheAssemblyAlive builds on.
ReadResult readDescription(const QString& xml)
{
    ReadResult result;
    VGRASMDocumentReader reader(documentFrom(xml), result.report);
    result.ok = reader.read(*result.package);
    return result;
}

// Flattens the widget options to "name=value" in stored order, so that one vector comparison
// checks names, values, order and the absence of extra options. An option clamp holding 1 becomes
// "clamp=1".
std::vector<std::string> options(const Content::ParamInput& input)
{
    std::vector<std::string> texts;
    const Content::Options& list = input.defaultWidget.options;
    for (std::size_t i = 0; i < list.count(); ++i)
        texts.push_back(list.elementAt(i)->name.value() + "=" + list.elementAt(i)->value.value());
    return texts;
}

// Searches by identifier and gives the first match, or null when there is none, so the tests don't
// depend on the position of an input in the list.
Content::ParamInput* inputNamed(Content::Graph& graph, const std::string& identifier)
{
    for (std::size_t i = 0; i < graph.paraminputs.count(); ++i)
        if (graph.paraminputs.elementAt(i)->identifier.value() == identifier)
            return graph.paraminputs.elementAt(i);
    return nullptr;
}

// A null result means that the value holds no Constant, so one check covers both a missing value
// and one of another type.
template <class Constant>
const Constant* held(const Tev::Data::ContainerUnionBase& value)
{
    return dynamic_cast<const Constant*>(value.held());
}

class DescriptionReaderTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp() keeps GoogleTest from running the test body, which is why the
    // tests use the graph without checking it for null again.
    void SetUp() override
    {
        result = readDescription(QString::fromUtf8(kDescription));
        ASSERT_TRUE(result.ok);
        // Groups and graphs share the same content lists, so each level is cast to the expected
        // type; an entry of the other kind gives null and stops here.
        auto* a = dynamic_cast<Content::Group*>(result.package->content.elementAt(0));
        ASSERT_NE(a, nullptr);
        auto* b = dynamic_cast<Content::Group*>(a->content.elementAt(0));
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->content.count(), 2u);
        graph = dynamic_cast<Content::Graph*>(b->content.elementAt(0));
        ASSERT_NE(graph, nullptr);
    }

    ReadResult result;
    // Points into result.package and is good only while that package lives.
    Content::Graph* graph = nullptr;
};

TEST_F(DescriptionReaderTest, FilesGraphsIntoGroupsOfTheirPackageUrl)
{
    const Content::Package& package = *result.package;
    // The description writes this id in capitals and the package holds it in lower case, so a
    // plain copy of the text would not pass.
    EXPECT_EQ(package.fileUID.value(), "{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
    // Three graphs give two entries: the first two share the group A, and the third stands beside
    // it.
    ASSERT_EQ(package.content.count(), 2u);
    EXPECT_EQ(package.content.elementAt(0)->identifier().value(), "A");
    EXPECT_EQ(package.content.elementAt(1)->identifier().value(), "plain name");
    auto* b = dynamic_cast<Content::Group*>(dynamic_cast<Content::Group*>(package.content.elementAt(0))->content.elementAt(0));
    EXPECT_EQ(b->identifier().value(), "B");
    EXPECT_EQ(graph->identifier().value(), "C");
    auto* second = dynamic_cast<Content::Graph*>(b->content.elementAt(1));
    // The second graph has the same URL as the first, so its name gets a suffix instead of
    // replacing the earlier graph.
    EXPECT_EQ(second->identifier().value(), "C_1");
    // An empty label is accepted; a missing one fails the graph, as the error table shows.
    EXPECT_EQ(second->attributes.label.value(), "");
    // Graphs have no uid in the description. The reader has to give each one its own, and 0 is not
    // a usable value.
    EXPECT_NE(graph->uid().value(), second->uid().value());
    EXPECT_NE(graph->uid().value(), 0u);

    EXPECT_EQ(graph->attributes.label.value(), "First");
    EXPECT_EQ(graph->attributes.tags.value(), "k1 k2");
    EXPECT_EQ(graph->attributes.authorURL.value(), "http://x");
    EXPECT_TRUE(graph->attributes.hideInLibrary.value());
    EXPECT_EQ(graph->compNodes.count(), 0u);
}

// By now the reader and the test's own reference to the document are gone, so finding asmuid 77
// through the listener shows that the graph itself holds the assembly.
TEST_F(DescriptionReaderTest, GraphKeepsTheAssemblyAlive)
{
    // Counted rather than stopped at the first hit, so that a second listener of this type would
    // fail the test too.
    int found = 0;
    for (const auto& entry : graph->listenerEntries()) {
        if (auto* listener = dynamic_cast<Tev::VGRDataControl::CompiledGraphListener*>(entry.listener.get())) {
            ++found;
            ASSERT_TRUE(listener->assembly());
            EXPECT_EQ(listener->assembly()->description.documentElement().attribute("asmuid"), "77");
        }
    }
    EXPECT_EQ(found, 1);
}

// The controller is reached from the graph alone, so it has to learn of the compiled assembly from
// what the reader attached to that graph.
TEST_F(DescriptionReaderTest, AGraphReadFromAnAssemblyIsNotEditable)
{
    Tev::VGRDataControl::CompGraphController* controller = Tev::VGRDataControl::CompGraphController::fromGraph(*graph);
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->hasCompiledGraph());
    EXPECT_FALSE(controller->isEditable());
}

// The type numbers of the description are not the stored ones: 1 becomes 512, 8 becomes 32, and 5
// with a grayscale image widget becomes 2. The widget also matters for the default, since type 4
// with a toggle button holds a bool.
TEST_F(DescriptionReaderTest, InputsGetTypesWidgetsAndDefaults)
{
    ASSERT_EQ(graph->paraminputs.count(), 6u);

    Content::ParamInput* toggle = inputNamed(*graph, "toggle");
    EXPECT_EQ(toggle->type.value(), 4u);
    EXPECT_EQ(toggle->defaultWidget.name.value(), "buttons");
    // Order counts in this comparison: label1 comes before label0 although the description writes
    // them the other way round.
    EXPECT_EQ(options(*toggle), (std::vector<std::string>{"editorID=buttons", "label1=On", "label0=Off"}));
    ASSERT_NE(held<Content::ConstantValueBool>(toggle->defaultValue), nullptr);
    EXPECT_TRUE(held<Content::ConstantValueBool>(toggle->defaultValue)->value());
    // Connectable is off unless something asks for it: "angle" gets it from showas="pin", and
    // "mask" has it as an image input without that attribute.
    EXPECT_FALSE(toggle->isConnectable.value());

    Content::ParamInput* offset = inputNamed(*graph, "offset");
    EXPECT_EQ(offset->type.value(), 512u);
    EXPECT_TRUE(offset->disabled.value());
    // clamp="on" is stored as 1, valuescale changes its spelling to valueScale, and label4 leaves
    // no option behind.
    EXPECT_EQ(options(*offset),
              (std::vector<std::string>{"editorID=slider", "min=0", "max=1", "clamp=1", "valueScale=2"}));
    const auto* offsetValue = held<Content::ConstantValueFloat2>(offset->defaultValue);
    ASSERT_NE(offsetValue, nullptr);
    EXPECT_FLOAT_EQ(offsetValue->value()[0], 0.5F);
    EXPECT_FLOAT_EQ(offsetValue->value()[1], 0.25F);

    Content::ParamInput* mode = inputNamed(*graph, "mode");
    // All items go into one string: the leading 2 equals the input's default, and the value and
    // text of each item follow in the order of the description.
    EXPECT_EQ(options(*mode), (std::vector<std::string>{"editorID=dropdownlist", "parameters=2;0;A;1;B;2;C"}));

    Content::ParamInput* mask = inputNamed(*graph, "mask");
    EXPECT_EQ(mask->type.value(), 2u);
    EXPECT_TRUE(mask->isConnectable.value());
    EXPECT_FALSE(mask->defaultValue.hasContent());
    ASSERT_EQ(mask->usages.count(), 2u);
    EXPECT_EQ(mask->usages.elementAt(0)->components.value(), "R");
    EXPECT_EQ(mask->usages.elementAt(0)->name.value(), "mask");
    // The second channel element is empty, so both its components and its name are filled with
    // fallbacks.
    EXPECT_EQ(mask->usages.elementAt(1)->components.value(), "RGBA");
    EXPECT_EQ(mask->usages.elementAt(1)->name.value(), "diffuse");

    Content::ParamInput* size = inputNamed(*graph, "$outputsize");
    ASSERT_NE(size, nullptr);
    // The description gives uid 0 here, which has to be replaced by a fresh one.
    EXPECT_NE(size->uid.value(), 0u);
    EXPECT_EQ(size->type.value(), 32u);
    // Without an inputgui element the input still gets an editor, a slider with no further
    // options.
    EXPECT_EQ(options(*size), (std::vector<std::string>{"editorID=slider"}));
    const auto* sizeValue = held<Content::ConstantValueInt2>(size->defaultValue);
    ASSERT_NE(sizeValue, nullptr);
    EXPECT_EQ(sizeValue->value()[0], 9);
    EXPECT_EQ(sizeValue->value()[1], 10);

    Content::ParamInput* angle = inputNamed(*graph, "angle");
    EXPECT_TRUE(angle->isConnectable.value());
    // The unknown clamp value "maybe" is left out, while the other options of the same widget are
    // kept.
    EXPECT_EQ(options(*angle), (std::vector<std::string>{"editorID=angle", "min=0", "max=360", "unit=turns"}));
}

// An output's channels come from its format when it has one, 12 giving 2 and 4 giving 1; the
// "flag" output has only a type, and its 4 stays 4. The blank in "base color" becomes an
// underscore, and an output without a channels element gets no usages.
TEST_F(DescriptionReaderTest, OutputsAndRootOutputs)
{
    ASSERT_EQ(graph->graphOutputs.count(), 3u);
    const Content::GraphOutput* height = graph->graphOutputs.elementAt(0);
    EXPECT_EQ(height->channels.value(), 2u);
    EXPECT_EQ(height->attributes.label.value(), "Height");
    EXPECT_EQ(height->usages.count(), 0u);

    const Content::GraphOutput* color = graph->graphOutputs.elementAt(1);
    EXPECT_EQ(color->identifier.value(), "base_color");
    EXPECT_EQ(color->channels.value(), 1u);
    EXPECT_NE(color->uid.value(), 0u);
    ASSERT_EQ(color->usages.count(), 1u);
    EXPECT_EQ(color->usages.elementAt(0)->components.value(), "RGBA");
    EXPECT_EQ(color->usages.elementAt(0)->name.value(), "diffuse");

    EXPECT_EQ(graph->graphOutputs.elementAt(2)->channels.value(), 4u);

    ASSERT_EQ(graph->root.rootOutputs.count(), 3u);
    // Root outputs follow the order of the graph outputs and refer to them by uid. For "base
    // color" this must be the replaced uid, not the 0 of the description.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(graph->root.rootOutputs.elementAt(i)->output.value(), graph->graphOutputs.elementAt(i)->uid.value());
}

// Of four preset inputs three remain: "mode" has no value attribute and is left out, so "angle"
// moves up to index 2.
TEST_F(DescriptionReaderTest, PresetsKeepOnlyCompleteInputs)
{
    ASSERT_EQ(graph->vgrpresets.count(), 2u);
    const Content::Preset* soft = graph->vgrpresets.elementAt(0);
    EXPECT_EQ(soft->label.value(), "Soft");
    EXPECT_EQ(soft->usertags.value(), "t");
    ASSERT_EQ(soft->presetinputs.count(), 3u);
    const Content::PresetInput* offset = soft->presetinputs.elementAt(0);
    EXPECT_EQ(offset->type.value(), 512u);
    const auto* value = held<Content::ConstantValueFloat2>(offset->paramValue);
    ASSERT_NE(value, nullptr);
    EXPECT_FLOAT_EQ(value->value()[1], 2.0F);
    const Content::PresetInput* image = soft->presetinputs.elementAt(1);
    // Type 5 gives 0 here, whereas the graph's own input "mask", whose widget names a colour type,
    // gets 2. The value "x" is not kept for an image.
    EXPECT_EQ(image->type.value(), 0u);
    EXPECT_FALSE(image->paramValue.hasContent());
    // "oops" is no number, so the entry stays but holds no value. A bad default on a graph input
    // is stricter and fails the whole graph.
    const Content::PresetInput* badValue = soft->presetinputs.elementAt(2);
    EXPECT_EQ(badValue->identifier.value(), "angle");
    EXPECT_FALSE(badValue->paramValue.hasContent());
    EXPECT_EQ(graph->vgrpresets.elementAt(1)->presetinputs.count(), 0u);
}

// Builds a one-graph document that reads well except for the piece handed in. The three-argument
// arg() fills all placeholders in one pass, so a percent sign inside the inserted XML would not be
// taken for another placeholder.
QString graphWith(const QString& inputs, const QString& outputs = QString(), bool presets = true)
{
    return QStringLiteral("<vgrdescription><graphs><graph pkgurl=\"pkg:///g\" label=\"G\"><inputs>%1</inputs>"
                          "<outputs>%2</outputs>%3</graph></graphs></vgrdescription>")
        .arg(inputs, outputs, presets ? QStringLiteral("<vgrpresets/>") : QString());
}

// Each row breaks one rule: uids are decimal, so "0x1" is refused; a float2 default needs two
// components; an image input may have no default at all; a combo box item needs its text.
TEST(DescriptionReaderErrors, EachFailureIsOneReportedMessage)
{
    const QString graphFailed = QStringLiteral("Error: Fail to create a graph");
    const struct {
        const char* name;
        QString xml;
        QString message;
    } cases[] = {
        {"project file root", QStringLiteral("<package><graphs/></package>"),
         QStringLiteral("ERROR_FAIL_TO_RETRIEVE_VGRASM_FILE_DESCRIPTION")},
        {"no graphs", QStringLiteral("<vgrdescription/>"), QStringLiteral("ERROR_NO_GRAPH_ARRAY_ELEMENT_FOUND")},
        {"no label", QStringLiteral("<vgrdescription><graphs><graph pkgurl=\"x\"><inputs/><outputs/><vgrpresets/>"
                                    "</graph></graphs></vgrdescription>"),
         graphFailed},
        {"no presets", graphWith(QString(), QString(), false), graphFailed},
        {"input type 7", graphWith(QStringLiteral("<input identifier=\"a\" uid=\"1\" type=\"7\"/>")), graphFailed},
        {"input without type", graphWith(QStringLiteral("<input identifier=\"a\" uid=\"1\"/>")), graphFailed},
        {"hex uid", graphWith(QStringLiteral("<input identifier=\"a\" uid=\"0x1\" type=\"0\"/>")), graphFailed},
        {"one-component float2", graphWith(QStringLiteral("<input identifier=\"a\" uid=\"1\" type=\"1\" default=\"0.5\"/>")),
         graphFailed},
        {"default on image", graphWith(QStringLiteral("<input identifier=\"a\" uid=\"1\" type=\"5\" default=\"1\"/>")),
         graphFailed},
        {"combo default not a number",
         graphWith(QStringLiteral("<input identifier=\"a\" uid=\"1\" type=\"4\" default=\"x\"><inputgui><guicombobox>"
                                  "<guicomboboxitem value=\"0\" text=\"A\"/></guicombobox></inputgui></input>")),
         graphFailed},
        {"combo item without text",
         graphWith(QStringLiteral("<input identifier=\"a\" uid=\"1\" type=\"4\"><inputgui><guicombobox>"
                                  "<guicomboboxitem value=\"0\"/></guicombobox></inputgui></input>")),
         graphFailed},
        {"output type 7", graphWith(QString(), QStringLiteral("<output identifier=\"o\" uid=\"1\" type=\"7\"/>")),
         graphFailed},
        {"output without uid", graphWith(QString(), QStringLiteral("<output identifier=\"o\"/>")), graphFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult result = readDescription(c.xml);
        EXPECT_FALSE(result.ok);
        // Must be an ASSERT: it leaves the test before front() is called on an empty list.
        ASSERT_EQ(result.report->children().size(), 1);
        EXPECT_EQ(result.report->children().front()->text(), c.message);
        EXPECT_EQ(result.report->children().front()->level(), 4);
    }
}

// The first graph lacks its label and lists while the second is complete, so an empty package
// shows that reading stopped at the first.
TEST(DescriptionReaderErrors, LaterGraphsAreNotReadAfterAFailure)
{
    ReadResult result = readDescription(QStringLiteral(
        "<vgrdescription><graphs><graph pkgurl=\"a\"/><graph pkgurl=\"b\" label=\"B\"><inputs/><outputs/>"
        "<vgrpresets/></graph></graphs></vgrdescription>"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.package->content.count(), 0u);
}

// An empty graphs element is valid, unlike a missing one, which is an error. Without a fileUid
// attribute the package gets the null id in its full text form.
TEST(DescriptionReaderEdges, EmptyGraphListGivesOnlyTheNullFileUid)
{
    ReadResult result = readDescription(QStringLiteral("<vgrdescription><graphs/></vgrdescription>"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.package->fileUID.value(), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(result.package->content.count(), 0u);
    EXPECT_TRUE(result.report->children().isEmpty());
}

TEST(DescriptionReaderEdges, TruncatedDescriptionsNeverCrash)
{
    // A cut document leaves a partial tree behind: every prefix must read
    // either cleanly or with exactly one reported error.
    const QString full = QString::fromUtf8(kDescription);
    // Starts with the empty text and moves on by three characters, so the cuts fall inside tags,
    // names and attribute values as well as between elements.
    for (int length = 0; length < full.size(); length += 3) {
        SCOPED_TRACE(length);
        ReadResult result = readDescription(full.left(length));
        EXPECT_EQ(result.report->children().size(), result.ok ? 0 : 1);
    }
}

} // namespace

// The path has to be split before it is decoded: "rock%2Fsand%3Fwet" is then one folder called
// "rock/sand?wet", while decoding first would cut it at the slash.
TEST(DescriptionReaderEdges, FolderNamesOfPackageUrlsAreReadAsWritten)
{
    // Folder names holding URL delimiters are stored encoded; their query
    // items and fragments never become folders.
    const ReadResult result = readDescription(QStringLiteral(
        "<vgrdescription><graphs><graph pkgurl=\"pkg:///rock%2Fsand%3Fwet/g?dependency=4#top\" label=\"G\"><inputs/>"
        "<outputs/><vgrpresets/></graph></graphs></vgrdescription>"));
    ASSERT_TRUE(result.ok);
    auto* folder = dynamic_cast<Content::Group*>(result.package->content.elementAt(0));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->identifier().value(), "rock/sand?wet");
    // The graph is the folder's only entry; "?dependency=4#top" adds nothing to the tree.
    EXPECT_EQ(folder->content.count(), 1u);
}

// The brackets decide, not what they hold: the last case has an empty internal subset and is
// refused as well.
TEST(DescriptionDocument, OnlyThePlainDocumentTypeDeclarationIsAccepted)
{
    // Every cooked description names its document type; entities declared in
    // an internal subset are still refused before the DOM expands them.
    const QByteArray body = "<vgrdescription asmuid=\"9\"><graphs/></vgrdescription>";
    const std::pair<QByteArray, bool> cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE vgrdescription SYSTEM \"vgrdescription.dtd\">\n" + body,
         true},
        {"<!DOCTYPE vgrdescription>" + body, true},
        {"<!DOCTYPE vgrdescription [<!ENTITY n \"9\">]>" + body, false},
        {"<!DOCTYPE vgrdescription SYSTEM \"v.dtd\" []>" + body, false},
    };
    for (const auto& [bytes, accepted] : cases) {
        VGRASMDocument document;
        QString error;
        // The full name picks the library's function, not the helper of the same name above, which
        // takes a QString and runs the reader.
        EXPECT_EQ(Tev::VGRDataControl::readDescription(document, bytes, &error), accepted) << bytes.toStdString();
        if (accepted) {
            EXPECT_EQ(document.description.documentElement().attribute(QStringLiteral("asmuid")),
                      QStringLiteral("9"));
        }
    }
}
