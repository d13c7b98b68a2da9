// The base of every element of the de-lighting network: the handle and
// stream it runs on, its four tensor shapes with their descriptors, its part
// in the skip connections and the settings every layer shares. A layer is
// used by one thread at a time.
#pragma once

#include "unshader-cudnn-lib/util.h"

#include <array>
#include <cstddef>
#include <cstdint>

enum SkipRole : std::int32_t { skipConsumer = 0, skipProducer = 1, skipNone = 2 };

enum PaddingMode : std::int32_t { padSame = 0, padValid = 1, padExternal = 2 };

// Checks a network call: a failed status is thrown, the label names the step.
void checkDnn(const char* label, DnnStatus status);

// A parameter buffer of count elements in place of the one held before.
template <typename T>
void allocateParameterBuffer(DeviceArray<T>& buffer, std::uint64_t count);

// Copies count elements from all + offset into buffer on the stream.
template <typename T>
void loadParameterBuffer(DeviceArray<T>& buffer, const T* all, std::uint64_t offset, std::uint64_t count,
                         ComputeStream stream);

// Queries one part of a computation (a layer or a block) and widens the
// running requirements to cover it: the larger workspace, the larger shape.
template <typename Part>
void includeRequirements(Part& part, std::size_t& workspaceBytes, dimension& largestShape)
{
    std::size_t partWorkspace = 0;
    dimension partLargest{};
    part.queryRequirements(partWorkspace, partLargest);
    if (partWorkspace > workspaceBytes) {
        workspaceBytes = partWorkspace;
    }
    if (partLargest.count() > largestShape.count()) {
        largestShape = partLargest;
    }
}

template <typename T>
class Layer {
public:
    enum ShapeIndex { inputShape = 0, joinedInputShape = 1, computationInputShape = 2, outputShape = 3 };

    Layer(DnnHandle handle, ComputeStream stream, const dimension& input, SkipRole skipRole,
          const dimension& skipShape);
    virtual ~Layer();

    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    virtual std::uint64_t parameterCount() const = 0;
    // Sizes the layer for a computation and chooses its algorithm.
    virtual void queryRequirements(std::size_t& workspaceBytes, dimension& largestShape);
    virtual void allocateParameters() = 0;
    virtual void loadParameters(const T* all, std::uint64_t offset) = 0;
    // Reads the tensor at x and writes its result at y; a layer that needs an
    // intermediate tensor writes it at y and swaps x and y before its main step.
    virtual void forward(void* workspace, std::size_t workspaceBytes, T*& x, T*& y, T* skip) = 0;
    virtual void releaseParameters() = 0;
    virtual void chooseAlgorithm(std::size_t& workspaceBytes) = 0;

    void setShape(int index, const dimension& shape);
    const dimension& shape(int index) const { return m_shapes[static_cast<std::size_t>(index)]; }
    const DnnTensorDescriptor& descriptor(int index) const
    {
        return m_descriptors[static_cast<std::size_t>(index)];
    }

    SkipRole skipRole() const { return m_skipRole; }
    DnnMathType mathType() const { return m_mathType; }
    DnnConvolutionMode convolutionMode() const { return m_convolutionMode; }
    DnnActivationMode activationMode() const { return m_activationMode; }
    float activationCoefficient() const { return m_activationCoefficient; }
    PaddingMode paddingMode() const { return m_paddingMode; }

    DnnHandle handle() const { return m_handle; }
    ComputeStream stream() const { return m_stream; }

private:
    DnnHandle m_handle;
    ComputeStream m_stream;
    std::array<dimension, 4> m_shapes{};
    std::array<DnnTensorDescriptor, 4> m_descriptors{};
    SkipRole m_skipRole;
    DnnMathType m_mathType = dnnTensorOpMathAllowConversion;
    DnnConvolutionMode m_convolutionMode = dnnCrossCorrelation;
    DnnActivationMode m_activationMode = dnnActivationClippedRelu;
    float m_activationCoefficient = 6.0f;
    PaddingMode m_paddingMode = padExternal;
};
