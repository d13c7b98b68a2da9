// The pass-through asset: one per description, its inputs mirroring its
// outputs, the forms made from workflows, and a render that hands the input
// surfaces back without work.
#include "MetaCompositingTestSupport.h"

#include "metacompositing/passthrough/PassThroughAsset.h"

#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "image/core/Surface.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "core/Exception.h"
#include "core/async/AsyncOperation.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace Tev::MetaCompositing;
using MetaCompositingTest::StackFixture;
using Tev::Data::ScopedOptionInhibitor;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::RenderableIODesc;
using Tev::RenderableBase::Usage;
using Tev::RenderableBase::WorkflowChannel;
using Tev::RenderableBase::WorkflowData;

// The one text fills both string arguments, so the usages in these tests differ only by that text
// and by their kind.
Usage usage(const char* name, uint8_t kind)
{
    return Usage(QString::fromLatin1(name), QString::fromLatin1(name), kind);
}

// Every channel gets the same colour and the same last argument, so only usage and order tell them
// apart. Order counts: the assets made from such a workflow number their outputs by channel
// position.
void addChannels(WorkflowData& workflow, const std::vector<Usage>& usages)
{
    // Held until the function returns, so that the appends below happen while the workflow's
    // ReadOnly option is lifted.
    ScopedOptionInhibitor writable(&workflow, ScopedOptionInhibitor::ReadOnly);
    for (const Usage& channel : usages)
        workflow.workflowChannels.append(WorkflowChannel(channel, QVector4D(0.5f, 0.5f, 0.5f, 1.0f), 1));
}

// A cleared 2 x 2 picture, moved into the shared surface. Its content plays no part, since the
// render test compares pointers only.
CrucSurfaceSPtr smallSurface()
{
    Tev::Surfaces::Surface pixels;
    pixels.allocate(Tev::Surfaces::SurfaceDescription(2, 2, Tev::Surfaces::PF_RGBA8));
    pixels.clearPixels();
    return std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(pixels), Usage(), 0, false);
}

class PassThroughTest : public StackFixture {};

TEST_F(PassThroughTest, EqualDescriptionsShareOneFilledAsset)
{
    RenderableIODesc desc;
    {
        ScopedOptionInhibitor writable(&desc, ScopedOptionInhibitor::ReadOnly);
        auto* colour = desc.addOutput(usage("baseColor", Usage::BaseColor), 1000);
        // The output carries a ReadOnly option of its own, lifted here in addition to the
        // description's before its fields are set.
        ScopedOptionInhibitor outputWritable(colour, ScopedOptionInhibitor::ReadOnly);
        colour->identifier = QStringLiteral("basecolor");
        colour->label = QStringLiteral("Base Color");
        colour->defaultValue = QVariant(0.25);
        desc.addOutput(usage("height", Usage::Height), 1001);
        desc.updateParameterIndex();
    }
    PassThroughAsset* asset = getOrCreatePassThroughAsset(desc);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->name.value(), QStringLiteral("Pass through"));
    // The asset's id follows from the description alone, which is why the service can be asked for
    // it without holding the asset.
    EXPECT_EQ(asset->ownReference()->id(), passThroughAssetId(desc));
    EXPECT_EQ(service->getAssetById(passThroughAssetId(desc)), asset);
    EXPECT_EQ(asset->parent(), service) << "the service owns it";
    const RenderableIODesc* own = asset->getIODesc();
    ASSERT_EQ(own->inputs.size(), 2u);
    ASSERT_EQ(own->outputs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // An input and the output at the same index share one uid. Since render() returns a
        // surface under the uid it came in with, this is what joins the two ends.
        EXPECT_EQ(own->inputs[i]->uid.value(), own->outputs[i]->uid.value());
        EXPECT_EQ(own->inputs[i]->identifier.value(), own->outputs[i]->identifier.value());
        EXPECT_EQ(own->inputs[i]->usages.values(), own->outputs[i]->usages.values());
        EXPECT_NE(own->outputs[i], desc.outputs[i]) << "outputs are copies";
    }
    EXPECT_EQ(own->inputs[0]->label.value(), QStringLiteral("Base Color"));
    EXPECT_FALSE(own->inputs[0]->defaultValue.value().isValid()) << "the default is not copied";
    EXPECT_EQ(own->outputs[0]->defaultValue.value(), QVariant(0.25));
    // In the source description uid 1001 belongs to an output only; finding it here shows that the
    // lookup by uid covers the mirrored inputs too.
    EXPECT_NE(own->inputByUid(1001), nullptr);

    // A second description with the same inputs and outputs finds the asset
    // unchanged; another one makes another asset.
    std::unique_ptr<RenderableIODesc> same(qobject_cast<RenderableIODesc*>(desc.clone(nullptr)));
    {
        // The new name serves as a marker: if the next request filled the asset again, the name
        // would be back to "Pass through".
        ScopedOptionInhibitor writable(asset, ScopedOptionInhibitor::ReadOnly);
        asset->name = QStringLiteral("renamed");
    }
    // The clone is a different object, so the match has to come from the content and not from the
    // address.
    EXPECT_EQ(getOrCreatePassThroughAsset(*same), asset);
    EXPECT_EQ(asset->name.value(), QStringLiteral("renamed")) << "not refilled";
    {
        ScopedOptionInhibitor writable(same.get(), ScopedOptionInhibitor::ReadOnly);
        // The clone matched just before, so this third output is the sole reason for the next
        // request to give a different asset.
        same->addOutput(usage("roughness", Usage::Roughness), 1002);
    }
    EXPECT_NE(getOrCreatePassThroughAsset(*same), asset);
}

