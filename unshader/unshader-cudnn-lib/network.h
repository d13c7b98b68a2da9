// The de-lighting network: five encoder levels, a bottleneck, five decoder
// levels joined with the mirrored encoder outputs, and three 1x1 output heads
// on the last decoder level. The architecture is fixed; the weights file
// holds bare values in block order. One network serves one inference context
// and is used by one thread at a time.
#pragma once

#include "unshader-cudnn-lib/layer.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// The parameter count of the network the weights file is made for.
constexpr std::uint64_t networkParameterCount = 124401865;

// Reads the first count values of the weights file into destination (via the
// staging array and the zero-filled host array) and waits for the stream.
// A missing file, or one that does not hold exactly count values, throws a
// status of kind 1 naming the path.
template <typename T>
void readWeights(std::string path, std::uint64_t count, T* destination, float* staging, float* host,
                 ComputeStream stream);

template <typename T>
class Network {
public:
    static constexpr int blockCount = 14;
    static constexpr int skipCount = 6;

    Network(DnnHandle handle, ComputeStream stream, const std::vector<ComputeStream>& streams, std::string weightsPath,
            const dimension& input);

    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    void allocateParameters();
    void loadWeights();
    void releaseParameters();
    void queryRequirements(std::size_t& workspaceBytes, dimension& largestShape);
    const std::array<dimension, skipCount>& skipShapes() const { return m_skipShapes; }
    // x is overwritten; the three head outputs lie back to back at the start of y.
    void forward(void* workspace, std::size_t workspaceBytes, T* x, T* y, const std::array<T*, skipCount>& skips);

    std::uint64_t parameterCount() const;
    const dimension& outputShape() const { return m_outputShape; }
    Layer<T>& block(int index) const { return *m_blocks.at(static_cast<std::size_t>(index)); }

private:
    DnnHandle m_handle;
    ComputeStream m_stream;
    const std::vector<ComputeStream>& m_streams;
    std::string m_weightsPath;
    dimension m_outputShape;
    std::array<dimension, skipCount> m_skipShapes{};
    std::array<std::unique_ptr<Layer<T>>, blockCount> m_blocks;
};
