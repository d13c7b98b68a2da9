/*
 * Implements the neural network primitives on the processor: convolution through oneDNN, and
 * addition, elementwise operations, activation and max pooling as loops over tensor rows spread
 * across threads by TBB. Tensors are dense float arrays in NCHW order, described by small
 * descriptors that the setters check and the kernels check again against each other. For a
 * convolution the caller asks for the algorithm, then for the workspace size, and then runs it
 * with a workspace at least that large. Each of these steps derives the same plan from the same
 * descriptors, which is what makes the sizes agree. Outcomes are returned as a status.
 */
#include "unshader-cudnn-lib/dnn.h"

#include <oneapi/dnnl/dnnl.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

// What a handle points to. The engine must be declared before the stream, since members are
// initialised in declaration order and the stream is built on the engine. boundStream is only
// borrowed: destroying the context leaves it to its owner.
struct DnnContext {
    dnnl::engine engine{dnnl::engine::kind::cpu, 0};
    dnnl::stream stream{engine};
    ComputeStream boundStream = nullptr;
};

namespace {

constexpr std::size_t kWorkspaceAlignment = 64;

// Rounds up to a multiple of 64: 100 becomes 128, 128 stays 128 and 0 stays 0, so an empty region
// takes no room in the workspace.
std::size_t alignUp(std::size_t bytes)
{
    return (bytes + kWorkspaceAlignment - 1) / kWorkspaceAlignment * kWorkspaceAlignment;
}

// Requires four positive extents. Besides rejecting unset descriptors, this keeps the divisions by
// d.h and d.c in forEachRow away from zero.
bool isSet(const DnnTensorDescriptor& d)
{
    return d.n > 0 && d.c > 0 && d.h > 0 && d.w > 0;
}

bool isSet(const DnnFilterDescriptor& d)
{
    return d.k > 0 && d.c > 0 && d.h > 0 && d.w > 0;
}

bool sameShape(const DnnTensorDescriptor& a, const DnnTensorDescriptor& b)
{
    return a.n == b.n && a.c == b.c && a.h == b.h && a.w == b.w;
}

// a may be broadcast over c where a dimension of a is 1.
bool broadcasts(const DnnTensorDescriptor& a, const DnnTensorDescriptor& c)
{
    // Each extent of a must match or be 1, so a 1 x 64 x 1 x 1 tensor fits over 4 x 64 x 128 x
    // 128, but a 1 x 32 x 1 x 1 tensor does not.
    auto fits = [](std::int32_t from, std::int32_t to) { return from == to || from == 1; };
    return isSet(a) && isSet(c) && fits(a.n, c.n) && fits(a.c, c.c) && fits(a.h, c.h) && fits(a.w, c.w);
}

// Runs f(n, c, y, xBegin, xEnd, offset) over every row of a tensor, in parallel.
template <typename RowFunction>
void forEachRow(const DnnTensorDescriptor& d, RowFunction&& f)
{
    // Widened before multiplying so that the row count is formed in 64 bits. The rows are shared
    // out among threads in no fixed order, so f may write only to the row it is given.
    const std::int64_t rows = std::int64_t{d.n} * d.c * d.h;
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, rows), [&](const tbb::blocked_range<std::int64_t>& r) {
        for (std::int64_t row = r.begin(); row != r.end(); ++row) {
            // Recovers the indices from the flat row number. For a 2 x 3 x 4 x 5 tensor, row 17
            // gives y = 1 and plane 4, hence c = 1 and n = 1, and f receives offset 85, the
            // position of that row's first element.
            const std::int32_t y = static_cast<std::int32_t>(row % d.h);
            const std::int64_t plane = row / d.h;
            const std::int32_t c = static_cast<std::int32_t>(plane % d.c);
            const std::int32_t n = static_cast<std::int32_t>(plane / d.c);
            f(n, c, y, row * d.w);
        }
    });
}

