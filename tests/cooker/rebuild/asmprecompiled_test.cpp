// A graph of a package that carries a compiled form is rebuilt from it when
// the load stage finalises the graph.
#include "AsmGraphTestSupport.h"
#include "CookerFixture.h"

#include "vgrdata/library/Filter.h"
#include "vgrdatacontrol/reading/CompiledGraphListener.h"

#include <gtest/gtest.h>

namespace Tev::Cooker::Test {
namespace {

using LinkerTest::word;

// Builds small assemblies in memory, attaches them to the graph "compiled" of a loaded package and
// checks what the load stage makes of them. The bytes must be attached before load() runs, since
// the rebuild happens while loading. The graph is then looked up through the handle, and error
// messages are gathered from the fixture's context. One test checks the wiring of a successful
// rebuild; the other feeds in bytes that fail and expects one exact error and a graph without
// nodes.
struct CompiledPackage : CookerFixture {
    CompiledPackage() : CookerFixture(QStringLiteral("precompiled.vgr")) {}

    // A failed assertion leaves only this method, so the caller carries on with nothing attached.
    // The explicit size keeps zero bytes inside the string, and QByteArray makes its own copy, so
    // a temporary may be passed.
    void attach(const std::string& bytes)
    {
        auto* graph = item<Tev::VGRData::Content::Graph>("compiled");
        ASSERT_NE(graph, nullptr);
        auto document = std::make_shared<Tev::VGRDataControl::VGRASMDocument>();
        document->data = QByteArray(bytes.data(), int(bytes.size()));
        Tev::VGRDataControl::CompiledGraphListener::fromObject(*graph)->setAssembly(document);
    }

    // An assembly whose graph offers the uids: a grayscale uniform node that
    // reads the input "level" through a function, and a colour blend of it.
    static std::string assembly(std::vector<uint32_t> outputUids)
    {
        ProgramText program;
        program.input(7003, 4);
        AssemblyBuilder builder;
        builder.addNode({word(header(12, 8, 8, 2u << 24)), program.item()});
        builder.addNode({word(header(13))});
        builder.addNode({word(header(3)), word(0), word(1), word(0)});
        // Uid 7001 is bound to node 0, the uniform, and every other uid to node 2, the blend.
        for (uint32_t uid : outputUids)
            builder.outputs.push_back({uid, 0x10, uid == 7001 ? 0u : 2u});
        return builder.build();
    }

    // The pointer is borrowed from the handle's shared pointers, so use it only while the handle
    // keeps the graph. The first graph whose url contains "compiled" wins; null means none was
    // loaded.
    const GraphStruct* compiledGraph(const Detail::HandleImpl& handle) const
    {
        for (const GraphSPtr& graph : handle.loadedGraphs())
            if (graph->url.contains(QStringLiteral("compiled")))
                return graph.get();
        return nullptr;
    }

    std::vector<std::string> errorTexts()
    {
        std::vector<std::string> texts;
        for (const Errors::Entry& entry : context.errors().entries())
            texts.push_back(entry.message.toStdString());
        return texts;
    }
};

// The package set-up is a base apart from the gtest class, so a test can also create further
// instances as plain locals.
class Precompiled : public ::testing::Test, protected CompiledPackage {};

TEST_F(Precompiled, TheGraphIsRebuiltFromItsCompiledForm)
{
    attach(assembly({7000, 7001, 7002}));
    Detail::HandleImpl handle(context);
    ASSERT_TRUE(load(handle));
    // The streamed text is evaluated only on failure, so front() is not reached when the list is
    // empty.
    EXPECT_TRUE(errorTexts().empty()) << errorTexts().front();
    const GraphStruct* graph = compiledGraph(handle);
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(graph->precompiledAssembly);
    ASSERT_EQ(graph->nodes.size(), 3u);
    // Three uids are offered, but two output nodes are expected, for 7001 and 7002.
    ASSERT_EQ(graph->outputNodes.size(), 2u);

    // "mask" is grayscale and fed by the grayscale uniform node; "basecolor"
    // is colour (the default) and fed by the blend.
    const CompNodeStruct& uniform = *graph->nodes[0];
    EXPECT_EQ(graph->outputNodes[0].node->inputs.at(0).source, &uniform);
    EXPECT_EQ(graph->outputNodes[1].node->inputs.at(0).source, graph->nodes[2].get());
    EXPECT_EQ(uniform.filter->identifier(), QLatin1String("uniform"));
    const FuncGraphStruct& colour = functionOf(uniform, "outputcolor");
    ASSERT_EQ(colour.nodes.size(), 1u);
    EXPECT_EQ(stringData(colour.nodes[0]), "level");
    EXPECT_EQ(uniform.usedInputs, (std::vector<uint32_t>{7003}));
    EXPECT_EQ(graph->nodes[2]->inputs.at(0).source, graph->nodes[1].get());
    EXPECT_EQ(graph->nodes[2]->inputs.at(1).source, &uniform);
}

TEST_F(Precompiled, UnreadableBytesAndMissingOutputsAreReported)
{
    struct Case {
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {std::string("not an assembly at all, just text"), "VGRASM with invalid format and/or version"},
        {assembly({7001}), "Can not retrieve graph from VGRASM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new fixture per case keeps the errors of one case out of the next one's exact
        // comparison.
        CompiledPackage fixture;
        fixture.attach(c.bytes);
        Detail::HandleImpl handle(fixture.context);
        fixture.load(handle);
        ASSERT_EQ(fixture.errorTexts(), std::vector<std::string>{c.message});
        const Errors::Entry& entry = fixture.context.errors().entries().front();
        EXPECT_EQ(entry.level, int32_t(Errors::Error));
        EXPECT_EQ(entry.category, int32_t(Errors::Content));
        const GraphStruct* graph = fixture.compiledGraph(handle);
        ASSERT_NE(graph, nullptr);
        EXPECT_TRUE(graph->nodes.empty());
    }
}

} // namespace
} // namespace Tev::Cooker::Test
