// The exported functions: argument checks, then the work, with every
// failure turned into its result code at this boundary.
#include "linker/SorbexLinker.h"

#include "linker/ArchiveUnpacker.h"
#include "linker/LinkSession.h"
#include "linker/LinkerFailure.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

// Gives a C host two opaque objects: a context with the platform and callbacks, and a handle that
// owns one LinkSession and the results handed out from it. Null and range checks return a code
// directly, while work that can throw runs inside guarded, which also stores the reason on the
// handle. A host inits a context, sets callbacks, inits a handle, pushes graphs, states its
// requests, links and may then ask for a cache mapping. Pointers returned by the link, mapping and
// failure calls point into the handle, so they die with it at the latest. Handles must be released
// before their context.
static_assert(sizeof(SorbexLinkerOutputFormat) == 96, "the output format record is 96 bytes");
// The host fills this record in its own memory and it is read here in place, so both sides must
// agree on its layout. The assert checks the total size only; swapping two fields of equal size
// would pass it.
static_assert(sizeof(SorbexLinkerAssemblyRecord) == 32, "the assembly record layout");

struct SorbexLinkerContext {
    uint32_t platform = 0;
    uint64_t option3 = 0;
    // Indexed directly by callback id. A null slot means the host wants no call for that id.
    SorbexLinkerCallback callbacks[6] = {};
    // Raised by handle init and lowered by handle release. It is a plain int, so those calls must
    // not run at the same time for one context.
    int liveHandles = 0;
};

struct SorbexLinkerHandle {
    // Not owned. The context outlives the handle because its release is refused while liveHandles
    // is not 0.
    SorbexLinkerContext* context = nullptr;
    void* userData = nullptr;
    SorbexLinker::LinkSession session;
    // The last linked binary, 16-byte aligned as the engine wants it.
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    // Memory from std::aligned_alloc has to go back through std::free, hence the custom deleter
    // instead of delete.
    std::unique_ptr<uint8_t, Free> binary;
    uint64_t binarySize = 0;
    // The last two successful links, for the cache mapping between them.
    std::unique_ptr<SorbexLinker::LinkSignature> previous, current;
    // Backs the pointer given out by the cache mapping call, which replaces the content on its
    // next successful run.
    std::vector<uint8_t> mapping;
    // Why the handle's last refused call was refused; codes alone cannot
    // say which node or block of a package was wrong.
    std::string lastFailure;
    // The pushed graph that refusal was of, when it was of one: a link
    // refused for one graph's node says nothing of the other graphs.
    bool lastFailureNamesGraph = false;
    // Meaningful only while lastFailureNamesGraph is true. The flag is separate because 0 is also
    // a graph id a host can push.
    uint32_t lastFailureGraph = 0;
};

