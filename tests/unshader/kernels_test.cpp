/*
 * Runs the tensor kernels on small shapes and compares the results with values worked out on the
 * host. Raw vector memory is passed as device buffers and read straight after the call, so the
 * tests rely on device code that can reach host memory and on work being finished when a kernel
 * returns. Results are compared exactly, except for the sRGB curves, which get a small tolerance.
 * The last test covers refused arguments, which must surface as UnshaderStatus with the compute
 * kind.
 */
#include "UnshaderTestSupport.h"

#include "unshader-cudnn-lib/kernels.h"

#include <functional>

using namespace UnshaderTest;

TEST(PadImages, PlacesEachPlaneForTheKernelSizeAndZeroFillsTheBorder)
{
    DeviceContext context;
    struct Case {
        dimension source;
        int kh, kw;
    };
    // 3x3 and 5x5 centre the plane; 2x2 pads one row and column after it;
    // the plane counts cover few planes and many.
    const Case cases[] = {{{1, 4, 7, 9}, 3, 3}, {{2, 3, 6, 5}, 5, 5}, {{2, 1, 5, 4}, 2, 2}, {{1, 64, 3, 4}, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "planes " << c.source.n * c.source.c << " kernel " << c.kh);
        const dimension& s = c.source;
        // A kernel of kh rows adds kh - 1 rows, so a later unpadded convolution gives back the
        // source height: 6 rows under a 5x5 kernel become 10, and 10 - 5 + 1 is 6.
        const dimension d{s.n, s.c, s.h + c.kh - 1, s.w + c.kw - 1};
        const std::vector<float> input = randomValues(countOf(s), 11);
        // The -7 fill makes an unwritten border cell differ from the expected zero.
        std::vector<float> padded(countOf(d), -7.0f);
        padImages(input.data(), s, padded.data(), d, context.stream());

        // Integer division puts the odd row or column after the plane: kh 2 gives top 0, kh 3
        // gives 1 and kh 5 gives 2.
        const int top = (c.kh - 1) / 2, left = (c.kw - 1) / 2;
        for (int n = 0; n < d.n; ++n)
            for (int ch = 0; ch < d.c; ++ch)
                for (int y = 0; y < d.h; ++y)
                    for (int x = 0; x < d.w; ++x) {
                        // Maps the padded cell back to its source pixel. For a 3x3 kernel, y 0
                        // gives sy -1, which is border, and y 1 gives sy 0.
                        const int sy = y - top, sx = x - left;
                        const bool inside = sy >= 0 && sy < s.h && sx >= 0 && sx < s.w;
                        const float expected = inside ? input[std::size_t(offsetOf(s, n, ch, sy, sx))] : 0.0f;
                        ASSERT_EQ(padded[std::size_t(offsetOf(d, n, ch, y, x))], expected) << y << "," << x;
                    }
    }
}

TEST(UpsampleNearest, RepeatsEachSourcePixelTwiceInBothDirections)
{
    DeviceContext context;
    const dimension s{2, 3, 5, 4}, d{2, 3, 10, 8};
    const std::vector<float> input = randomValues(countOf(s), 12);
    std::vector<float> output(countOf(d));
    upsampleNearest(input.data(), output.data(), s, d, context.stream());
    EXPECT_EQ(output, nearestUpsampled(input, s));
}

TEST(Concatenate, PutsTheFirstInputsChannelsBeforeTheSecondsPerImage)
{
    DeviceContext context;
    const dimension first{4, 3, 5, 6}, second{4, 2, 5, 6};
    const std::vector<float> a = randomValues(countOf(first), 13), b = randomValues(countOf(second), 14);
    const dimension joined{4, 5, 5, 6};
    std::vector<float> output(countOf(joined));
    concatenate(a.data(), first, b.data(), second, output.data(), context.stream(), context.extraStreams());
    for (int n = 0; n < 4; ++n)
        for (int c = 0; c < 5; ++c)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) {
                    // Joined channel 3 reads channel 0 of b for the same image. Appending the
                    // whole second batch after the first would instead put image 1 of a at image
                    // 0, channel 3.
                    const float expected = c < 3 ? a[std::size_t(offsetOf(first, n, c, y, x))]
                                                 : b[std::size_t(offsetOf(second, n, c - 3, y, x))];
                    ASSERT_EQ(output[std::size_t(offsetOf(joined, n, c, y, x))], expected);
                }

    // Eight extra streams carry a batch of four, not of five.
    const dimension five{5, 1, 2, 2};
    // The buffers fit five images exactly, 5 x 1 x 2 x 2 = 20 values in and 40 out, so only the
    // batch size is left as a reason to throw.
    std::vector<float> small(20), joinedSmall(40);
    EXPECT_THROW(concatenate(small.data(), five, small.data(), five, joinedSmall.data(), context.stream(),
                             context.extraStreams()),
                 UnshaderStatus);
}

TEST(FiniteDifference, TakesNextPixelMinusThisPixelWithAZeroLastColumnOrRow)
{
    DeviceContext context;
    const dimension d{1, 3, 4, 5};
    const std::vector<float> input = randomValues(countOf(d), 15);
    // The -9 fill shows whether the last column and row are written as zero or merely skipped.
    std::vector<float> alongX(countOf(d), -9.0f), alongY(countOf(d), -9.0f);
    finiteDifference(input.data(), alongX.data(), d, true, context.stream());
    finiteDifference(input.data(), alongY.data(), d, false, context.stream());
    for (int c = 0; c < d.c; ++c)
        for (int y = 0; y < d.h; ++y)
            for (int x = 0; x < d.w; ++x) {
                const auto at = [&](int yy, int xx) { return input[std::size_t(offsetOf(d, 0, c, yy, xx))]; };
                const std::size_t i = std::size_t(offsetOf(d, 0, c, y, x));
                // With a width of 5, x 3 takes pixel 4 minus pixel 3, while x 4 has no right
                // neighbour and must be zero.
                EXPECT_EQ(alongX[i], x + 1 < d.w ? at(y, x + 1) - at(y, x) : 0.0f);
                EXPECT_EQ(alongY[i], y + 1 < d.h ? at(y + 1, x) - at(y, x) : 0.0f);
            }
}

