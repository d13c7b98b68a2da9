// The pooling layer: with the network's settings a 2x2 max pooling with
// stride 2 that drops a last odd row or column.
#pragma once

#include "unshader-cudnn-lib/layer.h"

template <typename T>
class Pooling : public Layer<T> {
public:
    Pooling(DnnHandle handle, ComputeStream stream, const dimension& input, int windowH, int windowW, int strideH,
            int strideW, DnnPoolingMode mode, SkipRole skipRole, const dimension& skipShape);

    std::uint64_t parameterCount() const override { return 0; }
    void allocateParameters() override {}
    void loadParameters(const T* /*all*/, std::uint64_t /*offset*/) override {}
    void forward(void* workspace, std::size_t workspaceBytes, T*& x, T*& y, T* skip) override;
    void releaseParameters() override {}
    void chooseAlgorithm(std::size_t& /*workspaceBytes*/) override {}

private:
    DnnPoolingDescriptor m_poolingDescriptor;
};
