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
    // The scalar kernels serve as the reference; they are compared with themselves nowhere in this
    // test.
    const PM::PatchKernels plain = PM::patchKernels(PM::SimdLevel::Scalar);
    for (PM::SimdLevel level : {PM::SimdLevel::SSE, PM::SimdLevel::AVX2}) {
        const PM::PatchKernels kernels = PM::patchKernels(level);
        // The lengths lie on and beside multiples of 4 and 8, the floats in an SSE and an AVX
        // register, so the leftover elements are tested too: 31 is three groups of 8 and 7 more.
        for (std::size_t count : {1u, 3u, 4u, 7u, 8u, 12u, 28u, 31u, 68u}) {
            SCOPED_TRACE(count);
            std::vector<float> a(count), b(count);
            for (std::size_t i = 0; i < count; ++i) {
                a[i] = unit(random);
                b[i] = unit(random);
            }
            // Adding in groups rounds differently from adding one by one, so the sums may differ
            // slightly.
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

TEST(PatchKernelsTest, PatchSumsAddTheRowSumsUpToTheFirstBeyondTheLimit)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // The step is larger than the longest row of 36, which leaves unused random values between
    // rows. A kernel that advanced by the count instead of the step would pick them up and give a
    // wrong sum.
    constexpr std::size_t step = 40, rows = 7;
    std::vector<float> a(step * rows), b(step * rows);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = unit(random);
        b[i] = unit(random);
    }
    const PM::PatchKernels plain = PM::patchKernels(PM::SimdLevel::Scalar);
    for (PM::SimdLevel level : {PM::SimdLevel::Scalar, PM::SimdLevel::SSE, PM::SimdLevel::AVX2}) {
        const PM::PatchKernels kernels = PM::patchKernels(level);
        for (std::size_t count : {3u, 4u, 12u, 16u, 28u, 31u, 32u, 36u}) {
            SCOPED_TRACE(count);
            float rowSums[rows];
            // Each row is summed by the scalar kernel, so the expected totals do not rest on the
            // patch kernel under test.
            for (std::size_t r = 0; r < rows; ++r)
                rowSums[r] = plain.squaredDifference(a.data() + r * step, b.data() + r * step, count);
            float whole = 0.0f;
            for (float sum : rowSums)
                whole += sum;
            // No limit: every row.
            EXPECT_NEAR(kernels.patchSquaredDifference(a.data(), step, b.data(), step, rows, count, 3.4e38f), whole,
                        1e-4f);
            // A limit between three and four rows: it stops after the fourth.
            const float three = rowSums[0] + rowSums[1] + rowSums[2];
            const float four = three + rowSums[3];
            // Halfway between the two sums: with 6 after three rows and 8 after four, the limit is
            // 7. The third row does not pass it and the fourth does, so the result is 8, neither
            // the limit nor the sum of all seven rows.
            const float limit = (three + four) / 2.0f;
            EXPECT_NEAR(kernels.patchSquaredDifference(a.data(), step, b.data(), step, rows, count, limit), four,
                        1e-4f);
            // Without rows nothing is added, so the result is exactly 0 even when the limit is 0.
            EXPECT_EQ(kernels.patchSquaredDifference(a.data(), step, b.data(), step, 0, count, 0.0f), 0.0f);
        }
    }
}

} // namespace
