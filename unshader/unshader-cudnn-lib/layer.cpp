#include "unshader-cudnn-lib/layer.h"

#include "unshader-cudnn-lib/kernels.h"

void checkDnn(const char* label, DnnStatus status)
{
    throwIfFailed(label, UnshaderStatus(status));
}

template <typename T>
Layer<T>::Layer(DnnHandle handle, ComputeStream stream, const dimension& input, SkipRole skipRole,
                const dimension& skipShape)
    : m_handle(handle)
    , m_stream(stream)
    , m_skipRole(skipRole)
{
    setShape(inputShape, input);
    dimension joined = input;
    if (skipRole == skipConsumer) {
        joined.c += skipShape.c;
    }
    setShape(joinedInputShape, joined);
}

template <typename T>
Layer<T>::~Layer() = default;

template <typename T>
void Layer<T>::queryRequirements(std::size_t& workspaceBytes, dimension& largestShape)
{
    largestShape = shape(computationInputShape).count() > shape(outputShape).count() ? shape(computationInputShape)
                                                                                      : shape(outputShape);
    chooseAlgorithm(workspaceBytes);
}

template <typename T>
void Layer<T>::setShape(int index, const dimension& value)
{
    const auto i = static_cast<std::size_t>(index);
    m_shapes.at(i) = value;
    checkDnn("Descriptor setter", dnnSetTensor4dDescriptor(&m_descriptors[i], value.n, value.c, value.h, value.w));
}

template <typename T>
void allocateParameterBuffer(DeviceArray<T>& buffer, std::uint64_t count)
{
    // The old buffer goes first, so a reload does not need room for both.
    buffer.reset();
    buffer.reset(allocateDeviceArray<T>(count));
}

template <typename T>
void loadParameterBuffer(DeviceArray<T>& buffer, const T* all, std::uint64_t offset, std::uint64_t count,
                         ComputeStream stream)
{
    copyBytes(all == nullptr ? nullptr : all + offset, true, buffer.get(), true, count * sizeof(T), stream);
}

template class Layer<float>;
template void allocateParameterBuffer<float>(DeviceArray<float>&, std::uint64_t);
template void loadParameterBuffer<float>(DeviceArray<float>&, const float*, std::uint64_t, std::uint64_t,
                                         ComputeStream);
