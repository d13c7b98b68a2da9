// The entry points of the graph linker library that the package reader calls
// to unpack a cooked package, bound as a table so the framework never depends
// on how the library was found.
#pragma once

#include <cstdint>

extern "C" {

struct SorbexLinkerContext;
struct SorbexLinkerHandle;

// Callback ids given to sorbexLinkerContextSetCallback.
enum {
    SORBEX_LINKER_CALLBACK_DESCRIPTION = 2,
    SORBEX_LINKER_CALLBACK_ASSEMBLY = 3,
    SORBEX_LINKER_CALLBACK_RESOURCE = 5,
};

typedef void (*SorbexLinkerCallback)(void);
// (handle, unused, the XML description as NUL-terminated text, unused)
typedef void (*SorbexLinkerDescriptionCallback)(SorbexLinkerHandle*, std::uint32_t, const char*, std::uint64_t);
// (handle, unused, the assembly's bytes, their count)
typedef void (*SorbexLinkerAssemblyCallback)(SorbexLinkerHandle*, std::uint32_t, const void*, std::uint64_t);
// (handle, the file's name as NUL-terminated UTF-16, its bytes, their count)
typedef void (*SorbexLinkerResourceCallback)(SorbexLinkerHandle*, const char16_t*, const void*, std::uint64_t);

} // extern "C"

namespace Nimbra::Details {

constexpr std::uint32_t LinkerApiVersion = 0x10002;

// Every function returns 0 on success.
struct LinkerApi {
    int (*contextInit)(SorbexLinkerContext** context, std::uint32_t apiVersion, std::uint32_t platform);
    int (*contextSetCallback)(SorbexLinkerContext* context, std::uint32_t callbackId, SorbexLinkerCallback callback);
    int (*handleInit)(SorbexLinkerHandle** handle, SorbexLinkerContext* context);
    int (*handleSetUserData)(SorbexLinkerHandle* handle, void* userData);
    int (*handleGetUserData)(SorbexLinkerHandle* handle, void** userData);
    // Fires the description, assembly and resource callbacks before it returns.
    int (*handlePushAssemblyMemory)(SorbexLinkerHandle* handle, const void* bytes, std::uint64_t size);
    int (*handleRelease)(SorbexLinkerHandle* handle);
    int (*contextRelease)(SorbexLinkerContext* context);
};

// The table is not owned and must outlive its use; null (the start) means no
// linker is bound, and then no package can be unpacked. Not synchronised:
// install before packages are read on other threads.
void setLinkerApi(const LinkerApi* api);
const LinkerApi* linkerApi();

} // namespace Nimbra::Details