// Offset of element (n, c, y, x) of a tensor that is broadcast over shape `to`.
std::int64_t broadcastOffset(const DnnTensorDescriptor& from, std::int32_t n, std::int32_t c,
                             std::int32_t y, std::int32_t x)
{
    // An extent of 1 pins its index to 0, which repeats the single value along that axis. For a 1
    // x 64 x 1 x 1 tensor, element (2, 5, 7, 9) of the target reads offset 5.
    const std::int32_t bn = from.n == 1 ? 0 : n;
    const std::int32_t bc = from.c == 1 ? 0 : c;
    const std::int32_t by = from.h == 1 ? 0 : y;
    const std::int32_t bx = from.w == 1 ? 0 : x;
    return ((std::int64_t{bn} * from.c + bc) * from.h + by) * from.w + bx;
}

// Keeps beta · y out of the sum when beta is 0, so that whatever y held
// (NaN included) does not leak into the result.
inline float blend(float alpha, float value, float beta, float previous)
{
    return beta == 0.0f ? alpha * value : alpha * value + beta * previous;
}

dnnl::memory::dims dims(const DnnTensorDescriptor& d)
{
    return {d.n, d.c, d.h, d.w};
}

// Everything needed to run one convolution: the kernel, the caller's plain layouts, and where each
// piece lies in the workspace. The scratchpad comes first, followed by the reordered source,
// weights and destination as far as they are needed. An offset has a meaning only if its reorder
// flag is set; otherwise the kernel uses the caller's array directly.
struct ConvolutionPlan {
    dnnl::convolution_forward::primitive_desc primitive;
    dnnl::memory::desc userSource, userWeights, userDestination;
    bool reorderSource = false, reorderWeights = false, reorderDestination = false;
    std::size_t scratchpadBytes = 0, sourceOffset = 0, weightsOffset = 0, destinationOffset = 0;
    std::size_t workspaceBytes = 0;
};

DnnStatus checkConvolutionShapes(const DnnTensorDescriptor& x, const DnnFilterDescriptor& filter,
                                 const DnnConvolutionDescriptor& convolution, const DnnTensorDescriptor& y)
{
    // The filter depth has to equal the full channel count of the input, so grouped convolutions
    // are rejected here.
    if (!isSet(x) || !isSet(filter) || !isSet(y) || filter.c != x.c) {
        return dnnStatusBadParam;
    }
    int n = 0, c = 0, h = 0, w = 0;
    const DnnStatus status = dnnGetConvolution2dForwardOutputDim(convolution, x, filter, &n, &c, &h, &w);
    if (status != dnnStatusSuccess) {
        return status;
    }
    // The caller's output descriptor must match the computed shape exactly, since the kernel
    // writes y in that shape.
    if (n != y.n || c != y.c || h != y.h || w != y.w) {
        return dnnStatusBadParam;
    }
    // Tested after the shapes, so a wrong shape is reported as a bad parameter even in the other
    // mode. oneDNN's convolution does not flip the filter, which makes it a cross-correlation; a
    // flipped one is not offered.
    if (convolution.mode != dnnCrossCorrelation) {
        return dnnStatusNotSupported;
    }
    return dnnStatusSuccess;
}

