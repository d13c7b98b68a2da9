// The export presets as the build cooks them into "ExportPresets", laid over
// a material made by "Image to Material" from a real photograph (with the
// metallic channel of another photograph, so that every conversion sees
// metallic and dielectric texels): each preset renders through the engine
// service, its channels are written as the export writes them, and the files
// read back equal a CPU conversion of the material's channels.
#include "ContentKit.h"

#include "image/codecs/SurfacesIOService.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace ContentTest;
using Tev::RenderableBase::CrucSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;

namespace {

// setResolution takes the base 2 logarithm, so 7 gives 128 texels a side. The photograph crops use
// the same side, which lets render and reference be compared texel by texel without resampling.
constexpr int kLog2Side = 7;
constexpr int kSide = 1 << kLog2Side;

// The sRGB decoding curve, with its straight segment near black. An encoded 0.5 becomes about
// 0.214 in linear light.
double toLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The inverse of toLinear: the two thresholds are the same point, as 0.0031308 * 12.92 is about
// 0.04045. Linear 0.04 encodes to about 0.221.
double toSrgb(double l)
{
    return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

double clamp01(double v)
{
    return std::min(std::max(v, 0.0), 1.0);
}

using Channels = std::map<std::string, CrucSurfaceSPtr>;

// One session and one rendered material serve all the tests, which only read them; the output
// folder belongs to a single test. Each test passes a preset to exportWith, builds the expected
// pictures from the same material with convert, and compares the two with expectFile.
class ExportPresets : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerCodecs();
        session = new EngineSession();
        // An early return leaves the material null. SetUp then fails each test with a message
        // before its body can use the pointers.
        if (!session->ready())
            return;
        const Tev::Sorbex::GraphInstanceSPtr photo =
            session->instance(cookedArchive("Filters", "image_to_material"), QStringLiteral("image_to_material_image"));
        if (!photo)
            return;
        auto scan = std::make_shared<CrucSurface>(photograph("astronaut.png", kSide), Tev::RenderableBase::Usage(), 0,
                                                  false);
        photo->setTweaksAndInputs({{inputUid(*photo, "scan1"), QVariant::fromValue(scan)}});
        photo->setResolution(kLog2Side);
        material = new Channels(session->render(photo));
        // A metallic map that takes every value: the grey of another photograph.
        Tev::Surfaces::Surface grey;
        photograph("camera.png", kSide).toLuminance(grey);
        (*material)["metallic"] =
            std::make_shared<CrucSurface>(std::move(grey), Tev::RenderableBase::Usage(), 0, true);
    }
    static void TearDownTestSuite()
    {
        // The surfaces were made by the session's engine, so they are released while it still
        // exists. After an early return in the set-up the material is null, and deleting null does
        // nothing.
        delete material;
        material = nullptr;
        delete session;
        session = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(session->ready()) << session->error();
        ASSERT_NE(material, nullptr) << "no Image to Material render";
        // in() reads the CPU pixels of these channels without checks of its own, so their presence
        // is settled here. The count comes first because at() throws on a missing key.
        for (const char* channel : {"baseColor", "normal", "height", "roughness", "metallic", "ambientOcclusion"}) {
            ASSERT_EQ(material->count(channel), 1u) << channel;
            ASSERT_TRUE(material->at(channel) && material->at(channel)->isCPU()) << channel;
        }
        ASSERT_TRUE(folder.isValid());
    }

    Picture in(const char* channel) const { return toPicture(material->at(channel)->getCPUSurface()); }

    // Renders the preset over the material and writes each of its channels
    // as "<name>_<output>.png"; the files read back, by output identifier.
    std::map<std::string, Picture> exportWith(const char* preset)
    {
        std::map<std::string, Picture> files;
        const Tev::Sorbex::GraphInstanceSPtr graph = session->instance(cookedArchive("ExportPresets", preset));
        if (!graph) {
            ADD_FAILURE() << "no graph in " << preset;
            return files;
        }
        QHash<uint32_t, QVariant> inputs;
        // inputUid gives 0 for a channel the preset does not take, and such a channel is left out
        // of the inputs.
        for (const auto& [channel, surface] : *material)
            if (const uint32_t uid = inputUid(*graph, channel.c_str()))
                inputs.insert(uid, QVariant::fromValue(surface));
        graph->setTweaksAndInputs(inputs);
        graph->setResolution(kLog2Side);
        const Tev::SurfacesUtils::SurfacesIOService io;
        for (const auto& [output, surface] : session->render(graph)) {
            // An output without CPU pixels is reported and left out of the result, so the file
            // counts in the tests drop as well.
            if (!surface || !surface->isCPU()) {
                ADD_FAILURE() << output << " has no pixels";
                continue;
            }
            const QString path = QDir(folder.path()).filePath(QStringLiteral("Material_%1.png").arg(output.c_str()));
            EXPECT_TRUE(io.saveSurface(surface->getCPUSurface(), path)) << output;
            files[output] = readImageFile(path);
        }
        return files;
    }

    static EngineSession* session;
    static Channels* material;
    // A new folder for each test keeps files of the same name from different presets apart, such
    // as Material_normal.png.
    QTemporaryDir folder;
};

EngineSession* ExportPresets::session = nullptr;
Channels* ExportPresets::material = nullptr;

// A picture made texel by texel from the material's channels.
Picture convert(int width, int height, const std::function<std::array<double, 4>(int, int)>& texel)
{
    Picture out;
    out.width = width;
    out.height = height;
    out.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::array<double, 4> v = texel(x, y);
            for (int c = 0; c < 4; ++c)
                out.channel(x, y, c) = float(v[std::size_t(c)]);
        }
    return out;
}

