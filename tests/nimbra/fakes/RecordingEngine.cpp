// A stand-in engine library that writes every call it gets into a log and
// plays the engine's part in the callbacks: a start reports one job done per
// input value pushed with job user data, then each requested output as
// computed (numerical outputs hold their index plus one, image outputs the
// texture name 1000 plus their index) followed by one job done for the
// request. The handle's inputs and outputs are the uids the test sets; its
// state says whether jobs are queued. Faults a test may switch on: starts
// that do nothing, that drop the queue, that fail, that do not return, or
// that stop between two outputs until told to go on.
#include "engine/api/SorbexEngine.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// A build that stands in for a blending engine reports its platform (0).
#ifndef RECORDING_ENGINE_PLATFORM
#define RECORDING_ENGINE_PLATFORM 12
#endif

struct engine_context {
    sorbex_callback callbacks[SORBEX_CALLBACK_SLOTS] = {};
};

struct engine_handle {
    engine_context* context = nullptr;
    void* userData = nullptr;
    // User data of each queued input job, then each queued output request.
    std::vector<void*> inputJobs;
    std::vector<std::pair<std::vector<uint32_t>, void*>> outputJobs;
};

namespace {

std::string g_log;
std::vector<uint32_t> g_inputUids;
std::vector<uint32_t> g_outputUids;
std::vector<uint32_t> g_outputTypes;
std::atomic<bool> g_stallStarts{false};
std::atomic<bool> g_dropStarts{false};
std::atomic<uint32_t> g_startResult{0};
std::atomic<uint32_t> g_starts{0};
std::mutex g_blockMutex;
std::condition_variable g_unblocked;
bool g_blockStarts = false;
int g_outputsBeforeHold = -1; // guarded by g_blockMutex
std::atomic<bool> g_holding{false};
std::atomic<bool> g_refuseHandles{false};
std::atomic<uint32_t> g_transferResult{0};
// The test thread reads and resets the log while the render thread may write.
std::mutex g_logMutex;

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log += line;
    g_log += '\n';
}

std::string listText(const uint32_t* list, uint32_t count)
{
    std::string text;
    for (uint32_t k = 0; k < count; ++k)
        text += (k ? "," : "") + std::to_string(list[k]);
    return text;
}

} // namespace

// Control.
// Read only while no render runs.
FAKE_EXPORT const char* fakeEngineLog() { return g_log.c_str(); }
FAKE_EXPORT void fakeEngineReset()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
}
FAKE_EXPORT bool fakeEngineLogHas(const char* text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log.find(text) != std::string::npos;
}
// Starts that render nothing (as after a stop), and handles refused, while set.
FAKE_EXPORT void fakeEngineStallStarts(bool stall) { g_stallStarts = stall; }
FAKE_EXPORT void fakeEngineRefuseHandles(bool refuse) { g_refuseHandles = refuse; }
// Starts that throw away what was queued and report nothing, while set.
FAKE_EXPORT void fakeEngineDropStarts(bool drop) { g_dropStarts = drop; }
// What a start answers without doing anything while not 0 (19: its graphics
// context could not be made current), keeping what was queued.
FAKE_EXPORT void fakeEngineStartResult(uint32_t result) { g_startResult = result; }
FAKE_EXPORT uint32_t fakeEngineStarts() { return g_starts.load(); }
// Starts that do not come back until this is cleared, while set.
FAKE_EXPORT void fakeEngineBlockStarts(bool block)
{
    {
        std::lock_guard<std::mutex> lock(g_blockMutex);
        g_blockStarts = block;
    }
    g_unblocked.notify_all();
}
// A start that has reported `count` outputs waits there until this is set to
// -1 (the default: no wait).
FAKE_EXPORT void fakeEngineHoldOutputsAfter(int count)
{
    {
        std::lock_guard<std::mutex> lock(g_blockMutex);
        g_outputsBeforeHold = count;
    }
    g_unblocked.notify_all();
}
// True while a start waits between two outputs.
FAKE_EXPORT bool fakeEngineHolding() { return g_holding.load(); }
// What sorbexHandleTransferCache answers (28: no mapping record).
FAKE_EXPORT void fakeEngineTransferResult(uint32_t result) { g_transferResult = result; }
FAKE_EXPORT void fakeEngineSetPorts(const uint32_t* inputs, uint32_t inputCount, const uint32_t* outputs,
                                    const uint32_t* outputTypes, uint32_t outputCount)
{
    g_inputUids.assign(inputs, inputs + inputCount);
    g_outputUids.assign(outputs, outputs + outputCount);
    g_outputTypes.assign(outputTypes, outputTypes + outputCount);
}

