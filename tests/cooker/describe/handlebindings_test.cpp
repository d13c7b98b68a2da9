#include "CookerFixture.h"
#include "CookerTestSupport.h"

#include "cooker/BackEnd.h"
#include "cooker/assembly/AssemblyBackEnd.h"
#include "cooker/describe/HandleBindings.h"
#include "cooker/load/OutList.h"
#include "nimbra/description/InputDesc.h"
#include "nimbra/description/PackageDesc.h"
#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdata/content/Preset.h"
#include "vgrdatacontrol/controllers/interface/ConstantValueServices.h"
#include "vgrdatacontrol/reading/VGRASMDocument.h"
#include "vgrdatacontrol/reading/VGRASMDocumentReader.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <variant>

namespace Tev::Cooker::Detail {
namespace {

using Tev::Cooker::Test::CookerFixture;
using Tev::Cooker::Test::DebugCapture;

// The uid is written in decimal, here 3735928559. That is above the largest signed 32-bit value,
// so a writer treating it as signed would give a negative number and miss the golden files.
constexpr uint32_t kAssemblyUid = 0xDEADBEEF;

// What resolution settles for one output. The defaults also serve an output uid that has no row in
// outputShapes: a colour image of format 0.
struct OutputShape {
    uint32_t valueType = TypeColor;
    uint32_t format = 0;
};

// Stands in for the resolution passes the description depends on: the
// merged root graph (output uids published as they are, connections
// resolved), the output types (5 for every image), the output node sizes
// and the graph inputs each node reads (by node key). Writes no assembly.
class DescriptionBackEnd : public BackEnd {
public:
    std::unique_ptr<GraphStruct> buildRootGraph(HandleImpl& handle) override
    {
        // The loaded graphs are flattened into one root. Nodes and outputs are shared with the
        // loaded graphs through their pointers, so the types, sizes and used inputs set below show
        // there as well.
        auto root = std::make_unique<GraphStruct>(handle.context().commonParameters());
        root->url = QStringLiteral("static");
        for (const GraphSPtr& graph : handle.loadedGraphs()) {
            // A graph that exports no outputs adds nothing to the root: no nodes, no outputs and
            // no inputs.
            if (graph->exportOutputs == 0)
                continue;
            // Works on a copy of the node list, so the loaded graph keeps its own. An output node
            // missing from the list is appended once. Without that it would be absent from the
            // root, and no connection could resolve to it.
            std::vector<CompNodePtr> nodes = graph->nodes;
            for (const GraphOutputEntry& entry : graph->outputNodes) {
                if (std::find(nodes.begin(), nodes.end(), entry.node) == nodes.end())
                    nodes.push_back(entry.node);
            }
            for (const CompNodePtr& node : nodes) {
                // Connections are matched by key among the nodes of the same graph. The null test
                // leaves a resolved connection alone and makes the first match win; a key found
                // nowhere leaves the source null. The source is a bare pointer, and the root's
                // node list holds the node it points to.
                for (InputConnection& connection : node->inputs) {
                    for (const CompNodePtr& source : nodes) {
                        if (connection.source == nullptr && source->key == connection.sourceKey)
                            connection.source = source.get();
                    }
                }
                // A node without a row in the table keeps the used inputs it already had. These
                // lists are where the alteroutputs attribute starts: node 4130 reads inputs 4103
                // and 4105, so the outputs it leads to count as altered by both.
                const auto used = usedInputs.find(node->key);
                if (used != usedInputs.end())
                    node->usedInputs = used->second;
                root->nodes.push_back(node);
            }
            // Published in the reverse of their document order: the writer
            // must put them back in order.
            for (auto it = graph->outputNodes.rbegin(); it != graph->outputNodes.rend(); ++it) {
                // The entry is a copy, so the new slot is seen in the root only. The output it
                // points to is shared, so its type and format change for the loaded graph too.
                GraphOutputEntry entry = *it;
                entry.slot = static_cast<int32_t>(entry.output->uid);
                // operator[] inserts a default row for an unlisted uid, so the lookup cannot fail
                // and such an output becomes a colour image.
                const OutputShape shape = outputShapes[entry.output->uid];
                entry.output->valueType = shape.valueType;
                // Colour and grayscale outputs share the image type 5 and are told apart by
                // valueType; other types go through ioTypeOf.
                const bool image = shape.valueType == TypeColor || shape.valueType == TypeGrayscale;
                entry.output->ioType = image ? 5 : ioTypeOf(shape.valueType);
                entry.output->format = shape.format;
                setOutputSize(*entry.node, entry.output->uid);
                root->outputs.push_back(entry.output);
                root->outputNodes.push_back(entry);
            }
            for (const auto& input : graph->inputs)
                root->inputs.insert(input.first, input.second);
        }
        return root;
    }
    // Nothing is left to do here: buildRootGraph already sets the values the description reads.
    void runResolutionPasses(HandleImpl&) override {}

    void writeNodeBlocks(AsmBuffer&, GraphStruct&) override { unused(); }
    void dropUnusedInputs(GraphStruct&) override { unused(); }
    uint32_t writeNodeSection(AsmBuffer&, GraphStruct&) override { return unused(); }
    uint32_t writeOutputSection(AsmBuffer&, GraphStruct&) override { return unused(); }
    uint32_t writeInputSection(AsmBuffer&, GraphStruct&) override { return unused(); }
    void writeOutputTable(AsmStream&, GraphStruct&) override { unused(); }
    void writeInputTable(AsmStream&, GraphStruct&) override { unused(); }
    uint32_t writeHeader(AsmStream&, uint32_t) override { return unused(); }

    void addMetadataFiles(HandleImpl& handle, ExternalFiles& files) override
    {
        // Keeps the package that is current during the call, so that a test can compare it with
        // the one it loaded. The file is appended, which puts it after an icon already in the
        // list.
        metadataPackage = handle.currentPackage();
        files.push_back(makeExternalFile(std::string("metadata.json"), std::string("{}")));
    }

    std::map<uint32_t, std::vector<uint32_t>> usedInputs{
        {4120, {4101, 4102}}, {4130, {4103, 4105}}, {4150, {4106}}, {4220, {4201, 0x80000000u}}};
    std::map<uint32_t, OutputShape> outputShapes{
        {4110, {TypeColor, 0}}, {4111, {TypeGrayscale, 12}}, {4210, {TypeGrayscale, 2}}, {4211, {TypeFloat1, 0}}};
    const Tev::VGRData::Content::Package* metadataPackage = nullptr;

private:
    // Throws, so a description that tried to write assembly would fail its test. It returns a
    // value only in its signature, which lets the same helper serve the overrides that return
    // uint32_t and those that return void.
    static uint32_t unused() { throw std::logic_error("the description tests write no assembly"); }

