#include "unshader-cudnn-lib/pooling.h"

template <typename T>
Pooling<T>::Pooling(DnnHandle handle, ComputeStream stream, const dimension& input, int windowH, int windowW,
                    int strideH, int strideW, DnnPoolingMode mode, SkipRole skipRole, const dimension& skipShape)
    : Layer<T>(handle, stream, input, skipRole, skipShape)
{
    dnnSetPooling2dDescriptor(&m_poolingDescriptor, mode, dnnPropagateNan, windowH, windowW, 0, 0, strideH, strideW);
    const dimension joined = this->shape(Layer<T>::joinedInputShape);
    this->setShape(Layer<T>::computationInputShape, joined);
    // A window larger than the input, or a stride of 0, leaves the pooled shape
    // empty, which the descriptor refuses.
    auto pooledExtent = [](std::int32_t extent, int window, int stride) {
        return stride > 0 && extent >= window ? (extent - window) / stride + 1 : 0;
    };
    const dimension pooled{joined.n, joined.c, pooledExtent(joined.h, windowH, strideH),
                           pooledExtent(joined.w, windowW, strideW)};
    this->setShape(Layer<T>::outputShape, pooled);
}

template <typename T>
void Pooling<T>::forward(void* /*workspace*/, std::size_t /*workspaceBytes*/, T*& x, T*& y, T* /*skip*/)
{
    checkDnn("Pooling",
             dnnPoolingForward(this->handle(), m_poolingDescriptor, 1.0f,
                               this->descriptor(Layer<T>::computationInputShape), x, 0.0f,
                               this->descriptor(Layer<T>::outputShape), y));
}

template class Pooling<float>;
