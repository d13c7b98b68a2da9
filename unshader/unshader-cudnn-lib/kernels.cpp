/*
 * Runs the library's tensor operations as parallel CPU loops, apart from the copies, which are
 * issued on compute streams. A typical kernel first judges shapes and buffers, then waits for the
 * given stream, then loops over rows or elements and returns when the loop has ended. That order
 * matters: the loops do not run on the stream, so without the wait they could read input that
 * earlier queued work has not written yet. Failures at either step leave by exception before an
 * element is touched.
 */
#include "unshader-cudnn-lib/kernels.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>

namespace {

// Passes control on after computeSuccess and throws otherwise, so each call guards the statements
// below it. The label tells which operation failed.
void check(const char* label, ComputeError error)
{
    throwIfFailed(label, UnshaderStatus(error));
}

// The compute status of a kernel's arguments, as a launch would report it.
ComputeError launchStatus(std::initializer_list<const void*> buffers,
                          std::initializer_list<dimension> shapes)
{
    // Validity is settled for every shape first, because the element counts used below mean
    // nothing for a shape with a negative dimension.
    for (const dimension& shape : shapes) {
        if (!shape.isValid()) {
            return computeErrorInvalidValue;
        }
    }
    bool empty = false;
    for (const dimension& shape : shapes) {
        empty = empty || shape.count() == 0;
    }
    for (const void* buffer : buffers) {
        // One empty shape among those given is enough for null buffers to be accepted. Kernels
        // with two shapes therefore add their own test of how the shapes relate.
        if (buffer == nullptr && !empty) {
            return computeErrorInvalidValue;
        }
    }
    return computeSuccess;
}

// Runs f(row, offset) for each of the N·C·H rows of d (rows of W elements), in parallel.
template <typename RowFunction>
void forEachRow(const dimension& d, RowFunction&& f)
{
    // The first factor is widened so that the product is formed in 64 bits. Rows are numbered (n·C
    // + c)·H + y, which lets callers recover y as row % H and the plane as row / H. If N, C or H
    // is zero the range is empty and f is not called, so those divisions never see a zero H.
    const std::int64_t rows = std::int64_t{d.n} * d.c * d.h;
    // Rows run concurrently and in no fixed order, so f may write only what belongs to its own
    // row. The call returns after the last row, which keeps the captured references valid.
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, rows), [&](const tbb::blocked_range<std::int64_t>& r) {
        for (std::int64_t row = r.begin(); row != r.end(); ++row) {
            f(row, row * d.w);
        }
    });
}

// Calls f(planar, interleaved) for every row of one channel: where the row's
// first value stands in NCHW order, and in NHWC order, whose following
// values are d.c apart.
template <typename RowFunction>
void forEachChannelRow(const dimension& d, RowFunction&& f)
{
    // For shape 2×3×4×5, row 17 gives y = 1, c = 1 and n = 1. Its planar offset is 17·5 = 85 and
    // its interleaved offset is (1·4 + 1)·5·3 + 1 = 76.
    forEachRow(d, [&](std::int64_t row, std::int64_t planar) {
        const std::int64_t y = row % d.h;
        const std::int64_t c = (row / d.h) % d.c;
        const std::int64_t n = row / (std::int64_t{d.h} * d.c);
        f(planar, (n * d.h + y) * d.w * d.c + c);
    });
}

// Element i is read before it is written and no other element is touched, so source and
// destination may be the same buffer. Buffers that overlap with a shift would race between
// threads.
template <typename T, typename Function>
void forEachElement(const T* source, T* destination, const dimension& d, Function&& f)
{
    const std::int64_t count = d.count();
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, count), [&](const tbb::blocked_range<std::int64_t>& r) {
        for (std::int64_t i = r.begin(); i != r.end(); ++i) {
            destination[i] = f(source[i], i);
        }
    });
}

// Negative values take the linear branch, so pow never gets a negative base. Values above 1 are
// not clamped. For example, 0.5 becomes (0.555 / 1.055)^2.4, about 0.214.
template <typename T>
T srgbToLinearValue(T v)
{
    return v <= T(0.04045) ? v / T(12.92) : std::pow((v + T(0.055)) / T(1.055), T(2.4));
}

