/*
 * Drives single layers through construction, shape queries, parameter loading and a forward pass,
 * and compares the output with simple host references. shape(0) is the input as given, shape(1)
 * includes joined skip channels, shape(2) is the input after up-sampling and padding, and shape(3)
 * is the output. A layer reads its parameters from one flat array at a given offset: filter then
 * bias for convolutions, three per-channel arrays for batch normalisation. Other tests watch the
 * device byte count and check which UnshaderStatus kind a failure raises.
 */
#include "UnshaderTestSupport.h"

#include "unshader-cudnn-lib/activation.h"
#include "unshader-cudnn-lib/batchnorm.h"
#include "unshader-cudnn-lib/convolution.h"
#include "unshader-cudnn-lib/pooling.h"
#include "unshader-cudnn-lib/upsampling.h"

#include <functional>
#include <limits>

using namespace UnshaderTest;

namespace {

const dimension noShape{};

// The parameters of one layer surrounded by values that must not be read.
std::vector<float> weightsAt(std::uint64_t offset, const std::vector<float>& parameters)
{
    // With offset 17, indices 0 to 16 hold 1000 and the parameters start at index 17. A read that
    // starts one value early or runs past the end picks up a value of size 1000, which distorts
    // the output.
    std::vector<float> all(offset, 1000.0f);
    all.insert(all.end(), parameters.begin(), parameters.end());
    all.insert(all.end(), 5, -1000.0f);
    return all;
}

} // namespace

TEST(ConvolutionLayer, MatchesAPlainLoopOnRandomData)
{
    DeviceContext context;
    struct Case {
        const char* name;
        dimension input;
        dimension filter;
        PaddingMode padding;
        bool hasBias;
    };
    const Case cases[] = {
        {"5x5 with bias", {2, 3, 12, 10}, {8, 3, 5, 5}, padExternal, true},
        {"3x3 with bias", {2, 5, 7, 6}, {4, 5, 3, 3}, padExternal, true},
        {"3x3 wide, blocked channels", {1, 32, 9, 11}, {48, 32, 3, 3}, padExternal, true},
        {"3x3 without bias", {1, 4, 6, 6}, {2, 4, 3, 3}, padExternal, false},
        {"1x1 output head", {2, 16, 5, 7}, {3, 16, 1, 1}, padSame, true},
    };
    std::uint32_t seed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Convolution<float> layer(context.handle(), context.stream(), c.input, c.filter, c.padding, c.hasBias, skipNone,
                                 noShape);
        // The seed moves on for each array, so input, filter and bias get different seeds in every
        // case.
        const std::vector<float> input = randomValues(countOf(c.input), ++seed);
        const std::vector<float> filter = randomValues(countOf(c.filter), ++seed);
        const std::vector<float> bias = c.hasBias ? randomValues(std::size_t(c.filter.n), ++seed) : std::vector<float>();
        // The layer expects the filter first and the bias right after it: 8 x 3 x 5 x 5 = 600
        // filter values and 8 bias values make 608 in the first case.
        std::vector<float> parameters = filter;
        parameters.insert(parameters.end(), bias.begin(), bias.end());
        ASSERT_EQ(layer.parameterCount(), parameters.size());

        const ForwardResult result = runLayer(layer, input, weightsAt(17, parameters), 17);
        // The reference gets the input before padding, so the comparison also covers where the
        // layer puts its border.
        expectMatches(result.output, referenceConvolution(input, c.input, filter, c.filter, bias));
    }
}

