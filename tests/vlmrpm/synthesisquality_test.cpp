// Fill quality on real content: periodic textures are refilled close to the
// truth; a photograph's hole is filled from outside it and nothing else
// changes.
#include "PmTestSupport.h"

#include "kir/pm/RunSynthesis.h"
#include "vlmrpm/FieldStream.h"
#include "vlmrpm/SynthesisParameters.h"

using namespace PmTests;
using namespace Velmora;

namespace {

class SynthesisQualityTest : public PmTest {};

struct PeriodicCase {
    const char* name;
    // Deferred so that each texture is built inside the loop, where a failure is reported under
    // the case's name; the photograph case can come back null.
    std::function<std::unique_ptr<KIR::CPUAlignedRecycledPlanes>()> make;
};

TEST_F(SynthesisQualityTest, PeriodicTextureWithA64PixelHoleIsRefilledCloseToTheTruth)
{
    const PeriodicCase cases[] = {
        {"photograph tile, RGB", [] { return makePeriodicPhoto(256, 256, 1040, 360, 45, 38); }},
        {"random tile, grey", [] { return makePeriodic(256, 256, 23, 17, 1, 4); }},
        {"random tile, RGB", [] { return makePeriodic(256, 256, 23, 17, 3, 5); }},
        {"random tile, RGBA", [] { return makePeriodic(256, 256, 29, 19, 4, 6); }},
    };
    for (const PeriodicCase& texture : cases) {
        SCOPED_TRACE(texture.name);
        auto truth = texture.make();
        ASSERT_TRUE(truth) << PhotoPath;
        auto image = copyOf(truth->view);
        auto mask = makeMask(256, 256, {96, 96, 160, 160});
        // The true pixels are wiped from the copy before the run, so a high score in the hole
        // cannot come from content left there. `truth` keeps them for the comparison.
        image->view.subView({96, 96, 160, 160}).fillBytes(0);

        PM::SynthesisParameters parameters;
        PM::SynthesisRequest request;
        request.allocator = &allocator;
        PM::RunSynthesis(parameters, image->view, mask->view, request);

        EXPECT_GT(psnr8(image->view, truth->view, mask->view), 30.0);
        // With `false` the count covers the pixels outside the mask, and these must match the
        // truth exactly.
        EXPECT_EQ(differingPixels(image->view, truth->view, mask->view, false), 0u);
        EXPECT_EQ(request.holePixels, 64u * 64u);
        // No limit is set here, so the allocator must report none after the run either; the total
        // above zero then shows that the run's memory came through `request.allocator`.
        EXPECT_EQ(allocator.remaining(), KIR::LimitedByteMemoryAllocatorBase::NoLimit);
        EXPECT_GT(allocator.total.load(), 0) << "the library did not draw from the run's allocator";
    }
}

// The filters hand the library 16-bit RGBA channels.
TEST_F(SynthesisQualityTest, SixteenBitChannelsAreFilledLikeEightBitOnes)
{
    auto truth8 = makePeriodic(192, 160, 29, 19, 4, 6);
    auto truth = makeImage(192, 160, 4, 2);
    for (std::uint32_t y = 0; y < 160; ++y)
        for (std::uint32_t x = 0; x < 192; ++x)
            for (std::size_t c = 0; c < 4; ++c)
                setSample16(truth->view, x, y, c, std::uint16_t(pixel8(truth8->view, x, y)[c] * 257));
    auto image = copyOf(truth->view);
    const KIR::Rect hole{80, 60, 120, 100};
    image->view.subView(hole).fillBytes(0);
    auto mask = makeMask(192, 160, hole);
    PM::SynthesisParameters parameters;
    PM::SynthesisRequest request;
    request.allocator = &allocator;
    PM::RunSynthesis(parameters, image->view, mask->view, request);
    EXPECT_EQ(request.bytesPerSample, 2u);
    EXPECT_EQ(request.samplesPerPixel, 4u);
    EXPECT_EQ(differingPixels(image->view, truth->view, mask->view, false), 0u);
    double sum = 0.0;
    for (std::int32_t y = hole.y0; y < hole.y1; ++y)
        for (std::int32_t x = hole.x0; x < hole.x1; ++x)
            for (std::size_t c = 0; c < 4; ++c) {
                // Dividing by 257 brings the error back to 8-bit steps, so the peak of 255 and the
                // bound of 30 dB mean the same as in the 8-bit test.
                const double d = (double(sample16(image->view, x, y, c)) - sample16(truth->view, x, y, c)) / 257.0;
                sum += d * d;
            }
    // The mean runs over 40 x 40 pixels of 4 channels, 6400 samples. A perfect fill would divide
    // by zero, so it scores 99. The bound of 30 dB allows a mean squared error of about 65, or
    // roughly 8 levels.
    const double psnr = sum == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / (40.0 * 40.0 * 4.0)));
    EXPECT_GT(psnr, 30.0);
}

