// The seven blend modes inside a real stack rendered by the tree renderer on
// the GPU engine: "Image to Material" over skimage's brick wall below, and a
// layer that goes in as a material (a height blend) and is then made the
// same filter over skimage's gravel. The blend is switched through every
// mode with the stack's flavour command, first with the graphs' defaults,
// then with an opacity channel, a mask image and a colour map of its own;
// each render matches the CPU reference of its mode, computed from the very
// surfaces the blend read, and nothing is logged on the way.
#include "RenderFixture.h"

#include "BlendReference.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/commands/StackCommands.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/render/TreeRenderer.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "simpleassets/ImageAsset.h"

#include "sorbex/assets/SorbexFilterAsset.h"

#include "core/async/AsyncOperation.h"

#include "support/LogCapture.h"

#include <QFile>
#include <QVector4D>

#include <cmath>
#include <functional>
#include <map>

namespace MetaCompositingTest {
namespace {

using namespace Tev::MetaCompositing;
using BlendReference::Texel;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::RenderableAsset;
using Tev::RenderableBase::RenderParameters;
using Tev::RenderableBase::Results;
using Tev::RenderableBase::Usage;
namespace Commands = StackControl::Commands;

const QString kPhotos = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/");
constexpr uint32_t kLog2Side = 9;
const char* const kChannels[] = {"baseColor", "normal", "height", "roughness", "metallic", "ambientOcclusion"};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    Texel at(int x, int y) const
    {
        // A 1 x 1 or other small default surface stands for a flat fill.
        if (width != kSide || height != kSide)
            x = y = 0;
        const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
        return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
    }
    static constexpr int kSide = 1 << kLog2Side;
};

Picture toPicture(const Tev::Surfaces::Surface& surface, bool eightBit)
{
    Tev::Surfaces::Surface f;
    surface.convertTo(f, Tev::Surfaces::PF_RGBA32F, 0);
    Picture picture;
    picture.width = int(f.width());
    picture.height = int(f.height());
    picture.rgba.resize(std::size_t(picture.width) * std::size_t(picture.height) * 4);
    for (int y = 0; y < picture.height; ++y) {
        const auto* row = reinterpret_cast<const float*>(f.row(uint32_t(y)));
        std::copy(row, row + picture.width * 4, picture.rgba.begin() + std::ptrdiff_t(y) * picture.width * 4);
    }
    if (eightBit)
        for (float& v : picture.rgba)
            v = BlendReference::eightBit(v);
    return picture;
}

using Mask = std::function<double(int x, int y)>;

class StackBlend : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        if (HasFatalFailure())
            return;
        const Tev::Assets::AssetReference* brick = image(QStringLiteral("brick.png"));
        const Tev::Assets::AssetReference* gravel = image(QStringLiteral("gravel.png"));
        ASSERT_TRUE(brick && gravel);

        Tree prototype;
        TreeNode* photoNode = TreeControl::newRootNode(prototype);
        setPhoto(*photoNode, brick);
        TreeNode* filterNode = TreeControl::newRootNode(prototype);
        TreeNodeControl::setFilter(*filterNode, imageToMaterial);
        stack = std::make_unique<TreeAsset>();
        stack->initTreeAsset(QStringLiteral("Bricks and gravel"), prototype);