// The kernel oneDNN picks for this processor, with the layouts it wants; the
// library caches the kernel, so planning again for every pass is cheap.
ConvolutionPlan planConvolution(const DnnContext& context, const DnnTensorDescriptor& x,
                                const DnnFilterDescriptor& filter,
                                const DnnConvolutionDescriptor& convolution, const DnnTensorDescriptor& y)
{
    using tag = dnnl::memory::format_tag;
    using dt = dnnl::memory::data_type;
    ConvolutionPlan plan;
    plan.userSource = dnnl::memory::desc(dims(x), dt::f32, tag::nchw);
    plan.userWeights = dnnl::memory::desc({filter.k, filter.c, filter.h, filter.w}, dt::f32, tag::oihw);
    plan.userDestination = dnnl::memory::desc(dims(y), dt::f32, tag::nchw);

    // The tag any leaves the memory layout to the library, which may prefer a blocked one to plain
    // NCHW. The comparisons further down find out which arrays then have to be converted.
    const dnnl::memory::desc anySource(dims(x), dt::f32, tag::any);
    const dnnl::memory::desc anyWeights({filter.k, filter.c, filter.h, filter.w}, dt::f32, tag::any);
    const dnnl::memory::desc anyDestination(dims(y), dt::f32, tag::any);
    const dnnl::memory::dims strides{convolution.strideH, convolution.strideW};
    // oneDNN counts dilation from 0, the descriptor from 1.
    const dnnl::memory::dims dilation{convolution.dilationH - 1, convolution.dilationW - 1};
    const dnnl::memory::dims padding{convolution.padH, convolution.padW};
    // The padding is passed twice, for the leading and the trailing edges. This matches the 2 *
    // pad term in dnnGetConvolution2dForwardOutputDim; uneven padding would need a different shape
    // formula too.
    const dnnl::convolution_forward::desc description(
        dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, anySource, anyWeights,
        anyDestination, strides, dilation, padding, padding);
    dnnl::primitive_attr attributes;
    // Makes the kernel take its temporary memory from the caller. That memory is therefore part of
    // workspaceBytes, and dnnConvolutionForward has to pass it as the scratchpad argument.
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    // Throws dnnl::error if no kernel fits, so planConvolution is to be called inside guarded.
    plan.primitive = dnnl::convolution_forward::primitive_desc(description, attributes, context.engine);

    plan.reorderSource = plan.primitive.src_desc() != plan.userSource;
    plan.reorderWeights = plan.primitive.weights_desc() != plan.userWeights;
    plan.reorderDestination = plan.primitive.dst_desc() != plan.userDestination;
    // Lays the regions out one after another. With a scratchpad of 1000 bytes and a reordered
    // source of 5000, the source starts at 1024 and the next region at 1024 + 5056 = 6080.
    std::size_t offset = alignUp(plan.primitive.scratchpad_desc().get_size());
    plan.scratchpadBytes = offset;
    if (plan.reorderSource) {
        plan.sourceOffset = offset;
        offset += alignUp(plan.primitive.src_desc().get_size());
    }
    if (plan.reorderWeights) {
        plan.weightsOffset = offset;
        offset += alignUp(plan.primitive.weights_desc().get_size());
    }
    if (plan.reorderDestination) {
        plan.destinationOffset = offset;
        offset += alignUp(plan.primitive.dst_desc().get_size());
    }
    plan.workspaceBytes = offset;
    return plan;
}

template <typename Function>
DnnStatus guarded(Function&& f)
{
    try {
        return f();
    } catch (const dnnl::error& error) {
        // Keeps oneDNN exceptions from leaving the interface. Codes without a counterpart among
        // the tests below end as an execution failure.
        if (error.status == dnnl_out_of_memory) {
            return dnnStatusAllocFailed;
        }
        if (error.status == dnnl_invalid_arguments) {
            return dnnStatusBadParam;
        }
        if (error.status == dnnl_unimplemented) {
            return dnnStatusNotSupported;
        }
        return dnnStatusExecutionFailed;
    } catch (const std::bad_alloc&) {
        return dnnStatusAllocFailed;
    }
}

} // namespace

const char* dnnGetErrorString(DnnStatus status)
{
    switch (status) {
    case dnnStatusSuccess:
        return "DNN_STATUS_SUCCESS";
    case dnnStatusNotInitialized:
        return "DNN_STATUS_NOT_INITIALIZED";
    case dnnStatusAllocFailed:
        return "DNN_STATUS_ALLOC_FAILED";
    case dnnStatusBadParam:
        return "DNN_STATUS_BAD_PARAM";
    case dnnStatusInternalError:
        return "DNN_STATUS_INTERNAL_ERROR";
    case dnnStatusExecutionFailed:
        return "DNN_STATUS_EXECUTION_FAILED";
    case dnnStatusNotSupported:
        return "DNN_STATUS_NOT_SUPPORTED";
    }
    // Reached for values outside the enumeration. The returned strings are literals, so the caller
    // must not free them.
    return "DNN_UNKNOWN_STATUS";
}

