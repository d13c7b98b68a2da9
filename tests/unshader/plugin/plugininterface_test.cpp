#include "plugin/PluginHost.h"

#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"

#include <QMetaType>

using namespace UnshaderTest;
using Tev::RenderableBase::Results;

// The host copies a filter's descriptions into a layer stack's structures:
// the copies are made by the plug-in's own data model, which must know the
// description classes once the plug-in is initialised.
TEST(UnshaderPluginInterface, TheFiltersDescriptionsCanBeCopied)
{
    // The host declares its classes before it loads the plug-in, so Qt's
    // meta-type table names the host's copies of them.
    Tev::RenderableBase::registerTypes();
    ASSERT_EQ(QMetaType::metaObjectForType(QMetaType::type("Tev::RenderableBase::InputDesc")),
              &Tev::RenderableBase::InputDesc::staticMetaObject)
        << "the plug-in was initialised before this test";
    ModelFolder model;
    PluginHost host;
    ASSERT_TRUE(host.entries().globalInitialize(nullptr));
    {
        std::unique_ptr<Tev::Filters::FilterBase> filter = host.create();
        ASSERT_TRUE(filter);
        const Tev::RenderableBase::RenderableIODesc& description = filter->getIODesc();
        ASSERT_EQ(description.inputs.size(), 1u);
        ASSERT_EQ(description.outputs.size(), 1u);
        std::unique_ptr<Tev::Data::SerializableData> input(description.inputs.at(0)->clone(nullptr));
        std::unique_ptr<Tev::Data::SerializableData> output(description.outputs.at(0)->clone(nullptr));
        ASSERT_TRUE(input);
        ASSERT_TRUE(output);
        EXPECT_STREQ(input->metaObject()->className(), "Tev::RenderableBase::InputDesc");
        // The plug-in's own class, not the host's of the same name.
        EXPECT_NE(input->metaObject(), &Tev::RenderableBase::InputDesc::staticMetaObject);
        EXPECT_EQ(static_cast<Tev::RenderableBase::IODesc*>(input.get())->uid.value(), 0u);
        EXPECT_EQ(static_cast<Tev::RenderableBase::IODesc*>(output.get())->uid.value(), 1000u);
    }
    host.entries().globalDeinitialize();
}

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
    // The one line of a first initialisation says what computes, and names no GPU.
    ASSERT_EQ(host.log().lines().size(), 1u);
    EXPECT_EQ(host.log().lines()[0].message, "Unshader runs on the CPU compute layer; no GPU is used.");
    EXPECT_EQ(host.log().lines()[0].severity, Tev::Logger::Info);
    host.log().clear();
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

