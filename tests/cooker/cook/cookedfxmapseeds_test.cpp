// The random seeds of an FX-map a user writes by hand: the node's own seed
// and a quadrant's seed, inherited or not, reach the random numbers of the
// quadrant's parameters once cooked, linked and rendered through the
// framework.
#include "cook/CruccookerRender.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace CookRenderTest;

// The exponent is what the "outputsize" parameter takes; the side of 32 is used to walk the
// pixels.
constexpr unsigned kLog2Side = 5;
constexpr unsigned kSide = 1u << kLog2Side;

QString parameter(const char* name, const QString& value)
{
    return QStringLiteral("<parameter><name v=\"%1\"/><relativeTo v=\"0\"/><paramValue>%2</paramValue></parameter>")
        .arg(QLatin1String(name), value);
}

// The element is a signed 32-bit one; the values written in these tests, up to 987654321, stay
// below 2^31.
QString integer(uint32_t value)
{
    return QStringLiteral("<constantValueInt32 v=\"%1\"/>").arg(value);
}

// One square quadrant of half the side in the middle, coloured (rand(1),
// 0.5, 0.25, 1).
QString fxmapPackage(std::optional<uint32_t> nodeSeed, std::optional<uint32_t> quadrantSeed, bool inherited)
{
    // The vector nodes add one component at a time: (rand, 0.5), then 0.25, then alpha. Alpha
    // reuses node 1, the constant 1 that is also the argument of rand. Only red depends on the
    // seed, so green, blue and alpha stay fixed over the cases.
    const QString colour =
        functionNode(1, "const_float1", 256, functionData("const_float1", QStringLiteral("<constantValueFloat1 v=\"1\"/>"))) +
        functionNode(2, "rand", 256, functionConnections({"a", "1"})) +
        functionNode(3, "const_float1", 256, functionData("const_float1", QStringLiteral("<constantValueFloat1 v=\"0.5\"/>"))) +
        functionNode(4, "vector2", 512, functionConnections({"componentsin", "2", "componentslast", "3"})) +
        functionNode(5, "const_float1", 256, functionData("const_float1", QStringLiteral("<constantValueFloat1 v=\"0.25\"/>"))) +
        functionNode(6, "vector3", 1024, functionConnections({"componentsin", "4", "componentslast", "5"})) +
        functionNode(7, "vector4", 2048, functionConnections({"componentsin", "6", "componentslast", "1"}));
    QString quadrant = parameter("patterntype", integer(2)) +
                       parameter("patternsize", QStringLiteral("<constantValueFloat2 v=\"0.5 0.5\"/>")) +
                       parameter("opacity", QStringLiteral("<dynamicValue><rootnode v=\"7\"/><paramNodes>%1</paramNodes>"
                                                           "</dynamicValue>")
                                                .arg(colour));
    // An absent seed leaves the parameter out altogether, which is not the same package as one
    // with a written seed of 0; the cases cover both.
    if (quadrantSeed)
        quadrant += parameter("randomseed", integer(*quadrantSeed));
    // Written only to switch inheritance off; leaving it out stands for the inherited case.
    if (!inherited)
        quadrant += parameter("randominherited", QStringLiteral("<constantValueBool v=\"0\"/>"));
    QString own = parameter("outputsize", QStringLiteral("<constantValueInt2 v=\"%1 %1\"/>").arg(kLog2Side));
    if (nodeSeed)
        own += parameter("randomseed", integer(*nodeSeed));
    // The params graph has a single node, 7060, which is also its root and takes its parameters
    // from data 7051, so the pattern is drawn from one quadrant. The node's own parameters fill %1
    // and the quadrant's fill %2.
    return singleOutputPackage(
        QStringLiteral("<compNode><uid v=\"7010\"/><compOutputs><compOutput><uid v=\"7011\"/><comptype v=\"1\"/>"
                       "</compOutput></compOutputs><compImplementation><compFilter><filter v=\"fxmaps\"/><parameters>%1"
                       "</parameters><paramsGraphs><paramsGraph><name v=\"scatter\"/><uid v=\"7050\"/>"
                       "<rootnode v=\"7060\"/><paramsGraphDatas><paramsGraphData><uid v=\"7051\"/>"
                       "<type v=\"paramset\"/><parameters>%2</parameters></paramsGraphData></paramsGraphDatas>"
                       "<paramsGraphNodes><paramsGraphNode><uid v=\"7060\"/><type v=\"paramset\"/><data v=\"7051\"/>"
                       "</paramsGraphNode></paramsGraphNodes></paramsGraph></paramsGraphs></compFilter>"
                       "</compImplementation></compNode>")
            .arg(own, quadrant));
}

// The first number the random generator gives from `state`.
float firstRandom(uint32_t state)
{
    // One step of a linear congruential generator, with unsigned arithmetic wrapping at 2^32. The
    // upper 24 bits are kept, which a float holds exactly, and divided by 2^24, so the result lies
    // in 0 to just below 1. From state 0 the step gives 1013904223, shifted 3960563, which is
    // about 0.23607.
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) / 16777216.0f;
}

struct SeedCase {
    const char* name;
    std::optional<uint32_t> nodeSeed;
    std::optional<uint32_t> quadrantSeed;
    bool inherited;
    // As the cases expect it: the node's seed alone, the quadrant's alone when not inherited, or
    // their sum, 123456789 + 987654321 = 1111111110.
    uint32_t state; // the quadrant's random state
};

TEST(CookedFxmapSeeds, TheNodesAndTheQuadrantsSeedsChooseTheRandomNumbers)
{
    const SeedCase cases[] = {
        {"no seed", std::nullopt, std::nullopt, true, 0},
        {"the node's seed", 123456789u, std::nullopt, true, 123456789u},
        {"a quadrant seed of its own", 123456789u, 987654321u, false, 987654321u},
        {"a quadrant seed added to the node's", 123456789u, 987654321u, true, 1111111110u},
        {"a quadrant seed of 0 of its own", 123456789u, 0u, false, 0},
    };
    // Filled in case order for the loops at the end, which compare the first four with each other.
    // The last is left out because its state is 0 again, so its red equals that of the first.
    std::vector<float> reds;
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        std::string error;
        const QByteArray archive = cookText(folder.path(), fxmapPackage(c.nodeSeed, c.quadrantSeed, c.inherited), error);
        ASSERT_FALSE(archive.isEmpty()) << error;
        const Rendered rendered = render(archive);
        ASSERT_EQ(rendered.error, "");
        ASSERT_EQ(rendered.outputs.size(), 1u);
        const float red = firstRandom(c.state);
        reds.push_back(red);
        EXPECT_LE(worstDifference(rendered.outputs[0], kSide,
                                  [red](unsigned x, unsigned y) {
                                      // A size of 0.5 on a side of 32 is 16 pixels, centred from 8
                                      // up to but not including 24. Outside it the image must be
                                      // transparent black, so a misplaced or repeated pattern
                                      // fails too.
                                      const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
                                      return inside ? std::array<float, 4>{red, 0.5f, 0.25f, 1.0f}
                                                    : std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f};
                                  }),
                  kPixelTolerance);
    }
    // The states give reds far enough apart for the renders to tell them.
    for (std::size_t i = 1; i + 1 < reds.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_GT(std::fabs(reds[i] - reds[j]), 4.0f / 255.0f) << cases[i].name << " / " << cases[j].name;
}

} // namespace