TEST(ColourConversion, FollowsTheStandardSrgbCurvesBothWays)
{
    DeviceContext context;
    const dimension d{1, 1, 1, 6};
    // 0.04045 sits where the straight part of the curve meets the power part: 0.04045 / 12.92 is
    // 0.0031308. The negative value must stay on the straight part, since a fractional power of a
    // negative base is NaN.
    const std::vector<float> encoded{0.0f, 0.04045f, 0.2f, 0.5f, 1.0f, -0.1f};
    const std::vector<float> linear{0.0f, 0.0031308f, 0.0331048f, 0.2140411f, 1.0f, -0.1f / 12.92f};
    std::vector<float> toLinear(6), back(6);
    srgbToLinear(encoded.data(), toLinear.data(), d, context.stream());
    // The way back starts from the computed linear values, not from the table, so it tests the
    // round trip.
    linearToSrgb(toLinear.data(), back.data(), d, context.stream());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        EXPECT_NEAR(toLinear[i], linear[i], 2e-6f) << i;
        EXPECT_NEAR(back[i], encoded[i], 2e-6f) << i;
    }
}

TEST(LayoutConversion, MovesElementsBetweenInterleavedAndPlanarOffsets)
{
    DeviceContext context;
    const dimension d{2, 3, 4, 5};
    const std::vector<float> interleaved = randomValues(countOf(d), 16);
    std::vector<float> planar(countOf(d)), again(countOf(d));
    nhwcToNchw(interleaved.data(), planar.data(), d, context.stream());
    for (int n = 0; n < d.n; ++n)
        for (int c = 0; c < d.c; ++c)
            for (int y = 0; y < d.h; ++y)
                for (int x = 0; x < d.w; ++x)
                    ASSERT_EQ(planar[std::size_t(offsetOf(d, n, c, y, x))],
                              interleaved[std::size_t(((n * d.h + y) * d.w + x) * d.c + c)]);
    nchwToNhwc(planar.data(), again.data(), d, context.stream());
    EXPECT_EQ(again, interleaved);

    std::vector<float> output = randomValues(countOf(d), 17);
    // processOutput adds its first buffer into the second in place, so the prediction has to be
    // saved before the call.
    const std::vector<float> prediction = output;
    processOutput(planar.data(), output.data(), d, context.stream());
    for (std::size_t i = 0; i < output.size(); ++i) {
        ASSERT_EQ(output[i], prediction[i] + planar[i]);
    }
    std::vector<float> converted(countOf(d));
    convertType(planar.data(), converted.data(), d, context.stream());
    EXPECT_EQ(converted, planar);
}

TEST(TensorOperations, BadBuffersAndShapesThrowTheComputeKind)
{
    DeviceContext context;
    std::vector<float> a(64), b(64);
    const ComputeStream s = context.stream();
    const dimension d{1, 1, 4, 4};
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // The lambdas capture by reference and run in the loop below. A bare nullptr blocks deduction
    // of the element type, so those calls name float explicitly.
    const Case cases[] = {
        {"copy from null", [&] { copyTensor<float>(nullptr, true, b.data(), true, d, s); }},
        {"copy of a negative shape", [&] { copyTensor(a.data(), true, b.data(), true, dimension{1, -1, 4, 4}, s); }},
        {"pad into a smaller plane", [&] { padImages(a.data(), d, b.data(), dimension{1, 1, 3, 6}, s); }},
        {"pad other plane counts", [&] { padImages(a.data(), d, b.data(), dimension{1, 2, 6, 6}, s); }},
        {"pad into null", [&] { padImages<float>(a.data(), d, nullptr, dimension{1, 1, 6, 6}, s); }},
        {"up-sample across channels", [&] { upsampleNearest(a.data(), b.data(), d, dimension{1, 2, 8, 8}, s); }},
        {"sRGB of null", [&] { srgbToLinear<float>(nullptr, b.data(), d, s); }},
        {"difference of a negative shape", [&] { finiteDifference(a.data(), b.data(), dimension{-1, 1, 4, 4}, true, s); }},
        {"concatenate other sizes",
         [&] { concatenate(a.data(), d, a.data(), dimension{1, 1, 4, 3}, b.data(), s, context.extraStreams()); }},
        {"concatenate from null",
         [&] { concatenate<float>(nullptr, d, a.data(), d, b.data(), s, context.extraStreams()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.run();
            ADD_FAILURE() << "nothing thrown";
        } catch (const UnshaderStatus& status) {
            EXPECT_EQ(status.kind, UnshaderStatus::computeRuntimeError);
            EXPECT_EQ(status.computeError, computeErrorInvalidValue);
        }
    }

    // The four copy directions all copy.
    const std::vector<float> source = randomValues(16, 18);
    for (bool fromDevice : {false, true})
        for (bool toDevice : {false, true}) {
            std::vector<float> copy(16);
            copyTensor(source.data(), fromDevice, copy.data(), toDevice, d, s);
            EXPECT_EQ(copy, source);
        }
}