TEST_F(SynthesisQualityTest, PhotographHoleIsFilledFromOutsideItAndTheRestIsUnchanged)
{
    auto photo = loadPhoto(512, 0, 1024, 1024);
    ASSERT_TRUE(photo) << PhotoPath;
    auto image = copyOf(photo->view);
    const KIR::Rect hole{500, 300, 600, 400};
    auto mask = makeMask(1024, 1024, hole);
    // White is the placeholder that is counted after the run to see whether the fill replaced it.
    image->view.subView(hole).fillBytes(255);

    PM::SynthesisParameters parameters;
    MemoryStream field;
    PM::SynthesisRequest request;
    request.allocator = &allocator;
    request.stream = &field;
    request.streamMode = 1;
    PM::RunSynthesis(parameters, image->view, mask->view, request);

    EXPECT_EQ(differingPixels(image->view, photo->view, mask->view, false), 0u);
    std::uint64_t white = 0;
    // A pixel counts as white when its first two channels are 255. Fewer than 50 of the 10000 may
    // be, which leaves room for highlights copied from the photograph.
    for (std::int32_t y = hole.y0; y < hole.y1; ++y)
        for (std::int32_t x = hole.x0; x < hole.x1; ++x)
            white += pixel8(image->view, x, y)[0] == 255 && pixel8(image->view, x, y)[1] == 255;
    EXPECT_LT(white, 50u) << "the placeholder is still there";

    // Every match of the stored field takes its patch from outside the hole.
    field.rewind();
    PM::FieldEntries entries;
    const PM::FieldGeometry geometry = PM::readField(field, entries);
    const int r = int(geometry.patchRadius);
    std::size_t active = 0;
    for (const PM::FieldEntry& entry : entries) {
        if (!entry.active())
            continue;
        ++active;
        // Entries are stored relative to the crop; adding its origin gives image coordinates, in
        // which the hole is defined.
        const int sx = int(entry.sourceX) + geometry.crop.x0, sy = int(entry.sourceY) + geometry.crop.y0;
        // The patch spans sx - r to sx + r inclusive while x1 and y1 of the hole are exclusive,
        // hence >= on one side and < on the other. With r = 3 and x0 = 500, a centre at 496
        // reaches 499 and is clear; 497 reaches 500 and overlaps if the rows do too.
        const bool overlaps = sx + r >= hole.x0 && sx - r < hole.x1 && sy + r >= hole.y0 && sy - r < hole.y1;
        ASSERT_FALSE(overlaps) << sx << "," << sy;
    }
    // 106 is 100 + 2 * 3: the centres whose patch of radius 3 touches the 100-pixel hole, along
    // each axis.
    EXPECT_EQ(active, std::size_t(106 * 106));

    EXPECT_EQ(request.holePixels, 10000u);
    // The hole is a full rectangle, so its bounds hold exactly as many pixels as the mask marks.
    EXPECT_EQ(request.holeBoundsArea, 10000u);
    EXPECT_EQ(request.outputPixels, 1024u * 1024u);
    EXPECT_EQ(request.samplesPerPixel, 3u);
    EXPECT_EQ(request.bytesPerSample, 1u);
    EXPECT_GT(request.seconds, 0.0);
}

} // namespace
