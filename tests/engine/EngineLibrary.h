// Loads the engine library by its exact path and resolves every export by
// name, the way hosts bind it; tests see the engine only through this table.
#pragma once

#include "engine/api/SorbexEngine.h"

#include <dlfcn.h>

#include <string>

namespace Tev::Test {

// Opens a shared object and fills one function pointer per export from a single macro list,
// expanded once to declare the pointers and once to look them up. The pointer types come from the
// API header, so a changed signature shows up when the tests compile. Nothing is thrown: a null
// library means that the open failed, and an empty missing after a load means that every listed
// name was found. Callers have to check one of them before they call through the table, because an
// unresolved pointer stays null.
struct EngineLibrary {
#define SORBEX_EXPORTS(X)                                                                                         \
    X(sorbexGetCurrentVersion) X(sorbexGetCurrentVersionImpl) X(sorbexContextInit) X(sorbexContextInitImpl)       \
    X(sorbexContextRelease) X(sorbexContextSetCallback) X(sorbexContextMemoryFree) X(sorbexContextTextureRelease) \
    X(sorbexContextRestoreStates) X(sorbexContextGetOpaqueGraphicsDevice) X(sorbexContextJoinChildrenThread)      \
    X(sorbexHandleInit) X(sorbexHandleRelease) X(sorbexHandlePushOutputs) X(sorbexHandlePushSetInput)             \
    X(sorbexHandleFlush) X(sorbexHandleStart) X(sorbexHandleStop) X(sorbexHandleSwitchHard)                       \
    X(sorbexHandleGetState) X(sorbexHandleGetOutputs) X(sorbexHandleGetDesc) X(sorbexHandleGetOutputDesc)         \
    X(sorbexHandleGetInputDesc) X(sorbexHandleGetInputImageDesc) X(sorbexHandleSyncSetLabel)                      \
    X(sorbexHandleSyncGetLabel) X(sorbexHandleGetParentContext) X(sorbexHandleTransferCache)                      \
    X(sorbexHandleSetUserData) X(sorbexHandleGetUserData) X(sorbexHandleSetMaxNodeSize)

// The leading :: picks the header's function, since the member being declared has the same name.
#define SORBEX_DECLARE(name) decltype(&::name) name = nullptr;
    SORBEX_EXPORTS(SORBEX_DECLARE)
#undef SORBEX_DECLARE

    void* library = nullptr;
    // Either the dlopen error text or the unresolved names, each followed by a space.
    std::string missing;
    int resolved = 0;

    static std::string path() { return std::string(TEV_BINARY_DIR) + "/bin/libsorbex_ogl3.so"; }

    bool load() { return loadFrom(path()); }

    // Any library exporting the same interface, by its exact path.
    bool loadFrom(const std::string& file)
    {
        // RTLD_NOW makes an undefined function inside the library fail here instead of at its
        // first call.
        library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            missing = dlerror();
            return false;
        }
#define SORBEX_RESOLVE(name)                                                                                      \
    name = reinterpret_cast<decltype(name)>(dlsym(library, #name));                                               \
    if (name)                                                                                                     \
        ++resolved;                                                                                               \
    else                                                                                                          \
        missing += std::string(#name) + " ";
        SORBEX_EXPORTS(SORBEX_RESOLVE)
#undef SORBEX_RESOLVE
        return missing.empty();
    }

    // One library for the whole test program: the engine's context is
    // process-wide, like a host's.
    static EngineLibrary& instance()
    {
        // The loader runs once, on the first call; a failed load is kept and not tried again.
        static EngineLibrary lib = [] {
            EngineLibrary l;
            l.load();
            return l;
        }();
        return lib;
    }
};

} // namespace Tev::Test
