// A real stack rendered by the tree renderer on the GPU engine: a photograph
// (skimage's astronaut, 512 x 512) as an image layer, the shipped "Image to
// Material" filter over it and the "Base Material" height-blended on top.
// The reference renders the same graphs one by one on the CPU engine, each
// fed by hand with the channels of the one below.
#include "RenderFixture.h"

#include "support/TestSupport.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/render/TreeRenderer.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "simpleassets/ImageAsset.h"

#include "sorbex/assets/SorbexFilterAsset.h"

#include "assets/AssetDatabaseService.h"

#include "core/async/AsyncOperation.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace MetaCompositingTest {
namespace {

using namespace Tev::MetaCompositing;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::RenderableAsset;
using Tev::RenderableBase::RenderParameters;
using Tev::RenderableBase::Results;
using Tev::RenderableBase::Usage;

const QString kAstronaut = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
constexpr uint32_t kLog2Side = 9;

// Results by the name of the usage of the output that holds them.
std::map<QString, CrucSurfaceSPtr> byUsage(const Results& results, const Tev::RenderableBase::RenderableIODesc& desc)
{
    std::map<QString, CrucSurfaceSPtr> named;
    for (const Tev::RenderableBase::OutputDesc* output : desc.outputs) {
        if (!output || output->usages.empty())
            continue;
        const auto found = results.find(output->uid.value());
        if (found != results.end())
            named[output->usages[0].resolvedName().toLower()] = found->second;
    }
    return named;
}

// The largest difference over every pixel and the first `channels`
// channels, both pictures as float.
float worstDifference(const Tev::Surfaces::Surface& a, const Tev::Surfaces::Surface& b, int channels)
{
    if (a.width() != b.width() || a.height() != b.height())
        return 1.0f;
    Tev::Surfaces::Surface fa, fb;
    a.convertTo(fa, Tev::Surfaces::PF_RGBA32F, 0);
    b.convertTo(fb, Tev::Surfaces::PF_RGBA32F, 0);
    float worst = 0.0f;
    for (uint32_t y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const float*>(fa.row(y));
        const auto* rb = reinterpret_cast<const float*>(fb.row(y));
        for (uint32_t x = 0; x < a.width(); ++x)
            for (int c = 0; c < channels; ++c)
                worst = std::max(worst, std::fabs(ra[x * 4 + c] - rb[x * 4 + c]));
    }
    return worst;
}

// Largest minus smallest value of channel 0: a picture, not a flat fill.
float spread(const Tev::Surfaces::Surface& surface)
{
    Tev::Surfaces::Surface f;
    surface.convertTo(f, Tev::Surfaces::PF_RGBA32F, 0);
    float low = 1e9f, high = -1e9f;
    for (uint32_t y = 0; y < f.height(); ++y) {
        const auto* row = reinterpret_cast<const float*>(f.row(y));
        for (uint32_t x = 0; x < f.width(); ++x) {
            low = std::min(low, row[x * 4]);
            high = std::max(high, row[x * 4]);
        }
    }
    return high - low;
}

class StackRender : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QFile::exists(kAstronaut)) << "python3-skimage's photographs are needed";
        Tev::Assets::Asset* image =
            service->createAsset(QUrl::fromLocalFile(kAstronaut), Tev::SimpleAssets::ImageAsset::typeName());
        ASSERT_NE(image, nullptr);
        service->insertAsset(image);
        astronaut = qobject_cast<Tev::SimpleAssets::ImageAsset*>(image);

        Tree prototype;
        TreeNode* photoNode = TreeControl::newRootNode(prototype);
        TreeNodeControl::setImages(*photoNode, {ref(image)});
        imageKey = photoNode->presets.keys().first();
        photoNode->presets.value(imageKey)->tweaks.set(Tev::SimpleAssets::ImageAsset::imageParameterUid(),
                                                        QVariant::fromValue(scan1));
        TreeNode* filterNode = TreeControl::newRootNode(prototype);
        TreeNodeControl::setFilter(*filterNode, imageToMaterial);
        TreeNode* blendNode = TreeControl::newRootNode(prototype);
        TreeNodeControl::setBlend(*blendNode);
        blendNode->flavour = QStringLiteral("blendHeight");
        TreeNode* materialNode = TreeControl::newNodeAfter(prototype, blendNode->id.value(), 1);
        TreeNodeControl::setMaterial(*materialNode, ref(baseMaterial));
        ids = {photoNode->id.value(), filterNode->id.value(), blendNode->id.value(), materialNode->id.value()};

        stack = std::make_unique<TreeAsset>();
        stack->initTreeAsset(QStringLiteral("Astronaut"), prototype);
    }

    QFuture<Results> renderStack(uint32_t log2Side = kLog2Side)
    {
        RenderParameters parameters;
        parameters.log2Res = log2Side;
        parameters.userWorkflow = workflowOf(*stack->tree());
        return stack->render(parameters, controller);
    }

    // One graph on the CPU engine with the preset's values and the inputs.
    Results renderOnCpu(RenderableAsset& asset, const Tev::RenderableBase::RenderablePreset* preset,
                        const QHash<uint32_t, QVariant>& inputs)
    {
        RenderParameters parameters;
        parameters.log2Res = kLog2Side;
        parameters.engineType = Tev::RenderableBase::ENGINE_CPU_BLEND;
        parameters.userWorkflow = workflowOf(*stack->tree());
        if (preset) {
            const auto& tweaks = preset->tweaks.values();
            for (auto it = tweaks.cbegin(); it != tweaks.cend(); ++it)
                parameters.tweaks.insert(it.key(), it.value());
        }
        for (auto it = inputs.cbegin(); it != inputs.cend(); ++it)
            parameters.tweaks.insert(it.key(), it.value());
        const Tev::Assets::LoadLocker locker = asset.lockLoaded();
        const QFuture<Results> future = asset.render(parameters, controller);
        EXPECT_TRUE(waitFor(future));
        EXPECT_FALSE(future.isCanceled());
        return future.isFinished() && !future.isCanceled() ? future.result() : Results();
    }

    // The inputs of `asset` whose usage the results below (by usage) hold.
    static QHash<uint32_t, QVariant> wire(RenderableAsset& asset,
                                          const std::map<int, std::map<QString, CrucSurfaceSPtr>>& branches)
    {
        QHash<uint32_t, QVariant> inputs;
        for (const Tev::RenderableBase::InputDesc* input : asset.getIODesc()->inputs) {
            if (!input || input->usages.empty())
                continue;
            const auto branch = branches.find(input->branchNumber.value());
            if (branch == branches.end())
                continue;
            const auto surface = branch->second.find(input->usages[0].resolvedName().toLower());
            if (surface != branch->second.end())
                inputs.insert(input->uid.value(), QVariant::fromValue(surface->second));
            else if (input->defaultValue.value().canConvert<CrucSurfaceSPtr>())
                inputs.insert(input->uid.value(), input->defaultValue.value());
        }
        return inputs;
    }

    const Tev::RenderableBase::RenderablePreset* preset(int id, const QString& key)
    {
        return TreeControl::getNode(*stack->tree(), id)->presets.value(key);
    }
    RenderableAsset* presetAsset(int id, const QString& key)
    {
        return qobject_cast<RenderableAsset*>(service->getAsset(preset(id, key)->assetRef.value()));
    }

    const Usage scan1{QStringLiteral("scan1"), QStringLiteral("scan1"), Usage::Custom};
    Tev::SimpleAssets::ImageAsset* astronaut = nullptr;
    QString imageKey;
    std::vector<int> ids; // photo, filter, blend, material
    std::unique_ptr<TreeAsset> stack;
    std::shared_ptr<Tev::Async::AsyncController> controller = std::make_shared<Tev::Async::AsyncController>();
};

