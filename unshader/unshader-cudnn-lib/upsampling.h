// The up-sampling convolution of the decoder: nearest-neighbour enlargement
// of the joined input by whole factors, then a convolution with bias.
#pragma once

#include "unshader-cudnn-lib/convolution.h"

template <typename T>
class Upsampling_Conv : public Layer<T> {
public:
    Upsampling_Conv(DnnHandle handle, ComputeStream stream, const dimension& input, const dimension& filterShape,
                    PaddingMode padding, int scaleH, int scaleW, bool hasBias, SkipRole skipRole,
                    const dimension& skipShape);

    std::uint64_t parameterCount() const override { return m_filters.parameterCount(); }
    void allocateParameters() override { m_filters.allocate(); }
    void loadParameters(const T* all, std::uint64_t offset) override { m_filters.load(*this, all, offset); }
    void forward(void* workspace, std::size_t workspaceBytes, T*& x, T*& y, T* skip) override;
    void releaseParameters() override { m_filters.release(); }
    void chooseAlgorithm(std::size_t& workspaceBytes) override;

    const FilterBank<T>& filters() const { return m_filters; }
    // The joined input enlarged by the factors: the tensor that is convolved.
    const dimension& upsampledShape() const { return m_upsampledShape; }

private:
    PaddingMode m_padding;
    int m_scaleH;
    int m_scaleW;
    FilterBank<T> m_filters;
    dimension m_upsampledShape;
};
