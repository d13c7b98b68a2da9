// The seven blend modes as the build cooks them into "Internal", rendered
// through the engine service with two materials that "Image to Material"
// makes from real photographs (a brick wall below, gravel as the layer): for
// each mode a CPU reference of its mask m and of every channel's
// mix(below, layer, m * opacity), the normals renormalised, matches the
// render.
#include "BlendReference.h"
#include "ContentKit.h"

#include <QVector4D>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace ContentTest;
using Tev::RenderableBase::CrucSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;

namespace {

constexpr int kLog2Side = 7;
constexpr int kSide = 1 << kLog2Side;
constexpr float kOpacity = 0.8f;

using Channels = std::map<std::string, CrucSurfaceSPtr>;
const char* const kChannels[] = {"baseColor", "normal", "height", "roughness", "metallic", "ambientOcclusion"};

using BlendReference::luminance;

CrucSurfaceSPtr greyPhoto(const char* name)
{
    Tev::Surfaces::Surface grey;
    photograph(name, kSide).toLuminance(grey);
    return std::make_shared<CrucSurface>(std::move(grey), Tev::RenderableBase::Usage(), 0, true);
}

CrucSurfaceSPtr colourPhoto(const char* name)
{
    return std::make_shared<CrucSurface>(photograph(name, kSide), Tev::RenderableBase::Usage(), 0, false);
}

// The graphs' image inputs hold 8 bits a channel, whatever the precision of
// the material handed to them.
Picture eightBit(Picture picture)
{
    for (float& v : picture.rgba)
        v = BlendReference::eightBit(v);
    return picture;
}

// The mask of a mode at a texel, from the pictures of the inputs.
using Mask = std::function<double(int x, int y)>;

class BlendModes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        session = new EngineSession();
        if (!session->ready())
            return;
        below = new Channels(material("brick.png"));
        layer = new Channels(material("gravel.png"));
    }
    static void TearDownTestSuite()
    {
        delete below;
        delete layer;
        below = layer = nullptr;
        delete session;
        session = nullptr;
    }

    static Channels material(const char* photo)
    {
        const Tev::Sorbex::GraphInstanceSPtr graph =
            session->instance(cookedArchive("Filters", "image_to_material"), QStringLiteral("image_to_material_image"));
        if (!graph)
            return {};
        graph->setTweaksAndInputs({{inputUid(*graph, "scan1"), QVariant::fromValue(colourPhoto(photo))}});
        graph->setResolution(kLog2Side);
        return session->render(graph);
    }

    void SetUp() override
    {
        ASSERT_TRUE(session->ready()) << session->error();
        ASSERT_TRUE(below && layer);
        for (const char* channel : kChannels) {
            ASSERT_TRUE(below->count(channel) && below->at(channel) && below->at(channel)->isCPU()) << channel;
            ASSERT_TRUE(layer->count(channel) && layer->at(channel) && layer->at(channel)->isCPU()) << channel;
            belowPictures[channel] = eightBit(toPicture(below->at(channel)->getCPUSurface()));
            layerPictures[channel] = eightBit(toPicture(layer->at(channel)->getCPUSurface()));
        }
    }

    // Renders the blend archive with the two materials, the opacity and the
    // mode's own inputs and parameters (by identifier).
    std::map<std::string, Picture> blend(const char* archive, const std::map<std::string, QVariant>& extra = {})
    {
        std::map<std::string, Picture> out;
        const Tev::Sorbex::GraphInstanceSPtr graph = session->instance(cookedArchive("Internal", archive));
        if (!graph) {
            ADD_FAILURE() << "no graph in " << archive;
            return out;
        }
        QHash<uint32_t, QVariant> inputs;
        for (const char* channel : kChannels) {
            const uint32_t own = inputUid(*graph, channel);
            const uint32_t layered = inputUid(*graph, (std::string(channel) + "2").c_str());
            EXPECT_NE(own, 0u) << archive << ": no " << channel << " of the stack below";
            EXPECT_NE(layered, 0u) << archive << ": no " << channel << " of the layer";
            inputs.insert(own, QVariant::fromValue(below->at(channel)));
            inputs.insert(layered, QVariant::fromValue(layer->at(channel)));
        }
        inputs.insert(inputUid(*graph, "opacity"), QVariant(kOpacity));
        for (const auto& [identifier, value] : extra) {
            const uint32_t uid = inputUid(*graph, identifier.c_str());
            EXPECT_NE(uid, 0u) << archive << ": no input " << identifier;
            inputs.insert(uid, value);
        }
        graph->setTweaksAndInputs(inputs);
        graph->setResolution(kLog2Side);
        for (const auto& [output, surface] : session->render(graph))
            if (surface && surface->isCPU())
                out[output] = toPicture(surface->getCPUSurface());
        return out;
    }

    // Every channel of the render against mix(below, layer, m * opacity);
    // `skip` leaves out the texels where the reference cannot tell (a mask
    // on its threshold, the border of a neighbourhood).
    void expectBlend(const std::map<std::string, Picture>& got, const Mask& mask,
                     const std::function<bool(int, int)>& skip = nullptr)
    {
        for (const char* channel : kChannels) {
            SCOPED_TRACE(channel);
            ASSERT_EQ(got.count(channel), 1u);
            const Picture& picture = got.at(channel);
            ASSERT_EQ(picture.width, kSide);
            const Picture& b = belowPictures.at(channel);
            const Picture& l = layerPictures.at(channel);
            const bool normal = std::string(channel) == "normal";
            float worst = 0.0f;
            double sum = 0.0;
            int counted = 0;
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    if (skip && skip(x, y))
                        continue;
                    const std::array<double, 4> want =
                        BlendReference::mix(b.at(x, y), l.at(x, y), mask(x, y) * kOpacity, normal);
                    for (std::size_t c = 0; c < 4; ++c) {
                        const float e = float(std::fabs(picture.at(x, y)[c] - want[c]));
                        worst = std::max(worst, e);
                        sum += e;
                    }
                    ++counted;
                }
            ASSERT_GT(counted, kSide * kSide / 2);
            EXPECT_LE(worst, BlendReference::worstTolerance(normal));
            EXPECT_LE(sum / (counted * 4.0), BlendReference::kMeanTolerance);
        }
    }

    // A mask that is neither empty nor full: the mode really selects (by
    // default from under a quarter to over three quarters).
    static void expectSelective(const Mask& mask, double below = 0.25, double above = 0.75)
    {
        double low = 1.0, high = 0.0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                low = std::min(low, mask(x, y));
                high = std::max(high, mask(x, y));
            }
        EXPECT_LT(low, below);
        EXPECT_GT(high, above);
    }

    static EngineSession* session;
    static Channels* below;
    static Channels* layer;
    std::map<std::string, Picture> belowPictures;
    std::map<std::string, Picture> layerPictures;
};

