// The graph instance wrapper over a framework instance of a real description:
// tweaks applied and forgotten, the output size, enabled outputs, and image
// inputs given surfaces.
#include "SorbexTestKit.h"

#include "sorbex/GraphInstance.h"
#include "sorbex/SorbexLogger.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputImage.h"
#include "nimbra/instances/InputInstanceNumerical.h"

#include "support/LogCapture.h"

#include <QVector2D>

#include "../simpleassets/SimpleAssetsTestKit.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/VersionedImage.h"

#include "data/objects/ScopedOptionInhibitor.h"
#include "renderablebase/assets/FilterDescAsset.h"
#include "support/TestSupport.h"
#include "renderablebase/WorkflowChannel.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include <QVector4D>

#include <gtest/gtest.h>

#include <cstring>

using namespace Tev::Sorbex;
using Nimbra::Math::Vector2;

namespace {

class Wrapper : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tev::RenderableBase::registerSurfaceMetaTypes();
        package = SorbexTest::descriptionPackage("inputs.xml");
        ASSERT_EQ(package->graphs.size(), 1u);
        // The wrapper starts unloaded and takes ownership of the framework instance in the next
        // step. Until then engine() must not be used.
        instance = std::make_unique<GraphInstance>(nullptr);
        instance->setEngineInstance(std::make_unique<Nimbra::GraphInstance>(package->graphs[0]));
        // Starts each test with no output marked, so a dirty flag seen later comes from the test's
        // own calls.
        clean();
    }
    // takeDirty() clears the mark as it reads it. Only the clearing matters here, so the result is
    // dropped.
    void clean()
    {
        for (const Nimbra::OutputInstancePtr& output : engine().outputs())
            output->takeDirty();
    }
    Nimbra::GraphInstance& engine() { return *instance->engineInstance(); }
    // T must be the exact value type of the input, for example Vector2<int> for 22. The cast is to
    // a reference, so a wrong type throws std::bad_cast instead of giving a null pointer.
    template <class T>
    const T& value(uint32_t uid)
    {
        return dynamic_cast<Nimbra::InputInstanceNumerical<T>&>(*engine().inputByUid(uid)).getValue();
    }
    Nimbra::InputInstanceImage& photo() { return dynamic_cast<Nimbra::InputInstanceImage&>(*engine().inputByUid(26)); }

    // Makes a surface of 4 by 2 cleared pixels in the given format. Each call returns a new
    // object, so a test that needs the same surface twice must keep the pointer.
    static Tev::RenderableBase::CrucSurfaceSPtr cpuSurface(uint32_t format)
    {
        Tev::Surfaces::Surface pixels;
        pixels.allocate(Tev::Surfaces::SurfaceDescription(4, 2, format));
        pixels.clearPixels();
        return std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(pixels), Tev::RenderableBase::Usage(), 0,
                                                                  false);
    }

    std::unique_ptr<Nimbra::PackageDesc> package;
    std::unique_ptr<GraphInstance> instance;
};

} // namespace

// Each request is complete in itself: a numerical input not named in it returns to its default,
// whatever an earlier request set.
TEST_F(Wrapper, TweaksAreAppliedAndTheNextRequestForgetsThem)
{
    instance->setTweaksAndInputs({{21, QVariant(0.8f)}, {22, QVariant(QVector2D(4, 5))}});
    EXPECT_FLOAT_EQ(value<float>(21), 0.8f);
    // The vector arrives with float components and is converted to the integer type of the input.
    EXPECT_EQ(value<Vector2<int>>(22), (Vector2<int>{4, 5}));
    auto& title = dynamic_cast<Nimbra::InputInstanceString&>(*engine().inputByUid(25));
    // The string is set on the framework's input directly, so the later check shows that the reset
    // at the start of a request passes strings by.
    title.setString(Nimbra::String("kept"));

    instance->setTweaksAndInputs({{23, QVariant(1)}});
    // Only input 23 is named this time, so 21 goes from 0.8 back to 0.25 and 22 from (4, 5) back
    // to (2, 3).
    EXPECT_FLOAT_EQ(value<float>(21), 0.25f);
    EXPECT_EQ(value<Vector2<int>>(22), (Vector2<int>{2, 3}));
    EXPECT_EQ(value<int>(23), 1);
    EXPECT_EQ(std::string(title.getString().c_str()), "kept") << "strings keep their value";
}

