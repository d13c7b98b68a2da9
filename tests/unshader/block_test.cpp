/*
 * Checks ConvBlock against a plain reference computed on the host. A test draws its weights, joins
 * them into one vector in loading order, builds the block and passes both to runBlock; the
 * expected values come from twoConvolutions, with the pooling or upsampling step worked out in the
 * test. The tests cover a block that produces a skip tensor, one that consumes it and one that has
 * none, while the last compares shapes and counts without running anything. The order of the
 * joined weights has to agree with the block's, since the vector carries no labels.
 */
#include "UnshaderTestSupport.h"

#include "unshader-cudnn-lib/block.h"

using namespace UnshaderTest;

namespace {

// The reference takes floats, so the values are rounded to float before each convolution, an error
// far below the 1e-4 of expectClose. The magnitudes are dropped, as expectClose does not use them.
std::vector<double> convolved(const std::vector<double>& input, const dimension& in, const std::vector<float>& filter,
                              const dimension& f, const std::vector<float>& bias)
{
    return referenceConvolution(toFloat(input), in, filter, f, bias).values;
}

// The values of one convolution with bias, in the order the block loads them.
struct ConvolutionValues {
    dimension shape;
    std::vector<float> filter, bias;

    // The filter shape reads as output channels, input channels, height, width, so n also gives
    // the number of bias values. The seeds seed and seed + 1 are both used up.
    ConvolutionValues(const dimension& filterShape, std::uint32_t seed)
        : shape(filterShape)
        , filter(randomValues(countOf(filterShape), seed, -0.5f, 0.5f))
        , bias(randomValues(std::size_t(filterShape.n), seed + 1))
    {
    }

    void appendTo(std::vector<float>& all) const
    {
        all.insert(all.end(), filter.begin(), filter.end());
        all.insert(all.end(), bias.begin(), bias.end());
    }
};

// Convolution, activation, batch normalisation, twice, on the reference side.
std::vector<double> twoConvolutions(std::vector<double> values, dimension shape, const ConvolutionValues& first,
                                    const std::vector<float>& firstNorm, const ConvolutionValues& second,
                                    const std::vector<float>& secondNorm)
{
    // Activation comes before normalisation, as in the block under test; swapping them would
    // change the values, because the clipping is not linear.
    values = convolved(values, shape, first.filter, first.shape, first.bias);
    // The convolution changes the channel count alone. Without this update batchNormalised and the
    // next convolution would index the planes with the old count.
    shape.c = first.shape.n;
    values = batchNormalised(clippedRelu(values), shape, firstNorm);
    values = convolved(values, shape, second.filter, second.shape, second.bias);
    shape.c = second.shape.n;
    return batchNormalised(clippedRelu(values), shape, secondNorm);
}

// The weights of twoConvolutions in the order the block loads them.
void appendTwoConvolutions(std::vector<float>& weights, const ConvolutionValues& first,
                           const std::vector<float>& firstNorm, const ConvolutionValues& second,
                           const std::vector<float>& secondNorm)
{
    // For filters {4, 3, 3, 3} and {5, 4, 3, 3} this appends 108 + 4 values, 12 for the first
    // normalisation, 180 + 5 values and 15 for the second, 324 in all.
    first.appendTo(weights);
    weights.insert(weights.end(), firstNorm.begin(), firstNorm.end());
    second.appendTo(weights);
    weights.insert(weights.end(), secondNorm.begin(), secondNorm.end());
}

// Owns the memory of one run and must outlive the forward call, which is given raw pointers into
// it.
struct Buffers {
    DeviceArray<float> first, second, skip;
    DeviceArray<std::uint8_t> workspace;
    std::size_t workspaceBytes = 0;
};

// The parameters are allocated before they are loaded. The sizes are then queried from the
// finished block, and the buffers are made to fit them.
Buffers prepare(ConvBlock<float>& block, const std::vector<float>& weights, const std::vector<float>& input,
                std::size_t skipCount)
{
    Buffers b;
    block.allocateParameters();
    DeviceArray<float> all = toDevice(weights);
    block.loadParameters(all.get(), 0);
    dimension largest;
    block.queryRequirements(b.workspaceBytes, largest);
    // The largest tensor may be an intermediate one, bigger than both input and output, because
    // convolution inputs are padded.
    const std::size_t capacity = std::max(countOf(largest), input.size());
    b.first = toDevice(input, capacity);
    b.second = DeviceArray<float>(allocateDeviceArray<float>(capacity));
    // A block without a skip tensor still gets one element, so that no array of length zero is
    // requested.
    b.skip = DeviceArray<float>(allocateDeviceArray<float>(std::max<std::size_t>(skipCount, 1)));
    b.workspace = DeviceArray<std::uint8_t>(allocateDeviceArray<std::uint8_t>(b.workspaceBytes));
    return b;
}

// Holds host copies, which stay valid after the buffers of the run are released. The skip part
// stays empty when skipCount is 0.
struct BlockRun {
    std::vector<float> output;
    std::vector<float> skip;
};

// One forward pass of the loaded block over `input`. A block with a skip
// tensor gets a buffer of skipCount values, starting as `skipIn` where given;
// one without gets none.
BlockRun runBlock(ConvBlock<float>& block, const std::vector<float>& weights, const std::vector<float>& input,
                  std::size_t skipCount, const std::vector<float>& skipIn = {})
{
    Buffers b = prepare(block, weights, input, skipCount);
    // skipIn must not be longer than skipCount, since the copy is not bounded. An empty one copies
    // nothing, which suits a block that writes the skip tensor itself.
    std::copy(skipIn.begin(), skipIn.end(), b.skip.get());
    float* x = b.first.get();
    float* y = b.second.get();
    // With a skipCount of 0 the block gets a null pointer and not the one-element placeholder, so
    // the run shows that it works without a skip buffer.
    block.forward(b.workspace.get(), b.workspaceBytes, x, y, skipCount > 0 ? b.skip.get() : nullptr);
    BlockRun run;
    run.output = fromDevice(y, countOf(block.shape(3)));
    if (skipCount > 0)
        run.skip = fromDevice(b.skip.get(), skipCount);
    return run;
}

} // namespace