TEST_F(StackRender, APhotoAFilterAndABlendedMaterialRenderLikeTheirGraphsOneByOne)
{
    const QFuture<Results> future = renderStack();
    ASSERT_TRUE(waitFor(future, 600000));
    ASSERT_FALSE(future.isCanceled());
    const std::map<QString, CrucSurfaceSPtr> answer = byUsage(future.result(), *stack->getIODesc());

    // The reference, graph by graph.
    const Results photo = renderOnCpu(*astronaut, preset(ids[0], imageKey), {});
    ASSERT_EQ(photo.size(), 1u);
    RenderableAsset* filter = presetAsset(ids[1], QStringLiteral("filterImg"));
    ASSERT_EQ(filter, imageVariant);
    const Results filtered = renderOnCpu(*filter, preset(ids[1], QStringLiteral("filterImg")),
                                         wire(*filter, {{0, {{QStringLiteral("scan1"), photo.begin()->second}}}}));
    RenderableAsset* material = presetAsset(ids[3], QStringLiteral("mat"));
    const Results base = renderOnCpu(*material, preset(ids[3], QStringLiteral("mat")), {});
    RenderableAsset* blend = presetAsset(ids[2], QStringLiteral("blendHeight"));
    ASSERT_NE(blend, nullptr);
    const Results blended =
        renderOnCpu(*blend, preset(ids[2], QStringLiteral("blendHeight")),
                    wire(*blend, {{0, byUsage(filtered, *filter->getIODesc())}, {1, byUsage(base, *material->getIODesc())}}));
    const std::map<QString, CrucSurfaceSPtr> reference = byUsage(blended, *blend->getIODesc());

    for (const auto& [usage, channels] : {std::pair<QString, int>{"basecolor", 4}, {"normal", 3}, {"height", 1}}) {
        SCOPED_TRACE(usage.toStdString());
        ASSERT_TRUE(answer.count(usage));
        ASSERT_TRUE(reference.count(usage));
        const Tev::Surfaces::Surface* got = cpuPixels(answer.at(usage));
        const Tev::Surfaces::Surface* want = cpuPixels(reference.at(usage));
        ASSERT_NE(got, nullptr);
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(got->width(), 512u);
        EXPECT_EQ(got->height(), 512u);
        EXPECT_LE(worstDifference(*got, *want, channels), 1.0f / 255.0f + 1e-5f);
        // The photograph shows through the blend in every channel.
        EXPECT_GT(spread(*got), 0.1f);
    }
    // The blend read the filter's and the material's own surfaces.
    Evaluation::TreeRenderer* renderer = stack->renderer();
    const Results blendInputs = renderer->nodeInputs(ids[2]);
    const Results filterResults = renderer->nodeResults(ids[1]);
    EXPECT_TRUE(std::any_of(blendInputs.begin(), blendInputs.end(), [&](const auto& input) {
        return std::any_of(filterResults.begin(), filterResults.end(),
                           [&](const auto& output) { return output.second == input.second; });
    }));
}