TEST_F(Wrapper, AnUnusableTweakResetsItsInput)
{
    Tev::Test::LogCapture log(sorbexLogger());
    instance->applyTweak(24, QVariant(QVector2D(0.5f, 0.5f)));
    EXPECT_EQ(value<Vector2<float>>(24), (Vector2<float>{0.5f, 0.5f}));
    // A plain number cannot become a vector. The conversion throws, applyTweak() logs the
    // exception, and the input ends at its default (0, 1) instead of keeping (0.5, 0.5).
    instance->applyTweak(24, QVariant(7));
    EXPECT_EQ(value<Vector2<float>>(24), (Vector2<float>{0.0f, 1.0f}));
    instance->applyTweak(9999, QVariant(1));
    // One message for three calls: the good tweak and the unknown input 9999 are both silent.
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0], "Exception thrown: toVec2Float(): Input QVariant type incorrect; expected Vector2D");
}

TEST_F(Wrapper, ResolutionSetsTheOutputSizeAndMarksOnlyOnChange)
{
    // One number sets both components, and it is compared with the current (8, 8) first. Writing
    // an equal value must not mark outputs, as that would cause needless rendering.
    instance->setResolution(8);
    EXPECT_FALSE(engine().outputByUid(11)->isDirty()) << "(8, 8) is already the size";
    instance->setResolution(11);
    EXPECT_EQ(value<Vector2<int>>(27), (Vector2<int>{11, 11}));
    // The output size concerns every output, so both are marked, unlike a tweak, which marks only
    // the outputs that read it.
    EXPECT_TRUE(engine().outputByUid(11)->isDirty());
    EXPECT_TRUE(engine().outputByUid(12)->isDirty());
}

TEST_F(Wrapper, ARequestMarksOnlyTheOutputsItsChangesAlter)
{
    // A request as the evaluation manager makes it: the output size is not a
    // tweak, and resetting it before setting it back would mark every output.
    const auto request = [this](const QHash<uint32_t, QVariant>& tweaks) {
        // The order is that of a real request: tweaks, then size, then workflow. The first call
        // resets what is not named but leaves input 27 alone, so the size can be compared with the
        // one of the previous request.
        instance->setTweaksAndInputs(tweaks);
        instance->setResolution(10);
        instance->setWorkflow(nullptr);
    };
    // This request moves the size from 8 to 10 and sets both tweaks, which marks outputs. Clearing
    // them afterwards leaves a settled state to compare the next request with.
    request({{21, QVariant(0.8f)}, {22, QVariant(QVector2D(4, 5))}});
    clean();
    // Only input 21 differs, 0.8 against 0.5. Input 22 is given the value it has, and the size
    // stays at 10.
    request({{21, QVariant(0.5f)}, {22, QVariant(QVector2D(4, 5))}});
    EXPECT_TRUE(engine().outputByUid(11)->isDirty()) << "roughness alters the base colour";
    EXPECT_FALSE(engine().outputByUid(12)->isDirty()) << "nothing the mask reads changed";
    EXPECT_EQ(value<Vector2<int>>(27), (Vector2<int>{10, 10}));
    clean();
    // Leaving out input 22 is a change too: it goes from (4, 5) to (2, 3) and marks the output
    // that reads it, while input 21 keeps 0.5.
    request({{21, QVariant(0.5f)}});
    EXPECT_FALSE(engine().outputByUid(11)->isDirty());
    EXPECT_TRUE(engine().outputByUid(12)->isDirty()) << "the tiling went back to its default";
    EXPECT_EQ(value<Vector2<int>>(22), (Vector2<int>{2, 3}));
}

