// The neural-network operations of the compute device: a handle bound to a
// stream, value descriptors for tensors, filters and operations, and the
// forward calls of the network's layers. Convolutions run on oneDNN's CPU
// kernels, the other operations as parallel loops. Tensors are NCHW float.
// Every call returns its status; a handle is used by one thread at a time.
#pragma once

#include "unshader-cudnn-lib/compute.h"

#include <cstddef>
#include <cstdint>
#include <memory>

enum DnnStatus : std::int32_t {
    dnnStatusSuccess = 0,
    dnnStatusNotInitialized = 1,
    dnnStatusAllocFailed = 2,
    dnnStatusBadParam = 3,
    dnnStatusInternalError = 4,
    dnnStatusExecutionFailed = 8,
    dnnStatusNotSupported = 9,
};

const char* dnnGetErrorString(DnnStatus status);

enum DnnConvolutionMode : std::int32_t { dnnConvolution = 0, dnnCrossCorrelation = 1 };
enum DnnMathType : std::int32_t { dnnDefaultMath = 0, dnnTensorOpMath = 1, dnnTensorOpMathAllowConversion = 2 };
enum DnnNanPropagation : std::int32_t { dnnNotPropagateNan = 0, dnnPropagateNan = 1 };
enum DnnActivationMode : std::int32_t {
    dnnActivationSigmoid = 0,
    dnnActivationRelu = 1,
    dnnActivationTanh = 2,
    dnnActivationClippedRelu = 3,
};
enum DnnPoolingMode : std::int32_t { dnnPoolingMax = 0 };
enum DnnOpTensorOp : std::int32_t { dnnOpTensorAdd = 0, dnnOpTensorMul = 1 };
enum DnnConvolutionForwardPreference : std::int32_t {
    dnnConvolutionForwardNoWorkspace = 0,
    dnnConvolutionForwardPreferFastest = 1,
    dnnConvolutionForwardSpecifyWorkspaceLimit = 2,
};
enum DnnConvolutionForwardAlgorithm : std::int32_t { dnnConvolutionForwardDirect = 0 };

struct DnnTensorDescriptor {
    std::int32_t n = 0, c = 0, h = 0, w = 0;
    std::int64_t elementCount() const { return std::int64_t{n} * c * h * w; }
};

struct DnnFilterDescriptor {
    std::int32_t k = 0, c = 0, h = 0, w = 0;
};

struct DnnConvolutionDescriptor {
    std::int32_t padH = 0, padW = 0, strideH = 1, strideW = 1, dilationH = 1, dilationW = 1;
    DnnConvolutionMode mode = dnnCrossCorrelation;
    DnnMathType mathType = dnnDefaultMath;
};

struct DnnOpTensorDescriptor {
    DnnOpTensorOp op = dnnOpTensorAdd;
    DnnNanPropagation nanPropagation = dnnPropagateNan;
};

struct DnnActivationDescriptor {
    DnnActivationMode mode = dnnActivationRelu;
    DnnNanPropagation nanPropagation = dnnPropagateNan;
    double coefficient = 0.0;
};

struct DnnPoolingDescriptor {
    DnnPoolingMode mode = dnnPoolingMax;
    DnnNanPropagation nanPropagation = dnnPropagateNan;
    std::int32_t windowH = 1, windowW = 1, padH = 0, padW = 0, strideH = 1, strideW = 1;
};

// Each setter checks its values and leaves the descriptor unchanged when it refuses them.
DnnStatus dnnSetTensor4dDescriptor(DnnTensorDescriptor* descriptor, int n, int c, int h, int w);
DnnStatus dnnSetFilter4dDescriptor(DnnFilterDescriptor* descriptor, int k, int c, int h, int w);
DnnStatus dnnSetConvolution2dDescriptor(DnnConvolutionDescriptor* descriptor, int padH, int padW,
                                        int strideH, int strideW, int dilationH, int dilationW,
                                        DnnConvolutionMode mode);
