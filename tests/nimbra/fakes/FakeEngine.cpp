// A stand-in engine library with the flat engine interface and nothing
// behind it, built in variants the engine table must refuse or accept: one
// that lacks its last entry point, one that reports an older API, one that
// leaves the API version unwritten, and one that reports a newer API.
#include "engine/api/SorbexEngine.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT void sorbexGetCurrentVersionImpl(engine_version_record* record, uint32_t)
{
    record->platform = 77;
    record->platformName = "fake";
    record->major = 3;
    record->minor = 1;
    record->patch = 4;
    record->tag = "";
    record->buildDate = "";
    record->buildIdentifier = 1;
#ifndef FAKE_ENGINE_SILENT
    record->platformAgain = 77;
    record->engineApiVersion = FAKE_ENGINE_API_VERSION;
    record->binaryFormat = 11;
#endif
}

FAKE_EXPORT uint32_t sorbexContextInitImpl(engine_context**, void*, uint32_t, int32_t) { return 0; }
FAKE_EXPORT uint32_t sorbexContextRelease(engine_context*) { return 0; }
FAKE_EXPORT uint32_t sorbexContextSetCallback(engine_context*, uint32_t, sorbex_callback) { return 0; }
FAKE_EXPORT uint32_t sorbexContextMemoryFree(engine_context*, void*) { return 0; }
FAKE_EXPORT uint32_t sorbexContextTextureRelease(engine_context*, uint32_t*) { return 0; }
FAKE_EXPORT uint32_t sorbexContextRestoreStates(engine_context*) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleInit(engine_handle**, engine_context*, const void*, size_t, const resource_settings*)
{
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleRelease(engine_handle*) { return 0; }
FAKE_EXPORT uint32_t sorbexHandlePushOutputs(engine_handle*, uint32_t, const uint32_t*, uint32_t, void*) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleFlush(engine_handle*) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleStart(engine_handle*, uint32_t) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleGetState(engine_handle*, void**, uint32_t*) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleSwitchHard(engine_handle*, uint32_t, const resource_settings*,
                                            const resource_settings*, uint32_t)
{
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleStop(engine_handle*, uint32_t) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleGetOutputs(engine_handle*, uint32_t, uint32_t, uint32_t, void*) { return 0; }
FAKE_EXPORT uint32_t sorbexHandlePushSetInput(engine_handle*, uint32_t, uint32_t, uint32_t, const void*, void*)
{
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleGetDesc(engine_handle*, handle_summary*) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleGetOutputDesc(engine_handle*, uint32_t, output_summary*) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleGetInputDesc(engine_handle*, uint32_t, input_summary*) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleSyncSetLabel(engine_handle*, uint64_t) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleSyncGetLabel(engine_handle*, uint64_t*) { return 0; }
FAKE_EXPORT engine_context* sorbexHandleGetParentContext(engine_handle*) { return nullptr; }
FAKE_EXPORT uint32_t sorbexHandleTransferCache(engine_handle*, engine_handle*, const void*) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleSetUserData(engine_handle*, void*) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleGetUserData(engine_handle*, void**) { return 0; }
#ifndef FAKE_ENGINE_OMIT_LAST
FAKE_EXPORT uint32_t sorbexHandleSetMaxNodeSize(engine_handle*, uint32_t, uint32_t) { return 0; }
#endif