    // basecolor is set to 1024 x 512, height is computed by a function
    // (evaluated to 2048 x 2048), the grunge outputs keep the default.
    static void setOutputSize(CompNodeStruct& node, uint32_t outputUid)
    {
        // Other outputs leave without an "outputsize" parameter, so the writer has to supply the
        // default for them.
        if (outputUid != 4110 && outputUid != 4111)
            return;
        ParamPtr size(new ParamStruct);
        size->owner = &node;
        if (outputUid == 4110) {
            // Sizes are stored as powers of two: 2^10 is 1024 and 2^9 is 512.
            size->kind = TypeInteger2;
            size->value = std::array<int32_t, 2>{10, 9};
        } else {
            // The function itself is null, so the size can come only from the evaluated values of
            // the node, where 11 stands for 2^11 = 2048. The kind still marks the size as
            // computed, and the engine framework test expects this output to report a dynamic
            // size.
            size->kind = KindFunctionGraph;
            size->value = FuncGraphSPtr();
            node.values = std::make_shared<std::map<std::string, ParamValue>>();
            (*node.values)["outputsize"] = std::array<int32_t, 2>{11, 11};
        }
        node.parameters["outputsize"] = size;
    }
};

std::string readData(const char* name)
{
    // Opened without the text flag, so line ends are not translated and the same helper serves XML
    // and the binary icon. A file that cannot be opened fails the test by name, and the empty
    // string returned then fails the comparison as well.
    QFile file(Tev::Test::dataPath(QStringLiteral("cooker/")) + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().toStdString();
}

class PackageDescription : public ::testing::Test, protected CookerFixture {
protected:
    PackageDescription() : CookerFixture(QStringLiteral("bindings_fixture.vgr")) {}

    // Loads and resolves the fixture package with icons embedded; the bricks
    // graph stores bindings_icon.png as its icon.
    void cook(HandleImpl& handle)
    {
        // Set before load(), so that loading and writing both run with the flag on.
        context.flags |= Context::EmbedIcons;
        ASSERT_TRUE(load(handle)) << context.errors().entries().size();
        // The back end has to be in place before resolve(), which needs it to build the root
        // graph.
        handle.setBackEnd(&backEnd);
        ASSERT_TRUE(handle.resolve());
    }

    std::string describe(HandleImpl& handle, bool ioOnly, ExternalFiles& files)
    {
        std::ostringstream stream;
        handle.writeIODescription(files, stream, ioOnly, kAssemblyUid);
        return stream.str();
    }

    // A fixture member outlives the handle, which is a local of each test and is given this
    // object's address.
    DescriptionBackEnd backEnd;
};

TEST_F(PackageDescription, FullDescriptionMatchesTheGoldenFile)
{
    HandleImpl handle(context);
    cook(handle);
    // Capture starts after the cook, so only messages from writing the description count.
    DebugCapture capture;
    ExternalFiles files;
    EXPECT_EQ(describe(handle, false, files), readData("bindings_fixture.full.xml"));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(capture.lines.empty()) << capture.lines.front().text;

    // The icon moved into the files, then the metadata of the current package.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->path(), "icon4100.png");
    // Built from pointer and size because the icon is binary; a C string would end at its first
    // zero byte.
    EXPECT_EQ(std::string(files[0]->data(), files[0]->size()), readData("bindings_icon.png"));
    EXPECT_EQ(files[1]->path(), "metadata.json");
    EXPECT_EQ(backEnd.metadataPackage, package);
    // Writing takes the icon bytes out of the graphs, so after a full description they exist only
    // in the file list.
    for (const GraphSPtr& graph : handle.loadedGraphs())
        EXPECT_TRUE(graph->iconData.empty());
    // The output nodes were given their default size.
    for (const CompNodePtr& node : handle.rootGraph()->nodes) {
        if (node->key == 4230) {
            EXPECT_NE(node->parameters.find("outputsize"), nullptr);
        }
    }
}

TEST_F(PackageDescription, IconsTravelOnlyWhenTheCookAsksForThem)
{
    // Repeats the steps of cook() instead of calling it, because cook() turns on the icon flag
    // that has to stay off here.
    HandleImpl handle(context);
    ASSERT_TRUE(load(handle));
    handle.setBackEnd(&backEnd);
    ASSERT_TRUE(handle.resolve());
    ExternalFiles files;
    EXPECT_EQ(describe(handle, false, files).find("icon="), std::string::npos);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->path(), "metadata.json");
}

// An icon block declaring a 4 GiB image over a damaged stream: the cook goes
// on without the icon rather than allocating or failing.
class DamagedIcon : public ::testing::Test, protected CookerFixture {
protected:
    DamagedIcon() : CookerFixture(QStringLiteral("bindings_badicon.vgr")) {}
    DescriptionBackEnd backEnd;
};

TEST_F(DamagedIcon, CooksWithoutTheIcon)
{
    // Without the flag the icon would be left out anyway, and its absence would prove nothing
    // about the damaged data.
    context.flags |= Context::EmbedIcons;
    HandleImpl handle(context);
    ASSERT_TRUE(load(handle));
    handle.setBackEnd(&backEnd);
    ASSERT_TRUE(handle.resolve());
    ExternalFiles files;
    std::ostringstream stream;
    handle.writeIODescription(files, stream, false, kAssemblyUid);
    EXPECT_EQ(stream.str().find("icon="), std::string::npos);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->path(), "metadata.json");
}

TEST_F(PackageDescription, InterfaceOnlyDescriptionMatchesTheGoldenFile)
{
    HandleImpl handle(context);
    cook(handle);
    ExternalFiles files;
    // Uses the same package and flag as the full description; only the ioOnly argument differs, so
    // the two golden files show exactly what it removes.
    EXPECT_EQ(describe(handle, true, files), readData("bindings_fixture.ioonly.xml"));
    // No graph element, so no icon; the metadata still travels.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->path(), "metadata.json");
}

TEST_F(PackageDescription, TheEngineFrameworkReadsTheFullDescription)
{
    HandleImpl handle(context);
    cook(handle);
    ExternalFiles files;
    const std::string xml = describe(handle, false, files);
    // The length 8 is needed because the header holds zero bytes: converted as a C string it would
    // stop after four characters. With 64 zeros behind it the buffer is 72 bytes, which is enough
    // here because the test looks only at the description.
    const std::string assembly = std::string("VGAM\x00\x00\x06\x00", 8) + std::string(64, '\0');
    Nimbra::PackageDesc description(assembly.data(), assembly.size(), xml.c_str(), Nimbra::PackageOptions());
    EXPECT_EQ(description.asmUid, kAssemblyUid);
    ASSERT_EQ(description.graphs.size(), 2u);

    const Nimbra::GraphDesc& grunge = description.graphs[0];
    EXPECT_EQ(std::string(grunge.packageUrl.c_str()), "pkg://grunge");
    const Nimbra::GraphDesc& bricks = description.graphs[1];
    EXPECT_EQ(std::string(bricks.label.c_str()), "Bricks & Mortar");
    ASSERT_EQ(bricks.outputs.size(), 2u);
    EXPECT_EQ(bricks.outputs[0].uid, 4110u);
    // The document holds pixel sizes and the framework turns them back into exponents: 1024 gives
    // 10 and 512 gives 9.
    EXPECT_EQ(bricks.outputs[0].widthLog2, 10);
    EXPECT_EQ(bricks.outputs[0].heightLog2, 9);
    EXPECT_TRUE(bricks.outputs[1].dynamicSize);
    ASSERT_EQ(bricks.inputs.size(), 7u);
    const Nimbra::InputDescBase& pattern = *bricks.inputs[2];
    EXPECT_EQ(std::string(pattern.identifier.c_str()), "pattern");
    EXPECT_EQ(pattern.guiWidget, Nimbra::Widget_Combobox);
    // An input lists only the outputs it can reach through the nodes that read it, so this one
    // names 4111 and leaves out 4110.
    ASSERT_EQ(pattern.alteredOutputs.size(), 1u);
    EXPECT_EQ(pattern.alteredOutputs[0], 4111u);
    EXPECT_EQ(bricks.inputs[4]->guiWidget, Nimbra::Widget_Image);
    EXPECT_TRUE(bricks.inputs[4]->showAsPin);
    ASSERT_EQ(bricks.presets.size(), 2u);
    EXPECT_EQ(std::string(bricks.presets[0].label.c_str()), "Mossy");
}

// Rebuilds a package from the description document and checks what every
// description of the bindings package gives back: "grunge" first, the folder
// "materials" holding "bricks" with its inputs, outputs and presets, preset
// texts read back as values of their inputs' types.
void rebuildInterface(const std::shared_ptr<Tev::VGRDataControl::VGRASMDocument>& document,
                      std::unique_ptr<Tev::VGRData::Content::Package>& rebuilt)
{
    // The package goes back through a reference parameter because ASSERT macros return without a
    // value and so need a void function. They also leave only this function, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    rebuilt = Tev::VGRData::Content::Package::create(QStringLiteral("Rebuilt"), QString());
    Tev::VGRDataControl::VGRASMDocumentReader reader(document, QSharedPointer<Tev::Core::Report>::create());
    ASSERT_TRUE(reader.read(*rebuilt));
    ASSERT_EQ(rebuilt->content.count(), 2u);
    EXPECT_EQ(rebuilt->content.elementAt(0)->identifier().value(), "grunge");
    auto* folder = dynamic_cast<Tev::VGRData::Content::Group*>(rebuilt->content.elementAt(1));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->identifier().value(), "materials");
    ASSERT_EQ(folder->content.count(), 1u);
    auto* bricks = dynamic_cast<Tev::VGRData::Content::Graph*>(folder->content.elementAt(0));
    ASSERT_NE(bricks, nullptr);
    EXPECT_EQ(bricks->identifier().value(), "bricks");
    EXPECT_EQ(bricks->attributes.label.value(), "Bricks & Mortar");
    EXPECT_EQ(bricks->paraminputs.count(), 7u);
    EXPECT_EQ(bricks->graphOutputs.count(), 2u);
    ASSERT_EQ(bricks->vgrpresets.count(), 2u);
    const Tev::VGRData::Content::Preset* mossy = bricks->vgrpresets.elementAt(0);
    ASSERT_EQ(mossy->presetinputs.count(), 3u);
    // The cast succeeds only if the text was read back as an integer constant. A value kept as a
    // string or a float would give null.
    const auto* pattern =
        dynamic_cast<const Tev::VGRData::Content::ConstantValueInt1*>(mossy->presetinputs.elementAt(2)->paramValue.held());
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->value()[0], 2);
    const Tev::VGRData::Content::Preset* stack = bricks->vgrpresets.elementAt(1);
    ASSERT_EQ(stack->presetinputs.count(), 2u);
}

