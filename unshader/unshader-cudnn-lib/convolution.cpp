/*
 * Splits convolution into a filter bank, which owns the weights, bias and convolution settings,
 * and a layer that supplies shapes, descriptors and buffers. The constructor works out the
 * geometry first and describes the convolution from it. Before forward, the parameters have to be
 * allocated and loaded and an algorithm chosen, because the run uses that choice together with a
 * workspace sized for it. With external padding, forward first enlarges the image itself and then
 * convolves the enlarged copy.
 */
#include "unshader-cudnn-lib/convolution.h"

#include "unshader-cudnn-lib/kernels.h"

#include <utility>

// The bias has one value per filter, shaped 1 x n x 1 x 1 so that it broadcasts over the output's
// batch, height and width.
template <typename T>
FilterBank<T>::FilterBank(const dimension& filterShape, bool hasBias)
    : m_hasBias(hasBias)
    , m_filterShape(filterShape)
    , m_biasShape{1, filterShape.n, 1, 1}
{
    // A filter or bias the device refuses shows up in the first computation's checks.
    dnnSetFilter4dDescriptor(&m_filterDescriptor, filterShape.n, filterShape.c, filterShape.h, filterShape.w);
    if (hasBias) {
        dnnSetTensor4dDescriptor(&m_biasDescriptor, 1, filterShape.n, 1, 1);
    }
}

// Derives the tensor the device convolves and the tensor it produces from the layer's joined
// input. The output channel count is the number of filters in each mode.
template <typename T>
typename FilterBank<T>::Geometry FilterBank<T>::geometry(const dimension& convolved, PaddingMode padding) const
{
    const std::int32_t kh = m_filterShape.h;
    const std::int32_t kw = m_filterShape.w;
    const std::int32_t k = m_filterShape.n;
    Geometry g;
    switch (padding) {
    // The device pads: a 3 x 3 filter gets (3 - 1) / 2 = 1 on each side, so a side of 256 stays
    // 256.
    case padSame:
        g.padH = (kh - 1) / 2;
        g.padW = (kw - 1) / 2;
        g.computationInput = convolved;
        g.output = {convolved.n, k, convolved.h, convolved.w};
        break;
    // Without padding the image shrinks: a side of 256 under a 3 x 3 filter becomes 256 - 3 + 1 =
    // 254.
    case padValid:
        g.computationInput = convolved;
        g.output = {convolved.n, k, convolved.h - kh + 1, convolved.w - kw + 1};
        break;
    // The image is enlarged before the convolution, which then shrinks it back: with a 3 x 3
    // filter a side of 256 becomes 258, and 258 - 3 + 1 = 256.
    case padExternal:
        g.computationInput = {convolved.n, convolved.c, convolved.h + kh - 1, convolved.w + kw - 1};
        g.output = {convolved.n, k, convolved.h, convolved.w};
        break;
    }
    return g;
}

// Strides and dilations are fixed at 1; only the padding, mode and math type vary.
template <typename T>
void FilterBank<T>::describeConvolution(const Geometry& g, DnnConvolutionMode mode, DnnMathType mathType)
{
    dnnSetConvolution2dDescriptor(&m_convolutionDescriptor, g.padH, g.padW, 1, 1, 1, 1, mode);
    dnnSetConvolutionMathType(&m_convolutionDescriptor, mathType);
}

// For example, 64 filters of 3 x 3 over 3 channels hold 1728 weights, and 1792 values with the
// bias. A block advances its load offset by this count, so it must match what load reads.
template <typename T>
std::uint64_t FilterBank<T>::parameterCount() const
{
    const std::uint64_t filter = static_cast<std::uint64_t>(m_filterShape.count());
    return m_hasBias ? filter + static_cast<std::uint64_t>(m_filterShape.n) : filter;
}

template <typename T>
void FilterBank<T>::allocate()
{
    allocateParameterBuffer(m_parameters[0], static_cast<std::uint64_t>(m_filterShape.count()));
    if (m_hasBias) {
        allocateParameterBuffer(m_parameters[1], static_cast<std::uint64_t>(m_filterShape.n));
    }
}

// The filter weights come first and the bias directly after them. The layer is passed for its
// stream alone.
template <typename T>
void FilterBank<T>::load(const Layer<T>& layer, const T* all, std::uint64_t offset)
{
    const auto filterCount = static_cast<std::uint64_t>(m_filterShape.count());
    loadParameterBuffer(m_parameters[0], all, offset, filterCount, layer.stream());
    if (m_hasBias) {
        loadParameterBuffer(m_parameters[1], all, offset + filterCount, static_cast<std::uint64_t>(m_filterShape.n),
                            layer.stream());
    }
}