// Inverse of srgbToLinearValue, again without clamping: 0.214 returns to about 0.5. The threshold
// is the other curve's threshold divided by 12.92, so both switch branches at the same colour.
template <typename T>
T linearToSrgbValue(T v)
{
    return v <= T(0.0031308) ? v * T(12.92) : T(1.055) * std::pow(v, T(1) / T(2.4)) - T(0.055);
}

ComputeMemcpyKind memcpyKind(bool sourceOnDevice, bool destinationOnDevice)
{
    if (sourceOnDevice) {
        return destinationOnDevice ? computeMemcpyDeviceToDevice : computeMemcpyDeviceToHost;
    }
    return destinationOnDevice ? computeMemcpyHostToDevice : computeMemcpyHostToHost;
}

} // namespace

// Nothing here waits for the stream, so a caller should treat both buffers as in use until it has
// synchronised that stream.
void copyBytes(const void* source, bool sourceOnDevice, void* destination, bool destinationOnDevice,
               std::size_t bytes, ComputeStream stream)
{
    check("Copy", computeMemcpyAsync(destination, source, bytes, memcpyKind(sourceOnDevice, destinationOnDevice),
                                     stream));
}

template <typename T>
void copyTensor(const T* source, bool sourceOnDevice, T* destination, bool destinationOnDevice,
                const dimension& d, ComputeStream stream)
{
    // A negative element count would turn into a huge byte count in the cast to size_t below, so
    // the shape is refused first.
    if (!d.isValid()) {
        check("Copy", computeErrorInvalidValue);
    }
    copyBytes(source, sourceOnDevice, destination, destinationOnDevice,
              static_cast<std::size_t>(d.count()) * sizeof(T), stream);
}

template <typename T>
void concatenate(const T* first, const dimension& firstShape, const T* second,
                 const dimension& secondShape, T* destination, ComputeStream stream,
                 const std::vector<ComputeStream>& extraStreams)
{
    // The joined tensor only makes sense for images of one batch and one size.
    const bool fits = firstShape.isValid() && secondShape.isValid() && firstShape.n == secondShape.n
        && firstShape.h == secondShape.h && firstShape.w == secondShape.w
        && extraStreams.size() >= 2 * static_cast<std::size_t>(firstShape.n);
    // The validity tests come first in the condition, so a negative batch count never reaches the
    // cast to size_t. Channel counts may differ, since channels are what is being joined.
    check("Concatenation", fits ? computeSuccess : computeErrorInvalidValue);
    // The copies go to other streams, which are not ordered after this one. Waiting here makes
    // sure that the inputs are complete.
    check("Copy", computeStreamSynchronize(stream));
    const std::int64_t e1 = firstShape.perImageCount();
    const std::int64_t e2 = secondShape.perImageCount();
    const std::size_t n = static_cast<std::size_t>(firstShape.n);
    for (std::size_t i = 0; i < n; ++i) {
        // With 48 and 32 values per image, image 1 starts at 80 and its second part at 128. For a
        // batch of 2, streams 0 and 1 carry the first input's parts and streams 2 and 3 the
        // second's.
        T* item = destination + static_cast<std::int64_t>(i) * (e1 + e2);
        check("Copy", computeMemcpyAsync(item, first + static_cast<std::int64_t>(i) * e1,
                                         static_cast<std::size_t>(e1) * sizeof(T), computeMemcpyDeviceToDevice,
                                         extraStreams[i]));
        check("Copy", computeMemcpyAsync(item + e1, second + static_cast<std::int64_t>(i) * e2,
                                         static_cast<std::size_t>(e2) * sizeof(T), computeMemcpyDeviceToDevice,
                                         extraStreams[n + i]));
    }
    // Waits for the whole device rather than for each extra stream, so the joined tensor is
    // complete on return.
    check("Concatenation", computeDeviceSynchronize());
}

