// The activation layer: with the network's settings a clipped ReLU,
// min(max(x, 0), 6), NaN kept.
#pragma once

#include "unshader-cudnn-lib/layer.h"

template <typename T>
class Activation : public Layer<T> {
public:
    Activation(DnnHandle handle, ComputeStream stream, const dimension& input, DnnActivationMode mode,
               float coefficient, SkipRole skipRole, const dimension& skipShape);

    std::uint64_t parameterCount() const override { return 0; }
    void allocateParameters() override {}
    void loadParameters(const T* /*all*/, std::uint64_t /*offset*/) override {}
    void forward(void* workspace, std::size_t workspaceBytes, T*& x, T*& y, T* skip) override;
    void releaseParameters() override {}
    void chooseAlgorithm(std::size_t& /*workspaceBytes*/) override {}

private:
    DnnActivationDescriptor m_activationDescriptor;
};