// Half a step of 8 bits plus a little room for float error. A value of 0.5 lies between 127 and
// 128, so either choice is off by about 0.00196, just under this limit of 0.00197.
constexpr float kCopy = 0.5f / 255 + 1e-5f;
constexpr float kConverted = 2.0f / 255 + 1e-4f;

// 8-bit files: a copy of a finer channel (the normal) rounds it by half a
// step; a conversion in linear light may round a step either way more.
void expectFile(const std::map<std::string, Picture>& files, const char* output, const Picture& want, int channels,
                float worst)
{
    SCOPED_TRACE(output);
    const auto found = files.find(output);
    // This ends only the helper. The test goes on to check its other outputs.
    ASSERT_NE(found, files.end());
    ASSERT_EQ(found->second.width, kSide);
    // With three channels the alpha is left out of the comparison; with four it must match too.
    for (int c = 0; c < channels; ++c) {
        const Difference d = difference(found->second, want, c);
        EXPECT_LE(d.worst, worst) << "channel " << c;
        // The mean keeps the tight limit even where single texels may be two steps off, so a
        // conversion that shifts the whole channel by a step fails.
        EXPECT_LE(d.mean, kCopy) << "channel " << c;
    }
}

} // namespace

TEST_F(ExportPresets, PackedOcclusionRoughnessMetallicPutsTheThreeInRedGreenAndBlue)
{
    const std::map<std::string, Picture> files = exportWith("packed_occlusion_roughness_metallic");
    // Three channels kept and one packed: the separate occlusion, roughness and metallic files
    // must be gone.
    EXPECT_EQ(files.size(), 4u);
    const Picture ao = in("ambientOcclusion"), roughness = in("roughness"), metallic = in("metallic");
    const Picture packed = convert(kSide, kSide, [&](int x, int y) {
        return std::array<double, 4>{ao.at(x, y)[0], roughness.at(x, y)[0], metallic.at(x, y)[0], 1.0};
    });
    expectFile(files, "occlusionRoughnessMetallic", packed, 4, kCopy);
    for (const char* kept : {"baseColor", "normal", "height"})
        expectFile(files, kept, in(kept), 3, kCopy);
}

TEST_F(ExportPresets, TheNormalPresetFlipsOnlyTheGreen)
{
    const std::map<std::string, Picture> files = exportWith("normal_green_flipped");
    EXPECT_EQ(files.size(), 6u);
    const Picture normal = in("normal");
    const Picture flipped = convert(kSide, kSide, [&](int x, int y) {
        const auto n = normal.at(x, y);
        // Green is mirrored about 0.5, so 0.75 becomes 0.25 and a flat 0.5 stays. The other three
        // are copied and compared as well, which shows that nothing else moved.
        return std::array<double, 4>{n[0], 1.0 - n[1], n[2], n[3]};
    });
    expectFile(files, "normal", flipped, 4, kCopy);
    for (const char* kept : {"baseColor", "height", "roughness", "metallic", "ambientOcclusion"})
        expectFile(files, kept, in(kept), 3, kCopy);
}

TEST_F(ExportPresets, SpecularGlossinessConvertsInLinearLight)
{
    const std::map<std::string, Picture> files = exportWith("specular_glossiness");
    EXPECT_EQ(files.size(), 6u);
    const Picture base = in("baseColor"), metallic = in("metallic"), roughness = in("roughness");
    const auto linear = [&](int x, int y, int c) { return toLinear(base.at(x, y)[std::size_t(c)]); };
    const Picture diffuse = convert(kSide, kSide, [&](int x, int y) {
        const double m = metallic.at(x, y)[0];
        std::array<double, 4> v{0.0, 0.0, 0.0, 1.0};
        // Metal has no diffuse colour, so the linear base colour is scaled by 1 - m. A base of 0.5
        // with m = 0.5 gives 0.214 * 0.5 = 0.107, encoded as about 0.361; scaling the encoded
        // value would give 0.25.
        for (int c = 0; c < 3; ++c)
            v[std::size_t(c)] = toSrgb(clamp01(linear(x, y, c) * (1.0 - m)));
        return v;
    });
    const Picture specular = convert(kSide, kSide, [&](int x, int y) {
        const double m = metallic.at(x, y)[0];
        std::array<double, 4> v{0.0, 0.0, 0.0, 1.0};
        // Runs from a reflectance of 0.04 at m = 0, stored as about 0.221, to the base colour
        // itself at m = 1.
        for (int c = 0; c < 3; ++c)
            v[std::size_t(c)] = toSrgb(clamp01(0.04 + (linear(x, y, c) - 0.04) * m));
        return v;
    });
    const Picture glossiness = convert(kSide, kSide, [&](int x, int y) {
        // Roughness is inverted as stored, without the sRGB curve: 0.3 gives 0.7. That is why this
        // output is held to the copy tolerance and not to the wider one.
        const double g = 1.0 - roughness.at(x, y)[0];
        return std::array<double, 4>{g, g, g, 1.0};
    });
    expectFile(files, "diffuse", diffuse, 4, kConverted);
    expectFile(files, "specular", specular, 4, kConverted);
    expectFile(files, "glossiness", glossiness, 3, kCopy);
    for (const char* kept : {"normal", "height", "ambientOcclusion"})
        expectFile(files, kept, in(kept), 3, kCopy);
}
