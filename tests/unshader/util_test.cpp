#include "unshader-cudnn-lib/util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <utility>

TEST(UnshaderStatus, OkOnlyForSuccessOfItsOwnKind)
{
    struct Case {
        UnshaderStatus status;
        bool ok;
        std::int32_t kind;
        const char* text;
    };
    const Case cases[] = {
        {UnshaderStatus(0), true, 0, "0"},
        {UnshaderStatus(1), false, 1, "1"},
        {UnshaderStatus(3), false, 3, "3"},
        {UnshaderStatus(computeSuccess), true, 4, computeGetErrorString(computeSuccess)},
        {UnshaderStatus(computeErrorMemoryAllocation), false, 4, "out of memory"},
        {UnshaderStatus(dnnStatusSuccess), true, 5, dnnGetErrorString(dnnStatusSuccess)},
        {UnshaderStatus(dnnStatusBadParam), false, 5, "DNN_STATUS_BAD_PARAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.status.isOk(), c.ok);
        EXPECT_EQ(c.status.kind, c.kind);
        EXPECT_STREQ(c.status.what(), c.text);
    }
    EXPECT_EQ(UnshaderStatus(computeErrorMemoryAllocation).computeError, computeErrorMemoryAllocation);
    EXPECT_EQ(UnshaderStatus(computeErrorMemoryAllocation).dnnStatus, 0);
    EXPECT_EQ(UnshaderStatus(dnnStatusBadParam).dnnStatus, dnnStatusBadParam);
    EXPECT_EQ(UnshaderStatus(dnnStatusBadParam).computeError, 0);
}

TEST(UnshaderStatus, CopiesAllFieldsAndMoveTakesTheText)
{
    UnshaderStatus original(dnnStatusNotSupported);
    const UnshaderStatus copy(original);
    EXPECT_EQ(copy.kind, 5);
    EXPECT_EQ(copy.dnnStatus, dnnStatusNotSupported);
    EXPECT_STREQ(copy.what(), "DNN_STATUS_NOT_SUPPORTED");

    UnshaderStatus moved(std::move(original));
    EXPECT_STREQ(moved.what(), "DNN_STATUS_NOT_SUPPORTED");
    EXPECT_EQ(moved.dnnStatus, dnnStatusNotSupported);
    EXPECT_TRUE(original.text.empty());
}

TEST(UnshaderStatus, ThrowIfFailedThrowsTheStatusNotTheLabel)
{
    EXPECT_NO_THROW(throwIfFailed("Copy", UnshaderStatus(computeSuccess)));
    EXPECT_NO_THROW(throwIfFailed("Copy", UnshaderStatus(0)));
    try {
        throwIfFailed("Memory allocation", UnshaderStatus(computeErrorInvalidValue));
        FAIL() << "nothing thrown";
    } catch (const UnshaderStatus& thrown) {
        EXPECT_EQ(thrown.kind, 4);
        EXPECT_EQ(thrown.computeError, computeErrorInvalidValue);
        EXPECT_STREQ(thrown.what(), "invalid argument");
    }
    EXPECT_THROW(throwIfFailed("Weights", UnshaderStatus(1)), UnshaderStatus);
}

TEST(DeviceMemory, DimensionAllocationTakesItsElementCountTimesTheElementSize)
{
    const std::size_t before = computeDeviceBytesInUse();
    {
        DeviceArray<float> batch(allocateDeviceArray<float>(dimension{2, 3, 512, 512}));
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(computeDeviceBytesInUse() - before, 6291456u);
        // Writable end to end.
        std::memset(batch.get(), 0, 6291456);
        DeviceArray<std::uint8_t> bytes(allocateDeviceArray<std::uint8_t>(std::uint64_t{5}));
        EXPECT_EQ(computeDeviceBytesInUse() - before, 6291461u);
    }
    EXPECT_EQ(computeDeviceBytesInUse(), before);

    const std::size_t pinnedBefore = computePinnedBytesInUse();
    {
        PinnedArray<float> pinned(allocatePinnedArray<float>(dimension{1, 3, 4, 4}));
        EXPECT_EQ(computePinnedBytesInUse() - pinnedBefore, 192u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pinned.get()) % 64, 0u);
    }
    EXPECT_EQ(computePinnedBytesInUse(), pinnedBefore);
}

TEST(DeviceMemory, FailedAllocationsThrowTheComputeKindAndTakeNothing)
{
    const std::size_t before = computeDeviceBytesInUse();
    struct Case {
        const char* name;
        std::function<void()> allocate;
        std::int32_t error;
    };
    const Case cases[] = {
        {"more than the device holds", [] { allocateDeviceArray<float>(std::uint64_t{1} << 62); },
         computeErrorMemoryAllocation},
        {"byte count overflows", [] { allocateDeviceArray<float>(std::numeric_limits<std::uint64_t>::max()); },
         computeErrorMemoryAllocation},
        {"pinned, too large", [] { allocatePinnedArray<float>(std::uint64_t{1} << 62); },
         computeErrorMemoryAllocation},
        {"negative shape", [] { allocateDeviceArray<float>(dimension{1, -3, 4, 4}); }, computeErrorInvalidValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.allocate();
            ADD_FAILURE() << "nothing thrown";
        } catch (const UnshaderStatus& status) {
            EXPECT_EQ(status.kind, UnshaderStatus::computeRuntimeError);
            EXPECT_EQ(status.computeError, c.error);
            EXPECT_STREQ(status.what(), computeGetErrorString(static_cast<ComputeError>(c.error)));
        }
    }
    EXPECT_EQ(computeDeviceBytesInUse(), before);
}

TEST(DeviceMemory, ReleasingNullOrAForeignPointerChangesNothing)
{
    const std::size_t before = computeDeviceBytesInUse();
    releaseDeviceArray(nullptr);
    releasePinnedArray(nullptr);
    int onTheStack = 0;
    EXPECT_EQ(computeFree(&onTheStack), computeErrorInvalidDevicePointer);
    EXPECT_EQ(computeFree(nullptr), computeSuccess);
    EXPECT_EQ(computeDeviceBytesInUse(), before);

    // A device pointer is not a pinned one.
    DeviceArray<float> device(allocateDeviceArray<float>(std::uint64_t{4}));
    EXPECT_EQ(computeFreeHost(device.get()), computeErrorInvalidDevicePointer);
    EXPECT_EQ(computeDeviceBytesInUse() - before, 16u);
}