        // The layer goes in as a material on top of the stack...
        Tev::Test::LogCapture log(metaCompositingLogger());
        const std::vector<int> inserted = Commands::insertAssetAfter(stack.get(), ref(baseMaterial), NoNode, 0, nullptr);
        ASSERT_EQ(inserted.size(), 1u);
        blendId = inserted[0];
        TreeNode* blend = TreeControl::getNode(*stack->tree(), blendId);
        ASSERT_NE(blend, nullptr);
        EXPECT_EQ(blend->flavour.value(), QStringLiteral("blendHeight"));
        ASSERT_EQ(blend->childrenIds.size(), 2u);
        EXPECT_EQ(blend->childrenIds[0], filterNode->id.value());
        // ...and becomes "Image to Material" over the gravel.
        TreeNode* layer = TreeControl::getNode(*stack->tree(), blend->childrenIds[1]);
        ASSERT_NE(layer, nullptr);
        TreeNodeControl::setFilter(*layer, imageToMaterial);
        setPhoto(*TreeControl::newNodeAfter(*stack->tree(), layer->id.value(), 0), gravel);
        stack->updateRendererTree();
        EXPECT_TRUE(log.lines().empty()) << log.lines().front().message;
    }

    const Tev::Assets::AssetReference* image(const QString& name)
    {
        const QString path = kPhotos + name;
        EXPECT_TRUE(QFile::exists(path)) << "python3-skimage's photographs are needed";
        Tev::Assets::Asset* asset =
            service->createAsset(QUrl::fromLocalFile(path), Tev::SimpleAssets::ImageAsset::typeName());
        if (!asset)
            return nullptr;
        service->insertAsset(asset);
        return ref(asset);
    }

    void setPhoto(TreeNode& node, const Tev::Assets::AssetReference* photo)
    {
        TreeNodeControl::setImages(node, {photo});
        node.presets.value(node.presets.keys().first())
            ->tweaks.set(Tev::SimpleAssets::ImageAsset::imageParameterUid(), QVariant::fromValue(scan1));
    }

    // Renders the stack in the given mode; the blend's inputs (by identifier,
    // 8 bits a channel as the graph holds them), its parameter defaults and
    // the stack's channels (by usage) are kept.
    void renderIn(const QString& flavour)
    {
        Tev::Test::LogCapture log(metaCompositingLogger());
        Commands::setStageFlavour(stack.get(), blendId, flavour, nullptr);
        EXPECT_EQ(TreeControl::getNode(*stack->tree(), blendId)->flavour.value(), flavour);
        RenderParameters parameters;
        parameters.log2Res = kLog2Side;
        parameters.userWorkflow = workflowOf(*stack->tree());
        const QFuture<Results> future = stack->render(parameters, controller);
        ASSERT_TRUE(waitFor(future, 600000));
        ASSERT_FALSE(future.isCanceled());
        for (const auto& line : log.lines())
            ADD_FAILURE() << flavour.toStdString() << ": " << line.tag << ": " << line.message;

        const auto* preset = TreeControl::getNode(*stack->tree(), blendId)->presets.value(flavour);
        ASSERT_NE(preset, nullptr);
        auto* blend = qobject_cast<RenderableAsset*>(service->getAsset(preset->assetRef.value()));
        ASSERT_NE(blend, nullptr);
        const Results fed = stack->renderer()->nodeInputs(blendId);
        inputs.clear();
        maskInputs.clear();
        surfaces.clear();
        defaults.clear();
        for (const Tev::RenderableBase::InputDesc* input : blend->getIODesc()->inputs) {
            if (!input)
                continue;
            const auto found = fed.find(input->uid.value());
            CrucSurfaceSPtr surface = found != fed.end() ? found->second : CrucSurfaceSPtr();
            if (!surface && input->defaultValue.value().canConvert<CrucSurfaceSPtr>())
                surface = input->defaultValue.value().value<CrucSurfaceSPtr>();
            const Tev::Surfaces::Surface* pixels = surface ? cpuPixels(surface) : nullptr;
            if (pixels) {
                surfaces[input->identifier.value().toStdString()] = surface;
                inputs[input->identifier.value().toStdString()] = toPicture(*pixels, false);
                maskInputs[input->identifier.value().toStdString()] = toPicture(*pixels, true);
            }
        }
        for (const Tev::RenderableBase::ParameterDesc* parameter : blend->getIODesc()->parameters)
            if (parameter)
                defaults[parameter->identifier.value().toStdString()] = parameter->defaultValue.value();
        for (const char* channel : kChannels) {
            ASSERT_TRUE(inputs.count(channel)) << "no " << channel << " below";
            ASSERT_TRUE(inputs.count(std::string(channel) + "2")) << "no " << channel << " of the layer";
        }

        rendered.clear();
        const Results results = future.result();
        for (const Tev::RenderableBase::OutputDesc* output : stack->getIODesc()->outputs) {
            if (!output || output->usages.empty())
                continue;
            const auto found = results.find(output->uid.value());
            if (found == results.end() || !found->second)
                continue;
            const Tev::Surfaces::Surface* pixels = cpuPixels(found->second);
            ASSERT_NE(pixels, nullptr);
            rendered[output->usages[0].resolvedName().toLower().toStdString()] = toPicture(*pixels, false);
        }
    }

    // A value of the blend node's preset of that mode, by the identifier of
    // the graph's input or parameter.
    void setTweak(const QString& flavour, const char* identifier, const QVariant& value)
    {
        auto* preset = TreeControl::getNode(*stack->tree(), blendId)->presets.value(flavour);
        ASSERT_NE(preset, nullptr);
        auto* blend = qobject_cast<RenderableAsset*>(service->getAsset(preset->assetRef.value()));
        ASSERT_NE(blend, nullptr);
        const Tev::RenderableBase::RenderableIODesc& desc = *blend->getIODesc();
        for (const Tev::RenderableBase::ParameterDesc* parameter : desc.parameters)
            if (parameter && parameter->identifier.value() == QLatin1String(identifier))
                return preset->tweaks.set(parameter->uid.value(), value);
        for (const Tev::RenderableBase::InputDesc* input : desc.inputs)
            if (input && input->identifier.value() == QLatin1String(identifier))
                return preset->tweaks.set(input->uid.value(), value);
        FAIL() << "no " << identifier << " in " << flavour.toStdString();
    }

    double parameter(const char* identifier) const
    {
        const auto found = defaults.find(identifier);
        EXPECT_NE(found, defaults.end()) << "no parameter " << identifier;
        return found != defaults.end() ? found->second.toDouble() : 0.0;
    }

    // Every channel of the stack against mix(below, layer, m * opacity);
    // `slack` widens the worst texel's tolerance.
    void expectBlend(const Mask& mask, const std::function<bool(int, int)>& skip = nullptr, float slack = 0.0f)
    {
        const double opacity = parameter("opacity");
        EXPECT_GT(opacity, 0.0);
        for (const char* channel : kChannels) {
            SCOPED_TRACE(channel);
            const std::string usage = QString::fromLatin1(channel).toLower().toStdString();
            ASSERT_EQ(rendered.count(usage), 1u);
            const Picture& picture = rendered.at(usage);
            ASSERT_EQ(picture.width, Picture::kSide);
            ASSERT_EQ(picture.height, Picture::kSide);
            const Picture& below = inputs.at(channel);
            const Picture& layer = inputs.at(std::string(channel) + "2");
            const bool normal = usage == "normal";
            // The grey channels of the stack hold their value in red only.
            const std::size_t channels = (usage == "basecolor" || normal) ? (normal ? 3 : 4) : 1;
            float worst = 0.0f;
            double sum = 0.0;
            int counted = 0;
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x) {
                    if (skip && skip(x, y))
                        continue;
                    const auto want = BlendReference::mix(below.at(x, y), layer.at(x, y), mask(x, y) * opacity, normal);
                    for (std::size_t c = 0; c < channels; ++c) {
                        const float e = float(std::fabs(picture.at(x, y)[c] - want[c]));
                        worst = std::max(worst, e);
                        sum += e;
                    }
                    ++counted;
                }
            ASSERT_GT(counted, picture.width * picture.height / 2);
            EXPECT_LE(worst, BlendReference::worstTolerance(normal) + slack);
            EXPECT_LE(sum / (counted * double(channels)), BlendReference::kMeanTolerance);
        }
    }

    // A mask that is neither empty nor full: the mode really selects (by
    // default from under a quarter to over three quarters).
    static void expectSelective(const Mask& mask, double below = 0.25, double above = 0.75)
    {
        double low = 1.0, high = 0.0;
        for (int y = 0; y < Picture::kSide; ++y)
            for (int x = 0; x < Picture::kSide; ++x) {
                low = std::min(low, mask(x, y));
                high = std::max(high, mask(x, y));
            }
        EXPECT_LT(low, below);
        EXPECT_GT(high, above);
    }

    const Usage scan1{QStringLiteral("scan1"), QStringLiteral("scan1"), Usage::Custom};
    std::unique_ptr<TreeAsset> stack;
    int blendId = NoNode;
    // The blend's inputs as they are, and as the masks read them (8 bits a
    // channel, like the graph's mask computations).
    std::map<std::string, Picture> inputs;
    std::map<std::string, Picture> maskInputs;
    std::map<std::string, CrucSurfaceSPtr> surfaces;
    std::map<std::string, QVariant> defaults;
    std::map<std::string, Picture> rendered;
    std::shared_ptr<Tev::Async::AsyncController> controller = std::make_shared<Tev::Async::AsyncController>();
};