TEST(ConvolutionLayer, ShapesFollowThePaddingMode)
{
    DeviceContext context;
    const dimension tile{2, 3, 512, 512};
    Convolution<float> first(context.handle(), context.stream(), tile, {64, 3, 5, 5}, padExternal, true, skipNone,
                             noShape);
    // A 5x5 filter needs four more rows and columns, so 512 becomes 516, and 516 - 5 + 1 gives 512
    // again. The border is already part of shape(2), so the convolution's own padding must be 0;
    // padding twice would enlarge the output.
    EXPECT_EQ(first.shape(2), (dimension{2, 3, 516, 516}));
    EXPECT_EQ(first.shape(3), (dimension{2, 64, 512, 512}));
    EXPECT_EQ(first.convolutionPadH(), 0);
    std::size_t workspace = 0;
    dimension largest;
    first.queryRequirements(workspace, largest);
    // The number of values decides, not the side lengths: the padded input has 2 x 3 x 516 x 516 =
    // 1597536, the output 2 x 64 x 512 x 512 = 33554432.
    EXPECT_EQ(largest, first.shape(3));

    Convolution<float> head(context.handle(), context.stream(), {1, 64, 8, 8}, {3, 64, 1, 1}, padSame, true, skipNone,
                            noShape);
    EXPECT_EQ(head.convolutionPadH(), 0);
    EXPECT_EQ(head.convolutionPadW(), 0);
    EXPECT_EQ(head.shape(2), (dimension{1, 64, 8, 8}));
    EXPECT_EQ(head.shape(3), (dimension{1, 3, 8, 8}));

    Convolution<float> valid(context.handle(), context.stream(), {1, 4, 8, 9}, {2, 4, 3, 3}, padValid, false, skipNone,
                             noShape);
    // Without padding the filter costs two rows and columns, 8 - 3 + 1 = 6 and 9 - 3 + 1 = 7. The
    // count is 2 x 4 x 3 x 3 = 72, with no bias.
    EXPECT_EQ(valid.shape(3), (dimension{1, 2, 6, 7}));
    EXPECT_EQ(valid.parameterCount(), 72u);

    // A decoder's first convolution convolves the up-sampled and the skip channels together.
    Convolution<float> joining(context.handle(), context.stream(), {1, 1024, 32, 32}, {1024, 2048, 3, 3}, padExternal,
                               true, skipConsumer, {1, 1024, 32, 32});
    // The filter's channel count has to be the sum, 1024 from the input plus 1024 from the skip.
    EXPECT_EQ(joining.shape(1), (dimension{1, 2048, 32, 32}));
    EXPECT_EQ(joining.shape(2), (dimension{1, 2048, 34, 34}));
}

TEST(UpsamplingConvolution, MatchesAPlainLoopOnRandomData)
{
    DeviceContext context;
    const dimension input{2, 6, 5, 4};
    const dimension filterShape{3, 6, 2, 2};
    Upsampling_Conv<float> layer(context.handle(), context.stream(), input, filterShape, padExternal, 2, 2, true,
                                 skipNone, noShape);
    // The 5 x 4 input doubles to 10 x 8, padding for the 2x2 filter adds one row and column to
    // make 11 x 9, and the convolution returns to 10 x 8.
    EXPECT_EQ(layer.shape(2), (dimension{2, 6, 11, 9}));
    EXPECT_EQ(layer.shape(3), (dimension{2, 3, 10, 8}));

    const std::vector<float> values = randomValues(countOf(input), 21);
    const std::vector<float> filter = randomValues(countOf(filterShape), 22);
    const std::vector<float> bias = randomValues(3, 23);
    std::vector<float> parameters = filter;
    parameters.insert(parameters.end(), bias.begin(), bias.end());
    const ForwardResult result = runLayer(layer, values, weightsAt(3, parameters), 3);
    // Up-sampling on the host first leaves an ordinary convolution on 10 x 8 planes to compare
    // with.
    expectMatches(result.output,
                  referenceConvolution(nearestUpsampled(values, input), {2, 6, 10, 8}, filter, filterShape, bias));
}

TEST(UpsamplingConvolution, BottleneckToFirstDecoderShapes)
{
    DeviceContext context;
    Upsampling_Conv<float> layer(context.handle(), context.stream(), {2, 2048, 16, 16}, {1024, 2048, 2, 2},
                                 padExternal, 2, 2, true, skipNone, noShape);
    EXPECT_EQ(layer.upsampledShape(), (dimension{2, 2048, 32, 32}));
    EXPECT_EQ(layer.shape(2), (dimension{2, 2048, 33, 33}));
    EXPECT_EQ(layer.shape(3), (dimension{2, 1024, 32, 32}));
    EXPECT_EQ(layer.parameterCount(), 1024u * 2048u * 4u + 1024u);
}

