/*
 * Builds one network level out of smaller layers and runs them in slot order. The constructor
 * threads a running shape through the sub-layers, so each is sized by the output of the one before
 * it. Parameter calls walk the same slots and skip empty ones. In forward the data bounces between
 * the two buffers x and y, whose pointers are exchanged along the way; the skip buffer is read by
 * a decoder level and written by an encoder level, so the encoder has to run first.
 */
#include "unshader-cudnn-lib/block.h"

#include "unshader-cudnn-lib/activation.h"
#include "unshader-cudnn-lib/batchnorm.h"
#include "unshader-cudnn-lib/convolution.h"
#include "unshader-cudnn-lib/kernels.h"
#include "unshader-cudnn-lib/pooling.h"
#include "unshader-cudnn-lib/upsampling.h"

#include <algorithm>
#include <utility>

// The streams vector is kept by reference and must outlive the block. For a skip consumer,
// skipShape must already hold the encoder's shape, because the first convolution is sized from it
// here.
template <typename T>
ConvBlock<T>::ConvBlock(DnnHandle handle, ComputeStream stream, const std::vector<ComputeStream>& streams,
                        const dimension& input, const dimension& upsamplingFilter, const dimension& firstFilter,
                        const dimension& secondFilter, bool pooling, bool upsampling, SkipRole skipRole,
                        dimension& skipShape)
    : Layer<T>(handle, stream, input, skipRole, skipShape)
    , m_streams(streams)
{
    this->setShape(Layer<T>::computationInputShape, input);
    const dimension noShape{};
    dimension current = input;
    if (upsampling) {
        m_layers[upsamplingSlot] = std::make_unique<Upsampling_Conv<T>>(
            handle, stream, current, upsamplingFilter, this->paddingMode(), 2, 2, true, skipNone, noShape);
        current = m_layers[upsamplingSlot]->shape(Layer<T>::outputShape);
    }
    // The consumer's first convolution is given the skip shape so that its joined input counts the
    // skip channels on top of the up-sampled ones. In the other case its input is just the current
    // tensor.
    if (skipRole == skipConsumer) {
        m_layers[firstConvolutionSlot] = std::make_unique<Convolution<T>>(
            handle, stream, current, firstFilter, padExternal, true, skipConsumer, skipShape);
    } else {
        m_layers[firstConvolutionSlot] = std::make_unique<Convolution<T>>(
            handle, stream, current, firstFilter, padExternal, true, skipNone, noShape);
    }
    current = m_layers[firstConvolutionSlot]->shape(Layer<T>::outputShape);

    // Captures the running shape by reference, so each call both reads and advances it. The
    // activation comes before the normalisation, and the slot numbers must agree with that order
    // because forward runs by slot.
    auto addActivationAndBatchNorm = [&](int activationSlot, int batchNormSlot) {
        m_layers[static_cast<std::size_t>(activationSlot)] = std::make_unique<Activation<T>>(
            handle, stream, current, this->activationMode(), this->activationCoefficient(), skipNone, noShape);
        current = m_layers[static_cast<std::size_t>(activationSlot)]->shape(Layer<T>::outputShape);
        m_layers[static_cast<std::size_t>(batchNormSlot)] =
            std::make_unique<BatchNorm<T>>(handle, stream, current, skipNone, noShape);
        current = m_layers[static_cast<std::size_t>(batchNormSlot)]->shape(Layer<T>::outputShape);
    };
    addActivationAndBatchNorm(firstActivationSlot, firstBatchNormSlot);
    m_layers[secondConvolutionSlot] = std::make_unique<Convolution<T>>(handle, stream, current, secondFilter,
                                                                       padExternal, true, skipNone, noShape);
    current = m_layers[secondConvolutionSlot]->shape(Layer<T>::outputShape);
    addActivationAndBatchNorm(secondActivationSlot, secondBatchNormSlot);

    if (pooling) {
        m_layers[poolingSlot] =
            std::make_unique<Pooling<T>>(handle, stream, current, 2, 2, 2, 2, dnnPoolingMax, skipProducer, noShape);
        // Published only once the whole block stands, so a failed build leaves the slot as it was.
        skipShape = current;
        current = m_layers[poolingSlot]->shape(Layer<T>::outputShape);
    }
    this->setShape(Layer<T>::outputShape, current);
}