// The conversion is a plain static_cast, without scaling or clamping. The only instantiation below
// is float to float, which amounts to an element copy.
template <typename S, typename D>
void convertType(const S* source, D* destination, const dimension& d, ComputeStream stream)
{
    check("Convert type", launchStatus({source, destination}, {d}));
    check("Convert type", computeStreamSynchronize(stream));
    const std::int64_t count = d.count();
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, count), [&](const tbb::blocked_range<std::int64_t>& r) {
        for (std::int64_t i = r.begin(); i != r.end(); ++i) {
            destination[i] = static_cast<D>(source[i]);
        }
    });
}

template <typename T>
void nhwcToNchw(const T* source, T* destination, const dimension& d, ComputeStream stream)
{
    check("Convert NHWC to NCHW type", launchStatus({source, destination}, {d}));
    check("Convert NHWC to NCHW type", computeStreamSynchronize(stream));
    // The two layouts place elements differently, so source and destination must not overlap.
    forEachChannelRow(d, [&](std::int64_t planar, std::int64_t interleaved) {
        const T* pixels = source + interleaved;
        for (std::int32_t x = 0; x < d.w; ++x) {
            destination[planar + x] = pixels[std::int64_t{x} * d.c];
        }
    });
}

template <typename T>
void nchwToNhwc(const T* source, T* destination, const dimension& d, ComputeStream stream)
{
    check("Convert NCHW to NHWC", launchStatus({source, destination}, {d}));
    check("Convert NCHW to NHWC", computeStreamSynchronize(stream));
    // Tasks for different channels write into the same pixels but never the same element: with 3
    // channels, channel 1 of the first row writes 1, 4, 7 and so on.
    forEachChannelRow(d, [&](std::int64_t planar, std::int64_t interleaved) {
        T* pixels = destination + interleaved;
        for (std::int32_t x = 0; x < d.w; ++x) {
            pixels[std::int64_t{x} * d.c] = source[planar + x];
        }
    });
}

template <typename T>
void srgbToLinear(const T* source, T* destination, const dimension& d, ComputeStream stream)
{
    check("sRGB to Linear conversion", launchStatus({source, destination}, {d}));
    check("sRGB to Linear conversion", computeStreamSynchronize(stream));
    forEachElement(source, destination, d, [](T v, std::int64_t) { return srgbToLinearValue(v); });
}

template <typename T>
void linearToSrgb(const T* source, T* destination, const dimension& d, ComputeStream stream)
{
    check("Linear to sRGB conversion", launchStatus({source, destination}, {d}));
    check("Linear to sRGB conversion", computeStreamSynchronize(stream));
    forEachElement(source, destination, d, [](T v, std::int64_t) { return linearToSrgbValue(v); });
}

template <typename T>
void processOutput(const T* input, T* output, const dimension& d, ComputeStream stream)
{
    const char* label = "Add float version of the input to the mask";
    check(label, launchStatus({input, output}, {d}));
    check(label, computeStreamSynchronize(stream));
    // The output serves as source and destination, which forEachElement allows. A second call
    // would add the input again.
    forEachElement(output, output, d, [input](T v, std::int64_t i) { return v + input[i]; });
}

template <typename T>
void upsampleNearest(const T* source, T* destination, const dimension& sourceShape,
                     const dimension& destinationShape, ComputeStream stream)
{
    ComputeError status = launchStatus({source, destination}, {sourceShape, destinationShape});
    // Only enlarging, or keeping the size, is accepted. The last condition refuses an empty source
    // plane for a non-empty destination, which would have nothing to read.
    if (status == computeSuccess
        && (sourceShape.n != destinationShape.n || sourceShape.c != destinationShape.c
            || destinationShape.h < sourceShape.h || destinationShape.w < sourceShape.w
            || (destinationShape.count() > 0 && (sourceShape.h == 0 || sourceShape.w == 0)))) {
        status = computeErrorInvalidValue;
    }
    check("Upsampling", status);
    check("Upsampling", computeStreamSynchronize(stream));
    const dimension& s = sourceShape;
    const dimension& d = destinationShape;
    forEachRow(d, [&](std::int64_t row, std::int64_t offset) {
        const std::int64_t y = row % d.h;
        const std::int64_t plane = row / d.h;
        // Multiplying before dividing gives the rounded-down source row in 64-bit integers. From 2
        // rows to 4, rows 0 to 3 read 0, 0, 1, 1; from 2 to 3 they read 0, 0, 1. As y < Hd, the
        // result stays below Hs.
        const T* sourceRow = source + (plane * s.h + y * s.h / d.h) * s.w;
        for (std::int64_t x = 0; x < d.w; ++x) {
            destination[offset + x] = sourceRow[x * s.w / d.w];
        }
    });
}

