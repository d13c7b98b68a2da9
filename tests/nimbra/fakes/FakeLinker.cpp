// A stand-in graph linker library that records every call it gets, in order,
// as one line of text, and re-assigns the uids it is told to while a chosen
// assembly is pushed (reporting them through callback 4 as the linker does).
// Its control functions are reached through the same library handle.
#include "nimbra/linking/LinkerApi.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using Nimbra::Details::LinkerAssemblyRecord;
using Nimbra::Details::LinkerOutputFormatRecord;

struct SorbexLinkerContext {
    SorbexLinkerUidCallback uidCallback = nullptr;
};

struct SorbexLinkerHandle {
    SorbexLinkerContext* context = nullptr;
    void* userData = nullptr;
};

namespace {

struct Reassignment {
    std::string assembly;
    std::uint32_t kind;
    std::uint32_t oldUid;
    std::uint32_t newUid;
};

std::string g_log;
std::vector<Reassignment> g_reassignments;
std::string g_failingAssembly;
bool g_failing = false;
// Two renderers' engines may link or release on their threads at once (one
// left to a render thread that comes back while its successor switches).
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

} // namespace

// Control.
FAKE_EXPORT const char* fakeLinkerLog() { return g_log.c_str(); }
FAKE_EXPORT void fakeLinkerReset()
{
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
    }
    g_reassignments.clear();
    g_failingAssembly.clear();
    g_failing = false;
}
// While the assembly of that text is pushed, report `oldUid` of `kind` as
// re-assigned to `newUid`.
FAKE_EXPORT void fakeLinkerReassign(const char* assembly, std::uint32_t kind, std::uint32_t oldUid,
                                    std::uint32_t newUid)
{
    g_reassignments.push_back({assembly, kind, oldUid, newUid});
}
// Pushing the assembly of that text fails.
FAKE_EXPORT void fakeLinkerFailAssembly(const char* assembly)
{
    g_failingAssembly = assembly;
    g_failing = true;
}

// The linker's entry points.
FAKE_EXPORT int sorbexLinkerContextInit(SorbexLinkerContext** context, std::uint32_t apiVersion,
                                        std::uint32_t platform)
{
    logLine("contextInit %#x %u", apiVersion, platform);
    *context = new SorbexLinkerContext;
    return 0;
}
FAKE_EXPORT int sorbexLinkerContextSetOption(SorbexLinkerContext*, std::uint32_t option, std::uint64_t value)
{
    logLine("contextSetOption %u %llu", option, static_cast<unsigned long long>(value));
    return 0;
}
FAKE_EXPORT int sorbexLinkerContextSetCallback(SorbexLinkerContext* context, std::uint32_t id,
                                               SorbexLinkerCallback callback)
{
    logLine("contextSetCallback %u", id);
    if (id == SORBEX_LINKER_CALLBACK_UID_REASSIGNED)
        context->uidCallback = reinterpret_cast<SorbexLinkerUidCallback>(callback);
    return 0;
}
FAKE_EXPORT int sorbexLinkerContextRelease(SorbexLinkerContext* context)
{
    logLine("contextRelease");
    delete context;
    return 0;
}
FAKE_EXPORT int sorbexLinkerHandleInit(SorbexLinkerHandle** handle, SorbexLinkerContext* context)
{
    logLine("handleInit");
    *handle = new SorbexLinkerHandle;
    (*handle)->context = context;
    return 0;
}
FAKE_EXPORT int sorbexLinkerHandleSetUserData(SorbexLinkerHandle* handle, void* userData)
{
    handle->userData = userData;
    return 0;
}
FAKE_EXPORT int sorbexLinkerHandleGetUserData(SorbexLinkerHandle* handle, void** userData)
{
    *userData = handle->userData;
    return 0;
}
FAKE_EXPORT int sorbexLinkerHandleRelease(SorbexLinkerHandle* handle)
{
    logLine("handleRelease");
    delete handle;
    return 0;
}
FAKE_EXPORT int sorbexLinkerHandlePushAssemblyMemory(SorbexLinkerHandle*, const void*, std::uint64_t size)
{
    logLine("pushAssemblyMemory %llu", static_cast<unsigned long long>(size));
    return 4;
}
FAKE_EXPORT int sorbexLinkerHandlePushAssemblyEx(SorbexLinkerHandle* handle, const LinkerAssemblyRecord* record,
                                                 void* pushContext)
{
    const std::string assembly(static_cast<const char*>(record->assembly), record->size);
    logLine("push %u '%s' %llu graph=%#x context=%p", record->reserved, assembly.c_str(),
            static_cast<unsigned long long>(record->size), record->graphId, pushContext);
    if (g_failing && assembly == g_failingAssembly)
        return 5;
    for (const Reassignment& change : g_reassignments) {
        if (change.assembly == assembly && handle->context->uidCallback)
            handle->context->uidCallback(handle, change.kind, change.oldUid, change.newUid);
    }
    return 0;
}
FAKE_EXPORT int sorbexLinkerConnectOutputToInput(SorbexLinkerHandle*, std::uint32_t inputUid, std::uint32_t outputUid)
{
    logLine("connect input=%u output=%u", inputUid, outputUid);
    return 0;
}
#ifndef FAKE_LINKER_OMIT_FUSE
FAKE_EXPORT int sorbexLinkerFuseInputs(SorbexLinkerHandle*, std::uint32_t lowerUid, std::uint32_t upperUid)
{
    logLine("fuse lower=%u upper=%u", lowerUid, upperUid);
    return 0;
}
#endif
FAKE_EXPORT int sorbexLinkerHandleSelectOutputs(SorbexLinkerHandle*, std::uint32_t mode, std::uint32_t uid)
{
    logLine("select %u %u", mode, uid);
    return 0;
}
FAKE_EXPORT int sorbexLinkerHandleSetOutputFormat(SorbexLinkerHandle*, std::uint32_t uid, std::int32_t format,
                                                  std::int32_t mipmaps)
{
    logLine("setOutputFormat %u %d %d", uid, format, mipmaps);
    return 0;
}
FAKE_EXPORT int sorbexLinkerHandleCreateOutputEx(SorbexLinkerHandle*, std::uint32_t* uid,
                                                 const LinkerOutputFormatRecord*)
{
    logLine("createOutput %u", *uid);
    return 0;
}
FAKE_EXPORT int sorbexLinkerHandleLink(SorbexLinkerHandle*, const void** binary, std::uint64_t* size)
{
    logLine("link");
    *binary = nullptr;
    *size = 0;
    return 0;
}
FAKE_EXPORT int sorbexLinkerHandleGetCacheMapping(SorbexLinkerHandle*, const void** mapping, std::uint32_t,
                                                  const void*)
{
    logLine("getCacheMapping");
    *mapping = nullptr;
    return 0;
}
