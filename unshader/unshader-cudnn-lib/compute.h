// The compute device of the inference library: one device whose memory is
// aligned host memory and whose streams run their work in order, at once, on
// the calling thread. Every call returns its status instead of throwing.
// All functions may be called from any thread; the byte counters are atomic.
#pragma once

#include <cstddef>
#include <cstdint>

enum ComputeError : std::int32_t {
    computeSuccess = 0,
    computeErrorInvalidValue = 1,
    computeErrorMemoryAllocation = 2,
    computeErrorInvalidDevicePointer = 17,
    computeErrorInvalidMemcpyDirection = 21,
    computeErrorInvalidResourceHandle = 400,
};

enum ComputeMemcpyKind : std::int32_t {
    computeMemcpyHostToHost = 0,
    computeMemcpyHostToDevice = 1,
    computeMemcpyDeviceToHost = 2,
    computeMemcpyDeviceToDevice = 3,
};

// A queue of work. On this device queued work has finished when the call that
// queued it returns, so a stream only has to exist to be valid.
struct ComputeStreamObject;
using ComputeStream = ComputeStreamObject*;

const char* computeGetErrorString(ComputeError error);

ComputeError computeGetDeviceCount(int* count);

// The memory a single allocation may take at most: the machine's physical memory.
std::size_t computeDeviceMemoryBytes();
// Bytes currently held by device and pinned allocations (both live in host memory).
std::size_t computeDeviceBytesInUse();
std::size_t computePinnedBytesInUse();

ComputeError computeMalloc(void** pointer, std::size_t bytes);
ComputeError computeFree(void* pointer);
ComputeError computeHostAlloc(void** pointer, std::size_t bytes, unsigned flags);
ComputeError computeFreeHost(void* pointer);

ComputeError computeStreamCreate(ComputeStream* stream);
ComputeError computeStreamDestroy(ComputeStream stream);
ComputeError computeStreamSynchronize(ComputeStream stream);
ComputeError computeDeviceSynchronize();

ComputeError computeMemcpyAsync(void* destination, const void* source, std::size_t bytes,
                                ComputeMemcpyKind kind, ComputeStream stream);
