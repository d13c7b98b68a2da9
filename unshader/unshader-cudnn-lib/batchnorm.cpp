/*
 * Normalises per channel with three stored arrays, carried out as an addition, a multiplication
 * and another addition on the device. The constructor derives a 1 x c x 1 x 1 parameter shape from
 * the joined input, which lets each array broadcast over batch, height and width. The arrays have
 * to be allocated and loaded before forward runs.
 */
#include "unshader-cudnn-lib/batchnorm.h"

template <typename T>
BatchNorm<T>::BatchNorm(DnnHandle handle, ComputeStream stream, const dimension& input, SkipRole skipRole,
                        const dimension& skipShape)
    : Layer<T>(handle, stream, input, skipRole, skipShape)
{
    const dimension& joined = this->shape(Layer<T>::joinedInputShape);
    m_parameterShape = {1, joined.c, 1, 1};
    dnnSetTensor4dDescriptor(&m_parameterDescriptor, 1, joined.c, 1, 1);
    this->setShape(Layer<T>::computationInputShape, joined);
    this->setShape(Layer<T>::outputShape, joined);
    dnnSetOpTensorDescriptor(&m_opDescriptor, dnnOpTensorMul, dnnPropagateNan);
}

template <typename T>
std::uint64_t BatchNorm<T>::parameterCount() const
{
    // One shift, scale and mean per channel, so 64 channels take 192 values.
    return 3 * static_cast<std::uint64_t>(m_parameterShape.c);
}

template <typename T>
void BatchNorm<T>::allocateParameters()
{
    for (DeviceArray<T>& buffer : m_parameters) {
        allocateParameterBuffer(buffer, static_cast<std::uint64_t>(m_parameterShape.c));
    }
}

template <typename T>
void BatchNorm<T>::loadParameters(const T* all, std::uint64_t offset)
{
    const auto channels = static_cast<std::uint64_t>(m_parameterShape.c);
    // The load order is the enum's: with 64 channels and offset 100, shift starts at 100, scale at
    // 164 and mean at 228.
    for (DeviceArray<T>& buffer : m_parameters) {
        loadParameterBuffer(buffer, all, offset, channels, this->stream());
        offset += channels;
    }
}

template <typename T>
void BatchNorm<T>::forward(void* /*workspace*/, std::size_t /*workspaceBytes*/, T*& x, T*& y, T* /*skip*/)
{
    const DnnTensorDescriptor& input = this->descriptor(Layer<T>::computationInputShape);
    const DnnTensorDescriptor& output = this->descriptor(Layer<T>::outputShape);
    // Works in place, so the caller's x is overwritten. With mean 2, scale 0.5 and shift 1, an x
    // of 4 becomes 2 here, then y becomes 1 and finally 2.
    checkDnn("Batchnorm: addition 1",
             dnnAddTensor(this->handle(), -1.0f, m_parameterDescriptor, m_parameters[mean].get(), 1.0f, input, x));
    checkDnn("Batchnorm: multiplication",
             dnnOpTensor(this->handle(), m_opDescriptor, 1.0f, input, x, 1.0f, m_parameterDescriptor,
                         m_parameters[scale].get(), 0.0f, output, y));
    checkDnn("Batchnorm: addition 2",
             dnnAddTensor(this->handle(), 1.0f, m_parameterDescriptor, m_parameters[shift].get(), 1.0f, output, y));
}

template <typename T>
void BatchNorm<T>::releaseParameters()
{
    for (DeviceArray<T>& buffer : m_parameters) {
        buffer.reset();
    }
}

template class BatchNorm<float>;
