// The output helpers every built-in filter shares, on a probe's description:
// outputs found by their exact usage name, surfaces put under free uids only,
// and surfaces matched to outputs by their own usage.
#include "FiltersTestKit.h"

#include "renderablebase/descriptions/IODesc.h"

#include <gtest/gtest.h>

using FiltersTest::ProbeFilter;
using FiltersTest::builtInUsage;
using FiltersTest::floatSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Results;

namespace {

CrucSurfaceSPtr pixel(float value, const char* usage)
{
    return floatSurface(1, 1, Tev::Surfaces::PF_LUM32F, {value}, builtInUsage(usage));
}

} // namespace

TEST(FilterBase, OutputsAreFoundByTheirExactUsageName)
{
    Tev::RenderableBase::registerSurfaceMetaTypes();
    ProbeFilter probe;
    const Tev::RenderableBase::OutputDesc* height = probe.findOutputDesc(QStringLiteral("height"));
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->uid.value(), ProbeFilter::OutputUid);
    // Both lookups return the same address, so they point into the probe's own description and not
    // into a copy.
    EXPECT_EQ(Tev::Filters::FilterBase::findOutputDesc(QStringLiteral("height"), probe.getIODesc()), height);
    // Letter case counts: "Height" finds nothing.
    EXPECT_EQ(probe.findOutputDesc(QStringLiteral("Height")), nullptr);
    // Inputs are not outputs.
    EXPECT_EQ(probe.findOutputDesc(QStringLiteral("baseColor")), nullptr);
    EXPECT_TRUE(probe.isMaterialFilter());
    EXPECT_FALSE(ProbeFilter(false).isMaterialFilter());
}

TEST(FilterBase, AddOutputKeepsATakenUidAndMatchOutputsDropsSurfacesWithoutOutput)
{
    ProbeFilter probe;
    Results results;
    const CrucSurfaceSPtr first = pixel(1.0f, "height");
    EXPECT_TRUE(probe.addOutput(QStringLiteral("height"), results, first));
    // True tells that the output exists, not that the surface was stored: uid 1000 is already
    // taken, so the map keeps the surface with value 1.
    EXPECT_TRUE(probe.addOutput(QStringLiteral("height"), results, pixel(2.0f, "height")));
    // The probe declares no "normal" output, so nothing is added and the map still has one entry.
    EXPECT_FALSE(probe.addOutput(QStringLiteral("normal"), results, pixel(3.0f, "normal")));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.at(ProbeFilter::OutputUid), first);

    const CrucSurfaceSPtr height = pixel(4.0f, "height");
    // The uids 5, 6 and 7 play no part in the match. The surface under 5 fits by its usage,
    // "roughness" is an input of the probe but no output, and the null surface is skipped, which
    // leaves one pair.
    const std::vector<ProbeFilter::OutputMatch> matches =
        probe.matchOutputs({{5, height}, {6, pixel(5.0f, "roughness")}, {7, nullptr}});
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].first, probe.findOutputDesc(QStringLiteral("height")));
    EXPECT_EQ(matches[0].second, height);
}