DnnStatus dnnSetConvolutionMathType(DnnConvolutionDescriptor* descriptor, DnnMathType mathType);
DnnStatus dnnSetOpTensorDescriptor(DnnOpTensorDescriptor* descriptor, DnnOpTensorOp op,
                                   DnnNanPropagation nanPropagation);
DnnStatus dnnSetActivationDescriptor(DnnActivationDescriptor* descriptor, DnnActivationMode mode,
                                     DnnNanPropagation nanPropagation, double coefficient);
DnnStatus dnnSetPooling2dDescriptor(DnnPoolingDescriptor* descriptor, DnnPoolingMode mode,
                                    DnnNanPropagation nanPropagation, int windowH, int windowW,
                                    int padH, int padW, int strideH, int strideW);

// The output shape a convolution gives for an input and a filter.
DnnStatus dnnGetConvolution2dForwardOutputDim(const DnnConvolutionDescriptor& convolution,
                                              const DnnTensorDescriptor& input,
                                              const DnnFilterDescriptor& filter, int* n, int* c,
                                              int* h, int* w);

struct DnnContext;
using DnnHandle = DnnContext*;

DnnStatus dnnCreate(DnnHandle* handle);
DnnStatus dnnDestroy(DnnHandle handle);
DnnStatus dnnSetStream(DnnHandle handle, ComputeStream stream);

DnnStatus dnnGetConvolutionForwardAlgorithm(DnnHandle handle, const DnnTensorDescriptor& x,
                                            const DnnFilterDescriptor& filter,
                                            const DnnConvolutionDescriptor& convolution,
                                            const DnnTensorDescriptor& y,
                                            DnnConvolutionForwardPreference preference,
                                            std::size_t memoryLimitBytes,
                                            DnnConvolutionForwardAlgorithm* algorithm);

// The workspace holds the kernel's scratch memory and, where the kernel works
// in a blocked layout, the input, filter and output in that layout.
DnnStatus dnnGetConvolutionForwardWorkspaceSize(DnnHandle handle, const DnnTensorDescriptor& x,
                                                const DnnFilterDescriptor& filter,
                                                const DnnConvolutionDescriptor& convolution,
                                                const DnnTensorDescriptor& y,
                                                DnnConvolutionForwardAlgorithm algorithm,
                                                std::size_t* bytes);

// y = alpha · (x ⋆ filter) + beta · y; this device computes alpha 1 and beta 0 only.
DnnStatus dnnConvolutionForward(DnnHandle handle, float alpha, const DnnTensorDescriptor& xDesc,
                                const float* x, const DnnFilterDescriptor& filterDesc,
                                const float* filter, const DnnConvolutionDescriptor& convolution,
                                DnnConvolutionForwardAlgorithm algorithm, void* workspace,
                                std::size_t workspaceBytes, float beta,
                                const DnnTensorDescriptor& yDesc, float* y);

// c = alpha · a + beta · c, a broadcast over every dimension where it has one element.
DnnStatus dnnAddTensor(DnnHandle handle, float alpha, const DnnTensorDescriptor& aDesc,
                       const float* a, float beta, const DnnTensorDescriptor& cDesc, float* c);

// c = op(alpha1 · a, alpha2 · b) + beta · c; a has c's shape, b is broadcast like dnnAddTensor's a.
DnnStatus dnnOpTensor(DnnHandle handle, const DnnOpTensorDescriptor& op, float alpha1,
                      const DnnTensorDescriptor& aDesc, const float* a, float alpha2,
                      const DnnTensorDescriptor& bDesc, const float* b, float beta,
                      const DnnTensorDescriptor& cDesc, float* c);

// y = alpha · f(x) + beta · y.
DnnStatus dnnActivationForward(DnnHandle handle, const DnnActivationDescriptor& activation,
                               float alpha, const DnnTensorDescriptor& xDesc, const float* x,
                               float beta, const DnnTensorDescriptor& yDesc, float* y);

// y = alpha · pool(x) + beta · y.
DnnStatus dnnPoolingForward(DnnHandle handle, const DnnPoolingDescriptor& pooling, float alpha,
                            const DnnTensorDescriptor& xDesc, const float* x, float beta,
                            const DnnTensorDescriptor& yDesc, float* y);
