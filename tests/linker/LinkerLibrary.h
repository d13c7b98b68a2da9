// Loads the linker library by its exact path and resolves every export by
// name, as hosts bind it; the tests see the linker only through this table.
#pragma once

#include "linker/SorbexLinker.h"

#include <dlfcn.h>

#include <string>

namespace LinkerTest {

// One list of export names is expanded twice, first to declare a null function pointer of each
// export's type and then to fill it through dlsym, so a new export only has to join the list. The
// table is loaded on the first call of instance(), and a failure is kept in missing instead of
// being thrown, so callers check that before using a pointer. LinkerSession calls through this
// table: it makes a context, then a handle on it, and push and link work on that handle.
struct LinkerLibrary {
#define LINKER_EXPORTS(X)                                                                                         \
    X(sorbexLinkerContextInit) X(sorbexLinkerContextSetOption) X(sorbexLinkerContextSetCallback)                  \
    X(sorbexLinkerContextRelease) X(sorbexLinkerHandleInit) X(sorbexLinkerHandleSetUserData)                      \
    X(sorbexLinkerHandleGetUserData) X(sorbexLinkerHandleRelease) X(sorbexLinkerHandlePushAssemblyMemory)         \
    X(sorbexLinkerHandlePushAssemblyEx) X(sorbexLinkerConnectOutputToInput) X(sorbexLinkerFuseInputs)             \
    X(sorbexLinkerHandleSelectOutputs) X(sorbexLinkerHandleSetOutputFormat) X(sorbexLinkerHandleCreateOutputEx)   \
    X(sorbexLinkerHandleLink) X(sorbexLinkerHandleGetCacheMapping) X(sorbexLinkerHandleGetLastFailure)            \
    X(sorbexLinkerHandleGetLastFailureGraph)

#define LINKER_DECLARE(name) decltype(&::name) name = nullptr;
    LINKER_EXPORTS(LINKER_DECLARE)
#undef LINKER_DECLARE

    void* library = nullptr;
    std::string missing;

    static std::string path() { return std::string(TEV_BINARY_DIR) + "/bin/libsorbex_linker.so"; }

    bool load()
    {
        // RTLD_NOW makes unresolved symbols fail here and not in the middle of a test.
        library = dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            missing = dlerror();
            return false;
        }
#define LINKER_RESOLVE(name)                                                                                      \
    name = reinterpret_cast<decltype(name)>(dlsym(library, #name));                                               \
    if (!name)                                                                                                    \
        missing += std::string(#name) + " ";
        // Carries on after a failed name, so missing lists all absent exports, separated by
        // spaces.
        LINKER_EXPORTS(LINKER_RESOLVE)
#undef LINKER_RESOLVE
        return missing.empty();
    }

    static LinkerLibrary& instance()
    {
        // Initialised once; load's result can be dropped because missing holds it. Nothing calls
        // dlclose, so the pointers stay valid until the process ends.
        static LinkerLibrary lib = [] {
            LinkerLibrary l;
            l.load();
            return l;
        }();
        return lib;
    }
};

// A context and a handle of the library for one test, released at its end.
class LinkerSession {
public:
    explicit LinkerSession(uint32_t platform = 12)
    {
        LinkerLibrary& l = lib();
        if (l.sorbexLinkerContextInit(&context, SORBEX_LINKER_API_VERSION, platform) == 0)
            l.sorbexLinkerHandleInit(&handle, context);
    }
    ~LinkerSession()
    {
        // The handle was made from the context, so it goes first.
        if (handle)
            lib().sorbexLinkerHandleRelease(handle);
        if (context)
            lib().sorbexLinkerContextRelease(context);
    }
    LinkerSession(const LinkerSession&) = delete;
    LinkerSession& operator=(const LinkerSession&) = delete;

    static LinkerLibrary& lib() { return LinkerLibrary::instance(); }

    int push(const std::string& assembly, uint32_t graphId = 1)
    {
        // The record only points into assembly, which must live through the call.
        SorbexLinkerAssemblyRecord record{0, assembly.data(), assembly.size(), graphId};
        return lib().sorbexLinkerHandlePushAssemblyEx(handle, &record, nullptr);
    }
    int link(std::string& binary)
    {
        const void* bytes = nullptr;
        uint64_t size = 0;
        const int result = lib().sorbexLinkerHandleLink(handle, &bytes, &size);
        // Copied so that the binary can outlive the session; a null pointer gives an empty string
        // whatever the size says.
        binary.assign(static_cast<const char*>(bytes ? bytes : ""), bytes ? size_t(size) : 0);
        return result;
    }

    SorbexLinkerContext* context = nullptr;
    SorbexLinkerHandle* handle = nullptr;
};

} // namespace LinkerTest
