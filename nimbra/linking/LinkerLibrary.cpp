/*
 * Loads the linker shared library with dlopen and fills a LinkerApi table from its exported
 * symbols. Two macro lists pair table fields with symbol names, and both the name array and the
 * symbol lookups are generated from them, so they cannot drift apart. A load works on a local
 * handle and table and replaces the current library only when every required entry was found; a
 * failed load leaves the earlier one in use and sets the error text.
 */
#include "nimbra/linking/LinkerLibrary.h"

#include <dlfcn.h>

namespace Nimbra::Details {

namespace {

// Entries a load cannot do without. A new one needs a LinkerApi field of the same name, whose type
// the looked-up address is cast to, and a matching EntryCount.
#define NIMBRA_LINKER_ENTRIES(X)                                                                                   \
    X(contextInit, sorbexLinkerContextInit)                                                                        \
    X(contextSetOption, sorbexLinkerContextSetOption)                                                              \
    X(contextSetCallback, sorbexLinkerContextSetCallback)                                                          \
    X(handleInit, sorbexLinkerHandleInit)                                                                          \
    X(handleSetUserData, sorbexLinkerHandleSetUserData)                                                            \
    X(handleGetUserData, sorbexLinkerHandleGetUserData)                                                            \
    X(handlePushAssemblyMemory, sorbexLinkerHandlePushAssemblyMemory)                                              \
    X(handlePushAssemblyEx, sorbexLinkerHandlePushAssemblyEx)                                                      \
    X(connectOutputToInput, sorbexLinkerConnectOutputToInput)                                                      \
    X(fuseInputs, sorbexLinkerFuseInputs)                                                                          \
    X(handleSelectOutputs, sorbexLinkerHandleSelectOutputs)                                                        \
    X(handleSetOutputFormat, sorbexLinkerHandleSetOutputFormat)                                                    \
    X(handleCreateOutputEx, sorbexLinkerHandleCreateOutputEx)                                                      \
    X(handleLink, sorbexLinkerHandleLink)                                                                          \
    X(handleGetCacheMapping, sorbexLinkerHandleGetCacheMapping)                                                    \
    X(handleRelease, sorbexLinkerHandleRelease)                                                                    \
    X(contextRelease, sorbexLinkerContextRelease)

// Entries a linker may lack: their table slot stays null.
#define NIMBRA_LINKER_OPTIONAL_ENTRIES(X)                                                                          \
    X(handleGetLastFailure, sorbexLinkerHandleGetLastFailure)                                                      \
    X(handleGetLastFailureGraph, sorbexLinkerHandleGetLastFailureGraph)

// Turns each pair into its symbol name as text. Required names come first, then the optional ones,
// then a null that ends the list for callers walking it.
#define NIMBRA_LINKER_NAME(field, name) #name,
const char* const kEntryNames[] = {NIMBRA_LINKER_ENTRIES(NIMBRA_LINKER_NAME)
                                       NIMBRA_LINKER_OPTIONAL_ENTRIES(NIMBRA_LINKER_NAME) nullptr};
#undef NIMBRA_LINKER_NAME

// The extra one is the closing null: 17 required and 2 optional names make 19 entries and an array
// of 20.
static_assert(sizeof(kEntryNames) / sizeof(kEntryNames[0]) == LinkerLibrary::EntryCount + 1,
              "one name per entry point");

} // namespace

LinkerLibrary::~LinkerLibrary()
{
    unload();
}

const char* const* LinkerLibrary::entryNames()
{
    return kEntryNames;
}

bool LinkerLibrary::load(const char* path)
{
    // dlopen searches the system's library paths for a name without a slash and resolves a
    // relative path against the working directory; a leading slash rules out both.
    if (!path || path[0] != '/') {
        m_error = "the linker library must be named by an absolute path";
        return false;
    }
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
    // the library's symbols from satisfying those of libraries loaded afterwards.
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // dlerror may return null, hence the fallback text.
        const char* reason = dlerror();
        m_error = reason ? reason : "the linker library cannot be loaded";
        return false;
    }
    LinkerApi api{};
    // Holds the first required symbol that was not found; later required lookups are then skipped,
    // so the error names that one.
    const char* missing = nullptr;
#define NIMBRA_LINKER_RESOLVE(field, name)                                                                         \
    if (!missing) {                                                                                                \
        api.field = reinterpret_cast<decltype(api.field)>(dlsym(module, #name));                                   \
        if (!api.field)                                                                                            \
            missing = #name;                                                                                       \
    }
    NIMBRA_LINKER_ENTRIES(NIMBRA_LINKER_RESOLVE)
#undef NIMBRA_LINKER_RESOLVE
#define NIMBRA_LINKER_RESOLVE_OPTIONAL(field, name)                                                                \
    api.field = reinterpret_cast<decltype(api.field)>(dlsym(module, #name));
    NIMBRA_LINKER_OPTIONAL_ENTRIES(NIMBRA_LINKER_RESOLVE_OPTIONAL)
#undef NIMBRA_LINKER_RESOLVE_OPTIONAL
    if (missing) {
        // The missing name is a string literal of this program, not memory of the module, so it
        // can still be read after the close.
        dlclose(module);
        m_error = String("the linker library lacks ") + missing;
        return false;
    }
    // The new module is already open at this point. If it is the same library as the old one,
    // dlopen's reference count keeps it loaded through this close.
    unload();
    m_module = module;
    m_api = api;
    m_error.clear();
    return true;
}

void LinkerLibrary::unload()
{
    if (!m_module)
        return;
    // Function pointers copied from the table earlier may dangle once this returns, so calls
    // through them must have ended. Clearing the table turns its own entries to null.
    dlclose(m_module);
    m_module = nullptr;
    m_api = LinkerApi{};
}

} // namespace Nimbra::Details
