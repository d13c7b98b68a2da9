#include "plugin/PluginHost.h"

#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

using namespace UnshaderTest;
using Tev::RenderableBase::Results;

// The host's order: logger, initialisation once, filters, then at shutdown
// the state query and the de-initialisation before the library goes.
TEST(UnshaderPluginInterface, InitialisesOnceAndAgainAfterDeinitialisingAroundAComputation)
{
    ModelFolder model;
    PluginHost host;
    const PluginEntryPoints& plugin = host.entries();
    ASSERT_TRUE(plugin.create && plugin.globalInitialize && plugin.globalDeinitialize);

    EXPECT_FALSE(plugin.isGloballyInitialized());
    EXPECT_TRUE(plugin.globalInitialize(nullptr));
    EXPECT_TRUE(host.log().messages().empty());
    EXPECT_FALSE(plugin.globalInitialize(nullptr));
    ASSERT_EQ(host.log().lines().size(), 1u);
    EXPECT_EQ(host.log().lines()[0].message, "This filter is already initialized.");
    EXPECT_EQ(host.log().lines()[0].severity, Tev::Logger::Error);
    EXPECT_EQ(host.log().lines()[0].tag, "UnshaderPlugin");
    EXPECT_TRUE(plugin.isGloballyInitialized());

    // Before any computation there is no context: nothing to destroy, nothing logged.
    host.log().clear();
    plugin.globalDeinitialize();
    EXPECT_FALSE(plugin.isGloballyInitialized());
    EXPECT_TRUE(host.log().messages().empty());

    ASSERT_TRUE(plugin.globalInitialize(nullptr));
    {
        std::unique_ptr<Tev::Filters::FilterBase> filter = host.create();
        ASSERT_TRUE(filter);
        const Results results = filter->compute({{0, photoSurface(512, 512)}});
        EXPECT_EQ(results.size(), 1u);
    }
    // The computation made the context; de-initialising destroys it quietly.
    host.log().clear();
    plugin.globalDeinitialize();
    EXPECT_FALSE(plugin.isGloballyInitialized());
    for (const std::string& message : host.log().messages())
        EXPECT_EQ(message.find("Error code"), std::string::npos) << message;

    ASSERT_TRUE(plugin.globalInitialize(nullptr));
    std::unique_ptr<Tev::Filters::FilterBase> filter = host.create();
    host.log().clear();
    // A fresh context for the next computation.
    EXPECT_EQ(filter->compute({{0, photoSurface(512, 512)}}).size(), 1u);
    EXPECT_TRUE(host.log().messages().empty());
    filter.reset();
    plugin.globalDeinitialize();
    EXPECT_FALSE(plugin.isGloballyInitialized());
}

TEST(UnshaderPluginInterface, CreateGivesABaseColourFilterWithItsBudget)
{
    PluginHost host;
    struct Case {
        std::uint32_t budget;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {2, {"Unshader filter VRAM allocation budget is 2GB."}},
        {0,
         {"CUDA VRAM allocation budget given (0GB) for the Unshader filter is below than the minimal allocation "
          "budget (1GB).",
          "We will change the VRAM budget to 1GB to allow the Unshader filter to works well.",
          "Unshader filter VRAM allocation budget is 1GB."}},
    };
    for (const Case& c : cases) {
        host.log().clear();
        std::unique_ptr<Tev::Filters::FilterBase> filter = host.create(1, c.budget);
        ASSERT_TRUE(filter);
        EXPECT_EQ(host.log().messages(), c.messages) << c.budget;
        const Tev::RenderableBase::RenderableIODesc& io = filter->getIODesc();
        ASSERT_EQ(io.inputs.size(), 1);
        ASSERT_EQ(io.outputs.size(), 1);
        EXPECT_NE(io.inputByUid(0), nullptr);
        EXPECT_NE(io.outputByUid(1000), nullptr);
        EXPECT_TRUE(filter->isMaterialFilter());
        EXPECT_EQ(filter->findOutputDesc("baseColor"), io.outputByUid(1000));
    }
    ASSERT_EQ(host.log().lines().size(), 3u);
    EXPECT_EQ(host.log().lines()[0].severity, Tev::Logger::Error);
    EXPECT_EQ(host.log().lines()[2].severity, Tev::Logger::Info);
}