TEST_F(PackageDescription, TheAssemblyDescriptionReaderRebuildsTheInterface)
{
    HandleImpl handle(context);
    cook(handle);
    ExternalFiles files;
    const std::string xml = describe(handle, false, files);
    auto document = std::make_shared<Tev::VGRDataControl::VGRASMDocument>();
    QString error;
    ASSERT_TRUE(Tev::VGRDataControl::readDescription(*document, QByteArray::fromStdString(xml), &error))
        << error.toStdString();

    std::unique_ptr<Tev::VGRData::Content::Package> rebuilt;
    // Stops the test if any fatal check inside failed. The casts below are used without null
    // checks and rely on rebuildInterface having verified the folder, the graph and the preset
    // counts.
    ASSERT_NO_FATAL_FAILURE(rebuildInterface(document, rebuilt));
    const auto* folder = dynamic_cast<Tev::VGRData::Content::Group*>(rebuilt->content.elementAt(1));
    const auto* bricks = dynamic_cast<Tev::VGRData::Content::Graph*>(folder->content.elementAt(0));
    const Tev::VGRData::Content::Preset* stack = bricks->vgrpresets.elementAt(1);
    const auto* scale =
        dynamic_cast<const Tev::VGRData::Content::ConstantValueInt2*>(stack->presetinputs.elementAt(0)->paramValue.held());
    ASSERT_NE(scale, nullptr);
    // The second component is negative, which shows that the sign survives being written as text
    // and read again.
    EXPECT_EQ(scale->value()[1], -2);
}

// ---- The same package cooked by the assembly back end ----

// The description written next to a real assembly, its uid replaced by the
// one of the golden files so that the rest compares byte for byte.
class CookedDescription : public ::testing::Test, protected CookerFixture {
protected:
    CookedDescription() : CookerFixture(QStringLiteral("bindings_fixture.vgr")), backEnd(handle) {}

    void cook()
    {
        context.flags |= Context::EmbedIcons;
        ASSERT_TRUE(load(handle)) << context.errors().entries().size();
        handle.setBackEnd(&backEnd);
        ASSERT_TRUE(handle.resolve());
        ASSERT_TRUE(handle.assemble(assembly, uid));
    }

