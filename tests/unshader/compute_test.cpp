/*
 * Calls the compute and dnn functions directly, without a layer in between, and mostly checks the
 * status they return. The tests go from copies on a stream, through the descriptor setters, to the
 * calls that compute. Ordinary host vectors serve as device buffers throughout. Refused calls
 * stand beside accepted ones that differ in an argument or two, which ties the refusal to that
 * difference.
 */
#include "UnshaderTestSupport.h"

#include "unshader-cudnn-lib/dnn.h"

using namespace UnshaderTest;

TEST(ComputeDevice, IsOneDeviceWhoseCopiesRunInEveryDirection)
{
    int count = 0;
    EXPECT_EQ(computeGetDeviceCount(&count), computeSuccess);
    EXPECT_EQ(count, 1);

    DeviceContext context;
    const std::vector<float> source = randomValues(37, 1);
    for (ComputeMemcpyKind kind : {computeMemcpyHostToHost, computeMemcpyHostToDevice, computeMemcpyDeviceToHost,
                                   computeMemcpyDeviceToDevice}) {
        // A fresh zeroed destination for each kind keeps the result of the previous copy from
        // hiding one that did nothing.
        std::vector<float> destination(source.size());
        EXPECT_EQ(computeMemcpyAsync(destination.data(), source.data(), source.size() * sizeof(float), kind,
                                     context.stream()),
                  computeSuccess);
        // The copy is asynchronous, so the destination may be compared only after the stream has
        // been waited for.
        EXPECT_EQ(computeStreamSynchronize(context.stream()), computeSuccess);
        EXPECT_EQ(destination, source);
    }
    float value = 0;
    EXPECT_EQ(computeMemcpyAsync(&value, nullptr, 4, computeMemcpyHostToHost, nullptr), computeErrorInvalidValue);
    // The value 7 is cast in to get a kind other than the four used above; the pointers are valid,
    // so the direction is what gets refused.
    EXPECT_EQ(computeMemcpyAsync(&value, &value, 4, static_cast<ComputeMemcpyKind>(7), nullptr),
              computeErrorInvalidMemcpyDirection);
    EXPECT_EQ(computeStreamDestroy(nullptr), computeErrorInvalidResourceHandle);
}

TEST(DnnDescriptors, RefuseShapesTheDeviceCannotHold)
{
    DnnTensorDescriptor tensor;
    EXPECT_EQ(dnnSetTensor4dDescriptor(&tensor, 1, 3, 4, 5), dnnStatusSuccess);
    EXPECT_EQ(dnnSetTensor4dDescriptor(&tensor, 0, 3, 4, 5), dnnStatusBadParam);
    EXPECT_EQ(dnnSetTensor4dDescriptor(&tensor, 1, -3, 4, 5), dnnStatusBadParam);
    // Each dimension is positive, but the product is 2^35 elements, too many for a 32-bit count.
    // That is reported as not supported, unlike the bad parameters above.
    EXPECT_EQ(dnnSetTensor4dDescriptor(&tensor, 64, 2048, 512, 512), dnnStatusNotSupported);
    // A refused shape leaves the descriptor as it was.
    EXPECT_EQ(tensor.elementCount(), 60);
    DnnPoolingDescriptor pooling;
    // The window is valid and one of the two strides is 0, which would never move the window on.
    EXPECT_EQ(dnnSetPooling2dDescriptor(&pooling, dnnPoolingMax, dnnPropagateNan, 2, 2, 0, 0, 0, 2),
              dnnStatusBadParam);
}

