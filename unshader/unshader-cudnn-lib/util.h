// The shared vocabulary of the inference library: tensor shapes, the status
// value that is also the exception of its inner steps, and checked device and
// pinned memory with owning handles. Holds no state; usable from any thread.
#pragma once

#include "unshader-cudnn-lib/compute.h"
#include "unshader-cudnn-lib/dnn.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

// A tensor shape {n, c, h, w}; the all-zero value stands for no shape.
struct dimension {
    std::int32_t n = 0;
    std::int32_t c = 0;
    std::int32_t h = 0;
    std::int32_t w = 0;

    std::int64_t perImageCount() const { return std::int64_t{c} * h * w; }
    std::int64_t count() const { return std::int64_t{n} * c * h * w; }
    bool isValid() const { return n >= 0 && c >= 0 && h >= 0 && w >= 0; }
    friend bool operator==(const dimension& a, const dimension& b)
    {
        return a.n == b.n && a.c == b.c && a.h == b.h && a.w == b.w;
    }
    friend bool operator!=(const dimension& a, const dimension& b) { return !(a == b); }
};

struct UnshaderStatus : std::exception {
    enum Kind : std::int32_t {
        success = 0,
        weightsFileMissing = 1,
        hostMemoryExhausted = 3,
        computeRuntimeError = 4,
        dnnError = 5,
    };

    explicit UnshaderStatus(std::int32_t kindCode);
    explicit UnshaderStatus(ComputeError error);
    explicit UnshaderStatus(DnnStatus status);
    UnshaderStatus(const UnshaderStatus& other) = default;
    UnshaderStatus(UnshaderStatus&& other) noexcept;
    UnshaderStatus& operator=(const UnshaderStatus& other) = default;
    UnshaderStatus& operator=(UnshaderStatus&& other) noexcept;
    ~UnshaderStatus() override;

    const char* what() const noexcept override;
    bool isOk() const;

    std::int32_t kind = success;
    std::int32_t computeError = 0;
    std::int32_t dnnStatus = 0;
    std::string text;
};

// Throws a copy of the status when it is not OK. The label names the step for
// a reader of the call site; it is not part of what is thrown.
void throwIfFailed(const std::string& label, const UnshaderStatus& status);

namespace UnshaderDetail {
void* allocateDeviceBytes(std::uint64_t count, std::size_t elementSize);
void* allocatePinnedBytes(std::uint64_t count, std::size_t elementSize);
std::uint64_t elementCountOf(const dimension& shape);
} // namespace UnshaderDetail

// Uninitialised device memory for count elements; throws the compute kind on failure.
template <typename T>
T* allocateDeviceArray(std::uint64_t count)
{
    return static_cast<T*>(UnshaderDetail::allocateDeviceBytes(count, sizeof(T)));
}

template <typename T>
T* allocateDeviceArray(const dimension& shape)
{
    return allocateDeviceArray<T>(UnshaderDetail::elementCountOf(shape));
}

// Page-locked host memory the device copies from and to.
template <typename T>
T* allocatePinnedArray(std::uint64_t count)
{
    return static_cast<T*>(UnshaderDetail::allocatePinnedBytes(count, sizeof(T)));
}

template <typename T>
T* allocatePinnedArray(const dimension& shape)
{
    return allocatePinnedArray<T>(UnshaderDetail::elementCountOf(shape));
}

// Null pointers are passed over; the result of the release is not examined.
void releaseDeviceArray(void* pointer);
void releasePinnedArray(void* pointer);

struct DeviceArrayDeleter {
    void operator()(void* pointer) const { releaseDeviceArray(pointer); }
};

struct PinnedArrayDeleter {
    void operator()(void* pointer) const { releasePinnedArray(pointer); }
};

template <typename T>
using DeviceArray = std::unique_ptr<T[], DeviceArrayDeleter>;

template <typename T>
using PinnedArray = std::unique_ptr<T[], PinnedArrayDeleter>;