TEST(BatchNormLayer, NormalisesPerChannelAndLeavesTheInputReducedByTheMean)
{
    DeviceContext context;
    const dimension shape{2, 5, 4, 3};
    BatchNorm<float> layer(context.handle(), context.stream(), shape, skipNone, noShape);
    EXPECT_EQ(layer.parameterCount(), 15u);
    EXPECT_EQ(layer.parameterShape(), (dimension{1, 5, 1, 1}));

    const std::vector<float> input = randomValues(countOf(shape), 31);
    const std::vector<float> parameters = batchNormParameters(5, 32);
    const ForwardResult result = runLayer(layer, input, weightsAt(9, parameters), 9);
    expectClose(result.output, batchNormalised(toDouble(input), shape, parameters));

    // The 15 values are shift, scale and mean, five of each. Shift 0 and scale 1 reduce the
    // formula to x - mean, which is what the layer leaves in its input buffer; a caller that still
    // needs the original input must keep a copy.
    std::vector<float> shiftOnly = parameters;
    std::fill(shiftOnly.begin(), shiftOnly.begin() + 5, 0.0f);
    std::fill(shiftOnly.begin() + 5, shiftOnly.begin() + 10, 1.0f);
    expectClose(result.input, batchNormalised(toDouble(input), shape, shiftOnly));

    // Scale 1, shift 0 and mean 0 change nothing in either buffer.
    std::vector<float> identity(15, 0.0f);
    std::fill(identity.begin() + 5, identity.begin() + 10, 1.0f);
    BatchNorm<float> plain(context.handle(), context.stream(), shape, skipNone, noShape);
    const ForwardResult unchanged = runLayer(plain, input, identity);
    EXPECT_EQ(unchanged.output, input);
    EXPECT_EQ(unchanged.input, input);
}

TEST(ActivationLayer, ClipsToZeroAndSixAndKeepsNan)
{
    DeviceContext context;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> input{-1.0f, 3.0f, 7.0f, nan, 0.0f, 6.0f, -0.0f, 5.999f};
    Activation<float> layer(context.handle(), context.stream(), {1, 2, 2, 2}, dnnActivationClippedRelu, 6.0f,
                            skipNone, noShape);
    const ForwardResult result = runLayer(layer, input);
    const std::vector<float> expected{0.0f, 3.0f, 6.0f, nan, 0.0f, 6.0f, 0.0f, 5.999f};
    for (std::size_t i = 0; i < input.size(); ++i) {
        // NaN compares unequal to itself, so it needs its own check. -0 and 0 compare equal, so
        // the sign of a zero result is not tested.
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(result.output[i])) << i;
        } else {
            EXPECT_EQ(result.output[i], expected[i]) << i;
        }
    }
    EXPECT_EQ(layer.parameterCount(), 0u);
}

TEST(PoolingLayer, TakesTheMaximumOfEachSquareAndDropsAnOddLastRow)
{
    DeviceContext context;
    const dimension shape{2, 3, 5, 4};
    Pooling<float> layer(context.handle(), context.stream(), shape, 2, 2, 2, 2, dnnPoolingMax, skipProducer, noShape);
    // Five rows give (5 - 2) / 2 + 1 = 2 squares in integer division, so row 4 belongs to none;
    // four columns give 2 as well.
    EXPECT_EQ(layer.shape(3), (dimension{2, 3, 2, 2}));
    std::vector<float> input = randomValues(countOf(shape), 41);
    // The dropped row must not win any square.
    for (int x = 0; x < 4; ++x) {
        input[std::size_t(offsetOf(shape, 1, 2, 4, x))] = 50.0f;
    }
    const ForwardResult result = runLayer(layer, input);
    expectClose(result.output, maxPooled(toDouble(input), shape));

    Pooling<float> tile(context.handle(), context.stream(), {4, 64, 512, 512}, 2, 2, 2, 2, dnnPoolingMax, skipProducer,
                        noShape);
    EXPECT_EQ(tile.shape(3), (dimension{4, 64, 256, 256}));
}

TEST(LayerBase, JoinsSkipChannelsOnlyForConsumersAndReportsTheLargerShape)
{
    DeviceContext context;
    const dimension input{1, 8, 4, 4};
    for (SkipRole role : {skipConsumer, skipProducer, skipNone}) {
        BatchNorm<float> layer(context.handle(), context.stream(), input, role, {1, 5, 4, 4});
        EXPECT_EQ(layer.shape(0), input);
        // The consumer joins 8 + 5 = 13 channels; the other roles ignore the skip shape although
        // it is given.
        EXPECT_EQ(layer.shape(1).c, role == skipConsumer ? 13 : 8);
        EXPECT_EQ(layer.mathType(), dnnTensorOpMathAllowConversion);
        EXPECT_EQ(layer.convolutionMode(), dnnCrossCorrelation);
        EXPECT_EQ(layer.activationMode(), dnnActivationClippedRelu);
        EXPECT_EQ(layer.activationCoefficient(), 6.0f);
        EXPECT_EQ(layer.paddingMode(), padExternal);
    }

    // Equal counts report the output; a larger computation input is reported itself.
    Activation<float> same(context.handle(), context.stream(), input, dnnActivationClippedRelu, 6.0f, skipNone, noShape);
    std::size_t workspace = 99;
    dimension largest;
    same.queryRequirements(workspace, largest);
    EXPECT_EQ(largest, same.shape(3));
    Pooling<float> pooling(context.handle(), context.stream(), input, 2, 2, 2, 2, dnnPoolingMax, skipNone, noShape);
    pooling.queryRequirements(workspace, largest);
    // Pooling shrinks 8 x 4 x 4 = 128 values to 8 x 2 x 2 = 32, so the input is the larger shape.
    EXPECT_EQ(largest, input);
}