TEST_F(Wrapper, CountsEnabledOutputs)
{
    EXPECT_EQ(instance->countEnabledUsages(), 3u);
    // The count follows the flags on the framework's outputs at the time of the call, so it drops
    // from 3 to 2 without any call on the wrapper.
    engine().outputByUid(12)->enabled = false;
    EXPECT_EQ(instance->countEnabledUsages(), 2u);
}

TEST_F(Wrapper, ImageInputsTakeSurfacesAndDropTheirImageOtherwise)
{
    const Tev::RenderableBase::CrucSurfaceSPtr rgba = cpuSurface(Tev::Surfaces::PF_RGBA8);
    instance->setTweaksAndInputs({{26, QVariant::fromValue(rgba)}});
    ASSERT_NE(photo().getImage(), nullptr);
    EXPECT_TRUE(engine().outputByUid(11)->isDirty());
    EXPECT_NE(photo().getImage()->getToken()->asBlendToken(), nullptr) << "a CPU surface is copied for the engine";
    // Width 4 times height 2 times 4 bytes for each RGBA8 pixel gives 32 bytes.
    EXPECT_EQ(photo().getImage()->getToken()->asBlendToken()->pixelBytes(), 4u * 2u * 4u);
    // The framework's record as the engines read it: pixels in memory, of
    // the surface's size.
    SorbexImageInput record;
    // The description is kept as raw bytes. Copying it into a typed record reads the fields
    // without relying on the alignment of those bytes.
    std::memcpy(&record, photo().getImage()->getToken()->record().description.bytes, sizeof record);
    EXPECT_EQ(record.platform, uint32_t(SORBEX_PLATFORM_BLEND));
    EXPECT_EQ(record.width, 4u);
    EXPECT_EQ(record.height, 2u);
    EXPECT_EQ(record.pixelFormat, 0u);
    EXPECT_EQ(record.channelOrder, SORBEX_CHANNEL_ORDER_RGBA);

    // The same surface again is no change: nothing needs rendering.
    const Nimbra::InputImageSPtr first = photo().getImage();
    clean();
    instance->setTweaksAndInputs({{26, QVariant::fromValue(rgba)}});
    instance->prepareImageInputsFor(Tev::RenderableBase::ENGINE_CPU_BLEND);
    // This compares pointers, not pixels. The copy held in "first" keeps the earlier image alive,
    // so a newly made image could not turn up at the same address and pass unnoticed.
    EXPECT_EQ(photo().getImage(), first);
    EXPECT_FALSE(engine().outputByUid(11)->isDirty());

    // A format the engines do not read, a null surface, and no tweak at all
    // each leave the input without image.
    for (const QVariant& tweak : {QVariant::fromValue(cpuSurface(Tev::Surfaces::PF_RGB8)),
                                  QVariant::fromValue(Tev::RenderableBase::CrucSurfaceSPtr()), QVariant(3)}) {
        // The image is set again in every round, so a null image afterwards can only come from the
        // tweak of that round and not from the round before.
        instance->setTweaksAndInputs({{26, QVariant::fromValue(rgba)}});
        ASSERT_NE(photo().getImage(), nullptr);
        instance->setTweaksAndInputs({{26, tweak}});
        EXPECT_EQ(photo().getImage(), nullptr);
    }
    instance->setTweaksAndInputs({{26, QVariant::fromValue(rgba)}});
    // An empty request counts as "no tweak" for the image input, which loses its image like a
    // numerical input loses its value.
    instance->setTweaksAndInputs({});
    EXPECT_EQ(photo().getImage(), nullptr);
}