    std::string describe(bool ioOnly, ExternalFiles& files)
    {
        std::ostringstream stream;
        handle.writeIODescription(files, stream, ioOnly, uid);
        return stream.str();
    }

    static std::string withGoldenUid(std::string xml, uint32_t uid)
    {
        // The search includes the attribute name and both quotes, so equal digits elsewhere stay
        // untouched. With uid 123, asmuid="123" becomes asmuid="3735928559". If the attribute is
        // missing the test fails and the text comes back unchanged, which avoids calling replace()
        // at npos.
        const std::string real = "asmuid=\"" + std::to_string(uid) + "\"";
        const size_t at = xml.find(real);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            xml.replace(at, real.size(), "asmuid=\"" + std::to_string(kAssemblyUid) + "\"");
        return xml;
    }

    // Has to be declared before backEnd: members are built in declaration order, and the back
    // end's constructor takes this handle.
    HandleImpl handle{context};
    AssemblyBackEnd backEnd;
    std::string assembly;
    uint32_t uid = 0;
};

// The real resolution publishes the uids mixed with each graph's hash, keeps
// the inputs some node reads and gives every output its inherited size and
// cooked format.
TEST_F(CookedDescription, BothDescriptionsMatchTheGoldenFiles)
{
    cook();
    // Both descriptions come from one handle, the full one first, so the second also shows that
    // writing leaves the interface part intact. Separate lists keep the files of the two apart.
    ExternalFiles full, ioOnly;
    EXPECT_EQ(withGoldenUid(describe(false, full), uid), readData("bindings_fixture.cooked.full.xml"));
    EXPECT_EQ(withGoldenUid(describe(true, ioOnly), uid), readData("bindings_fixture.cooked.ioonly.xml"));
    ASSERT_FALSE(full.empty());
    EXPECT_EQ(full[0]->path(), "icon4100.png");
    // The package cooks without a message, the fontless text node included.
    EXPECT_TRUE(context.errors().entries().empty()) << context.errors().entries().size();
}

TEST_F(CookedDescription, TheReaderRebuildsTheInterfaceFromOurAssembly)
{
    cook();
    ExternalFiles files;
    const std::string xml = describe(false, files);
    auto document = std::make_shared<Tev::VGRDataControl::VGRASMDocument>();
    document->data = QByteArray::fromStdString(assembly);
    QString error;
    ASSERT_TRUE(Tev::VGRDataControl::readDescription(*document, QByteArray::fromStdString(xml), &error))
        << error.toStdString();
    EXPECT_TRUE(Tev::VGRDataControl::isValidVGRASMDocument(*document));

    std::unique_ptr<Tev::VGRData::Content::Package> rebuilt;
    ASSERT_NO_FATAL_FAILURE(rebuildInterface(document, rebuilt));

    // The caption, a text input the grunge text node draws: its default and
    // its preset value come back as text constants, the escapes undone.
    namespace Content = Tev::VGRData::Content;
    using Tev::VGRDataControl::ValueType::String;
    auto* grunge = dynamic_cast<Content::Graph*>(rebuilt->content.elementAt(0));
    ASSERT_NE(grunge, nullptr);
    ASSERT_EQ(grunge->paraminputs.count(), 2u);
    const Content::ParamInput* amount = grunge->paraminputs.elementAt(0);
    const Content::ParamInput* caption = grunge->paraminputs.elementAt(1);
    EXPECT_EQ(caption->identifier.value(), "caption");
    EXPECT_EQ(caption->type.value(), String);
    EXPECT_EQ(caption->attributes.label.value(), "Caption");
    const auto* captionDefault = dynamic_cast<const Content::ConstantValueString*>(caption->defaultValue.held());
    ASSERT_NE(captionDefault, nullptr);
    EXPECT_EQ(captionDefault->value(), "Wet & \"worn\" <b>");
    ASSERT_EQ(grunge->vgrpresets.count(), 1u);
    const Content::Preset* rainy = grunge->vgrpresets.elementAt(0);
    EXPECT_EQ(rainy->label.value(), "Rainy");
    ASSERT_EQ(rainy->presetinputs.count(), 1u);
    const Content::PresetInput* rainyCaption = rainy->presetinputs.elementAt(0);
    // A preset value is tied to its graph input by uid, so the two have to agree after the round
    // trip.
    EXPECT_EQ(rainyCaption->uid.value(), caption->uid.value());
    EXPECT_EQ(rainyCaption->type.value(), String);
    const auto* rainyText = dynamic_cast<const Content::ConstantValueString*>(rainyCaption->paramValue.held());
    ASSERT_NE(rainyText, nullptr);
    EXPECT_EQ(rainyText->value(), "Rain & \"rust\"");

    // Rebuilt graphs hold no nodes, so no node parameter is set from the
    // description itself; the texts read back are the plain strings a node
    // parameter's text constant is made from, and a number is refused.
    using Reader = Tev::VGRDataControl::VGRASMDocumentReader;
    // One parameter takes three calls in turn: the caption default, the preset text, and a number
    // that has to be refused.
    Content::Parameter text;
    ASSERT_TRUE(Reader::setStringConstant(text, Tev::VGRDataControl::parameterConstantValue(*caption)));
    auto* textConstant = dynamic_cast<const Content::ConstantValueString*>(text.paramValue.held());
    ASSERT_NE(textConstant, nullptr);
    EXPECT_EQ(textConstant->value(), "Wet & \"worn\" <b>");
    ASSERT_TRUE(Reader::setStringConstant(text, Tev::VGRDataControl::presetInputValue(*rainyCaption)));
    // The value of "amount" is not a string, so the cast inside throws. The check after it shows
    // that the refused call left the earlier text, "Rain & \"rust\"", in place.
    EXPECT_THROW(Reader::setStringConstant(text, Tev::VGRDataControl::parameterConstantValue(*amount)),
                 boost::bad_any_cast);
    // Fetched again instead of reusing the earlier pointer, since the second setStringConstant may
    // have replaced the constant it pointed to.
    textConstant = dynamic_cast<const Content::ConstantValueString*>(text.paramValue.held());
    ASSERT_NE(textConstant, nullptr);
    EXPECT_EQ(textConstant->value(), "Rain & \"rust\"");
}

// ---- Two packages that hold graphs at the same place ----

