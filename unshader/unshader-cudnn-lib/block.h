// One level of the de-lighting network, itself a layer: an optional
// up-sampling convolution joined with the mirrored encoder level's skip
// tensor (decoder), two convolutions each followed by an activation and a
// batch normalisation, and an optional 2x2 max pooling whose input is
// published as the skip tensor (encoder).
#pragma once

#include "unshader-cudnn-lib/layer.h"

#include <array>
#include <memory>
#include <vector>

template <typename T>
class ConvBlock : public Layer<T> {
public:
    enum Slot {
        upsamplingSlot = 0,
        firstConvolutionSlot = 1,
        firstActivationSlot = 2,
        firstBatchNormSlot = 3,
        secondConvolutionSlot = 4,
        secondActivationSlot = 5,
        secondBatchNormSlot = 6,
        poolingSlot = 7,
        slotCount = 8,
    };

    // skipShape is the network's slot for this level: a decoder reads the shape
    // it joins from it, an encoder writes the shape it publishes into it.
    ConvBlock(DnnHandle handle, ComputeStream stream, const std::vector<ComputeStream>& streams,
              const dimension& input, const dimension& upsamplingFilter, const dimension& firstFilter,
              const dimension& secondFilter, bool pooling, bool upsampling, SkipRole skipRole, dimension& skipShape);

    std::uint64_t parameterCount() const override;
    void queryRequirements(std::size_t& workspaceBytes, dimension& largestShape) override;
    void allocateParameters() override;
    void loadParameters(const T* all, std::uint64_t offset) override;
    void forward(void* workspace, std::size_t workspaceBytes, T*& x, T*& y, T* skip) override;
    void releaseParameters() override;
    void chooseAlgorithm(std::size_t& /*workspaceBytes*/) override {}

    // The sub-layer in a slot, or null where the configuration has none.
    Layer<T>* layer(int slot) const { return m_layers.at(static_cast<std::size_t>(slot)).get(); }

private:
    std::array<std::unique_ptr<Layer<T>>, slotCount> m_layers;
    const std::vector<ComputeStream>& m_streams;
};