// Only two messages are expected for three calls, so the accepted surface logs nothing. It also
// shows that the single-channel LUM8 format is taken, where the three-channel RGB8 is refused.
TEST_F(Wrapper, SetInputChecksTheInput)
{
    Tev::Test::LogCapture log(sorbexLogger());
    instance->setInput(26, cpuSurface(Tev::Surfaces::PF_LUM8));
    EXPECT_NE(photo().getImage(), nullptr);
    // Input 21 exists but holds a number, and 77 does not exist at all. The two cases have
    // messages of their own, and neither call may throw.
    instance->setInput(21, cpuSurface(Tev::Surfaces::PF_LUM8));
    instance->setInput(77, cpuSurface(Tev::Surfaces::PF_LUM8));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Tev::Sorbex::GraphInstance::setInput(): the input instance with id 21 is not of "
                                  "image type.",
                                  "Tev::Sorbex::GraphInstance::setInput(): the graph instance contains a null input "
                                  "instance with id 77",
                              }));
}

// A wrapper without a framework instance must return from each call instead of using the null
// pointer. The three setters warn, while countEnabledUsages() answers 0 in silence, which is why
// four calls give three messages.
TEST(UnloadedWrapper, RefusesWithItsWarnings)
{
    Tev::Test::LogCapture log(sorbexLogger());
    GraphInstance instance(nullptr);
    instance.setTweaksAndInputs({{1, QVariant(1)}});
    instance.setResolution(10);
    instance.applyTweak(1, QVariant(1));
    EXPECT_EQ(instance.countEnabledUsages(), 0u);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "Tev::Sorbex::GraphInstance::setTweaksAndInputs(): trying to apply tweaks on an unloaded graph "
                  "instance.",
                  "Tev::Sorbex::GraphInstance::setResolution(): trying to set resolution on an unloaded graph instance.",
                  "Tev::Sorbex::GraphInstance::applyTweak(): trying to apply a tweak on an unloaded graph instance.",
              }));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.tag, "GraphInstance");
        EXPECT_EQ(line.severity, Tev::Logger::Warning);
    }
}

namespace {

// Wraps both graphs of workflow.xml and offers a small workflow to apply to them: one channel,
// baseColor, with type number 3 and the OpenGL normal format. What a test adds through policies is
// the only other reason for an output to be computed.
class WorkflowOutputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        package = SorbexTest::descriptionPackage("workflow.xml");
        ASSERT_EQ(package->graphs.size(), 2u);
        // The wrappers are stored in the order of the package's graphs, so the index 0 or 1 used
        // in the tests is the graph's place in the file.
        for (const Nimbra::GraphDesc& graph : package->graphs) {
            auto instance = std::make_unique<GraphInstance>(nullptr);
            instance->setEngineInstance(std::make_unique<Nimbra::GraphInstance>(graph));
            instances.push_back(std::move(instance));
        }
        Tev::RenderableBase::registerTypes();
        data = std::make_unique<Tev::RenderableBase::WorkflowData>();
        // Lifts the read-only option of the data while it is filled. It ends with SetUp, so the
        // fields have to be set here, before the tests run.
        Tev::Data::ScopedOptionInhibitor inhibitor(data.get(), Tev::Data::ScopedOptionInhibitor::ReadOnly);
        data->workflowChannels.append(Tev::RenderableBase::WorkflowChannel(
            Tev::RenderableBase::Usage(QStringLiteral("baseColor"), QString(), QStringLiteral("Base Color"), 1),
            QVector4D(0, 0, 0, 1), 5));
        data->typeNumber = 3;
        data->normalFormat = Tev::RenderableBase::WorkflowData::OpenGL;
    }
    // Builds a new workflow from the shared data on each call. Without an argument there are no
    // policies, and only the baseColor channel is left to ask for outputs.
    Tev::RenderableBase::UserWorkflowSPtr workflow(const Tev::RenderableBase::UserWorkflow::Policies& policies = {})
    {
        return std::make_shared<Tev::RenderableBase::UserWorkflow>(*data, policies);
    }
    bool enabled(std::size_t graph, uint32_t uid)
    {
        return instances[graph]->engineInstance()->outputByUid(uid)->enabled;
    }
    // Works for integer inputs only: as the cast is to a reference, another type throws
    // std::bad_cast.
    int integer(std::size_t graph, uint32_t uid)
    {
        return dynamic_cast<Nimbra::InputInstanceNumerical<int>&>(*instances[graph]->engineInstance()->inputByUid(uid))
            .getValue();
    }

    std::unique_ptr<Nimbra::PackageDesc> package;
    std::vector<std::unique_ptr<GraphInstance>> instances;
    std::unique_ptr<Tev::RenderableBase::WorkflowData> data;
};

} // namespace

