/*
 * Loads a fixture package through HandleImpl and checks the results of the import: graph
 * structures, inlined sub-graphs, resource files, converted parameter values and recorded errors.
 * Several tests change the package in memory first and then load it into a new handle. Failures
 * are read from the error list of the context, which outlives the handles, so tests that run
 * through several cases clear it before each one. The last two suites need no package and build
 * parameter maps and owner chains by hand.
 */
#include "CookerFixture.h"
#include "CookerTestSupport.h"
#include "IntermDump.h"

#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/library/Filter.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace Tev::Cooker::Detail {
namespace {

using Tev::Cooker::Test::CookerFixture;
using namespace Tev::VGRData::Content;
using ContentValue = Tev::VGRData::Content::ParamValue;
using ParamValue = Tev::Cooker::Detail::ParamValue;

// EXPECT is used because the ASSERT macros cannot be used in a function that returns a value. If
// the file is missing or malformed the result is an empty object, so the caller's comparison fails
// as well.
QJsonObject readGolden(const QString& name)
{
    QFile file(Tev::Test::dataPath(QStringLiteral("cooker/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

class FrontEnd : public ::testing::Test, protected CookerFixture {
};

TEST_F(FrontEnd, BuildsTheStructuresOfAGraphInstancingAnotherWithAResourceAndBadUrls)
{
    ASSERT_TRUE(package);
    HandleImpl handle(context);
    // URL failures drop the value concerned; they do not fail the load.
    ASSERT_TRUE(load(handle));

    // The dump compares content, in which links are only keys. The checks on addresses further
    // down cover what JSON cannot show: which objects are shared and which are copies.
    const QJsonObject dumped = Tev::Cooker::Test::dumpHandle(handle);
    const QJsonObject golden = readGolden(QStringLiteral("cooker_fixture.golden.json"));
    EXPECT_EQ(dumped, golden) << QJsonDocument(dumped).toJson().toStdString();

    // The entries point at the value holders of the parameters concerned.
    for (const Errors::Entry& entry : context.errors().entries())
        EXPECT_NE(dynamic_cast<ContentValue*>(entry.object.get()), nullptr) << entry.message.toStdString();
    EXPECT_EQ(context.errors().maxLevel(), 2);

    // The sub-graph's node was copied into graph A; the copy stays in the
    // sub-graph's name space and the output runs through the instance to it.
    const GraphStruct& graphA = *handle.loadedGraphs().at(0);
    // One node of graph B ends up as three structures: the one in graph B itself, the one in the
    // sub-graph under the instance, and the copy at the end of graph A's list. The clone pointer
    // leads from the second to the third.
    const CompNodeStruct& instance = *graphA.nodes.at(0);
    const GraphStruct& subGraph = *instance.subGraph;
    const GraphStruct& graphB = *handle.loadedGraphs().at(1);
    const CompNodeStruct& copy = *graphA.nodes.back();
    EXPECT_NE(&copy, graphB.nodes.at(0).get());
    EXPECT_NE(&copy, subGraph.nodes.at(0).get());
    EXPECT_EQ(subGraph.nodes.at(0)->clone, &copy);
    EXPECT_EQ(copy.owner, &subGraph);
    EXPECT_EQ(graphA.findNodeByKey(3220), &copy);
    // The input of the output node points straight at the copy, so following the connection never
    // meets the instance.
    EXPECT_EQ(graphA.outputNodes.at(0).node->inputs.at(0).source, &copy);
    ASSERT_EQ(graphA.subGraphs.size(), 1u);
    EXPECT_EQ(graphA.subGraphs[0].get(), &subGraph);
    // The instance lies directly in graph A and has no path. The copy is owned by the inlined
    // sub-graph, so its path holds one entry, the content of that instance.
    EXPECT_EQ(instance.instancePath().size(), 0u);
    ASSERT_EQ(copy.instancePath().size(), 1u);
    EXPECT_EQ(copy.instancePath()[0].get(), instance.source->get());
    // Both share the parameter objects.
    EXPECT_EQ(copy.parameters.find("outputcolor")->get(), subGraph.nodes.at(0)->parameters.find("outputcolor")->get());

    // One structure per resource URL, shared by every parameter that names it.
    ASSERT_EQ(handle.resources().size(), 1u);
    const ParamStruct& path = **graphA.nodes.at(1)->parameters.find("bitmapresourcepath");
    // Comparing shared pointers compares addresses, so this proves one shared object and not
    // merely an equal url.
    EXPECT_EQ(std::get<ResourceSPtr>(path.value), handle.resources().begin()->second);
    EXPECT_TRUE(handle.resources().begin()->second->filePath.endsWith(QStringLiteral("/brick.png")));
}

TEST_F(FrontEnd, AGraphInstancingItselfIsReportedOnceAndLoadingGoesOn)
{
    Graph* graphA = item<Graph>("graph_a");
    ASSERT_TRUE(graphA);
    auto* instance = graphA->compNodes.elementAt(0)->compImplementation.compInstance();
    // Points the first node of graph_a at graph_a itself, which makes the cycle in memory.
    instance->path.fromString("pkg:///graph_a?dependency=3000");

    HandleImpl handle(context);
    EXPECT_TRUE(load(handle));
    // The package also has bad urls that leave entries of their own in the list, so only messages
    // about the cycle are gathered.
    std::vector<Errors::Entry> reports;
    for (const Errors::Entry& entry : context.errors().entries()) {
        if (entry.message.startsWith(QStringLiteral("Detected")))
            reports.push_back(entry);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].level, Errors::Error);
    EXPECT_EQ(reports[0].category, Errors::Content);
    // The entry names the content node that makes the instance, not the graph, so the error leads
    // to the place to change.
    EXPECT_EQ(reports[0].object.get(), graphA->compNodes.elementAt(0));
    EXPECT_EQ(reports[0].message.toStdString(),
              "Detected a graph containing an instance of itself:\n   Graph url: pkg:///graph_a?dependency=3000\n"
              "   Instance node uid: 3320");
    // One level of the graph was loaded under itself, and no further.
    const GraphStruct& loaded = *handle.loadedGraphs().at(0);
    ASSERT_TRUE(loaded.nodes.at(0)->subGraph);
    const GraphStruct& inner = *loaded.nodes.at(0)->subGraph;
    EXPECT_FALSE(inner.nodes.at(0)->subGraph);
}

TEST_F(FrontEnd, ResourceFilesOutsideThePackageFoldersAreRefused)
{
    Resource* resource = item<Resource>("brick_image");
    ASSERT_TRUE(resource);
    QTemporaryDir include;
    // The unnamed QFile closes at the end of the statement and leaves an empty file on disk. That
    // is enough here, as the test is about where the file lies.
    QFile(include.filePath(QStringLiteral("shared.png"))).open(QIODevice::WriteOnly);
    context.includeFolders << include.path();

    struct Case {
        QString filePath;
        bool allowed;
    };
    // What counts is where the path ends up, not how it is spelled: going up and back into the
    // resource folder is accepted, while leaving it is refused. The include folder is accepted
    // too, but its "-sibling" neighbour is not, although its path begins with the same characters;
    // a plain prefix comparison would let it through.
    const Case cases[] = {
        {QStringLiteral("cooker_fixture.resources/brick.png"), true},
        {QStringLiteral("cooker_fixture.resources/../cooker_fixture.resources/brick.png"), true},
        {QStringLiteral("../../../../../../../etc/hostname"), false},
        {QStringLiteral("cooker_fixture.resources/../../outside.png"), false},
        {QStringLiteral("/etc/hostname"), false},
        {include.filePath(QStringLiteral("shared.png")), true},
        {include.path() + QStringLiteral("-sibling/shared.png"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filePath.toStdString());
        // Each case overwrites the path on the same resource object. The new handle matters as
        // well, because resources already loaded stay in a handle.
        resource->filepath.fromString(c.filePath.toStdString());
        context.errors().clear();
        HandleImpl handle(context);
        // A refused file fails the whole load, whereas a bad url only drops the value concerned.
        EXPECT_EQ(load(handle), c.allowed);
        if (c.allowed) {
            EXPECT_EQ(handle.resources().size(), 1u);
            continue;
        }
        // Refused where a parameter names it, and again as the package's last item.
        EXPECT_TRUE(handle.resources().empty());
        size_t refusals = 0;
        // Url errors from the fixture share this list, so entries of other categories are passed
        // over before counting.
        for (const Errors::Entry& entry : context.errors().entries()) {
            if (entry.category != Errors::Resource)
                continue;
            ++refusals;
            EXPECT_EQ(entry.level, Errors::Error);
            EXPECT_EQ(entry.object.get(), resource);
            EXPECT_TRUE(entry.message.startsWith(QStringLiteral("Resource file outside the package folders:\n   Url: "
                                                                "pkg:///brick_image?dependency=3000\n   File: ")))
                << entry.message.toStdString();
        }
        EXPECT_EQ(refusals, 2u);
    }
}

TEST_F(FrontEnd, PackageImportStopsAtTheFirstFailingItem)
{
    // A refused resource placed first: the graphs after it are never visited.
    Resource* resource = item<Resource>("brick_image");
    ASSERT_TRUE(resource);
    resource->filepath.fromString("/etc/hostname");
    // The graphs are loaded before the failing resource is reached, and the failure does not take
    // them out of the handle again.
    HandleImpl first(context);
    ASSERT_TRUE(first.importPackage(packages(), package, 0) == false);
    EXPECT_EQ(first.loadedGraphs().size(), 2u); // graphs come before the resource

    // The move shifts the item at index 2 by -2, which puts the resource at index 0, ahead of both
    // graphs. The edit context is what the move records its change in.
    Tev::Data::ModificationContext edit(std::make_shared<Tev::Data::HistoryScratch>());
    package->content.move(edit, 2, -2);
    ASSERT_EQ(package->content.elementAt(0), resource);
    // A second handle is needed, as the first still holds the two graphs and could not show that
    // none were visited.
    HandleImpl second(context);
    EXPECT_FALSE(second.importPackage(packages(), package, 0));
    EXPECT_TRUE(second.loadedGraphs().empty());
}

class ParameterValues : public ::testing::Test, protected CookerFixture {
protected:
    // Only type and flags vary between the cases; the name and the empty texts are fillers.
    Tev::VGRData::Desc::Parameter desc(uint32_t type, uint32_t flags) const
    {
        return Tev::VGRData::Desc::Parameter(QStringLiteral("p"), type, flags, std::any(), QString(), QString());
    }
};

TEST_F(ParameterValues, TextsBecomeUrlsOnlyWhereTheDescriptionSaysSo)
{
    Graph* graphA = item<Graph>("graph_a");
    ASSERT_TRUE(graphA);
    HandleImpl handle(context);
    ASSERT_TRUE(handle.importPackage(packages(), package, 0));
    GraphSPtr owner = handle.loadedGraphs().at(0);
    // Messages find the graph through the owners, from target to node to graph. Leaving one of
    // these links out would change the text that is expected below.
    CompNodePtr node(new CompNodeStruct(context.commonParameters()));
    node->owner = owner.get();

    struct Case {
        const char* text;
        uint32_t type;
        uint32_t flags;
        uint32_t kind; // 0: refused
        int32_t level;
        const char* message;
    };
    // For a string with flag 0x2000000 a url becomes a resource, and other text stays a string
    // without complaint. A resource path has no such way out: text that is not a url is refused,
    // with level 1 in place of 2 when flag 0x1000000 is set. The last case is a well-formed url
    // that leads to a graph, which is refused with a message of its own.
    const Case cases[] = {
        {"pkg:///brick_image?dependency=3000", TypeString, 0, TypeString, 0, nullptr},
        {"pkg:///brick_image?dependency=3000", TypeString, 0x2000000, KindResource, 0, nullptr},
        {"brick_image", TypeString, 0x2000000, TypeString, 0, nullptr},
        {"pkg:///brick_image?dependency=3000", TypeResourcePath, 0, KindResource, 0, nullptr},
        {"brick_image", TypeResourcePath, 0, 0, 2, "Invalid Url:\n   Url: brick_image\n   From Graph: "},
        {"brick_image", TypeResourcePath, 0x1000000, 0, 1, "Invalid Url:\n   Url: brick_image\n   From Graph: "},
        {"pkg:///graph_b?dependency=3000", TypeResourcePath, 0, 0, 2,
         "Url point to an invalid object type:\n   Url: pkg:///graph_b?dependency=3000\n   From Graph: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.type) + " " + std::to_string(c.flags));
        context.errors().clear();
        ContentValue holder;
        holder.assignAlternative(std::make_unique<ConstantValueString>());
        dynamic_cast<ConstantValueString*>(holder.held())->fromString(c.text);
        ParamPtr target(new ParamStruct);
        target->owner = node.get();
        // A recognisable value is put in first. If it is still 7 after a refusal, the failed
        // conversion wrote nothing to it.
        target->value = int32_t(7);
        const auto description = desc(c.type, c.flags);
        const bool resolved = handle.resolveParamValue(graphA, holder, *target, &description);
        EXPECT_EQ(resolved, c.kind != 0);
        EXPECT_EQ(target->kind, c.kind);
        if (c.kind == TypeString) {
            EXPECT_EQ(std::get<std::string>(target->value), c.text);
        }
        if (c.message == nullptr) {
            EXPECT_TRUE(context.errors().entries().empty());
            continue;
        }
        // A failed URL leaves the value as it was.
        EXPECT_EQ(std::get<int32_t>(target->value), 7);
        ASSERT_EQ(context.errors().entries().size(), 1u);
        const Errors::Entry& entry = context.errors().entries().front();
        EXPECT_EQ(entry.level, c.level);
        EXPECT_EQ(entry.category, Errors::Url);
        // The url of the owning graph is appended to the message, so the table holds only the part
        // before it.
        EXPECT_EQ(entry.message.toStdString(), c.message + owner->url.toStdString());
        EXPECT_EQ(entry.object.get(), &holder);
    }

    // Without an owner graph the message names none.
    context.errors().clear();
    ContentValue holder;
    holder.assignAlternative(std::make_unique<ConstantValueString>());
    dynamic_cast<ConstantValueString*>(holder.held())->fromString("nothing");
    // This parameter has no owner at all, so the walk ends at once and the message falls back to a
    // fixed text.
    ParamStruct orphan;
    const auto description = desc(TypeResourcePath, 0);
    EXPECT_FALSE(handle.resolveParamValue(graphA, holder, orphan, &description));
    ASSERT_EQ(context.errors().entries().size(), 1u);
    EXPECT_TRUE(context.errors().entries().front().message.endsWith(QStringLiteral("From Graph: unknown graph")));
}

TEST_F(ParameterValues, ConstantsConvertByClass)
{
    Tev::Cooker::Test::DebugCapture capture;
    struct Case {
        const char* element;
        const char* text;
        uint32_t kind;
        ParamValue value;
    };
    // Booleans are stored as int32_t, and only the kind tells them from integers. Int32 and Int1
    // give the same kind, as do Float and Float1. Comparing variants also compares the alternative
    // held, so an int32_t 1 would not pass for 1.0f.
    const Case cases[] = {
        {"constantValueBool", "1", TypeBoolean, int32_t(1)},
        {"constantValueBool", "0", TypeBoolean, int32_t(0)},
        {"constantValueInt32", "42", TypeInteger1, int32_t(42)},
        {"constantValueInt1", "-3", TypeInteger1, int32_t(-3)},
        {"constantValueInt2", "1 2", TypeInteger2, std::array<int32_t, 2>{1, 2}},
        {"constantValueInt3", "1 2 3", TypeInteger3, std::array<int32_t, 3>{1, 2, 3}},
        {"constantValueInt4", "1 2 3 4", TypeInteger4, std::array<int32_t, 4>{1, 2, 3, 4}},
        {"constantValueFloat", "0.5", TypeFloat1, 0.5f},
        {"constantValueFloat1", "0.5", TypeFloat1, 0.5f},
        {"constantValueFloat2", "0.5 1", TypeFloat2, std::array<float, 2>{0.5f, 1.0f}},
        {"constantValueFloat3", "0.5 1 2", TypeFloat3, std::array<float, 3>{0.5f, 1.0f, 2.0f}},
        {"constantValueFloat4", "0.5 1 2 4", TypeFloat4, std::array<float, 4>{0.5f, 1.0f, 2.0f, 4.0f}},
        {"constantValueString", "text", TypeString, std::string("text")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        DefaultValue holder;
        // The reference covers the whole name. It points into a temporary string, which lives
        // until the end of this statement and so lasts through the call.
        auto alternative = holder.createAlternative(QString::fromLatin1(c.element).midRef(0));
        ASSERT_TRUE(alternative);
        // The text has to be set before the holder takes over the alternative, since the local
        // pointer is null after the move.
        dynamic_cast<Tev::Data::AttributeBase*>(alternative.get())->fromString(c.text);
        holder.assignAlternative(std::move(alternative));
        ParamValue value;
        EXPECT_EQ(HandleImpl::convertConstant(holder, value), c.kind);
        EXPECT_EQ(value, c.value);
    }
    // None of the conversions may write a debug line. It also means that the single line expected
    // below comes from the empty holder.
    EXPECT_TRUE(capture.lines.empty());

    // With nothing held the conversion returns 0, leaves the output as it was and writes one debug
    // line. Callers have to check the result before using the value.
    DefaultValue empty;
    ParamValue untouched = 3.0f;
    EXPECT_EQ(HandleImpl::convertConstant(empty, untouched), 0u);
    EXPECT_EQ(untouched, ParamValue(3.0f));
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].text, "Cooker/Parameter: Unknown parameter type");
    EXPECT_EQ(capture.lines[0].sourceFile, "cookerdetailhandlefrontendimpl");
}

TEST(ParameterReads, TypedReadsFallBackOnAbsentOrOtherKinds)
{
    ParamMap parameters;
    // The kind is passed separately from the value, which lets a test store a pair that does not
    // agree.
    auto add = [&](Text name, uint32_t kind, ParamValue value) {
        ParamPtr parameter(new ParamStruct);
        parameter->kind = kind;
        parameter->value = std::move(value);
        parameters.insert(name, parameter);
    };
    add("scale", TypeFloat1, 2.0f);
    add("offset", TypeFloat2, std::array<float, 2>{1.0f, 2.0f});
    add("colour", TypeFloat4, std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f});
    add("tiled", TypeBoolean, int32_t(1));
    // Says Float1 but holds an int32_t, the mismatch that the last check relies on.
    add("broken", TypeFloat1, int32_t(1));

    EXPECT_EQ(floatParam(parameters, "scale", -1.0f), 2.0f);
    // Another kind counts as absent: the Float2 gives the fallback of -1 and not its first
    // component. In the same way boolParam does not treat the float 2.0 as true.
    EXPECT_EQ(floatParam(parameters, "offset", -1.0f), -1.0f);
    EXPECT_EQ(floatParam(parameters, "missing", -1.0f), -1.0f);
    EXPECT_EQ(float2Param(parameters, "offset", {0, 0}), (std::array<float, 2>{1.0f, 2.0f}));
    EXPECT_EQ(float4Param(parameters, "colour", {}), (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(boolParam(parameters, "tiled", false));
    EXPECT_FALSE(boolParam(parameters, "scale", false));
    // The fallback covers a missing name or another kind, not a kind that contradicts its value.
    // The kind is matched first and the value is then read as that type, which throws here. Code
    // that sets one of the two must set the other to match.
    EXPECT_THROW(floatParam(parameters, "broken", 0.0f), std::bad_variant_access);
}

TEST(OwnerWalks, FollowOwnersUpToTheGraph)
{
    const auto common = Tev::VGRData::Desc::commonParametersSet();
    GraphStruct graph(common.get());
    CompNodePtr node(new CompNodeStruct(common.get()));
    node->owner = &graph;
    ParamPtr parameter(new ParamStruct);
    parameter->owner = node.get();
    // The constructor takes the owner of the function, here the parameter. The node inside gets
    // its owner by hand after the resize, and without it the walks below could not start.
    auto function = std::make_shared<FuncGraphStruct>(parameter.get());
    function->nodes.resize(1);
    function->nodes[0].owner = function.get();

    EXPECT_EQ(findOwnerGraph(&function->nodes[0]), &graph);
    EXPECT_EQ(findOwnerParam(&function->nodes[0]), parameter.get());
    // A graph is its own answer, so callers can pass any level of the chain.
    EXPECT_EQ(findOwnerGraph(&graph), &graph);

    // A package function belongs to no graph.
    FunctionStruct packageFunction;
    // The owner is a function of the package and not a parameter, so both walks end with null.
    // Code that uses either result has to allow for that.
    auto body = std::make_shared<FuncGraphStruct>(&packageFunction);
    EXPECT_EQ(findOwnerGraph(body.get()), nullptr);
    EXPECT_EQ(findOwnerParam(body.get()), nullptr);
    // Cutting the link in the middle is enough: the parameter still has its node, but the node
    // leads nowhere and the walk returns null.
    node->owner = nullptr;
    EXPECT_EQ(findOwnerGraph(parameter.get()), nullptr);
}

} // namespace
} // namespace Tev::Cooker::Detail