DnnStatus dnnSetTensor4dDescriptor(DnnTensorDescriptor* descriptor, int n, int c, int h, int w)
{
    if (descriptor == nullptr || n <= 0 || c <= 0 || h <= 0 || w <= 0) {
        return dnnStatusBadParam;
    }
    // Element offsets are computed in signed 32-bit arithmetic by the kernels' callers.
    if (std::int64_t{n} * c * h * w > std::numeric_limits<std::int32_t>::max()) {
        // 4 x 64 x 2048 x 4096 is 2^31 elements, one more than the limit, and is refused. As with
        // the other failures, the descriptor keeps its previous content.
        return dnnStatusNotSupported;
    }
    *descriptor = DnnTensorDescriptor{n, c, h, w};
    return dnnStatusSuccess;
}

DnnStatus dnnSetFilter4dDescriptor(DnnFilterDescriptor* descriptor, int k, int c, int h, int w)
{
    // k is the number of filters and becomes the channel count of the output; c must later equal
    // the channel count of the input.
    if (descriptor == nullptr || k <= 0 || c <= 0 || h <= 0 || w <= 0) {
        return dnnStatusBadParam;
    }
    *descriptor = DnnFilterDescriptor{k, c, h, w};
    return dnnStatusSuccess;
}

DnnStatus dnnSetConvolution2dDescriptor(DnnConvolutionDescriptor* descriptor, int padH, int padW,
                                        int strideH, int strideW, int dilationH, int dilationW,
                                        DnnConvolutionMode mode)
{
    // Dilation counts from 1, where 1 means adjacent filter taps, so 0 is invalid while a padding
    // of 0 is fine. Both modes can be described, though checkConvolutionShapes later accepts only
    // cross-correlation.
    if (descriptor == nullptr || padH < 0 || padW < 0 || strideH <= 0 || strideW <= 0 || dilationH <= 0
        || dilationW <= 0 || (mode != dnnConvolution && mode != dnnCrossCorrelation)) {
        return dnnStatusBadParam;
    }
    // Carried over because the assignment below replaces the whole descriptor; without it, a math
    // type set earlier would be lost.
    const DnnMathType mathType = descriptor->mathType;
    *descriptor = DnnConvolutionDescriptor{padH, padW, strideH, strideW, dilationH, dilationW, mode, mathType};
    return dnnStatusSuccess;
}

DnnStatus dnnSetConvolutionMathType(DnnConvolutionDescriptor* descriptor, DnnMathType mathType)
{
    // The range test relies on the order of the enumerators, with dnnDefaultMath first and
    // dnnTensorOpMathAllowConversion last.
    if (descriptor == nullptr || mathType < dnnDefaultMath || mathType > dnnTensorOpMathAllowConversion) {
        return dnnStatusBadParam;
    }
    // Float kernels on this device compute in float whatever the math type allows.
    descriptor->mathType = mathType;
    return dnnStatusSuccess;
}

DnnStatus dnnSetOpTensorDescriptor(DnnOpTensorDescriptor* descriptor, DnnOpTensorOp op,
                                   DnnNanPropagation nanPropagation)
{
    if (descriptor == nullptr || (op != dnnOpTensorAdd && op != dnnOpTensorMul)) {
        return dnnStatusBadParam;
    }
    *descriptor = DnnOpTensorDescriptor{op, nanPropagation};
    return dnnStatusSuccess;
}

DnnStatus dnnSetActivationDescriptor(DnnActivationDescriptor* descriptor, DnnActivationMode mode,
                                     DnnNanPropagation nanPropagation, double coefficient)
{
    // Accepts more modes than can be run: dnnActivationForward computes only the plain and the
    // clipped rectifier. The coefficient is read there as the ceiling of the clipped one.
    if (descriptor == nullptr || mode < dnnActivationSigmoid || mode > dnnActivationClippedRelu) {
        return dnnStatusBadParam;
    }
    *descriptor = DnnActivationDescriptor{mode, nanPropagation, coefficient};
    return dnnStatusSuccess;
}

DnnStatus dnnSetPooling2dDescriptor(DnnPoolingDescriptor* descriptor, DnnPoolingMode mode,
                                    DnnNanPropagation nanPropagation, int windowH, int windowW,
                                    int padH, int padW, int strideH, int strideW)
{
    if (descriptor == nullptr || mode != dnnPoolingMax || windowH <= 0 || windowW <= 0 || padH < 0
        || padW < 0 || strideH <= 0 || strideW <= 0) {
        return dnnStatusBadParam;
    }
    *descriptor = DnnPoolingDescriptor{mode, nanPropagation, windowH, windowW, padH, padW, strideH, strideW};
    return dnnStatusSuccess;
}