// The bindings package cooked together with a twin package that also holds
// "grunge" and "materials/bricks". Both description groups of a place carry
// the same pkgurl once the dependency item is gone; the reader must keep
// both graphs. The twin's inputs carry limits, labels and combo box items
// full of quotes, ampersands and angle brackets.
class TwinPackages : public CookedDescription {
protected:
    // Replaces cook() for two packages: both go into the load and into the output list, so the
    // graphs of both are published. The icon flag is not set. The description is kept in xml,
    // because the tests search it and rebuild() parses it.
    void cookBoth()
    {
        twin = addPackage(QStringLiteral("bindings_twin.vgr"), 3001);
        ASSERT_NE(twin, nullptr);
        OutList outList;
        outList.addPackage(package);
        outList.addPackage(twin);
        ASSERT_TRUE(handle.load(packages(), outList, {}, 0)) << context.errors().entries().size();
        handle.setBackEnd(&backEnd);
        ASSERT_TRUE(handle.resolve());
        ASSERT_TRUE(handle.assemble(assembly, uid));
        ExternalFiles files;
        xml = describe(false, files);
    }

    void rebuild()
    {
        // Needs cookBoth() first, since it reads the assembly and xml that call leaves behind.
        // Each call starts from a new document and an empty package.
        document = std::make_shared<Tev::VGRDataControl::VGRASMDocument>();
        document->data = QByteArray::fromStdString(assembly);
        QString error;
        ASSERT_TRUE(Tev::VGRDataControl::readDescription(*document, QByteArray::fromStdString(xml), &error))
            << error.toStdString();
        ASSERT_TRUE(Tev::VGRDataControl::isValidVGRASMDocument(*document));
        rebuilt = Tev::VGRData::Content::Package::create(QStringLiteral("Rebuilt"), QString());
        Tev::VGRDataControl::VGRASMDocumentReader reader(document, QSharedPointer<Tev::Core::Report>::create());
        ASSERT_TRUE(reader.read(*rebuilt));
    }

    Tev::VGRData::Content::Package* twin = nullptr;
    std::string xml;
    std::shared_ptr<Tev::VGRDataControl::VGRASMDocument> document;
    std::unique_ptr<Tev::VGRData::Content::Package> rebuilt;
};

// Counts matches that do not overlap: each search resumes behind the previous match, so "aa"
// occurs twice in "aaaa". The part must not be empty, or the position would never advance.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::vector<std::string> childIdentifiers(const Tev::VGRData::Content::Content& content)
{
    // Names come in content order, so comparing the list checks order, count and renaming at once.
    std::vector<std::string> names;
    for (size_t i = 0; i < content.count(); ++i)
        names.push_back(content.elementAt(i)->identifier().value());
    return names;
}

std::vector<std::string> inputIdentifiers(const Tev::VGRData::Content::Graph& graph)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < graph.paraminputs.count(); ++i)
        names.push_back(graph.paraminputs.elementAt(i)->identifier.value());
    return names;
}

// The option texts of an input's widget, by name.
std::map<std::string, std::string> widgetOptions(const Tev::VGRData::Content::ParamInput& input)
{
    // If two options share a name, the later one wins. Callers read with at(), which throws on a
    // missing option and so fails the test instead of comparing an empty text.
    std::map<std::string, std::string> options;
    const Tev::VGRData::Content::Options& list = input.defaultWidget.options;
    for (size_t i = 0; i < list.count(); ++i)
        options[list.elementAt(i)->name.value()] = list.elementAt(i)->value.value();
    return options;
}

