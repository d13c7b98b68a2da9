// The convolution layer of the network: a 2-D cross-correlation with an
// optional per-channel bias, on the joined input, padded inside the layer
// (padExternal) or by the convolution itself (padSame).
#pragma once

#include "unshader-cudnn-lib/layer.h"

// The trained filter and bias of one convolution with the descriptors and
// algorithm that run them; shared by both convolution layers.
template <typename T>
class FilterBank {
public:
    FilterBank(const dimension& filterShape, bool hasBias);

    bool hasBias() const { return m_hasBias; }
    const dimension& filterShape() const { return m_filterShape; }
    const dimension& biasShape() const { return m_biasShape; }
    bool holdsBias() const { return m_parameters[1] != nullptr; }
    bool holdsFilter() const { return m_parameters[0] != nullptr; }
    const T* filterData() const { return m_parameters[0].get(); }
    const T* biasData() const { return m_parameters[1].get(); }

    // Padding of the convolution itself and the shapes it reads and writes.
    struct Geometry {
        int padH = 0, padW = 0;
        dimension computationInput, output;
    };
    Geometry geometry(const dimension& convolved, PaddingMode padding) const;
    void describeConvolution(const Geometry& geometry, DnnConvolutionMode mode, DnnMathType mathType);

    std::uint64_t parameterCount() const;
    void allocate();
    void load(const Layer<T>& layer, const T* all, std::uint64_t offset);
    void release();
    void chooseAlgorithm(DnnHandle handle, const DnnTensorDescriptor& input, const DnnTensorDescriptor& output,
                         std::size_t& workspaceBytes);
    void run(DnnHandle handle, const char* convolutionLabel, const char* biasLabel, void* workspace,
             std::size_t workspaceBytes, const DnnTensorDescriptor& inputDescriptor, const T* x,
             const DnnTensorDescriptor& outputDescriptor, T* y) const;

private:
    bool m_hasBias;
    dimension m_filterShape;
    dimension m_biasShape;
    DnnConvolutionDescriptor m_convolutionDescriptor;
    DnnConvolutionForwardAlgorithm m_algorithm = dnnConvolutionForwardDirect;
    DnnTensorDescriptor m_biasDescriptor;
    DnnFilterDescriptor m_filterDescriptor;
    DeviceArray<T> m_parameters[2];
};

template <typename T>
class Convolution : public Layer<T> {
public:
    Convolution(DnnHandle handle, ComputeStream stream, const dimension& input, const dimension& filterShape,
                PaddingMode padding, bool hasBias, SkipRole skipRole, const dimension& skipShape);

    std::uint64_t parameterCount() const override { return m_filters.parameterCount(); }
    void allocateParameters() override { m_filters.allocate(); }
    void loadParameters(const T* all, std::uint64_t offset) override { m_filters.load(*this, all, offset); }
    void forward(void* workspace, std::size_t workspaceBytes, T*& x, T*& y, T* skip) override;
    void releaseParameters() override { m_filters.release(); }
    void chooseAlgorithm(std::size_t& workspaceBytes) override;

    const FilterBank<T>& filters() const { return m_filters; }
    PaddingMode padding() const { return m_padding; }
    int convolutionPadH() const { return m_padH; }
    int convolutionPadW() const { return m_padW; }

private:
    PaddingMode m_padding;
    FilterBank<T> m_filters;
    int m_padH = 0;
    int m_padW = 0;
};
