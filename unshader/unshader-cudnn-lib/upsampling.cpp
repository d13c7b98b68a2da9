#include "unshader-cudnn-lib/upsampling.h"

#include "unshader-cudnn-lib/kernels.h"

#include <utility>

template <typename T>
Upsampling_Conv<T>::Upsampling_Conv(DnnHandle handle, ComputeStream stream, const dimension& input,
                                    const dimension& filterShape, PaddingMode padding, int scaleH, int scaleW,
                                    bool hasBias, SkipRole skipRole, const dimension& skipShape)
    : Layer<T>(handle, stream, input, skipRole, skipShape)
    , m_padding(padding)
    , m_scaleH(scaleH)
    , m_scaleW(scaleW)
    , m_filters(filterShape, hasBias)
{
    const dimension& joined = this->shape(Layer<T>::joinedInputShape);
    m_upsampledShape = {joined.n, joined.c, joined.h * scaleH, joined.w * scaleW};
    const auto g = m_filters.geometry(m_upsampledShape, padding);
    this->setShape(Layer<T>::computationInputShape, g.computationInput);
    this->setShape(Layer<T>::outputShape, g.output);
    m_filters.describeConvolution(g, this->convolutionMode(), this->mathType());
}

template <typename T>
void Upsampling_Conv<T>::forward(void* workspace, std::size_t workspaceBytes, T*& x, T*& y, T* /*skip*/)
{
    upsampleNearest(x, y, this->shape(Layer<T>::joinedInputShape), m_upsampledShape, this->stream());
    std::swap(x, y);
    if (m_padding == padExternal) {
        padImages(x, m_upsampledShape, y, this->shape(Layer<T>::computationInputShape), this->stream());
        std::swap(x, y);
    }
    m_filters.run(this->handle(), "Upsampling_Conv: conv", "Upsampling_Conv: bias", workspace, workspaceBytes,
                  this->descriptor(Layer<T>::computationInputShape), x, this->descriptor(Layer<T>::outputShape), y);
}

template <typename T>
void Upsampling_Conv<T>::chooseAlgorithm(std::size_t& workspaceBytes)
{
    m_filters.chooseAlgorithm(this->handle(), this->descriptor(Layer<T>::computationInputShape),
                              this->descriptor(Layer<T>::outputShape), workspaceBytes);
}

template class Upsampling_Conv<float>;