TEST_F(TwinPackages, GraphsDescribedAtOnePlaceGetUniqueNames)
{
    ASSERT_NO_FATAL_FAILURE(cookBoth());
    // The closing quote belongs to the search, so only the exact address counts. Both groups match
    // because the dependency part that told them apart has been dropped.
    EXPECT_EQ(occurrences(xml, "<graph pkgurl=\"pkg://grunge\""), 2u);
    EXPECT_EQ(occurrences(xml, "<graph pkgurl=\"pkg://materials/bricks\""), 2u);
    EXPECT_NE(xml.find("<graphs count=\"4\">"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(rebuild());

    namespace Content = Tev::VGRData::Content;
    // Groups come in the order of their graph URLs: the bindings package
    // (dependency 3000) before its twin (3001) at each place.
    ASSERT_EQ(childIdentifiers(rebuilt->content), (std::vector<std::string>{"grunge", "grunge_1", "materials"}));
    // The first graph read keeps its plain name and the second gets the suffix, so index 0 has to
    // be the bindings graph and index 1 the twin.
    auto* grunge = dynamic_cast<Content::Graph*>(rebuilt->content.elementAt(0));
    auto* twinGrunge = dynamic_cast<Content::Graph*>(rebuilt->content.elementAt(1));
    auto* folder = dynamic_cast<Content::Group*>(rebuilt->content.elementAt(2));
    ASSERT_NE(grunge, nullptr);
    ASSERT_NE(twinGrunge, nullptr);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(inputIdentifiers(*grunge), (std::vector<std::string>{"amount", "caption"}));
    EXPECT_EQ(inputIdentifiers(*twinGrunge), (std::vector<std::string>{"level", "mode", "turn"}));
    EXPECT_EQ(twinGrunge->attributes.label.value(), "Twin grunge");

    // The one folder is found again for the twin's bricks, not made twice.
    ASSERT_EQ(childIdentifiers(folder->content), (std::vector<std::string>{"bricks", "bricks_1"}));
    auto* bricks = dynamic_cast<Content::Graph*>(folder->content.elementAt(0));
    auto* twinBricks = dynamic_cast<Content::Graph*>(folder->content.elementAt(1));
    ASSERT_NE(bricks, nullptr);
    ASSERT_NE(twinBricks, nullptr);
    EXPECT_EQ(bricks->attributes.label.value(), "Bricks & Mortar");
    EXPECT_EQ(twinBricks->attributes.label.value(), "Twin bricks");
    EXPECT_EQ(twinBricks->graphOutputs.count(), 1u);

    // A set drops duplicates, so a size of 5 means the folder and the four graphs all have
    // different uids.
    const std::set<unsigned int> uids{grunge->uid().value(), twinGrunge->uid().value(), folder->uid().value(),
                                      bricks->uid().value(), twinBricks->uid().value()};
    EXPECT_EQ(uids.size(), 5u);
}

TEST_F(TwinPackages, WidgetTextsStayWellFormedAndReadBackAsStored)
{
    ASSERT_NO_FATAL_FAILURE(cookBoth());
    // Pins the exact bytes, including the two spaces after the element name and the attribute
    // order. Ampersands, quotes and angle brackets are escaped in limits, step and label alike.
    EXPECT_NE(xml.find("<guislider  min=\"-1 &amp; &lt;&quot;low&quot;\" max=\"1 &quot;high&quot; &amp; &lt;b&gt;\" "
                       "clamp=\"on\" step=\"0.1&amp;\" label0=\"Dry &amp; &quot;dusty&quot; &lt;ground&gt;\"/>\n"),
              std::string::npos)
        << xml;
    ASSERT_NO_FATAL_FAILURE(rebuild());

    namespace Content = Tev::VGRData::Content;
    auto* twinGrunge = dynamic_cast<Content::Graph*>(rebuilt->content.elementAt(1));
    ASSERT_NE(twinGrunge, nullptr);
    ASSERT_EQ(twinGrunge->paraminputs.count(), 3u);
    const std::map<std::string, std::string> level = widgetOptions(*twinGrunge->paraminputs.elementAt(0));
    EXPECT_EQ(level.at("min"), "-1 & <\"low\"");
    EXPECT_EQ(level.at("max"), "1 \"high\" & <b>");
    EXPECT_EQ(level.at("step"), "0.1&");
    EXPECT_EQ(level.at("label0"), "Dry & \"dusty\" <ground>");
    // The document spells the flag "on", and the reader turns it back into "1".
    EXPECT_EQ(level.at("clamp"), "1");
    const std::map<std::string, std::string> mode = widgetOptions(*twinGrunge->paraminputs.elementAt(1));
    // The list starts with the default value, followed by pairs of value and text: default 1, then
    // 0 with Tom & "Jerry", then 1 with <b>old</b>.
    EXPECT_EQ(mode.at("parameters"), "1;0;Tom & \"Jerry\";1;<b>old</b>");
    const std::map<std::string, std::string> turn = widgetOptions(*twinGrunge->paraminputs.elementAt(2));
    EXPECT_EQ(turn.at("min"), "a<b");
    EXPECT_EQ(turn.at("max"), "\"360\" & <");

    // The engine framework reads the same document: item texts come back as
    // stored.
    Nimbra::PackageDesc description(assembly.data(), assembly.size(), xml.c_str(), Nimbra::PackageOptions());
    ASSERT_EQ(description.graphs.size(), 4u);
    // Graphs follow the order of their URLs, so the twin's "grunge" comes second, before both
    // "bricks".
    const Nimbra::GraphDesc& engineTwin = description.graphs[1];
    ASSERT_EQ(engineTwin.inputs.size(), 3u);
    const auto* modeDesc = dynamic_cast<const Nimbra::InputDescNumerical<int>*>(&*engineTwin.inputs[1]);
    ASSERT_NE(modeDesc, nullptr);
    ASSERT_EQ(modeDesc->comboBoxItems.size(), 2u);
    EXPECT_EQ(std::string(modeDesc->comboBoxItems[0].text.c_str()), "Tom & \"Jerry\"");
    EXPECT_EQ(modeDesc->comboBoxItems[1].value, 1);
    EXPECT_EQ(std::string(modeDesc->comboBoxItems[1].text.c_str()), "<b>old</b>");
}

// ---- The pieces, on hand-made structures ----

TEST(DescriptionValueText, FollowsTheTypeTable)
{
    struct Case {
        uint32_t type;
        ParamValue value;
        const char* text;
    };
    // Each row fixes one rule. A boolean is 1 for any non-zero value. A single integer is written
    // unsigned, so -1 becomes 4294967295, while components of a vector keep their sign. Floats
    // have six significant digits, so 1/3 gives 0.333333 and 15000000 gives 1.5e+07. Strings are
    // escaped for XML.
    const Case cases[] = {
        {TypeBoolean, int32_t(7), "1"},
        {TypeBoolean, int32_t(0), "0"},
        {TypeInteger1, int32_t(-1), "4294967295"},
        {TypeInteger2, std::array<int32_t, 2>{-1, 2}, "-1,2"},
        {TypeInteger4, std::array<int32_t, 4>{1, 2, 3, -4}, "1,2,3,-4"},
        {TypeFloat1, 1.0f / 3.0f, "0.333333"},
        {TypeFloat1, 1.5e7f, "1.5e+07"},
        {TypeFloat3, std::array<float, 3>{0.5f, 1.0f, 0.25f}, "0.5,1,0.25"},
        {TypeString, std::string("a<b & \"c\">"), "a&lt;b &amp; &quot;c&quot;&gt;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bindings::valueText(c.type, c.value), c.text) << c.type;
}

TEST(DescriptionValueText, UnknownTypesAreEmptyAndWrongKindsThrow)
{
    DebugCapture capture;
    // A type outside the table is not an error for the caller: the text is empty and one debug
    // message is logged. A known type holding the wrong kind of value is treated differently and
    // throws, as the last check shows.
    EXPECT_EQ(Bindings::valueText(TypeColor, int32_t(1)), "");
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].text, "Cooker/Bindings: Unhandled type");
    EXPECT_EQ(capture.lines[0].sourceFile, "cookerdetailhandlebindings");
    EXPECT_EQ(capture.lines[0].level, 3u);
    EXPECT_THROW(Bindings::valueText(TypeFloat1, int32_t(1)), std::bad_variant_access);
}

TEST(DescriptionWidgets, KindsFollowTheNameTable)
{
    // Names are matched with their case, so "Slider" gives no widget. Where the name is unknown or
    // empty, the image types 5 and 255 still get the image widget. A null name is accepted and
    // gives none for type 2.
    const std::tuple<const char*, uint32_t, Bindings::WidgetKind> cases[] = {
        {"slider", 0, Bindings::WidgetSlider},        {"sizepow2", 4, Bindings::WidgetSlider},
        {"buttons", 4, Bindings::WidgetToggleButton}, {"dropdownlist", 4, Bindings::WidgetComboBox},
        {"angle", 0, Bindings::WidgetAngle},          {"reverseposition", 1, Bindings::WidgetReversePosition},
        {"Slider", 0, Bindings::WidgetNone},          {"unknown", 255, Bindings::WidgetImage},
        {"", 5, Bindings::WidgetImage},               {nullptr, 2, Bindings::WidgetNone},
    };
    for (const auto& [name, ioType, kind] : cases) {
        ParamInputStruct input;
        input.widget = name;
        input.ioType = ioType;
        EXPECT_EQ(Bindings::widgetKindOf(input), kind) << (name ? name : "null");
    }
}

std::string inputText(const ParamInputStruct& input, bool ioOnly = false)
{
    std::ostringstream stream;
    // The altered outputs are passed empty, so the attribute is written as an empty string in
    // these tests.
    Bindings::writeInput(stream, input, ioOnly, {});
    return stream.str();
}

TEST(DescriptionWidgets, SliderLimitsRepeatPerComponent)
{
    ParamInputStruct input;
    input.uid = 1;
    input.identifier = "size";
    input.widget = "slider";
    // This type has three components, so each default limit is written three times.
    input.ioType = 2;
    EXPECT_NE(inputText(input).find("<guislider  min=\"0,0,0\" max=\"1,1,1\"/>"), std::string::npos);
    // A single integer gets one value per limit, and its default maximum is 10 where the float
    // type above has 1.
    input.ioType = 4;
    EXPECT_NE(inputText(input).find("<guislider  min=\"0\" max=\"10\"/>"), std::string::npos);
    // Both "1" and "on" switch clamping on and are written as "on". For "0" the attribute is left
    // out.
    for (const auto& [clamp, written] : {std::pair{"1", true}, {"on", true}, {"0", false}}) {
        input.widgetOptions = {{"clamp", clamp}};
        EXPECT_EQ(inputText(input).find("clamp=\"on\"") != std::string::npos, written) << clamp;
    }
}

TEST(DescriptionWidgets, ComboBoxItemsComeInPairsAfterTheDefault)
{
    ParamInputStruct input;
    input.identifier = "mode";
    input.widget = "dropdownlist";
    input.ioType = 4;
    // A last value left without its text is dropped.
    input.widgetOptions = {{"parameters", "3;0;Red;;1;Green;7"}};
    // Split at semicolons, the option gives 3, 0, Red, an empty field, 1, Green and 7. The 3 is
    // the default and the empty field is skipped, which leaves the pairs 0/Red and 1/Green. Were
    // the empty field kept, the next pair would be an empty value with the text "1".
    const std::string text = inputText(input);
    EXPECT_NE(text.find("\t\t\t\t\t\t\t<guicomboboxitem value=\"0\" text=\"Red\"/>\n"
                        "\t\t\t\t\t\t\t<guicomboboxitem value=\"1\" text=\"Green\"/>\n"
                        "\t\t\t\t\t\t</guicombobox>\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("value=\"7\""), std::string::npos);
}

// Limits and item values are numbers in any package we write, but they are
// option texts all the same: whatever they hold, the element parses and
// gives back the stored text.
TEST(DescriptionWidgets, LimitsAndItemValuesKeepTheElementWellFormed)
{
    // Holds each character that XML treats specially. It has no semicolon, because that separates
    // the fields of the "parameters" option.
    const char* odd = "1\"&<'>";
    struct Case {
        const char* widget;
        uint32_t ioType;
        std::vector<WidgetOption> options;
        const char* element;
        const char* attribute;
        std::string expected;
    };
    const std::string oddText = odd;
    // In the first row the type has two components, so the stored minimum appears twice, joined by
    // a comma. In the combo box rows the option has to be split before it is escaped: an escaped
    // ampersand ends in a semicolon and would be taken for a separator.
    const Case cases[] = {
        {"slider", 1, {{"max", "2"}, {"min", odd}}, "guislider", "min", oddText + "," + oddText},
        {"slider", 0, {{"max", odd}}, "guislider", "max", oddText},
        {"angle", 0, {{"max", odd}, {"min", odd}}, "guiangle", "min", oddText},
        {"dropdownlist", 4, {{"parameters", "0;1\"&<'>;One & <two>"}}, "guicomboboxitem", "value", oddText},
        {"dropdownlist", 4, {{"parameters", "0;1\"&<'>;One & <two>"}}, "guicomboboxitem", "text", "One & <two>"},
    };
    for (const Case& c : cases) {
        ParamInputStruct input;
        input.uid = 3;
        input.identifier = "odd";
        input.widget = c.widget;
        input.ioType = c.ioType;
        input.widgetOptions = c.options;
        const std::string text = inputText(input);
        QDomDocument document;
        QString error;
        // The text of one input is a single element, so it parses as a document of its own. The
        // parser undoes the escapes, which lets the attribute be compared with the stored text.
        ASSERT_TRUE(document.setContent(QByteArray::fromStdString(text), &error)) << error.toStdString() << text;
        const QDomElement element = document.elementsByTagName(QLatin1String(c.element)).item(0).toElement();
        ASSERT_FALSE(element.isNull()) << c.element;
        EXPECT_EQ(element.attribute(QLatin1String(c.attribute)).toStdString(), c.expected) << text;
    }
}

TEST(DescriptionWidgets, ColourImagesStaticAndGlobalInputsHaveTheirForms)
{
    GraphStruct owner(nullptr);
    owner.url = QStringLiteral("pkg:///lib/foo?dependency=5");
    ParamInputStruct image;
    image.owner = &owner;
    image.uid = 9;
    image.identifier = "source";
    image.ioType = 255;
    // The type 255 is written as 5, like any image. The default value of kind TypeColor goes with
    // the colour type "color", and format 2 is written as "float".
    image.format = 2;
    image.defaultValue = ParamPtr(new ParamStruct);
    image.defaultValue->kind = TypeColor;
    const std::string text = inputText(image);
    EXPECT_NE(text.find("type=\"5\" alteroutputs"), std::string::npos) << text;
    EXPECT_NE(text.find("widget=\"image\""), std::string::npos);
    EXPECT_NE(text.find("<guiimage  colortype=\"color\" format=\"float\">"), std::string::npos);

    // The interface form has no widget part. It carries the address of the owning graph, with
    // three slashes reduced to two and the dependency part kept, unlike the address in a graph
    // element.
    EXPECT_EQ(inputText(image, true),
              "\t\t\t\t<input uid=\"9\" pkgurl=\"pkg://lib/foo?dependency=5\" identifier=\"source\"\n"
              "\t\t\t\t\ttype=\"5\" alteroutputs=\"\" alternodes=\"0\"/>\n");
    // For this identifier even the full form leaves out the inputgui element.
    image.identifier = "$outputsize";
    EXPECT_EQ(inputText(image).find("inputgui"), std::string::npos);
}

TEST(DescriptionAlteredOutputs, FollowConnectionsBackFromTheOutputs)
{
    GraphStruct root(nullptr);
    // Returns a bare pointer for wiring up connections; the root's node list keeps the node alive.
    auto node = [&](uint32_t uid) {
        CompNodePtr made(new CompNodeStruct(nullptr));
        made->uid = uid;
        root.nodes.push_back(made);
        return made.get();
    };
    CompNodeStruct* source = node(1);
    CompNodeStruct* middle = node(2);
    CompNodeStruct* outA = node(3);
    CompNodeStruct* outB = node(4);
    // The graph is source to middle, and middle to both outA and outB. Input 100 is read only by
    // source, two steps from the outputs, so the walk has to pass through middle to find it.
    source->usedInputs = {100};
    middle->usedInputs = {101};
    middle->inputs.push_back({"input1", 0, 0, source});
    outA->inputs.push_back({"in", 0, 0, middle});
    outB->inputs.push_back({"in", 0, 0, middle});
    // A connection without a source has to be skipped, not followed.
    outB->inputs.push_back({"unresolved", 0, 0, nullptr});
    outA->affectedOutputs = {12};
    outB->affectedOutputs = {7};

    const Bindings::AlteredOutputs altered = Bindings::computeAlteredOutputs(root);
    ASSERT_EQ(altered.size(), 2u);
    // Both inputs reach outputs 12 and 7. The set sorts them, so the attribute reads "7,12"
    // whatever order the outputs were visited in.
    EXPECT_EQ(altered.at(100), (std::set<uint32_t>{7, 12}));
    EXPECT_EQ(altered.at(101), (std::set<uint32_t>{7, 12}));
    std::ostringstream stream;
    ParamInputStruct input;
    input.uid = 100;
    input.identifier = "x";
    Bindings::writeInput(stream, input, true, altered);
    EXPECT_NE(stream.str().find("alteroutputs=\"7,12\""), std::string::npos);
}

TEST(DescriptionChannels, RgbaComponentsAreLeftOut)
{
    std::ostringstream stream;
    // "RGBA" is left out of the element while "RGB" is written, and a null colour space becomes an
    // empty attribute.
    Bindings::writeChannels(stream, {{"RGBA", "baseColor", "sRGB"}, {"RGB", "normal", nullptr}});
    EXPECT_EQ(stream.str(), "\t\t\t\t\t\t<channels>\n"
                            "\t\t\t\t\t\t\t<channel names=\"baseColor\" colorspace=\"sRGB\"/>\n"
                            "\t\t\t\t\t\t\t<channel components=\"RGB\" names=\"normal\" colorspace=\"\"/>\n"
                            "\t\t\t\t\t\t</channels>\n");
}

// Feeds the writer a root graph made by hand, with no package loaded and no back end set.
class DescriptionLimits : public ::testing::Test {
protected:
    DescriptionLimits() : handle(context) {}

    // A root graph of `count` outputs of one graph.
    void publish(uint32_t count, bool withDescriptions)
    {
        auto root = std::make_unique<GraphStruct>(context.commonParameters());
        root->url = QStringLiteral("static");
        // Kept in a member because the outputs refer to it by a bare owner pointer, which is still
        // needed when the description is written after publish() has returned.
        graph = std::make_shared<GraphStruct>(context.commonParameters());
        graph->url = QStringLiteral("pkg:///lib/foo?dependency=5");
        for (uint32_t i = 0; i < count; ++i) {
            CompNodePtr node(new CompNodeStruct(context.commonParameters()));
            GraphOutputPtr output;
            // Without descriptions the output pointer stays null, which is the case the last test
            // needs.
            if (withDescriptions) {
                output = new GraphOutputStruct;
                output->owner = graph.get();
                output->identifier = "o";
                output->ioType = 0;
            }
            root->outputNodes.push_back({node, static_cast<int32_t>(i + 1), output});
        }
        // The handle takes over the root, so tests that change it afterwards go through
        // handle.rootGraph().
        handle.setRootGraph(std::move(root));
    }

    // Declared before handle, whose constructor takes it.
    Context context;
    HandleImpl handle;
    GraphSPtr graph;
};

TEST_F(DescriptionLimits, OutputsPastTheLimitAreLeftOut)
{
    // One more than the 65536 outputs the writer accepts, so exactly one is left out and the
    // element count shows the limit.
    publish(65537, true);
    DebugCapture capture;
    ExternalFiles files;
    std::ostringstream stream;
    handle.writeIODescription(files, stream, false, 1);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].text, "Cooker/Bindings: Maximum output count reach\n");
    EXPECT_NE(stream.str().find("<outputs count=\"65536\">"), std::string::npos);
    // Empty label: the last section of the url; the dependency item goes.
    EXPECT_NE(stream.str().find("<graph pkgurl=\"pkg://lib/foo\" label=\"foo\">"), std::string::npos);
}