// At the program's end the kept assets go at once, out of the service's
// index, while the services their descriptions' surfaces need still exist.
TEST_F(PassThroughTest, KeptAssetsAreReleasedOnRequest)
{
    RenderableIODesc desc;
    {
        ScopedOptionInhibitor writable(&desc, ScopedOptionInhibitor::ReadOnly);
        desc.addOutput(usage("baseColor", Usage::BaseColor), 1000);
        desc.updateParameterIndex();
    }
    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching freed memory.
    QPointer<PassThroughAsset> asset = getOrCreatePassThroughAsset(desc);
    ASSERT_TRUE(asset);
    // Computed from the description, the id can still be used for the lookup after the asset is
    // gone.
    const QByteArray id = passThroughAssetId(desc);
    releaseKeptPassThroughAssets();
    // No events are processed between the release and this check, so a deletion merely posted for
    // later would fail it.
    EXPECT_TRUE(asset.isNull());
    EXPECT_EQ(service->getAssetById(id), nullptr);
    // A later request makes a new one.
    EXPECT_NE(getOrCreatePassThroughAsset(desc), nullptr);
}

// Made by a render thread, the asset and every description it holds still
// live in the service's thread and go with the asset.
TEST_F(PassThroughTest, AnAssetMadeOnAnotherThreadIsOwnedWithItsDescriptions)
{
    WorkflowData data;
    addChannels(data, {usage("baseColor", Usage::BaseColor), usage("normal", Usage::Normal)});
    PassThroughAsset* asset = nullptr;
    std::thread maker([&] { asset = getOrCreatePassThroughAsset(data); });
    // The join comes before the first read of the pointer, which the other thread writes through
    // the captured reference.
    maker.join();
    ASSERT_NE(asset, nullptr);
    // Lets work queued for this thread run before the ownership is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(asset->parent(), service);

    std::vector<QPointer<QObject>> parts{asset};
    RenderableIODesc* own = asset->getIODesc();
    EXPECT_EQ(own->thread(), asset->thread());
    ASSERT_EQ(own->outputs.size(), 2u);
    for (QObject* part : std::vector<QObject*>{own->inputs[0], own->inputs[1], own->outputs[0], own->outputs[1]}) {
        EXPECT_EQ(part->thread(), asset->thread());
        parts.emplace_back(part);
    }
    service->deleteAsset(asset);
    // No event loop runs in the test, so pending deferred deletions are delivered by hand; the
    // null receiver means all objects of this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QObject>& part : parts)
        EXPECT_TRUE(part.isNull()) << "left behind by the deleted asset";
}

