// Shared pieces of the inference library tests: a device context, random
// tensors, running one layer on host data, and plain reference loops.
#pragma once

#include "unshader-cudnn-lib/layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace UnshaderTest {

// Equal seeds give equal values from run to run, so a failing element can be reproduced. The range
// is half open: low can occur, high is the excluded end.
inline std::vector<float> randomValues(std::size_t count, std::uint32_t seed, float low = -1.0f, float high = 1.0f)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(low, high);
    std::vector<float> values(count);
    for (float& v : values) {
        v = distribution(generator);
    }
    return values;
}

inline std::size_t countOf(const dimension& d)
{
    return static_cast<std::size_t>(d.count());
}

// Row-major position with x running fastest, then y, c and n. In a {2, 3, 8, 6} tensor the element
// (1, 2, 3, 4) lies at ((1·3 + 2)·8 + 3)·6 + 4 = 262. Starting from a 64-bit n keeps the whole
// product in 64 bits. Indices are not checked. For a filter, n is the output channel and c the
// input channel.
inline std::int64_t offsetOf(const dimension& d, int n, int c, int y, int x)
{
    return ((std::int64_t{n} * d.c + c) * d.h + y) * d.w + x;
}

// The handle and stream of one computation, released at the end of the test.
class DeviceContext {
public:
    // The stream and the handle must both exist before dnnSetStream ties them together. The checks
    // are EXPECT because GoogleTest's ASSERT macros return from the function, which a constructor
    // does not allow; after a failure the test therefore carries on with what it has.
    DeviceContext()
    {
        EXPECT_EQ(computeStreamCreate(&m_stream), computeSuccess);
        EXPECT_EQ(dnnCreate(&m_handle), dnnStatusSuccess);
        EXPECT_EQ(dnnSetStream(m_handle, m_stream), dnnStatusSuccess);
        for (auto& stream : m_extraStreams) {
            EXPECT_EQ(computeStreamCreate(&stream), computeSuccess);
        }
    }
    // The handle goes before m_stream, the stream it was set to use. Objects built on this context
    // should be declared after it, so that they are destroyed while the handle and streams still
    // exist.
    ~DeviceContext()
    {
        for (auto stream : m_extraStreams) {
            computeStreamDestroy(stream);
        }
        dnnDestroy(m_handle);
        computeStreamDestroy(m_stream);
    }
    // A copy would make two destructors release the same handle and streams.
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    DnnHandle handle() const { return m_handle; }
    ComputeStream stream() const { return m_stream; }
    const std::vector<ComputeStream>& extraStreams() const { return m_extraStreams; }

private:
    DnnHandle m_handle = nullptr;
    ComputeStream m_stream = nullptr;
    // The eight null entries exist before the constructor body runs, so its loop fills them in
    // place by reference.
    std::vector<ComputeStream> m_extraStreams = std::vector<ComputeStream>(8, nullptr);
};

// A capacity above values.size() makes room for larger intermediate results; the elements behind
// the copied values are not written here. With the default of 0 the buffer has exactly the size of
// the values.
inline DeviceArray<float> toDevice(const std::vector<float>& values, std::size_t capacity = 0)
{
    DeviceArray<float> buffer(allocateDeviceArray<float>(std::max(values.size(), capacity)));
    std::copy(values.begin(), values.end(), buffer.get());
    return buffer;
}

// Reads the buffer directly from the host, so the work that fills it must have finished. It must
// hold at least count values, as nothing here knows its real size.
inline std::vector<float> fromDevice(const float* buffer, std::size_t count)
{
    return std::vector<float>(buffer, buffer + count);
}

// What one forward pass of a layer leaves in its two ping-pong buffers.
struct ForwardResult {
    std::vector<float> output; // shape 3 of the layer, read at y
    std::vector<float> input;  // the first countOf(shape 1) values left at x
};