DnnStatus dnnGetConvolution2dForwardOutputDim(const DnnConvolutionDescriptor& convolution,
                                              const DnnTensorDescriptor& input,
                                              const DnnFilterDescriptor& filter, int* n, int* c,
                                              int* h, int* w)
{
    if (n == nullptr || c == nullptr || h == nullptr || w == nullptr || !isSet(input) || !isSet(filter)
        || input.c != filter.c) {
        return dnnStatusBadParam;
    }
    // The stretch of input that a dilated filter covers: 3 taps at dilation 2 reach over 2 * 2 + 1
    // = 5 positions.
    const std::int64_t extentH = std::int64_t{convolution.dilationH} * (filter.h - 1) + 1;
    const std::int64_t extentW = std::int64_t{convolution.dilationW} * (filter.w - 1) + 1;
    // The distance the filter can travel. For an input of 512, padding 1 and 3 taps it is 511,
    // which gives 512 outputs at stride 1 and 511 / 2 + 1 = 256 at stride 2.
    const std::int64_t spanH = std::int64_t{input.h} + 2 * convolution.padH - extentH;
    const std::int64_t spanW = std::int64_t{input.w} + 2 * convolution.padW - extentW;
    // Must come before the division: it truncates towards zero, so a span of -1 at stride 2 would
    // otherwise count as one output position.
    if (spanH < 0 || spanW < 0) {
        return dnnStatusBadParam;
    }
    *n = input.n;
    *c = filter.k;
    *h = static_cast<int>(spanH / convolution.strideH + 1);
    *w = static_cast<int>(spanW / convolution.strideW + 1);
    return dnnStatusSuccess;
}

DnnStatus dnnCreate(DnnHandle* handle)
{
    if (handle == nullptr) {
        return dnnStatusBadParam;
    }
    *handle = nullptr;
    // Ownership passes to the caller through the raw pointer until dnnDestroy takes it back. If
    // construction throws, the handle stays null from the assignment above.
    return guarded([&] {
        *handle = std::make_unique<DnnContext>().release();
        return dnnStatusSuccess;
    });
}

DnnStatus dnnDestroy(DnnHandle handle)
{
    if (handle == nullptr) {
        return dnnStatusBadParam;
    }
    // Takes the context back from the caller and deletes it on return; the handle must not be used
    // afterwards.
    std::unique_ptr<DnnContext> owner(handle);
    return dnnStatusSuccess;
}

DnnStatus dnnSetStream(DnnHandle handle, ComputeStream stream)
{
    if (handle == nullptr) {
        return dnnStatusNotInitialized;
    }
    handle->boundStream = stream;
    return dnnStatusSuccess;
}

DnnStatus dnnGetConvolutionForwardAlgorithm(DnnHandle handle, const DnnTensorDescriptor& x,
                                            const DnnFilterDescriptor& filter,
                                            const DnnConvolutionDescriptor& convolution,
                                            const DnnTensorDescriptor& y,
                                            DnnConvolutionForwardPreference preference,
                                            std::size_t memoryLimitBytes,
                                            DnnConvolutionForwardAlgorithm* algorithm)
{
    if (handle == nullptr) {
        return dnnStatusNotInitialized;
    }
    if (algorithm == nullptr) {
        return dnnStatusBadParam;
    }
    // Checked before planning, so that mismatched descriptors are answered without asking oneDNN
    // for a kernel.
    const DnnStatus shapes = checkConvolutionShapes(x, filter, convolution, y);
    if (shapes != dnnStatusSuccess) {
        return shapes;
    }
    // One algorithm exists: the direct kernel, whose layouts need the workspace.
    if (preference == dnnConvolutionForwardNoWorkspace) {
        return dnnStatusNotSupported;
    }
    return guarded([&] {
        // Planning also establishes that a kernel exists for these shapes; if not, the exception
        // becomes dnnStatusNotSupported. The memory limit counts only under the preference that
        // names it, and *algorithm is written only on success.
        const ConvolutionPlan plan = planConvolution(*handle, x, filter, convolution, y);
        if (preference == dnnConvolutionForwardSpecifyWorkspaceLimit && plan.workspaceBytes > memoryLimitBytes) {
            return dnnStatusNotSupported;
        }
        *algorithm = dnnConvolutionForwardDirect;
        return dnnStatusSuccess;
    });
}