FAKE_EXPORT void sorbexGetCurrentVersionImpl(engine_version_record* record, uint32_t)
{
    std::memset(record, 0, sizeof(*record));
    record->platform = RECORDING_ENGINE_PLATFORM;
    record->platformName = "recording";
    record->platformAgain = RECORDING_ENGINE_PLATFORM;
    record->engineApiVersion = 0x10009;
}
FAKE_EXPORT uint32_t sorbexContextInitImpl(engine_context** out, void*, uint32_t apiVersion, int32_t platform)
{
    logLine("contextInit %#x %d", apiVersion, platform);
    *out = new engine_context;
    return 0;
}
FAKE_EXPORT uint32_t sorbexContextRelease(engine_context* context)
{
    logLine("contextRelease");
    delete context;
    return 0;
}
FAKE_EXPORT uint32_t sorbexContextSetCallback(engine_context* context, uint32_t slot, sorbex_callback function)
{
    logLine("setCallback %u", slot);
    context->callbacks[slot] = function;
    return 0;
}
FAKE_EXPORT uint32_t sorbexContextMemoryFree(engine_context*, void*) { return 0; }
FAKE_EXPORT uint32_t sorbexContextTextureRelease(engine_context*, uint32_t* texture)
{
    logLine("textureRelease %u", *texture);
    return 0;
}
FAKE_EXPORT uint32_t sorbexContextRestoreStates(engine_context*) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleInit(engine_handle** out, engine_context* context, const void*, size_t size,
                                      const resource_settings* settings)
{
    logLine("handleInit %zu excluded=%u budget=%#llx", size, unsigned(settings->workerExcluded[3]),
            static_cast<unsigned long long>(settings->mainMemoryBudget));
    if (g_refuseHandles) {
        *out = nullptr;
        return 2;
    }
    *out = new engine_handle;
    (*out)->context = context;
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleRelease(engine_handle* handle)
{
    logLine("handleRelease");
    delete handle;
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandlePushOutputs(engine_handle* handle, uint32_t flags, const uint32_t* list,
                                             uint32_t count, void* userData)
{
    logLine("pushOutputs %#x [%s]%s", flags, listText(list, count).c_str(), userData ? " job" : "");
    if (!(flags & SORBEX_HINT))
        handle->outputJobs.push_back({std::vector<uint32_t>(list, list + count), userData});
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandlePushSetInput(engine_handle* handle, uint32_t flags, uint32_t index, uint32_t type,
                                              const void* value, void* userData)
{
    logLine("pushInput %#x %u type=%u%s%s", flags, index, type, value ? " value" : "", userData ? " job" : "");
    if (!(flags & SORBEX_HINT))
        handle->inputJobs.push_back(userData);
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleFlush(engine_handle* handle)
{
    logLine("flush");
    handle->inputJobs.clear();
    handle->outputJobs.clear();
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleStart(engine_handle* handle, uint32_t flags)
{
    logLine("start %u", flags);
    ++g_starts;
    {
        std::unique_lock<std::mutex> lock(g_blockMutex);
        g_unblocked.wait(lock, [] { return !g_blockStarts; });
    }
    if (g_startResult)
        return g_startResult;
    if (g_dropStarts) {
        handle->inputJobs.clear();
        handle->outputJobs.clear();
        return 0;
    }
    if (g_stallStarts)
        return 0;
    auto done = reinterpret_cast<sorbex_job_done_callback>(handle->context->callbacks[4]);
    auto computed = reinterpret_cast<sorbex_output_callback>(handle->context->callbacks[2]);
    for (void* job : handle->inputJobs)
        if (done)
            done(handle, job);
    int reported = 0;
    for (const auto& request : handle->outputJobs) {
        for (uint32_t output : request.first) {
            {
                std::unique_lock<std::mutex> lock(g_blockMutex);
                if (reported == g_outputsBeforeHold) {
                    g_holding = true;
                    g_unblocked.wait(lock, [] { return g_outputsBeforeHold < 0; });
                    g_holding = false;
                }
            }
            ++reported;
            if (computed)
                computed(handle, output, request.second);
        }
        if (done)
            done(handle, request.second);
    }
    handle->inputJobs.clear();
    handle->outputJobs.clear();
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleGetState(engine_handle* handle, void**, uint32_t* state)
{
    *state = handle->inputJobs.empty() && handle->outputJobs.empty() ? SORBEX_STATE_NO_PENDING_JOB : 0;
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleSwitchHard(engine_handle*, uint32_t flags, const resource_settings*,
                                            const resource_settings*, uint32_t)
{
    logLine("switchHard %u", flags);
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleStop(engine_handle*, uint32_t flags)
{
    logLine("stop %u", flags);
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleGetOutputs(engine_handle*, uint32_t flags, uint32_t index, uint32_t, void* destination)
{
    logLine("getOutputs %#x %u", flags, index);
    if (flags & SORBEX_READ_NUMERIC) {
        const float value = float(index + 1);
        std::memcpy(destination, &value, 4);
    } else {
        static_cast<SorbexTexture*>(destination)->textureName = 1000 + index;
    }
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleGetDesc(engine_handle*, handle_summary* summary)
{
    summary->inputCount = uint32_t(g_inputUids.size());
    summary->outputCount = uint32_t(g_outputUids.size());
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleGetOutputDesc(engine_handle*, uint32_t index, output_summary* summary)
{
    summary->uid = g_outputUids.at(index);
    summary->type = g_outputTypes.at(index);
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleGetInputDesc(engine_handle*, uint32_t index, input_summary* summary)
{
    summary->uid = g_inputUids.at(index);
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleSyncSetLabel(engine_handle*, uint64_t) { return 0; }
FAKE_EXPORT uint32_t sorbexHandleSyncGetLabel(engine_handle*, uint64_t*) { return 0; }
FAKE_EXPORT engine_context* sorbexHandleGetParentContext(engine_handle* handle) { return handle->context; }
FAKE_EXPORT uint32_t sorbexHandleTransferCache(engine_handle*, engine_handle*, const void*)
{
    logLine("transferCache");
    return g_transferResult;
}
FAKE_EXPORT uint32_t sorbexHandleSetUserData(engine_handle* handle, void* pointer)
{
    handle->userData = pointer;
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleGetUserData(engine_handle* handle, void** pointer)
{
    *pointer = handle->userData;
    return 0;
}
FAKE_EXPORT uint32_t sorbexHandleSetMaxNodeSize(engine_handle*, uint32_t width, uint32_t height)
{
    logLine("maxNodeSize %u %u", width, height);
    return 0;
}
