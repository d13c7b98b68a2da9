// Resampling of a client's views to a pyramid level's size.
#include "PmTestSupport.h"

#include "vlmrpm/MipMapInterface.h"
#include "vlmrpm/PMException.h"

using namespace PmTests;
using namespace Velmora;

namespace {

// Adds nothing of its own; it brings in the library's start and the check for memory left over.
class MipMapInterfaceTest : public PmTest {};

TEST_F(MipMapInterfaceTest, BoxFilterAveragesAndNearestPicks)
{
    auto image = makeImage(4, 2, 2);
    const std::uint8_t values[2][8] = {{0, 10, 20, 30, 40, 50, 60, 70}, {2, 12, 22, 32, 42, 52, 62, 72}};
    for (std::uint32_t y = 0; y < 2; ++y)
        std::memcpy(image->view.rowAt(y, 0), values[y], 8);
    PM::MipMapInterface mipMap;
    mipMap.initialize(image->view);
    KIR::CPUAlignedRecycledPlanes out;
    mipMap.resample(out, {2, 1}, PM::RescaleBox, 0);
    ASSERT_EQ(out.view.width, 2u);
    EXPECT_EQ(out.view.channelCount(), 2u);
    // (0 + 20 + 2 + 22) / 4 = 11 and (10 + 30 + 12 + 32) / 4 = 21.
    EXPECT_EQ(pixel8(out.view, 0, 0)[0], 11);
    EXPECT_EQ(pixel8(out.view, 0, 0)[1], 21);
    // Likewise (40 + 60 + 42 + 62) / 4 = 51.
    EXPECT_EQ(pixel8(out.view, 1, 0)[0], 51);
    mipMap.resample(out, {2, 1}, PM::RescaleNearest, 0);
    // Nearest takes one source pixel unchanged: column 2 of the first row, which holds 40 and 50.
    // An average would give 51 here.
    EXPECT_EQ(pixel8(out.view, 1, 0)[1], 50);

    auto wide = makeImage(4, 2, 1, 2);
    setSample16(wide->view, 0, 0, 0, 65535);
    PM::MipMapInterface deep;
    deep.initialize(wide->view);
    // `out` goes from two 8-bit channels to a smaller size and then to 16-bit samples, so each
    // call has to set up its size and format afresh.
    mipMap.resample(out, {1, 1}, PM::RescaleBox, 0);
    // At the source's own size the box covers a single pixel, so the largest 16-bit value must
    // come through unchanged.
    deep.resample(out, {4, 2}, PM::RescaleBox, 0);
    EXPECT_EQ(sample16(out.view, 0, 0, 0), 65535);
}

TEST_F(MipMapInterfaceTest, MisuseIsAnException)
{
    PM::MipMapInterface mipMap;
    KIR::CPUAlignedRecycledPlanes out;
    // Resampling needs an earlier initialize; this object has had none.
    EXPECT_THROW(mipMap.resample(out, {2, 2}, PM::RescaleBox, 0), PM::Exception);
    EXPECT_THROW(mipMap.initialize(KIR::View()), PM::Exception);
    auto image = makeImage(4, 4, 1);
    mipMap.initialize(image->view);
    // One side of zero is enough for a refusal, even on an initialised object.
    EXPECT_THROW(mipMap.resample(out, {0, 2}, PM::RescaleBox, 0), PM::Exception);
    EXPECT_THROW(mipMap.preAllocateBuffers(image->view, {0, 0}, nullptr), PM::Exception);
}

} // namespace
