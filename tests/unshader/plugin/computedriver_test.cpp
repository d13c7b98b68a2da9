/*
 * Checks the compute driver's handling of one context across two threads, and its texts for result
 * codes. The steps of the context test build on each other, from initialisation to the last
 * destroy. Several outputs hold a different value before a call, so a call that writes nothing is
 * caught.
 */
#include "plugin/ComputeDriver.h"

#include <gtest/gtest.h>

#include <thread>

// Contexts are current per thread, and a destroyed one is current nowhere.
TEST(ComputeDriver, ContextsAreCurrentOnTheThreadThatMadeThemUntilDestroyed)
{
    ASSERT_EQ(computeDriverInit(0), computeDriverSuccess);
    int count = 0;
    EXPECT_EQ(computeDriverGetDeviceCount(&count), computeDriverSuccess);
    EXPECT_EQ(count, 1);
    ComputeDevice device = -1;
    // With one device, ordinal 0 is the only valid one and 1 is the first past the end.
    EXPECT_EQ(computeDriverDeviceGet(&device, 1), computeDriverErrorInvalidDevice);
    ASSERT_EQ(computeDriverDeviceGet(&device, 0), computeDriverSuccess);

    ComputeContext context = nullptr;
    ASSERT_EQ(computeDriverCtxCreate(&context, 0, device), computeDriverSuccess);
    ComputeContext current = nullptr;
    EXPECT_EQ(computeDriverCtxGetCurrent(&current), computeDriverSuccess);
    EXPECT_EQ(current, context);
    std::thread([&] {
        ComputeContext elsewhere = context;
        EXPECT_EQ(computeDriverCtxGetCurrent(&elsewhere), computeDriverSuccess);
        EXPECT_EQ(elsewhere, nullptr);
        // The context is still current on the first thread, which must not stop this one from
        // taking it.
        EXPECT_EQ(computeDriverCtxSetCurrent(context), computeDriverSuccess);
        EXPECT_EQ(computeDriverCtxGetCurrent(&elsewhere), computeDriverSuccess);
        EXPECT_EQ(elsewhere, context);
    }).join();

    EXPECT_EQ(computeDriverCtxDestroy(context), computeDriverSuccess);
    EXPECT_EQ(computeDriverCtxGetCurrent(&current), computeDriverSuccess);
    EXPECT_EQ(current, nullptr);
    // The handle is stale now, and a refused destroy must not lower the live count below zero.
    EXPECT_EQ(computeDriverCtxDestroy(context), computeDriverErrorInvalidContext);
    EXPECT_EQ(computeDriverCtxSetCurrent(context), computeDriverErrorInvalidContext);
    EXPECT_EQ(computeDriverLiveContextCount(), 0);
}

TEST(ComputeDriver, KnowsTheTextsOfItsOwnResultsOnly)
{
    const char* text = nullptr;
    EXPECT_EQ(computeDriverGetErrorString(computeDriverErrorInvalidContext, &text), computeDriverSuccess);
    EXPECT_STREQ(text, "invalid device context");
    // The text still points at the previous message here, so null shows that the failing call
    // cleared it.
    EXPECT_EQ(computeDriverGetErrorString(999, &text), computeDriverErrorInvalidValue);
    EXPECT_EQ(text, nullptr);
}