template <typename T>
std::uint64_t ConvBlock<T>::parameterCount() const
{
    std::uint64_t count = 0;
    for (const auto& layer : m_layers) {
        if (layer) {
            count += layer->parameterCount();
        }
    }
    return count;
}

// Both results are reset first, so values passed in are discarded and the answer covers this block
// alone; a caller combining several blocks has to merge them itself.
template <typename T>
void ConvBlock<T>::queryRequirements(std::size_t& workspaceBytes, dimension& largestShape)
{
    workspaceBytes = 0;
    largestShape = dimension{};
    for (const auto& layer : m_layers) {
        if (!layer) {
            continue;
        }
        includeRequirements(*layer, workspaceBytes, largestShape);
    }
}

template <typename T>
void ConvBlock<T>::allocateParameters()
{
    for (const auto& layer : m_layers) {
        if (layer) {
            layer->allocateParameters();
        }
    }
}

// Slot order is also the order of the stored parameters, so renumbering the slots would assign
// weights to the wrong layers. The offset is a local copy counted in values; the caller advances
// its own by parameterCount().
template <typename T>
void ConvBlock<T>::loadParameters(const T* all, std::uint64_t offset)
{
    for (const auto& layer : m_layers) {
        if (layer) {
            layer->loadParameters(all, offset);
            offset += layer->parameterCount();
        }
    }
}

template <typename T>
void ConvBlock<T>::releaseParameters()
{
    for (const auto& layer : m_layers) {
        if (layer) {
            layer->releaseParameters();
        }
    }
}

// The result is in y on return. x and y are references that get exchanged on the way, so the
// caller must use the pointers as they stand afterwards, and both buffers need room for the
// intermediate tensors.
template <typename T>
void ConvBlock<T>::forward(void* workspace, std::size_t workspaceBytes, T*& x, T*& y, T* skip)
{
    // Stops before the second normalisation, whose destination depends on whether the block
    // publishes a skip tensor.
    for (int slot = upsamplingSlot; slot <= secondActivationSlot; ++slot) {
        Layer<T>* current = layer(slot);
        if (current == nullptr) {
            continue;
        }
        current->forward(workspace, workspaceBytes, x, y, skip);
        if (slot == upsamplingSlot) {
            // The skip channels come first in the joined tensor, then the up-sampled ones.
            const Layer<T>& joining = *layer(firstConvolutionSlot);
            // The joined shape minus the up-sampled channels gives the skip part: 512 joined and
            // 256 up-sampled leave 256 skip channels.
            const dimension upsampled = joining.shape(Layer<T>::inputShape);
            dimension skipped = joining.shape(Layer<T>::joinedInputShape);
            skipped.c -= upsampled.c;
            // Joining writes straight into x, overwriting the block's input, which is no longer
            // needed. x is then already the next layer's input, which is why this path bypasses
            // the swap below.
            concatenate(static_cast<const T*>(skip), skipped, static_cast<const T*>(y), upsampled, x, this->stream(),
                        m_streams);
            continue;
        }
        // Turns the layer's output into the next layer's input and frees the old input as the next
        // destination.
        std::swap(x, y);
    }
    Layer<T>& lastBatchNorm = *layer(secondBatchNormSlot);
    if (Layer<T>* pooling = layer(poolingSlot); pooling != nullptr && this->skipRole() == skipProducer) {
        // The pre-pooling output stays in the skip buffer for the mirrored decoder level.
        T* pooledInput = skip;
        // Normalising directly into the skip buffer saves a copy: pooling then reads from there
        // and puts its result in y. The local pointer keeps the skip argument itself unchanged.
        lastBatchNorm.forward(workspace, workspaceBytes, x, pooledInput, skip);
        pooling->forward(workspace, workspaceBytes, pooledInput, y, skip);
        return;
    }
    lastBatchNorm.forward(workspace, workspaceBytes, x, y, skip);
}

template class ConvBlock<float>;