template <typename T>
void padImages(const T* source, const dimension& sourceShape, T* destination,
               const dimension& destinationShape, ComputeStream stream)
{
    const dimension& s = sourceShape;
    const dimension& d = destinationShape;
    ComputeError status = launchStatus({source, destination}, {s, d});
    // Only the total number of planes has to agree, so a 2×3 batch may be written as 6×1.
    if (status == computeSuccess
        && (std::int64_t{s.n} * s.c != std::int64_t{d.n} * d.c || d.h < s.h || d.w < s.w)) {
        status = computeErrorInvalidValue;
    }
    check("Padding", status);
    check("Padding", computeStreamSynchronize(stream));
    // An odd difference puts the extra row or column at the bottom or right. From 5 rows to 8, top
    // is 1: row 0 and rows 6 and 7 are zero, and rows 1 to 5 take source rows 0 to 4.
    const std::int64_t top = (d.h - s.h) / 2;
    const std::int64_t left = (d.w - s.w) / 2;
    forEachRow(d, [&](std::int64_t row, std::int64_t offset) {
        const std::int64_t y = row % d.h - top;
        const std::int64_t plane = row / d.h;
        T* out = destination + offset;
        if (y < 0 || y >= s.h) {
            std::fill(out, out + d.w, T(0));
            return;
        }
        const T* in = source + (plane * s.h + y) * s.w;
        std::fill(out, out + left, T(0));
        std::copy(in, in + s.w, out + left);
        std::fill(out + left + s.w, out + d.w, T(0));
    });
}

void finiteDifference(const float* source, float* destination, const dimension& d, bool alongX,
                      ComputeStream stream)
{
    check("Finite difference", launchStatus({source, destination}, {d}));
    check("Finite difference", computeStreamSynchronize(stream));
    forEachRow(d, [&](std::int64_t row, std::int64_t offset) {
        const float* in = source + offset;
        float* out = destination + offset;
        if (alongX) {
            for (std::int32_t x = 0; x + 1 < d.w; ++x) {
                out[x] = in[x + 1] - in[x];
            }
            out[d.w - 1] = 0.0f;
            return;
        }
        if (row % d.h == d.h - 1) {
            std::fill(out, out + d.w, 0.0f);
            return;
        }
        // The pixel below stands W elements further on, in a row that another thread may be
        // handling. The destination must therefore not share memory with the source.
        for (std::int32_t x = 0; x < d.w; ++x) {
            out[x] = in[x + d.w] - in[x];
        }
    });
}

// The header only declares these templates, so other source files can link only to the element
// types instantiated here. A new type needs its own line.
template void copyTensor<float>(const float*, bool, float*, bool, const dimension&, ComputeStream);
template void concatenate<float>(const float*, const dimension&, const float*, const dimension&, float*,
                                 ComputeStream, const std::vector<ComputeStream>&);
template void convertType<float, float>(const float*, float*, const dimension&, ComputeStream);
template void nhwcToNchw<float>(const float*, float*, const dimension&, ComputeStream);
template void nchwToNhwc<float>(const float*, float*, const dimension&, ComputeStream);
template void srgbToLinear<float>(const float*, float*, const dimension&, ComputeStream);
template void linearToSrgb<float>(const float*, float*, const dimension&, ComputeStream);
template void processOutput<float>(const float*, float*, const dimension&, ComputeStream);
template void upsampleNearest<float>(const float*, float*, const dimension&, const dimension&, ComputeStream);
template void padImages<float>(const float*, const dimension&, float*, const dimension&, ComputeStream);
