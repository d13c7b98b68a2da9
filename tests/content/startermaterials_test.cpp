// The starter materials as the build cooks them into "Materials/Basics": each
// archive holds one material (not a filter) that renders its six channels
// through the engine service, and the patterns follow their formulas: the
// tiles' joints and shades, the planks' gaps, the brushed metal's metallic
// and streaked roughness.
#include "ContentKit.h"

#include "sorbex/GraphInfo.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace ContentTest;

namespace {

// The graph takes its resolution as a power of two, so the exponent is the source and the side
// follows: 1 << 8 = 256 texels.
constexpr int kLog2Side = 8;
constexpr int kSide = 1 << kLog2Side;
constexpr double kTau = 6.283185307179586;

using Outputs = std::map<std::string, Picture>;

// Rounds down rather than towards zero, so negative input wraps as well: -0.25 gives 0.75.
double fract(double x)
{
    return x - std::floor(x);
}

double clamp01(double v)
{
    return std::min(std::max(v, 0.0), 1.0);
}

// The texel centre, as the pixel processors see their position.
double centre(int i)
{
    // Texel 0 lies at 0.5 / 256 = 0.00195 and texel 255 at 0.99805. The reference formulas must
    // sample at these points, since a shift of half a texel would show at the steep edges of the
    // patterns.
    return (i + 0.5) / kSide;
}

// Every material gives the six channels at the asked size, with unit
// normals and values within [0, 1].
void expectSixChannels(const Outputs& pictures)
{
    for (const char* channel : {"baseColor", "normal", "height", "roughness", "metallic", "ambientOcclusion"}) {
        SCOPED_TRACE(channel);
        ASSERT_EQ(pictures.count(channel), 1u);
        const Picture& p = pictures.at(channel);
        EXPECT_EQ(p.width, kSide);
        EXPECT_EQ(p.height, kSide);
        // Covers every stored float, alpha included. NaN fails as well, because both comparisons
        // are false for it.
        for (float v : p.rgba)
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
    }
    // Every seventh texel from 0 to 252 each way, 37 by 37 samples. As 7 and 256 share no factor,
    // the samples do not keep to one phase of a pattern that repeats every 64 texels.
    for (int y = 0; y < kSide; y += 7)
        for (int x = 0; x < kSide; x += 7) {
            const auto n = pictures.at("normal").at(x, y);
            // Maps the stored [0, 1] back to [-1, 1]: the flat normal (0.5, 0.5, 1) becomes (0, 0,
            // 1). The tolerance of 0.02 leaves room for channels stored in few bits.
            const double l = std::hypot(2.0 * n[0] - 1.0, 2.0 * n[1] - 1.0, 2.0 * n[2] - 1.0);
            ASSERT_NEAR(l, 1.0, 0.02) << x << "," << y;
            ASSERT_GT(n[2], 0.5f) << "the normal points out of the surface";
        }
}

class StarterMaterials : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so render() can count on a session
    // that is ready.
    void SetUp() override { ASSERT_TRUE(session.ready()) << session.error(); }

    // Checks the archive's description, renders the graph and gives back its pictures by output
    // name. On failure the map can lack channels, so the tests assert the count of one channel
    // before they call at(), which throws for a missing key.
    Outputs render(const char* name)
    {
        Outputs pictures;
        const QString archive = cookedArchive("Materials/Basics", name);
        const Tev::Sorbex::PackageSPtr package = Tev::Sorbex::Package::create(QUrl::fromLocalFile(archive));
        EXPECT_EQ(package->getGraphUrls().size(), 1u);
        const Tev::Sorbex::GraphInfoSPtr info = package->getGraphInfo(package->getGraphUrls().front());
        EXPECT_FALSE(info->userTag.contains(QStringLiteral("crucivel::type=filter"))) << "a material, not a filter";
        EXPECT_FALSE(info->label.isEmpty());
        const Tev::Sorbex::GraphInstanceSPtr graph = session.instance(archive);
        if (!graph) {
            // ADD_FAILURE with a return, because the ASSERT macros return without a value and do
            // not compile in a function that returns one.
            ADD_FAILURE() << "no graph in " << name;
            return pictures;
        }
        // Set before rendering, since expectSixChannels demands pictures of exactly kSide by
        // kSide.
        graph->setResolution(kLog2Side);
        for (const auto& [output, surface] : session.render(graph)) {
            // An output without a surface in CPU memory is left out here; if it is one of the six
            // channels, expectSixChannels reports it as missing.
            if (surface && surface->isCPU())
                pictures[output] = toPicture(surface->getCPUSurface());
        }
        expectSixChannels(pictures);
        return pictures;
    }

