// The driver side of the compute layer: initialisation, the device query and
// the contexts the plug-in makes current per thread. The layer has one
// device; a context only has to exist to be valid, and its currency is
// tracked per thread as a driver's would be.
#pragma once

#include <cstdint>

enum ComputeDriverResult : std::int32_t {
    computeDriverSuccess = 0,
    computeDriverErrorInvalidValue = 1,
    computeDriverErrorNotInitialized = 3,
    computeDriverErrorInvalidDevice = 101,
    computeDriverErrorInvalidContext = 201,
};

struct ComputeContextObject;
using ComputeContext = ComputeContextObject*;
using ComputeDevice = int;

ComputeDriverResult computeDriverInit(unsigned flags);
ComputeDriverResult computeDriverGetDeviceCount(int* count);
ComputeDriverResult computeDriverDeviceGet(ComputeDevice* device, int ordinal);
// The new context is current on the calling thread.
ComputeDriverResult computeDriverCtxCreate(ComputeContext* context, unsigned flags, ComputeDevice device);
ComputeDriverResult computeDriverCtxSetCurrent(ComputeContext context);
ComputeDriverResult computeDriverCtxGetCurrent(ComputeContext* context);
ComputeDriverResult computeDriverCtxDestroy(ComputeContext context);
// computeDriverErrorInvalidValue for a code the driver does not know.
ComputeDriverResult computeDriverGetErrorString(std::int32_t result, const char** text);
// The number of contexts alive in the process.
int computeDriverLiveContextCount();
