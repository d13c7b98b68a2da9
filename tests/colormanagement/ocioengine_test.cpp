/*
 * Drives the OpenColorIO engine with a small configuration on disk and compares what it lists,
 * converts and logs with known answers. The fixture tests share a set-up that builds the engine in
 * two stages, construction and then initialize, with a log that collects its messages; the later
 * tests build their own engines because they vary the locale, the environment, the settings or the
 * configuration text. Pixels reach a transform directly as floats or through the packed-format
 * kernels, and both ways are held to the same curves. Random input comes from generators with
 * fixed seeds, so a failure repeats.
 */
#include "EngineLog.h"
#include "OcioFixture.h"
#include "TestSupport.h"

#include "colormanagement/BuiltInTransforms.h"
#include "colormanagement/Exception.h"
#include "colormanagement/LegacyColorManagementEngine.h"
#include "colormanagement/OCIOColorManagementEngine.h"
#include "colormanagement/OCIOColorSpaceTransform.h"
#include "colormanagement/ParallelApply.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

using namespace Tev::ColorManagement;
using Tev::ColorManagement::Test::CollectingLogHandler;
using Tev::ColorManagement::Test::OcioConfigFolder;

namespace {

class OcioEngine : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so the tests can use the engine
    // pointer without checking it.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        engine = std::make_unique<OCIOColorManagementEngine>(folder.configPath(), OCIOEngineSettings(), log);
        engine->initialize();
    }

    // Declared before the engine, so it is destroyed after it and the configuration stays in place
    // for the engine's whole life.
    OcioConfigFolder folder;
    std::shared_ptr<CollectingLogHandler> log = std::make_shared<CollectingLogHandler>();
    std::unique_ptr<OCIOColorManagementEngine> engine;
};

// Sends one grey pixel through the transform and returns its red result; green and blue are not
// looked at. The pitch of 16 is four floats of 4 bytes, and alpha must come back exactly as it
// went in.
float applyOnce(const ColorSpaceTransform& transform, float value)
{
    float pixel[4] = {value, value, value, 0.5f};
    transform.apply(1, 1, 16, pixel);
    EXPECT_EQ(pixel[3], 0.5f);
    return pixel[0];
}

} // namespace

TEST_F(OcioEngine, ListsAndDefaultsComeFromTheConfiguration)
{
    EXPECT_EQ(engine->getName(), "ocio");
    EXPECT_EQ(engine->getConfigPath(), folder.configPath());
    EXPECT_EQ(engine->getColorSpaceNames(), (NameList{"linear", "srgb", "film", "raw"}));
    EXPECT_EQ(engine->getDefaultColorSpaceName(), "linear");
    EXPECT_EQ(engine->getDataColorSpaceName(), "raw");
    EXPECT_EQ(engine->getDisplayNames(), (NameList{"sRGB", "Film", "Third"}));
    EXPECT_EQ(engine->getDefaultDisplayName(), "sRGB");
    EXPECT_EQ(engine->getViewNames("Film"), (NameList{"Film", "Standard"}));
    EXPECT_EQ(engine->getDefaultViewName("sRGB"), "Standard");
    EXPECT_EQ(engine->getDefaultViewIndex("Third"), 0);
    EXPECT_TRUE(engine->getViewNames("Nowhere").empty());
    // An unknown display gives -1 and an empty view list, not an exception, so a caller has to
    // test the index before using it.
    EXPECT_EQ(engine->getDefaultViewIndex("Nowhere"), -1);
    for (const std::string* name : {&engine->colorSpace1(), &engine->colorSpace2(), &engine->colorSpace3()})
        EXPECT_EQ(*name, "linear");
    EXPECT_TRUE(engine->hasColorSpace("film"));
    // The lookup is case sensitive: "film" is a colour space here, while "Film" names a display
    // and a view.
    EXPECT_FALSE(engine->hasColorSpace("Film"));
    EXPECT_EQ(engine->parseColorSpaceFromString("/textures/wall_film.exr"), "film");
}