    EngineSession session;
};

// The largest difference of channel c against a reference of the texel.
float worst(const Picture& picture, int c, const std::function<double(int, int)>& reference)
{
    float largest = 0.0f;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            largest = std::max(largest, float(std::fabs(picture.at(x, y)[std::size_t(c)] - reference(x, y))));
    return largest;
}

void expectUniform(const Picture& picture, float value)
{
    // Half an 8-bit step, about 0.00196. For the value 0 this rejects even a stored 1/255, about
    // 0.0039.
    EXPECT_LE(worst(picture, 0, [&](int, int) { return value; }), 0.5f / 255);
}

// One 8-bit step plus a little slack for float arithmetic, about 0.0040 in all.
constexpr float kStep = 1.0f / 255 + 1e-4f;

} // namespace

TEST_F(StarterMaterials, TilesAreAGridOfShadedTilesWithLowerJoints)
{
    const Outputs out = render("tiles");
    ASSERT_EQ(out.count("height"), 1u);
    // Defaults: 4 tiles a side, joints of 0.06 of a tile, a bevel of 0.04.
    const auto tile = [](int x, int y) {
        const double fx = fract(centre(x) * 4.0), fy = fract(centre(y) * 4.0);
        // Distance to the nearest side in units of a tile: 0 on the side, 0.5 in the middle.
        const double edge = std::min(std::min(fx, 1.0 - fx), std::min(fy, 1.0 - fy));
        // Two tiles share a joint, so each gives up half of 0.06. The bevel then climbs from 0 at
        // 0.03 to 1 at 0.07. A tile is 64 texels wide: in the middle of a side, texel 0 (0.008)
        // lies in the joint, texel 3 (0.055) gives about 0.62 and texel 4 (0.070) is on the flat
        // top.
        return clamp01((edge - 0.03) / 0.04);
    };
    EXPECT_LE(worst(out.at("height"), 0, tile), kStep);
    const double tileColour[3] = {0.72, 0.70, 0.66}, mortar[3] = {0.32, 0.30, 0.28};
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(worst(out.at("baseColor"), c,
                        [&](int x, int y) {
                            const double column = std::floor(centre(x) * 4.0), row = std::floor(centre(y) * 4.0);
                            // One shade for a whole tile, from 0.9 up to 1.1. Column 1, row 2
                            // gives 0.37 + 1.22 = 1.59, fraction 0.59, shade 1.018. Only the tile
                            // colour is scaled; the mortar keeps its own.
                            const double shade = 0.9 + 0.2 * fract(column * 0.37 + row * 0.61);
                            return clamp01(mortar[c] + (tileColour[c] * shade - mortar[c]) * tile(x, y));
                        }),
                  kStep)
            << "channel " << c;
    EXPECT_LE(worst(out.at("roughness"), 0, [&](int x, int y) { return 0.85 + (0.3 - 0.85) * tile(x, y); }), kStep);
    expectUniform(out.at("metallic"), 0.0f);
    // The joints lie in the shade of the tiles around them.
    EXPECT_LT(out.at("ambientOcclusion").at(0, 0)[0], out.at("ambientOcclusion").at(kSide / 8, kSide / 8)[0]);
}

