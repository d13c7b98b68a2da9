// The entry points of the graph linker library, bound as a table so the
// framework never depends on how the library was found: the package reader
// unpacks cooked packages through the process-wide table, and each renderer's
// engine binding links its graphs through the table it was given.
#pragma once

#include <cstdint>

extern "C" {

struct SorbexLinkerContext;
struct SorbexLinkerHandle;

// Callback ids given to sorbexLinkerContextSetCallback.
enum {
    SORBEX_LINKER_CALLBACK_DESCRIPTION = 2,
    SORBEX_LINKER_CALLBACK_ASSEMBLY = 3,
    SORBEX_LINKER_CALLBACK_UID_REASSIGNED = 4,
    SORBEX_LINKER_CALLBACK_RESOURCE = 5,
};

typedef void (*SorbexLinkerCallback)(void);
// (handle, unused, the XML description as NUL-terminated text, unused)
typedef void (*SorbexLinkerDescriptionCallback)(SorbexLinkerHandle*, std::uint32_t, const char*, std::uint64_t);
// (handle, unused, the assembly's bytes, their count)
typedef void (*SorbexLinkerAssemblyCallback)(SorbexLinkerHandle*, std::uint32_t, const void*, std::uint64_t);
// (handle, kind 0 output or 1 input, old uid, new uid)
typedef void (*SorbexLinkerUidCallback)(SorbexLinkerHandle*, std::uint32_t, std::uint32_t, std::uint32_t);
// (handle, the file's name as NUL-terminated UTF-16, its bytes, their count)
typedef void (*SorbexLinkerResourceCallback)(SorbexLinkerHandle*, const char16_t*, const void*, std::uint64_t);

} // extern "C"

namespace Nimbra::Details {

constexpr std::uint32_t LinkerApiVersion = 0x10002;

// The linker's answers that the package reader tells apart.
constexpr std::int32_t LinkerOk = 0;
constexpr std::int32_t LinkerUnsafeName = 15;
// A link of graphs that select no output: nothing to render, no fault.
constexpr std::int32_t LinkerNothingToLink = 9;

// Linker context option the engine binding sets to 0 after creating it.
constexpr std::uint32_t LinkerOptionBinding = 3;

// Modes of handleSelectOutputs.
enum LinkerSelectMode : std::uint32_t {
    LinkerSelect_All = 0,
    LinkerSelect_One = 1,   // non-zero result: no pushed graph has the uid
    LinkerSelect_Reset = 2, // once before the pushes of a link
};

// One graph pushed by handlePushAssemblyEx.
struct LinkerAssemblyRecord {
    std::uint32_t reserved = 0;
    const void* assembly = nullptr;
    std::uint64_t size = 0;
    std::uint32_t graphId = 0; // the graph state's uid
};

static_assert(sizeof(void*) != 8 || sizeof(LinkerAssemblyRecord) == 32, "the linker reads the record as laid out in C");

// The derived-output record of handleCreateOutputEx (96 bytes).
struct LinkerOutputFormatRecord {
    struct Channel {
        std::uint32_t sourceUid;
        std::uint32_t sourceChannel;
        float low;
        float high;
    };
    std::int32_t format;
    std::int32_t mipmaps;
    std::uint32_t flags;
    std::int32_t firstValue;
    std::int32_t secondValue;
    std::uint32_t remapped;
    std::uint32_t uid;
    Channel channels[4];
    std::uint32_t levelled;
};
static_assert(sizeof(LinkerOutputFormatRecord) == 96, "the linker reads 96 bytes");

// Every function returns 0 on success.
struct LinkerApi {
    int (*contextInit)(SorbexLinkerContext** context, std::uint32_t apiVersion, std::uint32_t platform);
    int (*contextSetOption)(SorbexLinkerContext* context, std::uint32_t option, std::uint64_t value);
    int (*contextSetCallback)(SorbexLinkerContext* context, std::uint32_t callbackId, SorbexLinkerCallback callback);
    int (*handleInit)(SorbexLinkerHandle** handle, SorbexLinkerContext* context);
    int (*handleSetUserData)(SorbexLinkerHandle* handle, void* userData);
    int (*handleGetUserData)(SorbexLinkerHandle* handle, void** userData);
    // Fires the description, assembly and resource callbacks before it returns.
    int (*handlePushAssemblyMemory)(SorbexLinkerHandle* handle, const void* bytes, std::uint64_t size);
    // Fires the uid re-assignment callback for every uid it had to change.
    int (*handlePushAssemblyEx)(SorbexLinkerHandle* handle, const LinkerAssemblyRecord* record, void* pushContext);
    int (*connectOutputToInput)(SorbexLinkerHandle* handle, std::uint32_t inputUid, std::uint32_t outputUid);
    int (*fuseInputs)(SorbexLinkerHandle* handle, std::uint32_t lowerInputUid, std::uint32_t upperInputUid);
    int (*handleSelectOutputs)(SorbexLinkerHandle* handle, std::uint32_t mode, std::uint32_t uid);
    int (*handleSetOutputFormat)(SorbexLinkerHandle* handle, std::uint32_t uid, std::int32_t format,
                                 std::int32_t mipmaps);
    int (*handleCreateOutputEx)(SorbexLinkerHandle* handle, std::uint32_t* uid, const LinkerOutputFormatRecord* format);
    // The binary stays readable until the next link or the handle's release.
    int (*handleLink)(SorbexLinkerHandle* handle, const void** binary, std::uint64_t* size);
    int (*handleGetCacheMapping)(SorbexLinkerHandle* handle, const void** mapping, std::uint32_t flags,
                                 const void* previous);
    int (*handleRelease)(SorbexLinkerHandle* handle);
    int (*contextRelease)(SorbexLinkerContext* context);
    // *text: why the handle's last refused call was refused ("" when none
    // was), readable until the next call on the handle. Null for a linker
    // that cannot tell.
    int (*handleGetLastFailure)(SorbexLinkerHandle* handle, const char** text);
    // *graphId: the pushed graph (its record's graph id) the handle's last
    // refused call was refused for; non-zero when it was of no one graph.
    // Null for a linker that cannot tell.
    int (*handleGetLastFailureGraph)(SorbexLinkerHandle* handle, std::uint32_t* graphId);
};

// The table is not owned and must outlive its use; null (the start) means no
// linker is bound, and then no package can be unpacked. Not synchronised:
// install before packages are read on other threads.
void setLinkerApi(const LinkerApi* api);
const LinkerApi* linkerApi();

} // namespace Nimbra::Details