// Two images and unequal height and width make a mix-up of images or axes show in the values.
TEST(ConvBlock, EncoderPublishesItsPrePoolingOutputAsTheSkipTensor)
{
    DeviceContext context;
    const dimension input{2, 3, 8, 6};
    const ConvolutionValues first({4, 3, 3, 3}, 50), second({5, 4, 3, 3}, 52);
    const std::vector<float> firstNorm = batchNormParameters(4, 54), secondNorm = batchNormParameters(5, 57);
    std::vector<float> weights;
    appendTwoConvolutions(weights, first, firstNorm, second, secondNorm);

    // Starts as zeros and is filled in by the constructor of a producing block. The empty shape
    // among the arguments stands for the absent upsampling filter.
    dimension skipShape{};
    ConvBlock<float> block(context.handle(), context.stream(), context.extraStreams(), input, {}, first.shape,
                           second.shape, true, false, skipProducer, skipShape);
    const dimension skipped{2, 5, 8, 6};
    // This is an ASSERT because the shape sizes the skip buffer of the run below. The parameter
    // count is asserted for a like reason: a block expecting more values than weights holds would
    // read past its end.
    ASSERT_EQ(skipShape, skipped);
    ASSERT_EQ(block.shape(3), (dimension{2, 5, 4, 3}));
    ASSERT_EQ(block.parameterCount(), weights.size());
    EXPECT_EQ(block.layer(ConvBlock<float>::upsamplingSlot), nullptr);

    const std::vector<float> values = randomValues(countOf(input), 59);
    const BlockRun run = runBlock(block, weights, values, countOf(skipped));

    const std::vector<double> expectedSkip =
        twoConvolutions(toDouble(values), input, first, firstNorm, second, secondNorm);
    // The skip tensor is compared at the full 8×6 size, and the output with the pooled form of the
    // same reference.
    expectClose(run.skip, expectedSkip);
    expectClose(run.output, maxPooled(expectedSkip, skipped));
}