TEST_F(StarterMaterials, PlanksAreStaggeredRowsWithGrainAndGaps)
{
    const Outputs out = render("planks");
    ASSERT_EQ(out.count("height"), 1u);
    // Defaults: 6 rows, planks half the width long, each row shifted by half a plank.
    const auto grain = [](int x, int y) {
        const double row = centre(y) * 6.0;
        const double across = fract(row);
        // The phase is counted in turns: nine streaks across a row, bent by up to 0.35 of a turn
        // along x. The 1.7 turns per row keep neighbouring rows from showing the same grain. The
        // result lies within [0, 1].
        return 0.5 + 0.5 * std::sin((across * 9.0 + 0.35 * std::sin(centre(x) * kTau * 3.0) + std::floor(row) * 1.7) *
                                    kTau);
    };
    const auto board = [](int x, int y) {
        const double row = centre(y) * 6.0;
        // Two planks fit the width. Row 1 is shifted by 0.5; row 2 by 1.0, which fract() turns
        // back into the position of row 0.
        const double along = fract(centre(x) * 2.0 + std::floor(row) * 0.5);
        const double across = fract(row);
        // The divisors are in different units, a row's height and a plank's length. On the picture
        // the ramps are nearly equal: 0.05 / 6 = 0.0083 and 0.02 / 2 = 0.01 of the side, between
        // two and three texels.
        return clamp01(std::min(std::min(across, 1.0 - across) / 0.05, std::min(along, 1.0 - along) / 0.02));
    };
    EXPECT_LE(worst(out.at("height"), 0, [&](int x, int y) { return board(x, y) * (0.9 + 0.1 * grain(x, y)); }),
              kStep);
    // board() takes no part here, so the gaps carry the same roughness as the wood beside them.
    EXPECT_LE(worst(out.at("roughness"), 0, [&](int x, int y) { return 0.55 + 0.2 * grain(x, y); }), kStep);
    const double light[3] = {0.62, 0.42, 0.24}, dark[3] = {0.36, 0.21, 0.10}, gap[3] = {0.06, 0.04, 0.03};
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(worst(out.at("baseColor"), c,
                        [&](int x, int y) {
                            // Two blends in turn: dark to light by the grain, then gap to wood by
                            // the board mask.
                            const double wood = dark[c] + (light[c] - dark[c]) * grain(x, y);
                            return gap[c] + (wood - gap[c]) * board(x, y);
                        }),
                  kStep)
            << "channel " << c;
    expectUniform(out.at("metallic"), 0.0f);
}

TEST_F(StarterMaterials, BrushedMetalIsMetallicWithStreaksAlongX)
{
    const Outputs out = render("brushed_metal");
    ASSERT_EQ(out.count("roughness"), 1u);
    expectUniform(out.at("metallic"), 1.0f);
    const auto streaks = [](int x, int y) {
        // The wobble moves a streak by at most 0.004 of the side, about one texel, so streaks stay
        // almost parallel to x.
        const double v = centre(y) + 0.004 * std::sin(centre(x) * kTau);
        // The amplitudes add up to 1, so the sum stays within [-1, 1]. 211 and 389 cycles are more
        // than 256 texels can resolve, so the picture depends on where each texel is sampled, and
        // the match holds only at the same centres.
        return 0.40 * std::sin((v * 97.0 + 0.1) * kTau) + 0.35 * std::sin((v * 211.0 + 0.7) * kTau) +
               0.25 * std::sin((v * 389.0 + 0.3) * kTau);
    };
    EXPECT_LE(worst(out.at("roughness"), 0,
                    [&](int x, int y) { return clamp01(0.35 + 0.1 * (0.5 + 0.5 * streaks(x, y) - 0.5)); }),
              kStep);
    const double metal[3] = {0.78, 0.78, 0.80};
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(worst(out.at("baseColor"), c,
                        [&](int x, int y) { return clamp01(metal[c] * (0.92 + 0.08 * (0.5 + 0.5 * streaks(x, y)))); }),
                  kStep)
            << "channel " << c;
    // Streaks run along x: a row varies far less than a column.
    const Picture& r = out.at("roughness");
    // Sums the steps between neighbours along row 10 and along column 10, 255 steps each; the
    // column has to vary more than four times as much.
    double alongRow = 0.0, alongColumn = 0.0;
    for (int i = 1; i < kSide; ++i) {
        alongRow += std::fabs(r.at(i, 10)[0] - r.at(i - 1, 10)[0]);
        alongColumn += std::fabs(r.at(10, i)[0] - r.at(10, i - 1)[0]);
    }
    EXPECT_LT(alongRow * 4.0, alongColumn);
}