DnnStatus dnnGetConvolutionForwardWorkspaceSize(DnnHandle handle, const DnnTensorDescriptor& x,
                                                const DnnFilterDescriptor& filter,
                                                const DnnConvolutionDescriptor& convolution,
                                                const DnnTensorDescriptor& y,
                                                DnnConvolutionForwardAlgorithm algorithm,
                                                std::size_t* bytes)
{
    if (handle == nullptr) {
        return dnnStatusNotInitialized;
    }
    if (bytes == nullptr || algorithm != dnnConvolutionForwardDirect) {
        return dnnStatusBadParam;
    }
    const DnnStatus shapes = checkConvolutionShapes(x, filter, convolution, y);
    if (shapes != dnnStatusSuccess) {
        return shapes;
    }
    // The size includes the scratchpad and any reordered copies, and it belongs to these
    // descriptors alone. A workspace shared by several convolutions has to be as large as the
    // largest of their answers.
    return guarded([&] {
        *bytes = planConvolution(*handle, x, filter, convolution, y).workspaceBytes;
        return dnnStatusSuccess;
    });
}

DnnStatus dnnConvolutionForward(DnnHandle handle, float alpha, const DnnTensorDescriptor& xDesc,
                                const float* x, const DnnFilterDescriptor& filterDesc,
                                const float* filter, const DnnConvolutionDescriptor& convolution,
                                DnnConvolutionForwardAlgorithm algorithm, void* workspace,
                                std::size_t workspaceBytes, float beta,
                                const DnnTensorDescriptor& yDesc, float* y)
{
    if (handle == nullptr) {
        return dnnStatusNotInitialized;
    }
    if (x == nullptr || filter == nullptr || y == nullptr || algorithm != dnnConvolutionForwardDirect) {
        return dnnStatusBadParam;
    }
    const DnnStatus shapes = checkConvolutionShapes(xDesc, filterDesc, convolution, yDesc);
    if (shapes != dnnStatusSuccess) {
        return shapes;
    }
    // Only y = conv(x) is computed, without scaling or accumulating into y.
    if (alpha != 1.0f || beta != 0.0f) {
        return dnnStatusNotSupported;
    }
    return guarded([&] {
        const ConvolutionPlan plan = planConvolution(*handle, xDesc, filterDesc, convolution, yDesc);
        // The plan is derived anew, so the caller's size is compared with the actual need. A null
        // workspace is accepted only if the plan needs no bytes at all.
        if (workspaceBytes < plan.workspaceBytes || (plan.workspaceBytes > 0 && workspace == nullptr)) {
            return dnnStatusBadParam;
        }
        auto* base = static_cast<std::uint8_t*>(workspace);
        const dnnl::engine& engine = handle->engine;
        dnnl::stream& stream = handle->stream;

        // These objects wrap the caller's arrays without copying them. The wrapper takes a
        // non-const pointer, hence the casts; x and filter are bound only as inputs and are not
        // written.
        dnnl::memory userSource(plan.userSource, engine, const_cast<float*>(x));
        dnnl::memory userWeights(plan.userWeights, engine, const_cast<float*>(filter));
        dnnl::memory userDestination(plan.userDestination, engine, y);
        // Copies of a dnnl::memory share the same buffer, so by default the kernel works on the
        // caller's arrays. Each reorder below redirects one of them into the workspace.
        dnnl::memory source = userSource, weights = userWeights, destination = userDestination;
        if (plan.reorderSource) {
            source = dnnl::memory(plan.primitive.src_desc(), engine, base + plan.sourceOffset);
            dnnl::reorder(userSource, source).execute(stream, userSource, source);
        }
        if (plan.reorderWeights) {
            weights = dnnl::memory(plan.primitive.weights_desc(), engine, base + plan.weightsOffset);
            dnnl::reorder(userWeights, weights).execute(stream, userWeights, weights);
        }
        // Only the place is set up here; the result can be converted to NCHW only after the kernel
        // has written it.
        if (plan.reorderDestination) {
            destination = dnnl::memory(plan.primitive.dst_desc(), engine, base + plan.destinationOffset);
        }
        dnnl::memory scratchpad(plan.primitive.scratchpad_desc(), engine, base);
        dnnl::convolution_forward(plan.primitive)
            .execute(stream, {{DNNL_ARG_SRC, source},
                              {DNNL_ARG_WEIGHTS, weights},
                              {DNNL_ARG_DST, destination},
                              {DNNL_ARG_SCRATCHPAD, scratchpad}});
        if (plan.reorderDestination) {
            dnnl::reorder(destination, userDestination).execute(stream, destination, userDestination);
        }
        // Execution may be asynchronous in oneDNN, and the caller may read y or reuse the
        // workspace as soon as this function returns.
        stream.wait();
        return dnnStatusSuccess;
    });
}

