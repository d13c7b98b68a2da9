// The settings record as the director reads it: one case per field, seen in
// the field it writes and in its statistics; and runs that do not depend on
// the number of workers or the instruction set.
#include "PmTestSupport.h"

#include "kir/pm/RunSynthesis.h"

#include "vlmrpm/PMException.h"

#include <cmath>

using namespace PmTests;
using namespace Velmora;

namespace {

// The common scene is a texture with a period of 23 x 17 pixels and a hole of 32 x 32 in it. Tests
// vary the record, call run and look at the field through forActive.
class RecompositionDirectorTest : public PmTest {
protected:
    RecompositionDirectorTest() : image(makePeriodic(160, 128, 23, 17, 3)), mask(makeMask(160, 128, {64, 48, 96, 80}))
    {
    }
    void TearDown() override
    {
        // The base class expects the default allocator to be empty, but members are destroyed only
        // after TearDown, so the images must be released before it is called.
        image.reset();
        mask.reset();
        PmTest::TearDown();
    }
    DirectorRun run(const PM::SynthesisParameters& parameters, std::map<std::string, std::string>* runOptions = nullptr)
    {
        // The run writes into its image; with a copy, a test can call this several times and
        // always start from the same pixels.
        auto copy = copyOf(image->view);
        return runDirector(parameters, copy->view, mask->view, allocator, runOptions);
    }
    // Calls `check` with each entry that holds a match and its target pixel. An ASSERT inside
    // `check` leaves only that call, so the walk goes on to the next entry.
    template <typename Check>
    static void forActive(const DirectorRun& run, const Check& check)
    {
        const KIR::Rect& box = run.geometry.box;
        for (std::int32_t y = box.y0; y < box.y1; ++y)
            for (std::int32_t x = box.x0; x < box.x1; ++x) {
                // The field starts at the box's corner, not the image's. With the box from (61,
                // 45) to (99, 83), pixel (63, 46) is entry 1 * 38 + 2 = 40.
                const PM::FieldEntry& entry = run.entries[std::size_t(y - box.y0) * std::size_t(box.x1 - box.x0)
                                                          + std::size_t(x - box.x0)];
                if (entry.active())
                    check(entry, x, y);
            }
    }
    // The larger of the horizontal and vertical shifts, over all matches, which fits a square
    // window. It is 0 when no entry is active, so an upper bound alone does not show that there
    // were matches.
    static float largestOffset(const DirectorRun& run)
    {
        float largest = 0.0f;
        forActive(run, [&](const PM::FieldEntry& e, int x, int y) {
            largest = std::max({largest, std::fabs(e.sourceX - float(x)), std::fabs(e.sourceY - float(y))});
        });
        return largest;
    }