// Output 31 is decided by its channel alone, 32 needs both its policy and its condition, and 33
// and 34 have nothing that asks for them.
TEST_F(WorkflowOutputs, KnownChannelsDecideAndVisibleIfOnlyJudgesUnknownOnes)
{
    Tev::Test::LogCapture log(sorbexLogger());
    instances[0]->setWorkflow(workflow({{QStringLiteral("unknownmask"), Tev::RenderableBase::UsageEnums::AlwaysCompute}}));
    EXPECT_TRUE(enabled(0, 31)) << "baseColor is computed; its visible-if is not looked at";
    EXPECT_FALSE(enabled(0, 32)) << "computed by policy, hidden by its visible-if";
    EXPECT_FALSE(enabled(0, 33)) << "no channel, no condition";
    EXPECT_FALSE(enabled(0, 34)) << "roughness is not in the workflow";
    // Only output 31 is left, so the outputs without an expectation of their own above are
    // switched off as well.
    EXPECT_EQ(instances[0]->countEnabledUsages(), 1u);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{
                  "Tev::Sorbex::GraphInstance::setWorkflow(): more than one usage for this output: Both"});

    // The condition of output 32 reads the current value of input 41, so the tweak has to be
    // applied before setWorkflow() judges the outputs.
    instances[0]->setTweaksAndInputs({{41, QVariant(1)}});
    instances[0]->setWorkflow(workflow({{QStringLiteral("unknownmask"), Tev::RenderableBase::UsageEnums::AlwaysCompute},
                                        {QStringLiteral("roughness"), Tev::RenderableBase::UsageEnums::AlwaysCompute}}));
    EXPECT_TRUE(enabled(0, 32)) << "its condition now holds";
    EXPECT_TRUE(enabled(0, 34));
    // The flags are not reset to enabled or disabled but stay as the last real workflow left them.
    instances[0]->setWorkflow(nullptr);
    EXPECT_TRUE(enabled(0, 34)) << "no workflow changes nothing";
}

TEST_F(WorkflowOutputs, WorkflowInputsStopAtTheWorkflowType)
{
    instances[0]->setWorkflow(workflow());
    // The value 3 is the type number given to the workflow data in SetUp.
    EXPECT_EQ(integer(0, 42), 3);
    EXPECT_EQ(integer(0, 43), 0) << "listed after workflow_type";
    instances[1]->setWorkflow(workflow());
    // In the second graph the normal format comes before the workflow type and is therefore
    // written: 1 for OpenGL. In the first graph the same kind of input comes after it and keeps 0.
    EXPECT_EQ(integer(1, 61), 1);
    EXPECT_EQ(integer(1, 62), 3);
}