DnnStatus dnnAddTensor(DnnHandle handle, float alpha, const DnnTensorDescriptor& aDesc,
                       const float* a, float beta, const DnnTensorDescriptor& cDesc, float* c)
{
    if (handle == nullptr) {
        return dnnStatusNotInitialized;
    }
    if (a == nullptr || c == nullptr || !broadcasts(aDesc, cDesc)) {
        return dnnStatusBadParam;
    }
    // Computes c = alpha * a + beta * c. With a 1 x C x 1 x 1 tensor as a and both factors 1,
    // every pixel of a channel gains that channel's value.
    forEachRow(cDesc, [&](std::int32_t n, std::int32_t ch, std::int32_t y, std::int64_t offset) {
        for (std::int32_t x = 0; x < cDesc.w; ++x) {
            c[offset + x] = blend(alpha, a[broadcastOffset(aDesc, n, ch, y, x)], beta, c[offset + x]);
        }
    });
    return dnnStatusSuccess;
}

DnnStatus dnnOpTensor(DnnHandle handle, const DnnOpTensorDescriptor& op, float alpha1,
                      const DnnTensorDescriptor& aDesc, const float* a, float alpha2,
                      const DnnTensorDescriptor& bDesc, const float* b, float beta,
                      const DnnTensorDescriptor& cDesc, float* c)
{
    if (handle == nullptr) {
        return dnnStatusNotInitialized;
    }
    // Only b may be broadcast; a is read at the same offsets as c and so needs the same shape.
    // That also lets a and c be the same array, as each element is read before it is overwritten.
    if (a == nullptr || b == nullptr || c == nullptr || !sameShape(aDesc, cDesc) || !broadcasts(bDesc, cDesc)) {
        return dnnStatusBadParam;
    }
    const bool multiply = op.op == dnnOpTensorMul;
    forEachRow(cDesc, [&](std::int32_t n, std::int32_t ch, std::int32_t y, std::int64_t offset) {
        for (std::int32_t x = 0; x < cDesc.w; ++x) {
            // Both factors apply to their operands before the operation, also when multiplying:
            // alpha1 = 2, a = 3, alpha2 = 0.5 and b = 4 give 6 * 2 = 12, or 6 + 2 = 8 when adding.
            const float left = alpha1 * a[offset + x];
            const float right = alpha2 * b[broadcastOffset(bDesc, n, ch, y, x)];
            c[offset + x] = blend(1.0f, multiply ? left * right : left + right, beta, c[offset + x]);
        }
    });
    return dnnStatusSuccess;
}