// The tree renderer keeps every stage's surfaces: an unloaded stack lets go
// of the renderer and of its hold on every stage's surfaces, so the
// load-locker cache bounds the memory of stacks.
TEST_F(StackRender, UnloadingReleasesTheRendererAndTheStagesSurfaces)
{
    std::vector<std::weak_ptr<Tev::RenderableBase::CrucSurface>> kept;
    QPointer<Tev::MetaCompositing::Evaluation::TreeRenderer> renderer;
    {
        const QFuture<Results> future = renderStack();
        ASSERT_TRUE(waitFor(future, 600000));
        ASSERT_FALSE(future.isCanceled());
        renderer = stack->renderer();
        ASSERT_FALSE(renderer.isNull());
        // The photograph and the filter below the top: only the renderer keeps theirs.
        for (int id : {ids[0], ids[1]}) {
            ASSERT_TRUE(renderer->hasNodeResults(id)) << id;
            for (const auto& result : renderer->nodeResults(id))
                kept.push_back(result.second);
        }
    }
    ASSERT_FALSE(kept.empty());
    // The image asset and the engine's instance cache keep some of them too,
    // under bounds of their own.
    std::vector<long> holders;
    for (const auto& surface : kept)
        holders.push_back(surface.use_count());
    stack->unload();
    EXPECT_EQ(stack->tree(), nullptr);
    ASSERT_TRUE(Tev::Test::waitUntil([&renderer] { return renderer.isNull(); }, 20000));
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_LT(kept[i].use_count(), holders[i]) << i;
}

} // namespace
} // namespace MetaCompositingTest