template <typename T>
void FilterBank<T>::release()
{
    m_parameters[0].reset();
    m_parameters[1].reset();
}

// Must follow describeConvolution, whose descriptor both queries read. workspaceBytes is
// overwritten, not raised to a maximum, so a caller sharing one workspace has to keep the largest
// value itself.
template <typename T>
void FilterBank<T>::chooseAlgorithm(DnnHandle handle, const DnnTensorDescriptor& input,
                                    const DnnTensorDescriptor& output, std::size_t& workspaceBytes)
{
    checkDnn("Convolution: choose algorithm",
             dnnGetConvolutionForwardAlgorithm(handle, input, m_filterDescriptor, m_convolutionDescriptor, output,
                                               dnnConvolutionForwardPreferFastest, 0, &m_algorithm));
    // Asked second because the size depends on the algorithm just chosen.
    checkDnn("Convolution: compute workspace size",
             dnnGetConvolutionForwardWorkspaceSize(handle, input, m_filterDescriptor, m_convolutionDescriptor, output,
                                                   m_algorithm, &workspaceBytes));
}

// The labels let the owning layer name itself in error reports. The workspace must be at least as
// large as chooseAlgorithm reported for these descriptors.
template <typename T>
void FilterBank<T>::run(DnnHandle handle, const char* convolutionLabel, const char* biasLabel, void* workspace,
                        std::size_t workspaceBytes, const DnnTensorDescriptor& inputDescriptor, const T* x,
                        const DnnTensorDescriptor& outputDescriptor, T* y) const
{
    checkDnn(convolutionLabel,
             dnnConvolutionForward(handle, 1.0f, inputDescriptor, x, m_filterDescriptor, m_parameters[0].get(),
                                   m_convolutionDescriptor, m_algorithm, workspace, workspaceBytes, 0.0f,
                                   outputDescriptor, y));
    // Adds the bias in place to the finished output, hence the factor 1.0 on y, where the
    // convolution used 0.0 to overwrite it.
    if (m_hasBias) {
        checkDnn(biasLabel,
                 dnnAddTensor(handle, 1.0f, m_biasDescriptor, m_parameters[1].get(), 1.0f, outputDescriptor, y));
    }
}

template <typename T>
Convolution<T>::Convolution(DnnHandle handle, ComputeStream stream, const dimension& input,
                            const dimension& filterShape, PaddingMode padding, bool hasBias, SkipRole skipRole,
                            const dimension& skipShape)
    : Layer<T>(handle, stream, input, skipRole, skipShape)
    , m_padding(padding)
    , m_filters(filterShape, hasBias)
{
    const auto g = m_filters.geometry(this->shape(Layer<T>::joinedInputShape), padding);
    m_padH = g.padH;
    m_padW = g.padW;
    this->setShape(Layer<T>::computationInputShape, g.computationInput);
    this->setShape(Layer<T>::outputShape, g.output);
    m_filters.describeConvolution(g, this->convolutionMode(), this->mathType());
}

// The result is in y on return. With external padding the two pointers have been exchanged and the
// original input is overwritten by the output.
template <typename T>
void Convolution<T>::forward(void* workspace, std::size_t workspaceBytes, T*& x, T*& y, T* /*skip*/)
{
    // The enlarged image is built in y and the swap makes it the input, so the old input buffer
    // becomes the destination and no third buffer is needed. y must therefore have room for the
    // enlarged shape.
    if (m_padding == padExternal) {
        padImages(x, this->shape(Layer<T>::joinedInputShape), y, this->shape(Layer<T>::computationInputShape),
                  this->stream());
        std::swap(x, y);
    }
    m_filters.run(this->handle(), "Convolution: conv", "Convolution: bias", workspace, workspaceBytes,
                  this->descriptor(Layer<T>::computationInputShape), x, this->descriptor(Layer<T>::outputShape), y);
}

// Queries with the same descriptors that forward passes to run, so the algorithm and workspace fit
// the actual call.
template <typename T>
void Convolution<T>::chooseAlgorithm(std::size_t& workspaceBytes)
{
    m_filters.chooseAlgorithm(this->handle(), this->descriptor(Layer<T>::computationInputShape),
                              this->descriptor(Layer<T>::outputShape), workspaceBytes);
}

// The member bodies are visible in this source file alone, so another element type would need its
// own instantiation here to link.
template class FilterBank<float>;
template class Convolution<float>;