TEST_F(OcioEngine, ColourPickingUsesTheDefaultDisplaysColourSpace)
{
    // Comparing the whole vector also proves that construction and initialize logged no other info
    // message.
    EXPECT_EQ(log->infos, std::vector<std::string>{"Using default display inverse transform for color picking."});
    EXPECT_TRUE(log->errors.empty());
    // The default view shows "srgb", the square root of linear.
    EXPECT_NEAR(applyOnce(*engine->getSceneLinearToColorPickingTransform(), 0.25f), 0.5f, 1e-5f);
    // The picking pair must be inverses: 0.25 goes to 0.5 by the square root, and 0.5 squared
    // comes back to 0.25.
    EXPECT_NEAR(applyOnce(*engine->getColorPickingToSceneLinearTransform(), 0.5f), 0.25f, 1e-5f);
    EXPECT_NEAR(applyOnce(*engine->getDefaultDisplayTransform(), 0.64f), 0.8f, 1e-5f);
}

TEST_F(OcioEngine, ColourSpaceAndDisplayTransformsRunOnTheCpu)
{
    const auto toSrgb = engine->getColorSpaceTransform("linear", "srgb");
    EXPECT_FALSE(toSrgb->isNoOp());
    float rgb[3] = {0.25f, 0.04f, 1.0f};
    toSrgb->applyRGB(rgb);
    EXPECT_NEAR(rgb[0], 0.5f, 1e-5f);
    EXPECT_NEAR(rgb[1], 0.2f, 1e-5f);
    EXPECT_NEAR(rgb[2], 1.0f, 1e-5f);

    const auto film = engine->createDisplayTransform("Film", "Film");
    // The sample points are compared with a reference computed apart from the engine, with a
    // tolerance ten times wider than the one for the square root curve.
    for (float x : {0.1f, 0.375f, 0.6f, 0.9f})
        EXPECT_NEAR(applyOnce(*film, x), Tev::ColorManagement::Test::filmReference(x), 1e-4) << x;

    // Through the kernels: 8-bit RGBA, alpha untouched.
    uint8_t pixels[8] = {64, 128, 255, 77, 0, 16, 191, 200};
    toSrgb->applyToPixels(2, 1, 4, 0, 8, pixels);
    // The expected bytes are truncated, not rounded, because the kernels pack that way: sqrt(64 /
    // 255) * 255 is about 127.75 and must be stored as 127. Rounding would give 128 and fail.
    EXPECT_EQ(pixels[0], static_cast<uint8_t>(std::sqrt(64.0 / 255.0) * 255.0));
    EXPECT_EQ(pixels[1], static_cast<uint8_t>(std::sqrt(128.0 / 255.0) * 255.0));
    EXPECT_EQ(pixels[3], 77);
    EXPECT_EQ(pixels[7], 200);
    EXPECT_TRUE(log->errors.empty());
}

// The create call builds a fresh OpenColorIO transform even for equal names, while the get call
// hands out the shared no-op. Code that wants to know whether a transform does nothing must
// therefore ask isNoOp and not compare pointers.
TEST_F(OcioEngine, EqualNamesGiveAProcessorNotTheSharedNoOp)
{
    const auto same = engine->createColorSpaceTransform("srgb", "srgb");
    EXPECT_NE(dynamic_cast<const OCIOColorSpaceTransform*>(same.get()), nullptr);
    EXPECT_TRUE(same->isNoOp());
    EXPECT_EQ(engine->getColorSpaceTransform("srgb", "srgb").get(), noOpTransform().get());
}

TEST_F(OcioEngine, UnknownNamesAreLoggedAndGiveTheNoOp)
{
    // Emptied first so that entries 0 and 1 below belong to the two failing calls.
    log->errors.clear();
    EXPECT_EQ(engine->createColorSpaceTransform("linear", "nothing").get(), noOpTransform().get());
    EXPECT_EQ(engine->createDisplayTransform("Film", "Nothing").get(), noOpTransform().get());
    ASSERT_EQ(log->errors.size(), 2u);
    // rfind with position 0 can match at the start of the text alone, so this is a prefix test;
    // the library's own wording after the prefix is left open.
    EXPECT_EQ(log->errors[0].rfind("Error while creating OpenColorIO colorspace transform: ", 0), 0u);
    EXPECT_EQ(log->errors[1].rfind("Error while creating OpenColorIO display transform: ", 0), 0u);
}