TEST(DnnCalls, RefuseMismatchedShapesNullBuffersAndShortWorkspaces)
{
    DeviceContext context;
    // A 3×3 filter without padding turns 10×10 into 10 − 3 + 1 = 8 rows and columns, so wrongY is
    // the size that padding would have kept.
    DnnTensorDescriptor x{1, 16, 10, 10}, y{1, 16, 8, 8}, wrongY{1, 16, 10, 10};
    DnnFilterDescriptor filter{16, 16, 3, 3}, wrongFilter{16, 8, 3, 3};
    DnnConvolutionDescriptor convolution;
    DnnConvolutionForwardAlgorithm algorithm{};
    const auto fastest = dnnConvolutionForwardPreferFastest;
    EXPECT_EQ(dnnGetConvolutionForwardAlgorithm(context.handle(), x, wrongFilter, convolution, y, fastest, 0, &algorithm),
              dnnStatusBadParam);
    EXPECT_EQ(dnnGetConvolutionForwardAlgorithm(context.handle(), x, filter, convolution, wrongY, fastest, 0, &algorithm),
              dnnStatusBadParam);
    EXPECT_EQ(dnnGetConvolutionForwardAlgorithm(nullptr, x, filter, convolution, y, fastest, 0, &algorithm),
              dnnStatusNotInitialized);
    // Asserted, because the algorithm chosen here is passed to the calls below.
    ASSERT_EQ(dnnGetConvolutionForwardAlgorithm(context.handle(), x, filter, convolution, y, fastest, 0, &algorithm),
              dnnStatusSuccess);
    std::size_t workspaceBytes = 0;
    ASSERT_EQ(dnnGetConvolutionForwardWorkspaceSize(context.handle(), x, filter, convolution, y, algorithm,
                                                    &workspaceBytes),
              dnnStatusSuccess);

    // The sizes follow from the shapes: 16·10·10 = 1600 inputs, 16·16·3·3 = 2304 weights and
    // 16·8·8 = 1024 outputs.
    std::vector<float> input = randomValues(1600, 2), weights = randomValues(2304, 3), output(1024);
    // The extra byte keeps the vector non-empty, so data() points at real storage even when no
    // workspace is needed.
    std::vector<std::uint8_t> workspace(workspaceBytes + 1);
    EXPECT_EQ(dnnConvolutionForward(context.handle(), 1, x, input.data(), filter, weights.data(), convolution,
                                    algorithm, workspace.data(), workspaceBytes, 0, y, nullptr),
              dnnStatusBadParam);
    // With a size of 0 there is no shorter workspace to try, and the unsigned subtraction would
    // wrap round to a huge value.
    if (workspaceBytes > 0) {
        EXPECT_EQ(dnnConvolutionForward(context.handle(), 1, x, input.data(), filter, weights.data(), convolution,
                                        algorithm, workspace.data(), workspaceBytes - 1, 0, y, output.data()),
                  dnnStatusBadParam);
    }
    EXPECT_EQ(dnnConvolutionForward(context.handle(), 1, x, input.data(), filter, weights.data(), convolution,
                                    algorithm, workspace.data(), workspaceBytes, 0, y, output.data()),
              dnnStatusSuccess);

    // A per-channel tensor broadcasts; one with a different channel count does not.
    std::vector<float> channels(16, 1.0f);
    EXPECT_EQ(dnnAddTensor(context.handle(), 1, DnnTensorDescriptor{1, 16, 1, 1}, channels.data(), 1, y, output.data()),
              dnnStatusSuccess);
    EXPECT_EQ(dnnAddTensor(context.handle(), 1, DnnTensorDescriptor{1, 8, 1, 1}, channels.data(), 1, y, output.data()),
              dnnStatusBadParam);
    DnnActivationDescriptor activation;
    // Activation works element by element, so 10×10 planes cannot go into 8×8 ones.
    EXPECT_EQ(dnnActivationForward(context.handle(), activation, 1, x, input.data(), 0, y, output.data()),
              dnnStatusBadParam);
    DnnPoolingDescriptor pooling;
    // A 2×2 window at stride 2 takes 10 rows to (10 − 2)/2 + 1 = 5, so the 8×8 output does not
    // fit.
    dnnSetPooling2dDescriptor(&pooling, dnnPoolingMax, dnnPropagateNan, 2, 2, 0, 0, 2, 2);
    EXPECT_EQ(dnnPoolingForward(context.handle(), pooling, 1, x, input.data(), 0, y, output.data()),
              dnnStatusBadParam);
}