    std::unique_ptr<KIR::CPUAlignedRecycledPlanes> image;
    std::unique_ptr<KIR::CPUAlignedRecycledPlanes> mask;
};

TEST_F(RecompositionDirectorTest, HoleSearchWindowBoundsTheMatches)
{
    PM::SynthesisParameters parameters;
    // The window is narrower than the hole but still leaves room: pixel 79 in its middle needs 19
    // columns to reach 60, whose patch of radius 3 ends at 63, just beside the hole.
    parameters.holeSearchWindow = 24;
    EXPECT_LE(largestOffset(run(parameters)), 24.0f);
    parameters.holeSearchWindow = -5; // at least the hole's side, 32
    EXPECT_LE(largestOffset(run(parameters)), 32.0f);
    // No bound is checked for 0, only that some match lies away from its own pixel.
    parameters.holeSearchWindow = 0;
    EXPECT_GT(largestOffset(run(parameters)), 0.0f);
}

// A hole in two parts, one in the image's corner: the field covers exactly
// the pixels whose patch touches either part, and every match's patch lies
// in the image and outside the hole.
TEST_F(RecompositionDirectorTest, HoleInTwoPartsIsMatchedFromOutsideIt)
{
    auto twoParts = makeMask(160, 128, {0, 0, 20, 16});
    for (std::uint32_t y = 70; y < 100; ++y)
        for (std::uint32_t x = 100; x < 130; ++x)
            *pixel8(twoParts->view, x, y) = 255;
    // Positions outside the image count as not in the hole. The coordinates are signed because a
    // patch at the corner reaches below 0.
    const auto inHole = [&](std::int64_t x, std::int64_t y) {
        return x >= 0 && y >= 0 && x < 160 && y < 128 && *pixel8(twoParts->view, std::uint32_t(x), std::uint32_t(y)) != 0;
    };
    auto copy = copyOf(image->view);
    const DirectorRun result = runDirector(PM::SynthesisParameters(), copy->view, twoParts->view, allocator);
    const int r = int(result.geometry.patchRadius);
    const KIR::Rect& box = result.geometry.box;
    // The first part touches the corner, so the box stops at 0 there instead of going to -r; on
    // the far side it extends by the full radius past the second part.
    EXPECT_EQ(box.x0, 0);
    EXPECT_EQ(box.y0, 0);
    EXPECT_EQ(box.x1, 130 + r);
    EXPECT_EQ(box.y1, 100 + r);
    // Tells whether the square patch of side 2r + 1 around a pixel meets the hole. It serves for
    // both ends: targets must touch the hole, sources must not.
    const auto touches = [&](std::int64_t x, std::int64_t y) {
        for (std::int64_t v = y - r; v <= y + r; ++v)
            for (std::int64_t u = x - r; u <= x + r; ++u)
                if (inHole(u, v))
                    return true;
        return false;
    };
    std::size_t wrong = 0, matched = 0;
    for (std::int32_t y = box.y0; y < box.y1; ++y)
        for (std::int32_t x = box.x0; x < box.x1; ++x) {
            const PM::FieldEntry& entry =
                result.entries[std::size_t(y - box.y0) * std::size_t(box.x1 - box.x0) + std::size_t(x - box.x0)];
            // Counts errors both ways, a pixel that should have a match and has none, and one that
            // has a match without need. The pixels between the two parts are in the box but must
            // stay inactive.
            wrong += entry.active() != touches(x, y);
            if (!entry.active())
                continue;
            ++matched;
            const auto sx = std::int64_t(entry.sourceX), sy = std::int64_t(entry.sourceY);
            ASSERT_TRUE(sx - r >= 0 && sy - r >= 0 && sx + r < 160 && sy + r < 128) << sx << "," << sy;
            ASSERT_FALSE(touches(sx, sy)) << sx << "," << sy;
        }
    EXPECT_EQ(wrong, 0u);
    // The two parts hold 320 + 900 = 1220 pixels; there must be more matches than that, because
    // pixels around the hole whose patches touch it are matched as well.
    EXPECT_GT(matched, std::size_t(20 * 16 + 30 * 30));
}

TEST_F(RecompositionDirectorTest, PyramidDepthIterationsAndPassesFollowTheRecord)
{
    struct Case {
        const char* name;
        std::int32_t coarsest;
        float finest;
        float growth;
        float threshold;
        bool moreDetails;
        unsigned levels;
        unsigned iterations;
    };
    // The last number is the sum over the levels, finest first. With 4 iterations and a growth of
    // 1.25 the next levels get 5 and then 6.25, which counts as 6; with 2 and a growth of 2.0 they
    // get 2 and 4. The increase_details option makes the finest level 6, and a threshold of 1.0
    // stops each level after 2.
    const Case cases[] = {
        {"defaults", 35, 4.0f, 1.25f, -1000.0f, false, 2, 4 + 5},
        {"deeper", 16, 4.0f, 1.25f, -1000.0f, false, 3, 4 + 5 + 6},
        {"one level", 200, 4.0f, 1.25f, -1000.0f, false, 1, 4},
        {"schedule", 35, 2.0f, 2.0f, -1000.0f, false, 2, 2 + 4},
        {"increase details", 35, 4.0f, 1.25f, -1000.0f, true, 2, 6 + 5},
        {"converged", 35, 4.0f, 1.25f, 1.0f, false, 2, 2 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PM::SynthesisParameters parameters;
        parameters.coarsestLevelSize = c.coarsest;
        parameters.finestIterations = c.finest;
        parameters.iterationGrowth = c.growth;
        parameters.convergenceThreshold = c.threshold;
        std::map<std::string, std::string> runOptions;
        if (c.moreDetails)
            runOptions["-increase_details"] = "";
        const DirectorRun result = run(parameters, &runOptions);
        EXPECT_EQ(result.statistics.levels, c.levels);
        EXPECT_EQ(result.statistics.iterations, c.iterations);
        // The hole's own pixels, without the border of the patch radius that the field also
        // covers.
        EXPECT_EQ(result.statistics.holePixels, 32u * 32u);
    }

    PM::SynthesisParameters one;
    PM::SynthesisParameters two;
    // A second pass should nearly double the candidates tried; the factor 1.8 leaves room for a
    // share that does not double.
    two.searchPasses = 2;
    PM::SynthesisParameters coarseSteps;
    // A larger ratio between one search radius and the next goes through the radii in fewer steps,
    // so fewer candidates are tried.
    coarseSteps.searchRadiusRatio = 2.0f;
    const auto candidatesOne = run(one).statistics.candidates;
    EXPECT_GT(double(run(two).statistics.candidates), 1.8 * double(candidatesOne));
    EXPECT_LT(double(run(coarseSteps).statistics.candidates), 0.7 * double(candidatesOne));
}

TEST_F(RecompositionDirectorTest, PatchRadiusSizesTheField)
{
    PM::SynthesisParameters parameters;
    parameters.patchRadius = 2;
    const DirectorRun result = run(parameters);
    EXPECT_EQ(result.geometry.patchRadius, 2u);
    // The hole widened by 2 pixels: 64 - 2 = 62 on the left and 80 + 2 = 82 below. The target size
    // stays that of the image.
    EXPECT_EQ(result.geometry.box.x0, 62);
    EXPECT_EQ(result.geometry.box.y1, 82);
    EXPECT_EQ(result.geometry.targetWidth, 160u);
}

TEST_F(RecompositionDirectorTest, ColourAdaptationKeepsGainAndBiasInTheirRanges)
{
    // The right half is a darker copy: matches from the left need a gain.
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 80; x < 160; ++x)
            for (int c = 0; c < 3; ++c)
                pixel8(image->view, x, y)[c] = std::uint8_t(pixel8(image->view, x, y)[c] * 7 / 10);
    // The hole spans columns 64 to 95 and so crosses the edge at 80. Without colour adaptation
    // gain and bias must be exactly 1 and 0, even where the brightness differs.
    PM::SynthesisParameters plain;
    forActive(run(plain), [](const PM::FieldEntry& e, int, int) {
        ASSERT_EQ(e.gain, 1.0f);
        ASSERT_EQ(e.bias, 0.0f);
    });
    PM::SynthesisParameters adapted;
    adapted.compareMethod = PM::PatchCompareMethod::ColorAdapted;
    // The factor between the halves, 0.7, is just below this limit of about 0.741, so the range is
    // really put to the test and not merely wide enough.
    adapted.gainMin = 1.0f / 1.35f;
    adapted.gainMax = 1.35f;
    adapted.biasMin = -0.1f;
    adapted.biasMax = 0.1f;
    int changed = 0;
    forActive(run(adapted), [&](const PM::FieldEntry& e, int, int) {
        ASSERT_GE(e.gain, adapted.gainMin);
        ASSERT_LE(e.gain, adapted.gainMax);
        ASSERT_GE(e.bias, adapted.biasMin);
        ASSERT_LE(e.bias, adapted.biasMax);
        changed += (e.gain != 1.0f || e.bias != 0.0f) ? 1 : 0;
    });
    // The range checks would also pass if nothing had been adapted, so at least one entry must
    // differ from 1 and 0.
    EXPECT_GT(changed, 0);
}

TEST_F(RecompositionDirectorTest, GeometricAdaptationStaysInItsRanges)
{
    struct Case {
        const char* name;
        float rotation;
        float scale;
        bool mirror;
        std::int32_t precision;
    };
    // Precision 2 means whole pixels and 1 allows fractions. Each case switches on at least one
    // kind of change, as the final check expects some entry to be transformed.
    const Case cases[] = {
        {"rotation and scale, whole pixels", 0.3f, 0.1f, false, 2},
        {"rotation, sub-pixel", 0.5f, 0.0f, false, 1},
        {"mirror", 0.0f, 0.0f, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PM::SynthesisParameters parameters;
        parameters.compareMethod = PM::PatchCompareMethod::Geometric;
        parameters.maxRotation = c.rotation;
        parameters.scaleRange = c.scale;
        parameters.allowMirror = c.mirror;
        parameters.positionPrecision = c.precision;
        int transformed = 0, fractional = 0, mirrored = 0;
        DirectorRun result;
        try {
            // The image declared in this branch hides the counter of the same name; the check
            // after the run uses the counter again.
            if (c.mirror) {
                // Only mirrored patches of the left half match the right half.
                auto mirrored = makePeriodic(160, 128, 160, 128, 3, 9);
                // Column 80 copies column 79 and column 159 copies column 0. The period is the
                // whole image, so the left half does not repeat and offers no unmirrored copy.
                for (std::uint32_t y = 0; y < 128; ++y)
                    for (std::uint32_t x = 80; x < 160; ++x)
                        std::memcpy(pixel8(mirrored->view, x, y), pixel8(mirrored->view, 159 - x, y), 3);
                // The hole's columns 104 to 135 mirror columns 55 to 24, which lie outside it and
                // can serve as sources.
                auto rightHole = makeMask(160, 128, {104, 48, 136, 80});
                result = runDirector(parameters, mirrored->view, rightHole->view, allocator);
            } else {
                result = run(parameters);
            }
        } catch (const PM::Exception& error) {
            // FAIL returns from the whole test, so the remaining cases are not run after an
            // exception.
            FAIL() << error.text();
        }
        forActive(result, [&](const PM::FieldEntry& e, int, int) {
            // The small margin allows for rounding in the float limits.
            ASSERT_LE(std::fabs(e.angle), c.rotation + 1e-6f);
            // The scale range works both ways: 0.1 allows 1 / 1.1, about 0.909, up to 1.1. A range
            // of 0 pins the scale to 1.
            ASSERT_GE(e.scale, 1.0f / (1.0f + c.scale) - 1e-6f);
            ASSERT_LE(e.scale, 1.0f + c.scale + 1e-6f);
            if (!c.mirror) {
                ASSERT_FALSE(e.mirrored());
            }
            if (c.precision == 2) {
                ASSERT_EQ(e.sourceX, std::nearbyint(e.sourceX));
                ASSERT_EQ(e.sourceY, std::nearbyint(e.sourceY));
            }
            // Any one of the three changes makes an entry count as transformed; without this the
            // limits above would also hold for a run that only shifts patches.
            transformed += (e.angle != 0.0f || e.scale != 1.0f || e.mirrored()) ? 1 : 0;
            fractional += (e.sourceX != std::nearbyint(e.sourceX)) ? 1 : 0;
            mirrored += e.mirrored() ? 1 : 0;
        });
        EXPECT_GT(transformed, 0);
        if (c.precision == 1) {
            EXPECT_GT(fractional, 0);
        }
        if (c.mirror) {
            EXPECT_GT(mirrored, 0);
        }
    }
}

TEST_F(RecompositionDirectorTest, InvalidRecordFieldsAreRefusedByName)
{
    // Each case spoils a single field of a default record, and `text` is the name the refusal must
    // give. For gain and bias that is the name of the range, not of one of its ends.
    struct Case {
        const char* text;
        std::function<void(PM::SynthesisParameters&)> spoil;
    };
    const Case cases[] = {
        {"patchRadius", [](PM::SynthesisParameters& p) { p.patchRadius = 9; }},
        {"searchPasses", [](PM::SynthesisParameters& p) { p.searchPasses = 0; }},
        {"searchRadiusRatio", [](PM::SynthesisParameters& p) { p.searchRadiusRatio = 1.0f; }},
        {"gain", [](PM::SynthesisParameters& p) { p.gainMin = 2.0f; }},
        {"bias", [](PM::SynthesisParameters& p) { p.biasMin = 0.5f; }},
        {"maxRotation", [](PM::SynthesisParameters& p) { p.maxRotation = -1.0f; }},
        {"scaleRange", [](PM::SynthesisParameters& p) { p.scaleRange = 3.0f; }},
        {"positionPrecision", [](PM::SynthesisParameters& p) { p.positionPrecision = 3; }},
        {"finestIterations", [](PM::SynthesisParameters& p) { p.finestIterations = std::nanf(""); }},
        {"compareMethod", [](PM::SynthesisParameters& p) { p.compareMethod = PM::PatchCompareMethod(7); }},
    };
    for (const Case& c : cases) {
        PM::SynthesisParameters parameters;
        c.spoil(parameters);
        try {
            run(parameters);
            // Unlike FAIL this lets the loop continue, so one run shows every field that was
            // wrongly accepted.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const PM::Exception& error) {
            // The refusal leaves the director's run by an exception; the fixture's TearDown then
            // also checks that no block was lost on that way out.
            EXPECT_EQ(std::string(error.text()), std::string("ERROR: Invalid synthesis parameter: ") + c.text + "\n");
        }
    }
}

// The square hole and a wide, low one, whose field is walked in larger tiles
// and has more of them across than down.
TEST_F(RecompositionDirectorTest, ResultDoesNotDependOnTheWorkerCount)
{
    for (const KIR::Rect& hole : {KIR::Rect{64, 48, 96, 80}, KIR::Rect{10, 60, 150, 72}}) {
        SCOPED_TRACE(hole.x1 - hole.x0);
        auto holeMask = makeMask(160, 128, hole);
        std::vector<std::uint8_t> first;
        for (const char* cores : {"1", "3", "8"}) {
            SCOPED_TRACE(cores);
            options["-cores"] = cores;
            // Initialising again replaces the count set in SetUp, and the return value is the
            // number of workers, so the test knows the request took effect.
            EXPECT_EQ(PM::PM2_Initialize(&options, &allocator), std::uint64_t(std::stoi(cores)));
            auto copy = copyOf(image->view);
            PM::SynthesisParameters parameters;
            PM::RunSynthesisWithOptions(&allocator, parameters, copy->view, holeMask->view, nullptr);
            // Covers everything from the first row to the last pixel of row 127, including any
            // bytes between rows. The filled pixels must be equal to the bit, not merely similar.
            const std::vector<std::uint8_t> bytes(copy->view.rowAt(0, 0), copy->view.rowAt(127, 0) + 160 * 3);
            // The run with one worker becomes the reference; it is compared with itself, the later
            // ones with it.
            if (first.empty())
                first = bytes;
            EXPECT_EQ(bytes, first);
        }
    }
}

TEST_F(RecompositionDirectorTest, EveryInstructionSetFillsAlike)
{
    // The level is set by name through the options and takes effect with the new initialisation.
    for (const char* simd : {"none", "SSE4", "AVX2"}) {
        SCOPED_TRACE(simd);
        options["-max_simd"] = simd;
        PM::PM2_Initialize(&options, &allocator);
        auto copy = copyOf(image->view);
        PM::SynthesisParameters parameters;
        PM::RunSynthesisWithOptions(&allocator, parameters, copy->view, mask->view, nullptr);
        // Only a good fill is asked, not equal bytes, because the kernels may round differently.
        // The mask limits the measure to the filled pixels; 30 dB is an error of about 8 of 255
        // steps.
        EXPECT_GT(psnr8(copy->view, image->view, mask->view), 30.0);
    }
    EXPECT_EQ(PM::simdLevelFor("none"), PM::SimdLevel::Scalar);
    // A name sets an upper bound, so a lower level is also accepted here.
    EXPECT_LE(PM::simdLevelFor("SSE4"), PM::SimdLevel::SSE);
    // Case and the minor number make no difference to the level chosen.
    EXPECT_EQ(PM::simdLevelFor("sse4.2"), PM::simdLevelFor("SSE4"));
}

} // namespace