TEST_F(WorkflowOutputs, TheWorkflowInputsOfARequestChangeOnlyWhenTheirValueDoes)
{
    const auto request = [this](std::size_t graph, const QHash<uint32_t, QVariant>& tweaks,
                                const Tev::RenderableBase::UserWorkflowSPtr& flow) {
        // The workflow comes last here too, so the reset in the first call must not send the
        // workflow's inputs through their defaults: 3 to 0 and back to 3 would mark the outputs
        // although nothing changed.
        instances[graph]->setTweaksAndInputs(tweaks);
        instances[graph]->setResolution(9);
        instances[graph]->setWorkflow(flow);
    };
    const auto dirty = [this](std::size_t graph, uint32_t uid) {
        return instances[graph]->engineInstance()->outputByUid(uid)->isDirty();
    };
    const Tev::RenderableBase::UserWorkflowSPtr flow = workflow();
    // The first request may change values, so its marks are cleared. The second is identical, and
    // any mark found after the loop comes from it alone.
    for (std::size_t graph : {0u, 1u}) {
        request(graph, {}, flow);
        for (const Nimbra::OutputInstancePtr& output : instances[graph]->engineInstance()->outputs())
            output->takeDirty();
        request(graph, {}, flow);
    }
    EXPECT_EQ(integer(0, 42), 3);
    EXPECT_FALSE(dirty(0, 31)) << "the workflow type was set to the value it had";
    EXPECT_EQ(integer(1, 61), 1);
    EXPECT_EQ(integer(1, 62), 3);
    EXPECT_FALSE(dirty(1, 51));

    // The normal format listed after the workflow type is not the workflow's:
    // a tweak of it holds for its request only.
    request(0, {{43, QVariant(1)}}, flow);
    // The tweak survives setWorkflow(), which would have overwritten the input if it belonged to
    // the workflow.
    EXPECT_EQ(integer(0, 43), 1);
    request(0, {}, flow);
    // Left out of the request, the input falls back to 0 like an ordinary tweak.
    EXPECT_EQ(integer(0, 43), 0);
    request(0, {}, nullptr);
    EXPECT_EQ(integer(0, 42), 0) << "without a workflow its type goes back to the default";
}

TEST_F(WorkflowOutputs, AComponentBeyondTheInputMakesTheConditionVoid)
{
    // "input.offset.z == 1" on a float2: the compiler's error flag voids the
    // condition, so the output stays computed; read as 0 it would hide it.
    instances[0]->setWorkflow(workflow({{QStringLiteral("zmask"), Tev::RenderableBase::UsageEnums::AlwaysCompute},
                                        {QStringLiteral("ymask"), Tev::RenderableBase::UsageEnums::AlwaysCompute}}));
    // Outputs 35 and 36 have the same policy and no channel, so only their conditions can make
    // them differ.
    EXPECT_TRUE(enabled(0, 35));
    EXPECT_FALSE(enabled(0, 36)) << "y exists: 0 == 1 is false";
}

TEST_F(Wrapper, ImageTweaksNameImagesByVersionedImageOrAssetReference)
{
    // The assets live in a database local to this test, which has to exist as long as references
    // to them are being resolved.
    SimpleAssetsTest::ImageLibrary library;
    Tev::SimpleAssets::ImageAsset* photoAsset =
        library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    ASSERT_NE(photoAsset, nullptr);

    // Names the image by its asset reference together with a version number, here 1.
    const Tev::SimpleAssets::VersionedImage versioned(photoAsset->ownReference(), 1);
    instance->setTweaksAndInputs({{26, QVariant::fromValue(versioned)}});
    EXPECT_NE(photo().getImage(), nullptr);

    // Removes the image first. Without this step the next check would pass on the image left by
    // the versioned tweak.
    instance->setTweaksAndInputs({});
    // The cast decides the type held by the variant: a QObject pointer, not a pointer to the
    // reference class.
    instance->setTweaksAndInputs(
        {{26, QVariant::fromValue(static_cast<QObject*>(photoAsset->ownReference()))}});
    EXPECT_NE(photo().getImage(), nullptr);

    Tev::Assets::Asset* description = library.service().createAsset(
        QByteArray("filterDesc://Blur"), Tev::RenderableBase::FilterDescAsset::typeName());
    ASSERT_NE(description, nullptr);
    // Once inserted, the description can be found through its reference, so the input is refused
    // for the kind of asset and not because the asset is unknown.
    library.service().insertAsset(description);
    instance->setTweaksAndInputs(
        {{26, QVariant::fromValue(static_cast<QObject*>(description->ownReference()))}});
    // The previous request had given the input an image, so null here shows that an unusable
    // reference also removes what was set before.
    EXPECT_EQ(photo().getImage(), nullptr) << "not an image asset: the input goes back to its default";
}
