#include "unshader-cudnn-lib/util.h"

#include <limits>
#include <utility>

UnshaderStatus::UnshaderStatus(std::int32_t kindCode)
    : kind(kindCode)
    , text(std::to_string(kindCode))
{
}

UnshaderStatus::UnshaderStatus(ComputeError error)
    : kind(computeRuntimeError)
    , computeError(error)
    , text(computeGetErrorString(error))
{
}

UnshaderStatus::UnshaderStatus(DnnStatus status)
    : kind(dnnError)
    , dnnStatus(status)
    , text(dnnGetErrorString(status))
{
}

UnshaderStatus::UnshaderStatus(UnshaderStatus&& other) noexcept
    : std::exception(other)
    , kind(other.kind)
    , computeError(other.computeError)
    , dnnStatus(other.dnnStatus)
    , text(std::exchange(other.text, std::string()))
{
}

UnshaderStatus& UnshaderStatus::operator=(UnshaderStatus&& other) noexcept
{
    kind = other.kind;
    computeError = other.computeError;
    dnnStatus = other.dnnStatus;
    text = std::exchange(other.text, std::string());
    return *this;
}

UnshaderStatus::~UnshaderStatus() = default;

const char* UnshaderStatus::what() const noexcept
{
    return text.c_str();
}

bool UnshaderStatus::isOk() const
{
    return kind == success || (kind == computeRuntimeError && computeError == computeSuccess)
        || (kind == dnnError && dnnStatus == dnnStatusSuccess);
}

void throwIfFailed(const std::string& /*label*/, const UnshaderStatus& status)
{
    if (!status.isOk()) {
        throw status;
    }
}

namespace UnshaderDetail {

std::uint64_t elementCountOf(const dimension& shape)
{
    if (!shape.isValid()) {
        throwIfFailed("Memory allocation", UnshaderStatus(computeErrorInvalidValue));
    }
    return static_cast<std::uint64_t>(shape.count());
}

namespace {

std::size_t byteCount(std::uint64_t count, std::size_t elementSize)
{
    // A product that does not fit is more memory than any device has.
    if (count > std::numeric_limits<std::size_t>::max() / elementSize) {
        throwIfFailed("Memory allocation", UnshaderStatus(computeErrorMemoryAllocation));
    }
    return static_cast<std::size_t>(count) * elementSize;
}

} // namespace

void* allocateDeviceBytes(std::uint64_t count, std::size_t elementSize)
{
    void* pointer = nullptr;
    const ComputeError error = computeMalloc(&pointer, byteCount(count, elementSize));
    throwIfFailed("Memory allocation", UnshaderStatus(error));
    return pointer;
}

void* allocatePinnedBytes(std::uint64_t count, std::size_t elementSize)
{
    void* pointer = nullptr;
    const ComputeError error = computeHostAlloc(&pointer, byteCount(count, elementSize), 0);
    throwIfFailed("Memory allocation", UnshaderStatus(error));
    return pointer;
}

} // namespace UnshaderDetail

void releaseDeviceArray(void* pointer)
{
    if (pointer != nullptr) {
        computeFree(pointer);
    }
}

void releasePinnedArray(void* pointer)
{
    if (pointer != nullptr) {
        computeFreeHost(pointer);
    }
}