namespace {

using SorbexLinker::LinkerFailure;

// Runs the work and returns its code; a failure's reason goes to `handle`
// when there is one to keep it. Keeping it must not throw in turn.
template <typename Work>
int guarded(Work&& work, SorbexLinkerHandle* handle = nullptr)
{
    // Runs inside the catch handlers, where a second exception would escape guarded and cross the
    // C boundary. The graph fields are set first, so they are right even if copying the text
    // fails.
    const auto keep = [handle](const char* text, const LinkerFailure* failure = nullptr) noexcept {
        if (!handle)
            return;
        handle->lastFailureNamesGraph = failure && failure->namesGraph();
        handle->lastFailureGraph = failure ? failure->graphId() : 0;
        try {
            handle->lastFailure = text;
        } catch (...) {
            // Assigning the text can itself run out of memory. An empty reason is kept then,
            // rather than the stale text of an earlier failure.
            handle->lastFailure.clear();
        }
    };
    try {
        work();
        return SORBEX_LINKER_OK;
    } catch (const LinkerFailure& failure) {
        keep(failure.what(), &failure);
        return failure.code();
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, its base class; otherwise
        // running out of memory would be reported as a bad record.
        keep("out of memory");
        return SORBEX_LINKER_OUT_OF_MEMORY;
    } catch (const std::exception& error) {
        keep(error.what());
        return SORBEX_LINKER_BAD_RECORD;
    } catch (...) {
        keep("an unexpected failure");
        return SORBEX_LINKER_BAD_RECORD;
    }
}

// The same for a call on a handle, whose last refusal stays readable.
template <typename Work>
int guarded(SorbexLinkerHandle* handle, Work&& work)
{
    // The argument types pick the overload: with the work first and the handle second this reaches
    // the template above, not itself.
    return guarded(std::forward<Work>(work), handle);
}

// Slots hold one generic function pointer type, so the pointer is cast back before the call. The
// Callback type must be the one the host's function really has for that id; a null slot stays null
// and callers test for it.
template <typename Callback>
Callback callbackOf(const SorbexLinkerHandle* handle, unsigned id)
{
    return reinterpret_cast<Callback>(handle->context->callbacks[id]);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int sorbexLinkerContextInit(SorbexLinkerContext** context,
                                                                    uint32_t apiVersion, uint32_t platform)
{
    if (!context)
        return SORBEX_LINKER_NULL_ARGUMENT;
    *context = nullptr;
    if (apiVersion != SORBEX_LINKER_API_VERSION)
        return SORBEX_LINKER_WRONG_VERSION;
    // Platforms 0 to 63 are accepted; 64 is the first one refused.
    if (platform > 63)
        return SORBEX_LINKER_BAD_RECORD;
    // There is no handle yet to keep a reason, so a failed allocation is told by the code alone
    // and *context stays null.
    return guarded([&] {
        *context = new SorbexLinkerContext();
        (*context)->platform = platform;
    });
}

__attribute__((visibility("default"))) int sorbexLinkerContextSetOption(SorbexLinkerContext* context,
                                                                         uint32_t option, uint64_t value)
{
    if (!context)
        return SORBEX_LINKER_NULL_ARGUMENT;
    // Option 3 is accepted and kept; it changes nothing in this linker.
    if (option != 3)
        return SORBEX_LINKER_UNKNOWN_ID;
    context->option3 = value;
    return SORBEX_LINKER_OK;
}

__attribute__((visibility("default"))) int sorbexLinkerContextSetCallback(SorbexLinkerContext* context,
                                                                           uint32_t callbackId,
                                                                           SorbexLinkerCallback callback)
{
    if (!context)
        return SORBEX_LINKER_NULL_ARGUMENT;
    // The id becomes an array index below, so an id let through here must be under 6, the length
    // of callbacks. Raising the upper bound means growing that array too.
    if (callbackId < SORBEX_LINKER_CALLBACK_DESCRIPTION || callbackId > SORBEX_LINKER_CALLBACK_RESOURCE)
        return SORBEX_LINKER_UNKNOWN_ID;
    // Passing null switches the callback off again.
    context->callbacks[callbackId] = callback;
    return SORBEX_LINKER_OK;
}

__attribute__((visibility("default"))) int sorbexLinkerContextRelease(SorbexLinkerContext* context)
{
    if (!context)
        return SORBEX_LINKER_NULL_ARGUMENT;
    // Live handles still read the platform and callbacks through their context pointer, so
    // deleting it now would leave them dangling.
    if (context->liveHandles != 0)
        return SORBEX_LINKER_IN_USE;
    delete context;
    return SORBEX_LINKER_OK;
}

__attribute__((visibility("default"))) int sorbexLinkerHandleInit(SorbexLinkerHandle** handle,
                                                                   SorbexLinkerContext* context)
{
    if (!handle)
        return SORBEX_LINKER_NULL_ARGUMENT;
    *handle = nullptr;
    if (!context)
        return SORBEX_LINKER_NULL_ARGUMENT;
    return guarded([&] {
        *handle = new SorbexLinkerHandle();
        (*handle)->context = context;
        // Counted only after the allocation has succeeded, so a failed init leaves nothing that
        // would block the context's release.
        ++context->liveHandles;
    });
}

__attribute__((visibility("default"))) int sorbexLinkerHandleSetUserData(SorbexLinkerHandle* handle, void* userData)
{
    if (!handle)
        return SORBEX_LINKER_NULL_ARGUMENT;
    handle->userData = userData;
    return SORBEX_LINKER_OK;
}

__attribute__((visibility("default"))) int sorbexLinkerHandleGetUserData(SorbexLinkerHandle* handle, void** userData)
{
    if (!handle || !userData)
        return SORBEX_LINKER_NULL_ARGUMENT;
    *userData = handle->userData;
    return SORBEX_LINKER_OK;
}

__attribute__((visibility("default"))) int sorbexLinkerHandleRelease(SorbexLinkerHandle* handle)
{
    if (!handle)
        return SORBEX_LINKER_NULL_ARGUMENT;
    // The context is reached through the handle, so the count must drop before the delete.
    --handle->context->liveHandles;
    delete handle;
    return SORBEX_LINKER_OK;
}

// Unpacks an archive and hands its files to the host's callbacks. Nothing enters the session here:
// a graph gets there only through sorbexLinkerHandlePushAssemblyEx, which the host can call with
// the bytes it receives.
__attribute__((visibility("default"))) int sorbexLinkerHandlePushAssemblyMemory(SorbexLinkerHandle* handle,
                                                                                 const void* bytes, uint64_t size)
{
    if (!handle || !bytes)
        return SORBEX_LINKER_NULL_ARGUMENT;
    std::vector<SorbexLinker::ArchiveFile> files;
    // The whole archive is unpacked before the first callback runs, so one that fails to unpack
    // delivers no files at all.
    const int result = guarded(handle, [&] { files = SorbexLinker::unpackArchive(bytes, size); });
    if (result != SORBEX_LINKER_OK)
        return result;
    // The files are local to this call, so the pointers passed to a callback end with it; a host
    // that needs the bytes later must copy them. A file whose callback is not set is skipped and
    // the result is still OK.
    for (const SorbexLinker::ArchiveFile& file : files) {
        switch (file.kind) {
        case SorbexLinker::ArchiveFile::Description:
            if (auto callback = callbackOf<SorbexLinkerDescriptionCallback>(handle, SORBEX_LINKER_CALLBACK_DESCRIPTION))
                callback(handle, 0, file.bytes.c_str(), file.bytes.size());
            break;
        case SorbexLinker::ArchiveFile::Assembly:
            if (auto callback = callbackOf<SorbexLinkerAssemblyCallback>(handle, SORBEX_LINKER_CALLBACK_ASSEMBLY))
                callback(handle, 0, file.bytes.data(), file.bytes.size());
            break;
        case SorbexLinker::ArchiveFile::Resource:
            if (auto callback = callbackOf<SorbexLinkerResourceCallback>(handle, SORBEX_LINKER_CALLBACK_RESOURCE))
                callback(handle, file.name.c_str(), file.bytes.data(), file.bytes.size());
            break;
        }
    }
    return SORBEX_LINKER_OK;
}

__attribute__((visibility("default"))) int sorbexLinkerHandlePushAssemblyEx(SorbexLinkerHandle* handle,
                                                                             const SorbexLinkerAssemblyRecord* record,
                                                                             void* pushContext)
{
    (void)pushContext;
    if (!handle || !record)
        return SORBEX_LINKER_NULL_ARGUMENT;
    // A null assembly passes only with size 0, and is then left for translateAssembly to judge.
    if (record->reserved != 0 || (!record->assembly && record->size != 0))
        return SORBEX_LINKER_BAD_RECORD;
    return guarded(handle, [&] {
        // Translation comes first, so a broken assembly throws before the session is touched. The
        // result holds its own copy of the bytes, and the host may free the record's buffer after
        // the call.
        auto assembly =
            SorbexLinker::translateAssembly(static_cast<const uint8_t*>(record->assembly), record->size);
        auto callback = callbackOf<SorbexLinkerUidCallback>(handle, SORBEX_LINKER_CALLBACK_UID_REASSIGNED);
        // The host's callback runs while the push is still under way, so it should note the new
        // uid and not call back into the same handle.
        handle->session.push(std::move(assembly), record->graphId, [&](uint32_t kind, uint32_t from, uint32_t to) {
            if (callback)
                callback(handle, kind, from, to);
        });
    });
}

__attribute__((visibility("default"))) int sorbexLinkerConnectOutputToInput(SorbexLinkerHandle* handle,
                                                                             uint32_t inputUid, uint32_t outputUid)
{
    if (!handle)
        return SORBEX_LINKER_NULL_ARGUMENT;
    // The input comes first and the output second, the reverse of the order in the function's
    // name. Both are plain uint32_t, so the compiler will not catch a swap.
    return guarded(handle, [&] { handle->session.connect(inputUid, outputUid); });
}

__attribute__((visibility("default"))) int sorbexLinkerFuseInputs(SorbexLinkerHandle* handle, uint32_t lowerUid,
                                                                   uint32_t upperUid)
{
    if (!handle)
        return SORBEX_LINKER_NULL_ARGUMENT;
    return guarded(handle, [&] { handle->session.fuse(lowerUid, upperUid); });
}

__attribute__((visibility("default"))) int sorbexLinkerHandleSelectOutputs(SorbexLinkerHandle* handle, uint32_t mode,
                                                                            uint32_t uid)
{
    if (!handle)
        return SORBEX_LINKER_NULL_ARGUMENT;
    // The uid matters only for SORBEX_LINKER_SELECT_ONE. A reset clears the session but not the
    // handle's binary or link signatures, so a mapping can still span it.
    return guarded(handle, [&] {
        switch (mode) {
        case SORBEX_LINKER_SELECT_ALL: handle->session.selectAll(); break;
        case SORBEX_LINKER_SELECT_ONE: handle->session.selectOutput(uid); break;
        case SORBEX_LINKER_SELECT_RESET: handle->session.reset(); break;
        // Thrown rather than returned, so that guarded also keeps the reason on the handle.
        default: throw LinkerFailure(SORBEX_LINKER_UNKNOWN_ID, "selection mode");
        }
    });
}

__attribute__((visibility("default"))) int sorbexLinkerHandleSetOutputFormat(SorbexLinkerHandle* handle, uint32_t uid,
                                                                              int32_t format, int32_t mipmaps)
{
    if (!handle)
        return SORBEX_LINKER_NULL_ARGUMENT;
    return guarded(handle, [&] { handle->session.setOutputFormat(uid, format, mipmaps); });
}

__attribute__((visibility("default"))) int sorbexLinkerHandleCreateOutputEx(SorbexLinkerHandle* handle, uint32_t* uid,
                                                                             const SorbexLinkerOutputFormat* format)
{
    if (!handle || !uid || !format)
        return SORBEX_LINKER_NULL_ARGUMENT;
    // *uid is both read and written: its value goes into the call and the resulting uid replaces
    // it. If createOutput throws, the assignment does not happen and *uid keeps the host's value.
    return guarded(handle, [&] { *uid = handle->session.createOutput(*uid, *format); });
}

__attribute__((visibility("default"))) int sorbexLinkerHandleLink(SorbexLinkerHandle* handle, const void** binary,
                                                                   uint64_t* size)
{
    if (!handle || !binary || !size)
        return SORBEX_LINKER_NULL_ARGUMENT;
    *binary = nullptr;
    *size = 0;
    // Frees the binary of the last link before the new one starts, so a pointer from an earlier
    // call is dead even when this link fails.
    handle->binary.reset();
    handle->binarySize = 0;
    return guarded(handle, [&] {
        auto signature = std::make_unique<SorbexLinker::LinkSignature>();
        const std::vector<uint8_t> bytes = handle->session.link(handle->context->platform, signature.get());
        // std::aligned_alloc is given a multiple of the alignment, so the size is rounded up: 100
        // bytes become 115 / 16 * 16 = 112, and 96 stay 96. An empty binary still gets 16 bytes,
        // so a null block can only mean out of memory.
        const size_t capacity = (bytes.size() + 15) / 16 * 16;
        uint8_t* block = static_cast<uint8_t*>(std::aligned_alloc(16, capacity == 0 ? 16 : capacity));
        if (!block)
            throw std::bad_alloc();
        handle->binary.reset(block);
        std::copy(bytes.begin(), bytes.end(), block);
        handle->binarySize = bytes.size();
        // The signatures move on only after everything that can throw. If link A succeeds, B fails
        // and C succeeds, previous is A and current is C.
        handle->previous = std::move(handle->current);
        handle->current = std::move(signature);
        *binary = block;
        *size = bytes.size();
    });
}

__attribute__((visibility("default"))) int sorbexLinkerHandleGetCacheMapping(SorbexLinkerHandle* handle,
                                                                              const void** mapping, uint32_t flags,
                                                                              const void* previous)
{
    (void)flags;
    (void)previous; // the mapping is made from the links this handle saw
    if (!handle || !mapping)
        return SORBEX_LINKER_NULL_ARGUMENT;
    *mapping = nullptr;
    // After the first successful link only current is set, so a mapping needs two successful links
    // on this handle.
    if (!handle->previous || !handle->current)
        return SORBEX_LINKER_NO_MAPPING; // nothing linked before: nothing to keep
    return guarded(handle, [&] {
        handle->mapping = SorbexLinker::makeCacheMapping(*handle->previous, *handle->current);
        *mapping = handle->mapping.data();
    });
}

// The text belongs to the handle and holds until a later failure replaces it. Success does not
// clear it, and argument checks that return before guarded leave it alone, so read it right after
// a call that failed.
__attribute__((visibility("default"))) int sorbexLinkerHandleGetLastFailure(SorbexLinkerHandle* handle,
                                                                             const char** text)
{
    if (!handle || !text)
        return SORBEX_LINKER_NULL_ARGUMENT;
    *text = handle->lastFailure.c_str();
    return SORBEX_LINKER_OK;
}

__attribute__((visibility("default"))) int sorbexLinkerHandleGetLastFailureGraph(SorbexLinkerHandle* handle,
                                                                                  uint32_t* graphId)
{
    if (!handle || !graphId)
        return SORBEX_LINKER_NULL_ARGUMENT;
    // The last kept failure was not tied to one graph, or there was none yet; *graphId is left
    // untouched.
    if (!handle->lastFailureNamesGraph)
        return SORBEX_LINKER_NOT_FOUND;
    *graphId = handle->lastFailureGraph;
    return SORBEX_LINKER_OK;
}

} // extern "C"