// Loads parameters from `weights` at `offset`, sizes the layer and runs it once on `input`.
inline ForwardResult runLayer(Layer<float>& layer, const std::vector<float>& input,
                              const std::vector<float>& weights = {}, std::uint64_t offset = 0,
                              float* skip = nullptr)
{
    // Parameter storage has to exist before loadParameters fills it. The temporary array of
    // weights is released at the end of the if block, before forward runs, so this relies on the
    // layer not pointing into it afterwards.
    layer.allocateParameters();
    if (!weights.empty()) {
        DeviceArray<float> all = toDevice(weights);
        layer.loadParameters(all.get(), offset);
    }
    std::size_t workspaceBytes = 0;
    dimension largest;
    layer.queryRequirements(workspaceBytes, largest);
    // Both buffers get the same capacity, since either may hold any intermediate tensor. Taking
    // the output shape into account also keeps the read at y in bounds when a layer's output is
    // larger than its input.
    const std::size_t capacity = std::max({countOf(largest), input.size(), countOf(layer.shape(3))});
    DeviceArray<float> first = toDevice(input, capacity);
    DeviceArray<float> second(allocateDeviceArray<float>(capacity));
    DeviceArray<std::uint8_t> workspace(allocateDeviceArray<std::uint8_t>(workspaceBytes));
    // The arrays keep ownership while x and y are plain pointers handed to forward. The results
    // are read through x and y, not through first and second, because the layer decides which
    // buffer its output ends in.
    float* x = first.get();
    float* y = second.get();
    layer.forward(workspace.get(), workspaceBytes, x, y, skip);
    ForwardResult result;
    result.output = fromDevice(y, countOf(layer.shape(3)));
    result.input = fromDevice(x, countOf(layer.shape(1)));
    return result;
}

// Zero-padded cross-correlation with the tensor at row ⌊(kh−1)/2⌋ and column
// ⌊(kw−1)/2⌋ of the padded plane, plus bias; also the sum of absolute terms of
// each output, the scale its rounding error is measured against.
struct Reference {
    std::vector<double> values;
    std::vector<double> magnitudes;
};

// The output keeps the input's height and width for any filter size. The filter's c must equal the
// input's c, and bias is either empty or holds one value per filter; neither is checked.
inline Reference referenceConvolution(const std::vector<float>& input, const dimension& in,
                                      const std::vector<float>& filter, const dimension& f,
                                      const std::vector<float>& bias)
{
    const dimension out{in.n, f.n, in.h, in.w};
    Reference r{std::vector<double>(countOf(out)), std::vector<double>(countOf(out))};
    // Integer division puts the odd row or column of padding at the bottom and right. A height of
    // 3 gives top = 1, so output row y reads rows y−1 to y+1; a height of 2 gives top = 0, so it
    // reads y and y+1.
    const int top = (f.h - 1) / 2;
    const int left = (f.w - 1) / 2;
    for (int n = 0; n < in.n; ++n)
        for (int k = 0; k < f.n; ++k)
            for (int y = 0; y < in.h; ++y)
                for (int x = 0; x < in.w; ++x) {
                    double sum = bias.empty() ? 0.0 : bias[static_cast<std::size_t>(k)];
                    double magnitude = std::abs(sum);
                    for (int c = 0; c < in.c; ++c)
                        for (int i = 0; i < f.h; ++i)
                            for (int j = 0; j < f.w; ++j) {
                                const int sy = y + i - top;
                                const int sx = x + j - left;
                                // Positions outside the plane are zero padding, which would add
                                // nothing to the sum or to the magnitude.
                                if (sy < 0 || sy >= in.h || sx < 0 || sx >= in.w) {
                                    continue;
                                }
                                // Widening the filter value first makes the product and both sums
                                // double, so the reference's own rounding stays far below the
                                // tolerance of the comparison.
                                const double term = double(filter[std::size_t(offsetOf(f, k, c, i, j))])
                                    * input[std::size_t(offsetOf(in, n, c, sy, sx))];
                                sum += term;
                                magnitude += std::abs(term);
                            }
                    r.values[std::size_t(offsetOf(out, n, k, y, x))] = sum;
                    r.magnitudes[std::size_t(offsetOf(out, n, k, y, x))] = magnitude;
                }
    return r;
}

// Every value within 1e-4 of the reference, relative to the size of its terms.
inline void expectMatches(const std::vector<float>& actual, const Reference& expected)
{
    // A size mismatch ends this function before the loop could read past the shorter vector. The
    // calling test itself goes on.
    ASSERT_EQ(actual.size(), expected.values.size());
    std::size_t failures = 0;
    for (std::size_t i = 0; i < actual.size() && failures < 5; ++i) {
        // Scaling by the terms allows for cancellation: 100 − 100 gives a value of 0 but a
        // magnitude of 200, hence a tolerance of 0.02. The floor of 1e-6 keeps the tolerance above
        // zero when every term is zero.
        const double tolerance = 1e-4 * std::max(expected.magnitudes[i], 1e-6);
        // The negated comparison makes a NaN fail, as any ordering against NaN is false. The loop
        // stops after five failures to keep the log readable.
        if (!(std::abs(actual[i] - expected.values[i]) <= tolerance)) {
            ADD_FAILURE() << "element " << i << ": " << actual[i] << " against " << expected.values[i];
            ++failures;
        }
    }
}