TEST_F(DescriptionLimits, ImageSizesArePowersOfTwoOfTheOutputSize)
{
    publish(3, true);
    const std::array<int32_t, 2> sizes[] = {{10, 9}, {-1, 0}, {12, 12}};
    for (size_t i = 0; i < 3; ++i) {
        const GraphOutputEntry& entry = handle.rootGraph()->outputNodes[i];
        // publish() gives outputs the type 0; they have to become images for a width and height to
        // be written.
        entry.output->ioType = 5;
        entry.output->index = i;
        ParamPtr size(new ParamStruct);
        size->kind = TypeInteger2;
        // The values are exponents: {10, 9} gives 1024 by 512, {-1, 0} gives 0.5 by 1, and {12,
        // 12} gives 4096 by 4096. The negative one rules out computing the size with an integer
        // shift.
        size->value = sizes[i];
        entry.node->parameters["outputsize"] = size;
    }
    ExternalFiles files;
    std::ostringstream stream;
    handle.writeIODescription(files, stream, true, 1);
    const std::string text = stream.str();
    EXPECT_NE(text.find("width=\"1024\" height=\"512\""), std::string::npos) << text;
    // A relative size may halve: the width is written as the fraction.
    EXPECT_NE(text.find("width=\"0.5\" height=\"1\""), std::string::npos);
    EXPECT_NE(text.find("width=\"4096\" height=\"4096\""), std::string::npos);
}

TEST_F(DescriptionLimits, OutputsWithoutDescriptionAreLeftOut)
{
    publish(2, false);
    DebugCapture capture;
    ExternalFiles files;
    std::ostringstream stream;
    handle.writeIODescription(files, stream, false, 1);
    // One message for each of the two null outputs. Since neither names a graph, the result is
    // still a complete document with an empty graph list.
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[1].text, "Cooker/Bindings: Cannot find output desc\n");
    EXPECT_EQ(stream.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE vgrdescription SYSTEM \"vgrdescription.dtd\">\n"
                            "<vgrdescription formatversion=\"2.1\" asmuid=\"1\" cookerbuild=\"518219559\" "
                            "content=\"full\">\n"
                            "\t<graphs count=\"0\">\n"
                            "\t</graphs>\n"
                            "</vgrdescription>\n");
}

} // namespace
} // namespace Tev::Cooker::Detail
