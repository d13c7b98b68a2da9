/*
 * Wraps one element-wise activation call as a network layer: the constructor fixes mode,
 * coefficient and shapes, and forward reads x and writes y without exchanging the two pointers.
 */
#include "unshader-cudnn-lib/activation.h"

template <typename T>
Activation<T>::Activation(DnnHandle handle, ComputeStream stream, const dimension& input, DnnActivationMode mode,
                          float coefficient, SkipRole skipRole, const dimension& skipShape)
    : Layer<T>(handle, stream, input, skipRole, skipShape)
{
    dnnSetActivationDescriptor(&m_activationDescriptor, mode, dnnPropagateNan, static_cast<double>(coefficient));
    // Element-wise work keeps every extent, so the computation input and the output both take the
    // joined shape.
    this->setShape(Layer<T>::computationInputShape, this->shape(Layer<T>::joinedInputShape));
    this->setShape(Layer<T>::outputShape, this->shape(Layer<T>::joinedInputShape));
}

template <typename T>
void Activation<T>::forward(void* /*workspace*/, std::size_t /*workspaceBytes*/, T*& x, T*& y, T* /*skip*/)
{
    // The factor 0.0 discards whatever y held before.
    checkDnn("Activation",
             dnnActivationForward(this->handle(), m_activationDescriptor, 1.0f,
                                  this->descriptor(Layer<T>::computationInputShape), x, 0.0f,
                                  this->descriptor(Layer<T>::outputShape), y));
}

template class Activation<float>;