TEST(LayerBase, ParameterBuffersAreHeldOnceAndReleasedSafely)
{
    DeviceContext context;
    // Read after the context is built, so later differences come from the layers alone.
    const std::size_t before = computeDeviceBytesInUse();
    Convolution<float> layer(context.handle(), context.stream(), {1, 4, 6, 6}, {8, 4, 3, 3}, padExternal, true,
                             skipNone, noShape);
    layer.releaseParameters();
    EXPECT_EQ(computeDeviceBytesInUse(), before);
    layer.allocateParameters();
    const std::size_t held = computeDeviceBytesInUse() - before;
    EXPECT_EQ(held, (8u * 4u * 9u + 8u) * sizeof(float));
    // A second call must keep the buffers it finds; allocating again would count the 296 floats,
    // 1184 bytes, twice.
    layer.allocateParameters();
    EXPECT_EQ(computeDeviceBytesInUse() - before, held);
    layer.releaseParameters();
    EXPECT_EQ(computeDeviceBytesInUse(), before);
    layer.releaseParameters();

    Convolution<float> unbiased(context.handle(), context.stream(), {1, 4, 6, 6}, {8, 4, 3, 3}, padExternal, false,
                                skipNone, noShape);
    unbiased.allocateParameters();
    // The first layer is still alive but released, so the 288 floats counted here belong to the
    // unbiased one.
    EXPECT_EQ(computeDeviceBytesInUse() - before, 8u * 4u * 9u * sizeof(float));
    EXPECT_FALSE(unbiased.filters().holdsBias());
}

TEST(LayerBase, BadShapesAndMissingBuffersRaiseTheRightKind)
{
    DeviceContext context;
    const auto expectKind = [](const std::function<void()>& run, std::int32_t kind) {
        try {
            run();
            ADD_FAILURE() << "nothing thrown";
        } catch (const UnshaderStatus& status) {
            EXPECT_EQ(status.kind, kind) << status.what();
        }
    };
    // A shape the descriptors refuse leaves no layer behind.
    expectKind([&] { BatchNorm<float>(context.handle(), context.stream(), {1, -2, 4, 4}, skipNone, noShape); },
               UnshaderStatus::dnnError);
    expectKind([&] { Pooling<float>(context.handle(), context.stream(), {1, 2, 1, 4}, 2, 2, 2, 2, dnnPoolingMax,
                                    skipNone, noShape); },
               UnshaderStatus::dnnError);

    // A filter whose channels do not fit the input is refused when the algorithm is chosen.
    Convolution<float> misfit(context.handle(), context.stream(), {1, 4, 6, 6}, {8, 3, 3, 3}, padExternal, true,
                              skipNone, noShape);
    std::size_t workspace = 0;
    dimension largest;
    expectKind([&] { misfit.queryRequirements(workspace, largest); }, UnshaderStatus::dnnError);

    // Running without parameters, or loading from nowhere, fails cleanly.
    Convolution<float> empty(context.handle(), context.stream(), {1, 4, 6, 6}, {8, 4, 3, 3}, padExternal, true,
                             skipNone, noShape);
    // The query comes first because forward is handed a workspace of the size it reports; it works
    // without parameters.
    empty.queryRequirements(workspace, largest);
    // 512 values are enough for the padded input, 4 x 8 x 8 = 256, and for the output, 8 x 6 x 6 =
    // 288.
    std::vector<float> x(8 * 64), y(8 * 64);
    std::vector<std::uint8_t> scratch(workspace);
    float* px = x.data();
    float* py = y.data();
    expectKind([&] { empty.forward(scratch.data(), workspace, px, py, nullptr); }, UnshaderStatus::dnnError);
    // With the parameter buffers in place, the null source is what has to fail, and with the
    // compute kind rather than the dnn kind.
    empty.allocateParameters();
    expectKind([&] { empty.loadParameters(nullptr, 0); }, UnshaderStatus::computeRuntimeError);
}
