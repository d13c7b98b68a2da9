// Batch normalisation with stored statistics: y = (x − mean) · scale + shift
// per channel, leaving x holding x − mean.
#pragma once

#include "unshader-cudnn-lib/layer.h"

template <typename T>
class BatchNorm : public Layer<T> {
public:
    BatchNorm(DnnHandle handle, ComputeStream stream, const dimension& input, SkipRole skipRole,
              const dimension& skipShape);

    std::uint64_t parameterCount() const override;
    void allocateParameters() override;
    void loadParameters(const T* all, std::uint64_t offset) override;
    void forward(void* workspace, std::size_t workspaceBytes, T*& x, T*& y, T* skip) override;
    void releaseParameters() override;
    void chooseAlgorithm(std::size_t& /*workspaceBytes*/) override {}

    const dimension& parameterShape() const { return m_parameterShape; }
    // The shift, scale and mean arrays in their load order (index 0 to 2).
    const T* parameterData(int index) const { return m_parameters[index].get(); }

private:
    enum { shift = 0, scale = 1, mean = 2 };

    DnnOpTensorDescriptor m_opDescriptor;
    dimension m_parameterShape;
    DnnTensorDescriptor m_parameterDescriptor;
    DeviceArray<T> m_parameters[3];
};