EngineSession* BlendModes::session = nullptr;
Channels* BlendModes::below = nullptr;
Channels* BlendModes::layer = nullptr;

} // namespace

TEST_F(BlendModes, OverwriteLaysTheLayerEverywhere)
{
    expectBlend(blend("overwrite_blend"), [](int, int) { return 1.0; });
}

TEST_F(BlendModes, OpacityFollowsTheLayersOpacityChannel)
{
    const CrucSurfaceSPtr opacity = greyPhoto("camera.png");
    const Picture o = toPicture(opacity->getCPUSurface());
    const Mask mask = [&](int x, int y) { return double(o.at(x, y)[0]); };
    expectSelective(mask);
    expectBlend(blend("Opacity Blend", {{"opacity2", QVariant::fromValue(opacity)}}), mask);
}

TEST_F(BlendModes, HeightShowsTheLayerWhereItRisesAboveTheStack)
{
    const Picture& hb = belowPictures.at("height");
    const Picture& hl = layerPictures.at("height");
    for (const float offset : {0.0f, 0.15f}) {
        SCOPED_TRACE(offset);
        const Mask mask = [&](int x, int y) { return BlendReference::heightMask(hb, hl, x, y, offset, 0.05); };
        expectSelective(mask);
        expectBlend(
            blend("height_blend", {{"height_offset", QVariant(offset)}, {"height_transition", QVariant(0.05f)}}), mask);
    }
}

TEST_F(BlendModes, AmbientOcclusionShowsTheLayerInTheCrevicesBelow)
{
    const Picture& ao = belowPictures.at("ambientOcclusion");
    const Mask mask = [&](int x, int y) { return BlendReference::aoMask(ao, x, y); };
    // A photograph's occlusion darkens its crevices by about half at most.
    expectSelective(mask, 0.25, 0.5);
    expectBlend(blend("ao_blend"), mask);
}

TEST_F(BlendModes, CurvatureShowsTheLayerOnTheBumpsBelow)
{
    const Picture& n = belowPictures.at("normal");
    const double intensity = 6.0;
    const Mask mask = [&](int x, int y) { return BlendReference::curvatureMask(n, x, y, intensity); };
    expectSelective(mask);
    // The neighbourhood of the border texels is the sampler's.
    expectBlend(blend("Curvature Blend", {{"curvature_intensity", QVariant(float(intensity))}}), mask,
                [&](int x, int y) { return BlendReference::onBorder(n, x, y); });
}

TEST_F(BlendModes, ACustomMaskIsAGreyImageAndWhiteWithoutOne)
{
    expectBlend(blend("Custom Mask Blend"), [](int, int) { return 1.0; });

    Tev::Surfaces::Surface grey;
    photograph("camera.png", kSide).toLuminance(grey);
    Tev::Surfaces::Surface rgba;
    grey.toRGBA(rgba);
    const auto maskImage = std::make_shared<CrucSurface>(std::move(rgba), Tev::RenderableBase::Usage(), 0, false);
    const Picture m = toPicture(maskImage->getCPUSurface());
    const Mask mask = [&](int x, int y) { return luminance(m.at(x, y)); };
    expectSelective(mask);
    expectBlend(blend("Custom Mask Blend", {{"mask", QVariant::fromValue(maskImage)}}), mask);
}

TEST_F(BlendModes, ColorIdShowsTheLayerWhereTheMapHasTheChosenColour)
{
    // Without a map nothing matches: the stack below shows through. This
    // render comes first: an image input left unset on a fresh instance
    // still renders the image an earlier instance of the same graph bound.
    expectBlend(blend("Color ID Blend"), [](int, int) { return 0.0; });

    const CrucSurfaceSPtr map = colourPhoto("astronaut.png");
    const Picture ids = toPicture(map->getCPUSurface());
    // The colour of one texel of the photograph, and its neighbours within
    // the tolerance.
    const std::array<float, 4> chosen = ids.at(kSide / 2, kSide / 4);
    const double tolerance = 0.15;
    const auto distance = [&](int x, int y) { return BlendReference::colourDistance(ids.at(x, y), chosen); };
    const Mask mask = [&](int x, int y) { return distance(x, y) <= tolerance ? 1.0 : 0.0; };
    expectSelective(mask);
    expectBlend(blend("Color ID Blend",
                      {{"color_id_map", QVariant::fromValue(map)},
                       {"color_id", QVariant(QVector4D(chosen[0], chosen[1], chosen[2], 1.0f))},
                       {"color_id_tolerance", QVariant(float(tolerance))}}),
                mask, [&](int x, int y) { return std::fabs(distance(x, y) - tolerance) < 1e-3; });
}
