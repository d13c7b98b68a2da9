// The tensor operations of the inference library besides the network
// operations: copies, channel concatenation, layout and colour conversions,
// output processing, nearest up-sampling, plane padding and finite
// differences. Each runs its work on the given stream, checks the compute
// status and throws an UnshaderStatus of the compute kind on failure (null
// buffers, negative or mismatched shapes included). No state; any thread.
#pragma once

#include "unshader-cudnn-lib/util.h"

#include <vector>

template <typename T>
void copyTensor(const T* source, bool sourceOnDevice, T* destination, bool destinationOnDevice,
                const dimension& d, ComputeStream stream);

void copyBytes(const void* source, bool sourceOnDevice, void* destination, bool destinationOnDevice,
               std::size_t bytes, ComputeStream stream);

// Per image, the first input's channels followed by the second input's; needs
// 2·N extra streams (N the batch count of the first input).
template <typename T>
void concatenate(const T* first, const dimension& firstShape, const T* second,
                 const dimension& secondShape, T* destination, ComputeStream stream,
                 const std::vector<ComputeStream>& extraStreams);

template <typename S, typename D>
void convertType(const S* source, D* destination, const dimension& d, ComputeStream stream);

// d is the planar shape; the source holds the same elements pixel-interleaved.
template <typename T>
void nhwcToNchw(const T* source, T* destination, const dimension& d, ComputeStream stream);

template <typename T>
void nchwToNhwc(const T* source, T* destination, const dimension& d, ComputeStream stream);

template <typename T>
void srgbToLinear(const T* source, T* destination, const dimension& d, ComputeStream stream);

template <typename T>
void linearToSrgb(const T* source, T* destination, const dimension& d, ComputeStream stream);

// output += input, element by element.
template <typename T>
void processOutput(const T* input, T* output, const dimension& d, ComputeStream stream);

// Destination element (y, x) takes source element (y·Hs/Hd, x·Ws/Wd) of the same plane.
template <typename T>
void upsampleNearest(const T* source, T* destination, const dimension& sourceShape,
                     const dimension& destinationShape, ComputeStream stream);

// Each source plane is written at row ⌊(Hd − Hs)/2⌋, column ⌊(Wd − Ws)/2⌋ of its
// destination plane; the added rows and columns are zero.
template <typename T>
void padImages(const T* source, const dimension& sourceShape, T* destination,
               const dimension& destinationShape, ComputeStream stream);

// Next pixel minus this pixel along x (alongX) or y, per channel; the last
// column (or row), which has no next pixel, is zero.
void finiteDifference(const float* source, float* destination, const dimension& d, bool alongX,
                      ComputeStream stream);