TEST(ConvBlock, DecoderJoinsTheSkipChannelsBeforeTheUpsampledOnes)
{
    DeviceContext context;
    const dimension input{2, 6, 4, 3};
    dimension skipShape{2, 4, 8, 6};
    // The first convolution takes 7 channels: 4 from the skip tensor and 3 from the upsampling
    // convolution.
    const ConvolutionValues upsampling({3, 6, 2, 2}, 60), first({5, 7, 3, 3}, 62), second({5, 5, 3, 3}, 64);
    const std::vector<float> firstNorm = batchNormParameters(5, 66), secondNorm = batchNormParameters(5, 69);
    std::vector<float> weights;
    // The upsampling convolution's values go ahead of the other two convolutions, and it has no
    // normalisation parameters.
    upsampling.appendTo(weights);
    appendTwoConvolutions(weights, first, firstNorm, second, secondNorm);

    ConvBlock<float> block(context.handle(), context.stream(), context.extraStreams(), input, upsampling.shape,
                           first.shape, second.shape, false, true, skipConsumer, skipShape);
    EXPECT_EQ(skipShape, (dimension{2, 4, 8, 6}));
    ASSERT_EQ(block.shape(3), (dimension{2, 5, 8, 6}));
    ASSERT_EQ(block.parameterCount(), weights.size());
    EXPECT_EQ(block.layer(ConvBlock<float>::poolingSlot), nullptr);

    const std::vector<float> values = randomValues(countOf(input), 71);
    const std::vector<float> skip = randomValues(countOf(skipShape), 72);
    const BlockRun run = runBlock(block, weights, values, countOf(skipShape), skip);

    const dimension upsampled{2, 3, 8, 6};
    // Doubling turns 4×3 planes into 8×6, and the 2×2 filter keeps that size by padding below and
    // to the right.
    const std::vector<double> up = convolved(toDouble(nearestUpsampled(values, input)), {2, 6, 8, 6},
                                             upsampling.filter, upsampling.shape, upsampling.bias);
    const dimension joinedShape{2, 7, 8, 6};
    std::vector<double> joined;
    // Channels are joined image by image: 192 skip values and 144 upsampled ones for the first
    // image, then the same for the second. Appending one whole tensor to the other would put both
    // images' skip channels into the first image.
    for (int n = 0; n < 2; ++n) {
        const auto skipItem = skip.begin() + std::ptrdiff_t(n * skipShape.perImageCount());
        joined.insert(joined.end(), skipItem, skipItem + skipShape.perImageCount());
        const auto upItem = up.begin() + std::ptrdiff_t(n * upsampled.perImageCount());
        joined.insert(joined.end(), upItem, upItem + upsampled.perImageCount());
    }
    expectClose(run.output, twoConvolutions(joined, joinedShape, first, firstNorm, second, secondNorm));
}

TEST(ConvBlock, BottleneckNeedsNoSkipBuffer)
{
    DeviceContext context;
    const dimension input{1, 4, 5, 5};
    const ConvolutionValues first({6, 4, 3, 3}, 80), second({6, 6, 3, 3}, 82);
    const std::vector<float> firstNorm = batchNormParameters(6, 84), secondNorm = batchNormParameters(6, 87);
    std::vector<float> weights;
    appendTwoConvolutions(weights, first, firstNorm, second, secondNorm);
    // Arbitrary non-zero dimensions, so that any write to the shape by a block without a skip
    // tensor is noticed.
    dimension skipShape{7, 7, 7, 7};
    ConvBlock<float> block(context.handle(), context.stream(), context.extraStreams(), input, {}, first.shape,
                           second.shape, false, false, skipNone, skipShape);
    EXPECT_EQ(skipShape, (dimension{7, 7, 7, 7}));

    const std::vector<float> values = randomValues(countOf(input), 89);
    expectClose(runBlock(block, weights, values, 0).output,
                twoConvolutions(toDouble(values), input, first, firstNorm, second, secondNorm));
}

TEST(ConvBlock, SecondEncoderLevelShapesAndCounts)
{
    DeviceContext context;
    dimension skipShape{};
    ConvBlock<float> block(context.handle(), context.stream(), context.extraStreams(), {2, 64, 256, 256}, {},
                           {128, 64, 3, 3}, {128, 128, 3, 3}, true, false, skipProducer, skipShape);
    EXPECT_EQ(skipShape, (dimension{2, 128, 256, 256}));
    EXPECT_EQ(block.shape(3), (dimension{2, 128, 128, 128}));
    // The convolutions have 73856 and 147584 parameters including bias. The two normalisations add
    // three values for each of 128 channels, 768 together, which makes 222208.
    const std::uint64_t convolutions = (128u * 64u * 9u + 128u) + (128u * 128u * 9u + 128u);
    EXPECT_EQ(block.parameterCount(), convolutions + 2u * 3u * 128u);
    // Shape 2 is the padded input: one row or column on each side turns 256 into 258.
    EXPECT_EQ(block.layer(ConvBlock<float>::firstConvolutionSlot)->shape(2), (dimension{2, 64, 258, 258}));

    std::size_t workspace = 0;
    dimension largest;
    block.queryRequirements(workspace, largest);
    // The padded input of the second convolution is the largest tensor, as it has 128 channels
    // where that of the first has 64.
    EXPECT_EQ(largest, (dimension{2, 128, 258, 258}));
}