TEST_F(PassThroughTest, WorkflowsGiveTheirChannels)
{
    PassThroughAsset* empty = getOrCreatePassThroughAsset(WorkflowData());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->getIODesc()->inputs.empty());
    EXPECT_TRUE(empty->getIODesc()->outputs.empty());
    // With nothing to pass on, render() also takes a null controller and gives an empty result.
    EXPECT_TRUE(empty->render({}, nullptr).result().empty());

    WorkflowData data;
    addChannels(data, {usage("baseColor", Usage::BaseColor), usage("height", Usage::Height)});
    PassThroughAsset* all = getOrCreatePassThroughAsset(data);
    ASSERT_EQ(all->getIODesc()->outputs.size(), 2u);
    EXPECT_EQ(all->getIODesc()->inputs[0]->uid.value(), 1000u) << "inputs mirror the outputs";
    EXPECT_EQ(all->getIODesc()->outputs[1]->uid.value(), 1001u);

    // Height ignored, a custom channel computed, a workflow channel named in
    // lower case adds nothing.
    using Tev::RenderableBase::UsageEnums::AlwaysCompute;
    using Tev::RenderableBase::UsageEnums::AlwaysIgnore;
    WorkflowData named;
    addChannels(named, {usage("baseColor", Usage::BaseColor), usage("height", Usage::Height)});
    const Tev::RenderableBase::UserWorkflow user(
        named, {{QStringLiteral("height"), AlwaysIgnore}, {QStringLiteral("dirt"), AlwaysCompute},
                {QStringLiteral("basecolor"), AlwaysCompute}});
    PassThroughAsset* computed = getOrCreatePassThroughAsset(user);
    const RenderableIODesc* desc = computed->getIODesc();
    // Two workflow channels and three overrides leave two outputs: height drops out, "basecolor"
    // falls together with baseColor, and dirt is added after it. Numbering starts at 1 here, not
    // at 1000 as for plain workflow data, and the ignored height uses up no number.
    ASSERT_EQ(desc->outputs.size(), 2u);
    EXPECT_EQ(desc->outputs[0]->uid.value(), 1u);
    EXPECT_EQ(desc->outputs[0]->usages[0].resolvedName(), QStringLiteral("baseColor"));
    EXPECT_EQ(desc->outputs[1]->uid.value(), 2u);
    EXPECT_EQ(desc->outputs[1]->usages[0].resolvedName(), QStringLiteral("dirt"));
    EXPECT_EQ(desc->outputs[1]->usages[0].baseUsage(), Usage::Custom);
    EXPECT_EQ(desc->inputs[1]->uid.value(), 2u);
}

TEST_F(PassThroughTest, RenderSharesTheInputSurfaces)
{
    // This asset declares no inputs at all, yet the surface set under uid 3 comes back: render()
    // goes by the tweaks it is given, not by the description.
    PassThroughAsset* asset = getOrCreatePassThroughAsset(WorkflowData());
    const CrucSurfaceSPtr surface = smallSurface();
    Tev::RenderableBase::RenderParameters parameters;
    parameters.tweaks.insert(3, QVariant::fromValue(surface));
    // Neither a null surface nor a plain number may reach the results, so of the uids 3, 5 and 7
    // only 3 is left.
    parameters.tweaks.insert(5, QVariant::fromValue(CrucSurfaceSPtr()));
    parameters.tweaks.insert(7, QVariant(12));
    QFuture<Tev::RenderableBase::Results> future =
        asset->render(parameters, std::make_shared<Tev::Async::AsyncController>());
    // The future is already finished when render() returns, so reading its result does not wait.
    ASSERT_TRUE(future.isFinished());
    const Tev::RenderableBase::Results results = future.result();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.at(3), surface) << "shared, not copied";
}

TEST_F(PassThroughTest, RenderHonoursTheControllersCancelAndHold)
{
    PassThroughAsset* asset = getOrCreatePassThroughAsset(WorkflowData());
    auto canceled = std::make_shared<Tev::Async::AsyncController>();
    Tev::Async::cancel(*canceled);
    // The cancellation is thrown by the call itself, not delivered through the future.
    EXPECT_THROW(asset->render({}, canceled), Tev::Async::AsyncOperationCanceledException);

    auto held = std::make_shared<Tev::Async::AsyncController>();
    // The first hold on a fresh controller answers false but still takes effect, as the wait below
    // shows.
    ASSERT_FALSE(held->hold());
    std::atomic<bool> done{false};
    // The held call blocks, so it needs its own thread; made on this one, it would never get to
    // releaseHold().
    std::thread renderer([&] {
        asset->render({}, held).waitForFinished();
        done = true;
    });
    // Gives the renderer time to reach the hold. If it starts late, the flag is still false and
    // the check holds all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load()) << "a held request waits";
    // Has to come before the join, which would otherwise wait for ever on the held renderer.
    held->releaseHold();
    renderer.join();
    EXPECT_TRUE(done.load());
}

} // namespace