TEST_F(OcioEngine, ParallelRowChunksGiveTheBytesOfOneCall)
{
    const auto film = engine->createDisplayTransform("Film", "Film");
    const uint32_t width = 131;
    // 257 is prime, so the rows cannot be shared out evenly between several chunks and the shorter
    // or longer chunk is exercised too.
    const uint32_t height = 257;
    std::vector<uint16_t> image(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(3);
    for (uint16_t& value : image)
        value = static_cast<uint16_t>(random());
    std::vector<uint16_t> single = image;
    film->applyToPixels(width, height, 10, 0, width * 8, reinterpret_cast<uint8_t*>(single.data()));
    std::vector<uint16_t> parallel = image;
    applyToPixelsInParallel(*film, width, height, 10, 0, width * 8, reinterpret_cast<uint8_t*>(parallel.data()));
    EXPECT_EQ(single, parallel);
    // Without this check a transform that did nothing would pass the comparison above.
    EXPECT_NE(single, image);
}

// Half images take the processor's own half form: on pixels within the clamp
// the bytes of the library's half processor, everywhere (negative, above one,
// infinite, NaN) within one half step of the float way, in parallel as in one call.
TEST_F(OcioEngine, HalfImagesMatchTheLibrarysHalfProcessorAndTheFloatWay)
{
    struct Case {
        const char* source;
        const char* destination;
    };
    const Case cases[] = {{"linear", "srgb"}, {"linear", "film"}, {"srgb", "film"}};
    const uint32_t width = 67;
    const uint32_t height = 45;
    // Half bit patterns in two groups of four: indexes 0 to 3 are the infinities and NaNs of both
    // signs, 4 to 7 are negative zero, the smallest subnormal, a negative value and one above 1.
    // The row loop below relies on this grouping.
    const uint16_t specials[] = {0x7C00, 0xFC00, 0x7E00, 0xFE00, 0x8000, 0x0001, floatToHalf(-0.5f),
                                 floatToHalf(3.0f)};
    for (const Case& c : cases) {
        const auto ours = engine->createColorSpaceTransform(c.source, c.destination);
        const auto* ocio = dynamic_cast<const OCIOColorSpaceTransform*>(ours.get());
        ASSERT_NE(ocio, nullptr);
        // The byte comparison below means something only if the transform really has a half path,
        // so the test stops here when it has none.
        ASSERT_TRUE(ours->hasHalfPath());
        std::mt19937 random(5);
        std::vector<uint16_t> image(static_cast<size_t>(width) * height * 4);
        for (uint16_t& h : image)
            h = floatToHalf(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
        std::vector<uint16_t> theirs = image;
        const auto processor = ocio->processor()->getOptimizedCPUProcessor(
            OCIO_NAMESPACE::BIT_DEPTH_F16, OCIO_NAMESPACE::BIT_DEPTH_F16, OCIO_NAMESPACE::OPTIMIZATION_DEFAULT);
        OCIO_NAMESPACE::PackedImageDesc theirImage(theirs.data(), width, height, 4, OCIO_NAMESPACE::BIT_DEPTH_F16,
                                                   OCIO_NAMESPACE::AutoStride, OCIO_NAMESPACE::AutoStride,
                                                   OCIO_NAMESPACE::AutoStride);
        processor->apply(theirImage);
        std::vector<uint16_t> clean = image;
        ours->applyToPixels(width, height, 14, 0, width * 8, reinterpret_cast<uint8_t*>(clean.data()));
        EXPECT_EQ(clean, theirs) << c.source << " to " << c.destination;

        // Every fourth row holds out-of-range values and every seventh an infinity or a NaN.
        for (uint32_t y = 0; y < height; y += 4) {
            // A step of 3 over four-component pixels visits the channels in the order 0, 3, 2, 1,
            // so alpha gets special values as well as colour. Rows 0, 8, 16 and so on draw from
            // indexes 4 to 7 of the table, rows 4, 12, 20 and so on from 0 to 3.
            for (uint32_t x = 0; x < width * 4; x += 3)
                image[y * width * 4 + x] = specials[(y / 4 % 2 == 0 ? 4 : 0) + random() % 4];
        }
        // The float way from the clamped values the kernels hand a transform.
        std::vector<float> floats(image.size());
        for (size_t i = 0; i < image.size(); ++i) {
            const float value = halfToFloat(image[i]);
            // Each fourth component is alpha with an upper bound of 1, the others are colour
            // bounded by FLT_MAX. So +infinity in red becomes FLT_MAX, a NaN alpha becomes 1, and
            // -0.5, -infinity and negative zero become plain 0.
            const float upper = i % 4 == 3 ? 1.0f : FLT_MAX;
            floats[i] = std::isnan(value) ? upper : (value > 0.0f ? std::min(value, upper) : 0.0f);
        }
        // Code 18 without premultiplication passes floats on unclamped, which is why the clamp had
        // to be done by hand before this call.
        ours->applyToPixels(width, height, 18, 0, width * 16, reinterpret_cast<uint8_t*>(floats.data()));
        std::vector<uint16_t> single = image;
        ours->applyToPixels(width, height, 14, 0, width * 8, reinterpret_cast<uint8_t*>(single.data()));
        std::vector<uint16_t> parallel = image;
        applyToPixelsInParallel(*ours, width, height, 14, 0, width * 8, reinterpret_cast<uint8_t*>(parallel.data()));
        EXPECT_EQ(single, parallel);
        size_t mismatches = 0;
        for (size_t i = 0; i < image.size(); ++i) {
            const uint16_t want = floatToHalf(floats[i]);
            // Neighbouring halves of one sign have bit patterns that differ by one, so the integer
            // difference counts half steps. 0x3C00 and 0x3C01 are one step apart and still
            // accepted.
            const int distance = std::abs(static_cast<int>(single[i]) - static_cast<int>(want));
            // The counter grows only when the distance is too large, and the && keeps it exact:
            // the first five mismatches are printed, the rest are still counted for the check
            // after the loop.
            if (distance > 1 && mismatches++ < 5)
                ADD_FAILURE() << c.source << " to " << c.destination << " component " << i << " gave 0x" << std::hex
                              << single[i] << " not 0x" << want << " from 0x" << image[i];
        }
        EXPECT_EQ(mismatches, 0u) << c.source << " to " << c.destination;
    }
}

TEST(OcioEngineLocale, NumbersOfConfigurationsTablesAndShadersIgnoreTheProcessLocale)
{
    OcioConfigFolder folder;
    const ShaderDescription description{"viewPixel", 9};
    std::string textInC;
    {
        // This engine lives in its own block and is gone before the locale changes, so the second
        // engine has to read the configuration and its tables again under the comma locale.
        OCIOColorManagementEngine engine(folder.configPath(), OCIOEngineSettings());
        engine.initialize();
        textInC = engine.createDisplayTransform("Film", "Film")->getGpuShaderText(description);
    }
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    ASSERT_TRUE(locale.available());
    OCIOColorManagementEngine engine(folder.configPath(), OCIOEngineSettings());
    engine.initialize();
    const auto film = engine.createDisplayTransform("Film", "Film");
    // Number parsing that follows a comma locale stops at the point and reads "0.375" as 0, which
    // would bend the film curve far beyond this tolerance.
    EXPECT_NEAR(applyOnce(*film, 0.375f), Tev::ColorManagement::Test::filmReference(0.375), 1e-4);
    EXPECT_NEAR(applyOnce(*engine.createColorSpaceTransform("linear", "srgb"), 0.25f), 0.5f, 1e-5f);
    EXPECT_EQ(film->getGpuShaderText(description), textInC);
}

TEST(OcioEngineFromEnvironment, ReadsTheConfigurationNamedByTheOcioVariable)
{
    OcioConfigFolder folder;
    const QByteArray previous = qgetenv("OCIO");
    qputenv("OCIO", QByteArray::fromStdString(folder.configPath()));
    OCIOColorManagementEngine engine{OCIOEngineSettings()};
    engine.initialize();
    // The variable is put back before the checks, so that later tests see the old environment
    // whatever they find. A null array means it was not set, and then it is removed instead of
    // being set to an empty text.
    if (previous.isNull())
        qunsetenv("OCIO");
    else
        qputenv("OCIO", previous);
    EXPECT_EQ(engine.getConfigPath(), folder.configPath());
    EXPECT_EQ(engine.getDisplayNames().size(), 3u);
}

TEST(OcioEngineSettings, PreferredDisplayViewAndColourSpaces)
{
    OcioConfigFolder folder;
    OCIOEngineSettings settings;
    settings.display = "Film";
    settings.view = "Standard";
    settings.colorSpace1 = "film";
    // A name the configuration does not list falls back to the default "linear", just like
    // colorSpace3, which is left unset; neither is an error.
    settings.colorSpace2 = "nothing";
    settings.flag = true;
    OCIOColorManagementEngine engine(folder.configPath(), settings);
    engine.initialize();
    EXPECT_EQ(engine.getDefaultDisplayName(), "Film");
    EXPECT_EQ(engine.getDefaultViewName("Film"), "Standard");
    EXPECT_EQ(engine.getDefaultViewName("sRGB"), "Standard");
    EXPECT_EQ(engine.getDefaultViewIndex("Third"), 0);
    EXPECT_EQ(engine.colorSpace1(), "film");
    EXPECT_EQ(engine.colorSpace2(), "linear");
    EXPECT_EQ(engine.colorSpace3(), "linear");
    EXPECT_TRUE(engine.flag());

    OCIOEngineSettings unlisted;
    // An unlisted display is dropped in favour of the configuration's default, and the preferred
    // view does not replace "Standard" on sRGB.
    unlisted.display = "Projector";
    unlisted.view = "Film";
    OCIOColorManagementEngine other(folder.configPath(), unlisted);
    other.initialize();
    EXPECT_EQ(other.getDefaultDisplayName(), "sRGB");
    EXPECT_EQ(other.getDefaultViewName("sRGB"), "Standard");
}

TEST(OcioEngineConfigurations, MissingRolesAndDisplays)
{
    QByteArray config = Tev::ColorManagement::Test::smallOcioConfig();
    // replace does nothing when the text is absent, so these strings must match the configuration
    // to the letter, including indentation and line end.
    config.replace("  data: raw\n", "");
    config.replace("  scene_linear: linear\n", "");
    OcioConfigFolder folder(config);
    OCIOColorManagementEngine engine(folder.configPath(), OCIOEngineSettings());
    engine.initialize();
    // The two missing roles differ: without a data role there is no data colour space at all,
    // while the default still falls back to index 0, a usable entry.
    EXPECT_EQ(engine.getDataColorSpaceIndex(), -1);
    EXPECT_EQ(engine.getDataColorSpaceName(), "");
    EXPECT_EQ(engine.getDefaultColorSpaceIndex(), 0);
}

TEST(OcioEngineConfigurations, BadConfigurationsThrowAndTheLegacyEngineStaysUsable)
{
    OcioConfigFolder folder;
    const std::string missing = folder.configPath() + ".missing";
    // The constructor itself reports an unreadable path; initialize is never reached.
    EXPECT_THROW(OCIOColorManagementEngine(missing, OCIOEngineSettings()), Exception);

    folder.write(QStringLiteral("config.ocio"), QByteArrayLiteral("ocio_profile_version: 1\ncolorspaces: [ {\n"));
    try {
        OCIOColorManagementEngine engine(folder.configPath(), OCIOEngineSettings());
        FAIL() << "a malformed configuration was accepted";
    } catch (const Exception& error) {
        EXPECT_STRNE(error.what(), "");
    }

    LegacyColorManagementEngine legacy;
    legacy.initialize();
    float rgb[3] = {0.5f, 0.5f, 0.5f};
    legacy.getColorSpaceTransform("Linear", "sRGB")->applyRGB(rgb);
    // The exact sRGB curve gives 1.055 * 0.5^(1 / 2.4) - 0.055, about 0.73536.
    EXPECT_NEAR(rgb[0], 0.7353569f, 1e-6f);
}

TEST(OcioEngineConfigurations, TruncatedAndMutatedConfigurationsFailCleanly)
{
    const QByteArray original = Tev::ColorManagement::Test::smallOcioConfig();
    OcioConfigFolder folder;
    std::mt19937 random(1234);
    int loaded = 0;
    int rejected = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = original;
        if (round < 100) {
            // The remainder is at most size - 1, so at least one byte is lost and the file can
            // become empty.
            bytes.truncate(static_cast<int>(random() % static_cast<unsigned>(original.size())));
        } else {
            const int changes = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < changes; ++i)
                bytes[static_cast<int>(random() % static_cast<unsigned>(bytes.size()))] = static_cast<char>(random());
        }
        folder.write(QStringLiteral("config.ocio"), bytes);
        try {
            OCIOColorManagementEngine engine(folder.configPath(), OCIOEngineSettings());
            // An error in initialize is swallowed on purpose, so the calls after it also run on an
            // engine that is only partly set up.
            try {
                engine.initialize();
            } catch (const std::exception&) {
                // Errors of the library's queries leave initialize.
            }
            // The results are dropped; what counts is that the calls return or throw this module's
            // Exception. Another exception type would leave the loop and fail the test.
            engine.getColorSpaceTransform("linear", "srgb");
            engine.makeDisplayTransform(engine.getDefaultDisplayName(),
                                        engine.getDefaultViewName(engine.getDefaultDisplayName()));
            ++loaded;
        } catch (const Exception&) {
            ++rejected;
        }
    }
    // Both outcomes must occur, otherwise the rounds would have tested only the loading or only
    // the rejecting path.
    EXPECT_GT(rejected, 0);
    EXPECT_GT(loaded, 0);
}