TEST_F(StackBlend, EveryModeOfTheStackMatchesItsReference)
{
    {
        SCOPED_TRACE("blendHeight");
        renderIn(QStringLiteral("blendHeight"));
        ASSERT_FALSE(HasFatalFailure());
        const Picture& below = maskInputs.at("height");
        const Picture& layer = maskInputs.at("height2");
        const double offset = parameter("height_offset");
        const double transition = parameter("height_transition");
        const Mask mask = [&](int x, int y) {
            return BlendReference::heightMask(below, layer, x, y, offset, transition);
        };
        expectSelective(mask);
        expectBlend(mask);
    }
    {
        SCOPED_TRACE("blendOverwrite");
        renderIn(QStringLiteral("blendOverwrite"));
        ASSERT_FALSE(HasFatalFailure());
        expectBlend([](int, int) { return 1.0; });
    }
    {
        // Without an opacity channel in the layer the graph's default fill.
        SCOPED_TRACE("blendOpacity");
        renderIn(QStringLiteral("blendOpacity"));
        ASSERT_FALSE(HasFatalFailure());
        const Picture& opacity = maskInputs.at("opacity2");
        expectBlend([&](int x, int y) { return double(opacity.at(x, y)[0]); });
    }
    {
        SCOPED_TRACE("blendAO");
        renderIn(QStringLiteral("blendAO"));
        ASSERT_FALSE(HasFatalFailure());
        const Picture& occlusion = maskInputs.at("ambientOcclusion");
        const Mask mask = [&](int x, int y) { return BlendReference::aoMask(occlusion, x, y); };
        // A photograph's occlusion darkens its crevices by about half at most.
        expectSelective(mask, 0.25, 0.4);
        expectBlend(mask);
    }
    {
        SCOPED_TRACE("blendCurvature");
        renderIn(QStringLiteral("blendCurvature"));
        ASSERT_FALSE(HasFatalFailure());
        const Picture& normal = maskInputs.at("normal");
        const double intensity = parameter("curvature_intensity");
        const Mask mask = [&](int x, int y) { return BlendReference::curvatureMask(normal, x, y, intensity); };
        expectSelective(mask);
        // The GPU takes the differences of the normals at its own precision
        // and the intensity magnifies them where the brick wall's relief is
        // steep: a few texels up to three steps off, the mean as strict as
        // every other mode.
        expectBlend(
            mask, [&](int x, int y) { return BlendReference::onBorder(normal, x, y); }, 3.0f / 255);
    }
    {
        // No mask image: white.
        SCOPED_TRACE("blendCustomMask");
        renderIn(QStringLiteral("blendCustomMask"));
        ASSERT_FALSE(HasFatalFailure());
        expectBlend([](int, int) { return 1.0; });
    }
    {
        // No colour map: nothing matches, the stack below shows through.
        SCOPED_TRACE("blendColorId");
        renderIn(QStringLiteral("blendColorId"));
        ASSERT_FALSE(HasFatalFailure());
        expectBlend([](int, int) { return 0.0; });
    }
    // The colour of the gravel as the mask image, that of the brick wall as
    // the colour map.
    const CrucSurfaceSPtr bricks = surfaces.at("baseColor");
    const Picture colours = maskInputs.at("baseColor");
    {
        SCOPED_TRACE("blendCustomMask with a mask");
        const Picture gravel = maskInputs.at("baseColor2");
        setTweak(QStringLiteral("blendCustomMask"), "mask", QVariant::fromValue(surfaces.at("baseColor2")));
        renderIn(QStringLiteral("blendCustomMask"));
        ASSERT_FALSE(HasFatalFailure());
        const Mask mask = [&](int x, int y) { return BlendReference::luminance(gravel.at(x, y)); };
        // Linear colours of a grey stone: a dark mask, yet a picture.
        expectSelective(mask, 0.05, 0.15);
        expectBlend(mask);
    }
    {
        // The gravel's height as the layer's opacity channel.
        SCOPED_TRACE("blendOpacity with an opacity channel");
        const Picture opacity = inputs.at("height2");
        setTweak(QStringLiteral("blendOpacity"), "opacity2", QVariant::fromValue(surfaces.at("height2")));
        renderIn(QStringLiteral("blendOpacity"));
        ASSERT_FALSE(HasFatalFailure());
        const Mask mask = [&](int x, int y) { return double(opacity.at(x, y)[0]); };
        expectSelective(mask);
        // A 16-bit height read as opacity at the GPU's own precision: a few
        // texels one step off, the mean as strict as every other mode.
        expectBlend(mask, nullptr, 1.0f / 255);
    }
    {
        SCOPED_TRACE("blendColorId with a map");
        const Texel chosen = colours.at(Picture::kSide / 2, Picture::kSide / 4);
        const double tolerance = 0.15;
        setTweak(QStringLiteral("blendColorId"), "color_id_map", QVariant::fromValue(bricks));
        setTweak(QStringLiteral("blendColorId"), "color_id", QVariant(QVector4D(chosen[0], chosen[1], chosen[2], 1.0f)));
        setTweak(QStringLiteral("blendColorId"), "color_id_tolerance", QVariant(float(tolerance)));
        renderIn(QStringLiteral("blendColorId"));
        ASSERT_FALSE(HasFatalFailure());
        const auto distance = [&](int x, int y) { return BlendReference::colourDistance(colours.at(x, y), chosen); };
        const Mask mask = [&](int x, int y) { return distance(x, y) <= tolerance ? 1.0 : 0.0; };
        expectSelective(mask);
        expectBlend(mask, [&](int x, int y) { return std::fabs(distance(x, y) - tolerance) < 1e-3; });
    }
}

} // namespace
} // namespace MetaCompositingTest
