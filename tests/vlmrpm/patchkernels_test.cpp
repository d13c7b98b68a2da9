// The distance kernels of every instruction set give the plain sums.
#include "vlmrpm/PatchKernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Velmora;

namespace {

TEST(PatchKernelsTest, EveryInstructionSetGivesThePlainSums)
{
    std::mt19937 random(2);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const PM::PatchKernels plain = PM::patchKernels(PM::SimdLevel::Scalar);
    for (PM::SimdLevel level : {PM::SimdLevel::SSE, PM::SimdLevel::AVX2}) {
        const PM::PatchKernels kernels = PM::patchKernels(level);
        for (std::size_t count : {1u, 3u, 4u, 7u, 8u, 12u, 28u, 31u, 68u}) {
            SCOPED_TRACE(count);
            std::vector<float> a(count), b(count);
            for (std::size_t i = 0; i < count; ++i) {
                a[i] = unit(random);
                b[i] = unit(random);
            }
            EXPECT_NEAR(kernels.squaredDifference(a.data(), b.data(), count),
                        plain.squaredDifference(a.data(), b.data(), count), 1e-4f);
            PM::ColorSums wide, reference;
            kernels.colorSums(a.data(), b.data(), count, wide);
            plain.colorSums(a.data(), b.data(), count, reference);
            EXPECT_NEAR(wide.s, reference.s, 1e-4f);
            EXPECT_NEAR(wide.ss, reference.ss, 1e-4f);
            EXPECT_NEAR(wide.t, reference.t, 1e-4f);
            EXPECT_NEAR(wide.tt, reference.tt, 1e-4f);
            EXPECT_NEAR(wide.st, reference.st, 1e-4f);
        }
    }
}

} // namespace