// Halving the output coordinates repeats each input value in a 2×2 square: a 4×3 plane becomes
// 8×6, and output (5, 4) comes from input (2, 2).
inline std::vector<float> nearestUpsampled(const std::vector<float>& input, const dimension& in)
{
    const dimension out{in.n, in.c, in.h * 2, in.w * 2};
    std::vector<float> result(countOf(out));
    for (int n = 0; n < in.n; ++n)
        for (int c = 0; c < in.c; ++c)
            for (int y = 0; y < out.h; ++y)
                for (int x = 0; x < out.w; ++x)
                    result[std::size_t(offsetOf(out, n, c, y, x))] = input[std::size_t(offsetOf(in, n, c, y / 2, x / 2))];
    return result;
}

} // namespace UnshaderTest

namespace UnshaderTest {

inline std::vector<double> toDouble(const std::vector<float>& values)
{
    return std::vector<double>(values.begin(), values.end());
}

// Rounds to the nearest float, so a trip through toFloat and back loses the extra digits of a
// double.
inline std::vector<float> toFloat(const std::vector<double>& values)
{
    return std::vector<float>(values.begin(), values.end());
}

// Limits values to 0 to 6: −1 becomes 0, 3.5 stays and 9 becomes 6. A NaN comes out as NaN and not
// as one of the bounds.
inline std::vector<double> clippedRelu(std::vector<double> values)
{
    for (double& v : values) {
        v = std::isnan(v) ? v : std::min(std::max(v, 0.0), 6.0);
    }
    return values;
}

// Per channel (x − mean) · scale + shift; parameters stored shift, scale, mean.
inline std::vector<double> batchNormalised(std::vector<double> values, const dimension& d,
                                           const std::vector<float>& parameters)
{
    const std::size_t channels = std::size_t(d.c);
    for (int n = 0; n < d.n; ++n)
        for (int c = 0; c < d.c; ++c)
            for (int i = 0; i < d.h * d.w; ++i) {
                // With 4 channels, channel 1 takes its shift from index 1, its scale from 5 and
                // its mean from 9. The index i covers a whole plane, since the three parameters do
                // not depend on the position in it.
                double& v = values[std::size_t((std::int64_t{n} * d.c + c) * d.h * d.w + i)];
                v = (v - parameters[2 * channels + std::size_t(c)]) * parameters[channels + std::size_t(c)]
                    + parameters[std::size_t(c)];
            }
    return values;
}

// Takes 2×2 windows at stride 2 without padding, so an odd last row or column is dropped: 8 rows
// give 4, and 5 give 2. Height and width must be at least 2, because every window reads two of
// each.
inline std::vector<double> maxPooled(const std::vector<double>& values, const dimension& d)
{
    const dimension out{d.n, d.c, (d.h - 2) / 2 + 1, (d.w - 2) / 2 + 1};
    std::vector<double> result(countOf(out));
    for (int n = 0; n < d.n; ++n)
        for (int c = 0; c < d.c; ++c)
            for (int y = 0; y < out.h; ++y)
                for (int x = 0; x < out.w; ++x) {
                    // Starting below every finite value keeps the maximum right for windows that
                    // hold negative values alone, which batch normalisation can produce.
                    double best = -INFINITY;
                    for (int i = 0; i < 2; ++i)
                        for (int j = 0; j < 2; ++j)
                            best = std::max(best, values[std::size_t(offsetOf(d, n, c, 2 * y + i, 2 * x + j))]);
                    result[std::size_t(offsetOf(out, n, c, y, x))] = best;
                }
    return result;
}

// Batch-normalisation parameters with a scale that keeps values near their size.
inline std::vector<float> batchNormParameters(int channels, std::uint32_t seed)
{
    // Uses seed, seed + 1 and seed + 2 for the three parts. They are joined as shift, scale, mean,
    // the layout that batchNormalised indexes.
    std::vector<float> shift = randomValues(std::size_t(channels), seed);
    std::vector<float> scale = randomValues(std::size_t(channels), seed + 1, 0.5f, 1.5f);
    std::vector<float> mean = randomValues(std::size_t(channels), seed + 2);
    shift.insert(shift.end(), scale.begin(), scale.end());
    shift.insert(shift.end(), mean.begin(), mean.end());
    return shift;
}

inline void expectClose(const std::vector<float>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    std::size_t failures = 0;
    for (std::size_t i = 0; i < actual.size() && failures < 5; ++i) {
        // No term magnitudes are at hand here, so the tolerance is relative above 1 and absolute
        // below it: 0.005 for an expected 50, 0.0001 for an expected 0.01. A NaN fails here as
        // well.
        if (!(std::abs(actual[i] - expected[i]) <= 1e-4 * std::max(std::abs(expected[i]), 1.0))) {
            ADD_FAILURE() << "element " << i << ": " << actual[i] << " against " << expected[i];
            ++failures;
        }
    }
}

} // namespace UnshaderTest