DnnStatus dnnActivationForward(DnnHandle handle, const DnnActivationDescriptor& activation,
                               float alpha, const DnnTensorDescriptor& xDesc, const float* x,
                               float beta, const DnnTensorDescriptor& yDesc, float* y)
{
    if (handle == nullptr) {
        return dnnStatusNotInitialized;
    }
    if (x == nullptr || y == nullptr || !isSet(xDesc) || !sameShape(xDesc, yDesc)) {
        return dnnStatusBadParam;
    }
    if (activation.mode != dnnActivationRelu && activation.mode != dnnActivationClippedRelu) {
        return dnnStatusNotSupported;
    }
    const bool clipped = activation.mode == dnnActivationClippedRelu;
    const float ceiling = static_cast<float>(activation.coefficient);
    const bool propagateNan = activation.nanPropagation == dnnPropagateNan;
    forEachRow(xDesc, [&](std::int32_t, std::int32_t, std::int32_t, std::int64_t offset) {
        for (std::int32_t i = 0; i < xDesc.w; ++i) {
            const float value = x[offset + i];
            float result;
            // Needs its own branch because std::max(NaN, 0.0f) returns its first argument, so a
            // NaN would get through even where propagation is off. Here it becomes 0 in that case.
            if (std::isnan(value)) {
                result = propagateNan ? value : 0.0f;
            } else {
                // With a ceiling of 6, the clipped form maps -2 to 0, 3 to 3 and 9 to 6; the plain
                // form leaves 9 as it is.
                result = std::max(value, 0.0f);
                if (clipped) {
                    result = std::min(result, ceiling);
                }
            }
            y[offset + i] = blend(alpha, result, beta, y[offset + i]);
        }
    });
    return dnnStatusSuccess;
}

DnnStatus dnnPoolingForward(DnnHandle handle, const DnnPoolingDescriptor& pooling, float alpha,
                            const DnnTensorDescriptor& xDesc, const float* x, float beta,
                            const DnnTensorDescriptor& yDesc, float* y)
{
    if (handle == nullptr) {
        return dnnStatusNotInitialized;
    }
    if (x == nullptr || y == nullptr || !isSet(xDesc) || !isSet(yDesc)) {
        return dnnStatusBadParam;
    }
    // The same sizing rule as for convolution, without dilation: 512 rows with window 2 and stride
    // 2 give 510 / 2 + 1 = 256. An input of 7 gives 3, and its last row is not visited.
    const std::int64_t spanH = std::int64_t{xDesc.h} + 2 * pooling.padH - pooling.windowH;
    const std::int64_t spanW = std::int64_t{xDesc.w} + 2 * pooling.padW - pooling.windowW;
    if (spanH < 0 || spanW < 0 || yDesc.n != xDesc.n || yDesc.c != xDesc.c
        || yDesc.h != spanH / pooling.strideH + 1 || yDesc.w != spanW / pooling.strideW + 1) {
        return dnnStatusBadParam;
    }
    const bool propagateNan = pooling.nanPropagation == dnnPropagateNan;
    // Each output row reads input rows that other threads may need as well, so unlike the
    // activation this cannot work in place: y must not overlap x.
    forEachRow(yDesc, [&](std::int32_t n, std::int32_t c, std::int32_t oy, std::int64_t offset) {
        const float* plane = x + (std::int64_t{n} * xDesc.c + c) * xDesc.h * xDesc.w;
        for (std::int32_t ox = 0; ox < yDesc.w; ++ox) {
            // Lower than any finite value, so the first number met replaces it and negative maxima
            // survive. Padding contributes no zeros to the maximum.
            float best = -std::numeric_limits<float>::infinity();
            // The window may begin before the input. With padding 1, window 3 and stride 2, the
            // first window starts at -1 and is clipped to rows 0 and 1.
            const std::int32_t y0 = oy * pooling.strideH - pooling.padH;
            const std::int32_t x0 = ox * pooling.strideW - pooling.padW;
            for (std::int32_t wy = std::max(0, y0); wy < std::min(xDesc.h, y0 + pooling.windowH); ++wy) {
                for (std::int32_t wx = std::max(0, x0); wx < std::min(xDesc.w, x0 + pooling.windowW); ++wx) {
                    const float value = plane[std::int64_t{wy} * xDesc.w + wx];
                    if (std::isnan(value)) {
                        if (propagateNan) {
                            best = value;
                            // Ends the outer loop too, since break leaves only the inner one; a
                            // propagated NaN already settles the result for this window.
                            wy = xDesc.h;
                            break;
                        }
                        continue;
                    }
                    best = std::max(best, value);
                }
            }
            y[offset + ox] = blend(alpha, best, beta, y[offset + ox]);
        }
    });
    return dnnStatusSuccess;
}
