// The exported functions: argument checks first, then the class layer; no
// exception leaves them.
#include "cooker/api/SorbexCooker.h"
#include "core/files/RegularFile.h"

#include "cooker/api/ApiContext.h"
#include "cooker/api/ApiHandle.h"

#include <QByteArray>
#include <QFile>

#include <exception>
#include <memory>

using Tev::Cooker::ApiContext;
using Tev::Cooker::ApiHandle;

namespace {

// The opaque pointer is the ApiContext itself, cast without a check. Callers must pass only what
// sorbexCookerContextInit() gave them and has not been released since.
ApiContext* contextOf(SorbexCookerContext* context)
{
    return reinterpret_cast<ApiContext*>(context);
}

// The same holds for handles: the pointer must come from sorbexCookerHandleInit() and still be
// alive.
ApiHandle* handleOf(SorbexCookerHandle* handle)
{
    return ApiHandle::fromOpaque(handle);
}

// Runs a step that may throw (allocation, file system); a throw is an
// internal error, never an escaping exception.
template <class F>
uint32_t guarded(F&& step)
{
    try {
        return step();
    } catch (...) {
        return SorbexCookerInternalError;
    }
}

// The content goes no further than this; the status only tells an empty dependency from one with
// bytes in it.
uint32_t dependencyStatus(const QByteArray& content)
{
    return content.isEmpty() ? SorbexCookerNotSupported : SorbexCookerDependencyNotSupported;
}

uint32_t pushDependencyFile(const QString& path)
{
    QFile file;
    // A path that can't be opened as a regular file gets its own status, apart from the two for
    // empty and filled files.
    if (!Tev::CrucBase::openRegularFile(file, path))
        return SorbexCookerDependencyUnreadable;
    return dependencyStatus(file.readAll());
}

} // namespace

extern "C" {

uint32_t sorbexCookerContextInit(SorbexCookerContext** context, uint32_t version)
{
    if (context == nullptr)
        return SorbexCookerInvalidArgument;
    // Only the upper 16 bits are compared: 0x2FFFF masks to 0x20000 and passes, 0x30000 is
    // refused. Lower versions pass too.
    if ((version & 0xFFFF0000u) > 0x20000u)
        return SorbexCookerVersionNotSupported;
    return guarded([&] {
        // Setup comes before the context is made, and the caller's pointer is written only once
        // both have succeeded, so a throw leaves it as it was.
        Tev::Cooker::setUpProcessOnce();
        *context = reinterpret_cast<SorbexCookerContext*>(std::make_unique<ApiContext>(version).release());
        return uint32_t(SorbexCookerSuccess);
    });
}

uint32_t sorbexCookerContextRelease(SorbexCookerContext* context)
{
    if (context == nullptr)
        return SorbexCookerInvalidArgument;
    // Deletes the context on return. Handles keep a plain pointer to it, so none of them may push
    // or cook afterwards.
    std::unique_ptr<ApiContext> owned(contextOf(context));
    return SorbexCookerSuccess;
}

uint32_t sorbexCookerContextSetCallback(SorbexCookerContext* context, int32_t index, SorbexCookerCallback callback)
{
    if (context == nullptr || index < 0 || index >= ApiContext::kCallbackCount)
        return SorbexCookerInvalidArgument;
    // A null callback is accepted and switches that notification off.
    contextOf(context)->setCallback(index, callback);
    return SorbexCookerSuccess;
}

uint32_t sorbexCookerContextSetOption(SorbexCookerContext* context, int32_t index, uint64_t value)
{
    if (context == nullptr || index < 0 || index >= ApiContext::kOptionCount)
        return SorbexCookerInvalidArgument;
    // The value is stored as it is. For option 6 it is the address of UTF-16 text that is not
    // copied here, so the text must stay alive through each cook that reads it.
    contextOf(context)->setOption(index, value);
    return SorbexCookerSuccess;
}

uint32_t sorbexCookerHandleInit(SorbexCookerHandle** handle, SorbexCookerContext* context)
{
    if (handle == nullptr || context == nullptr)
        return SorbexCookerInvalidArgument;
    // The handle refers to the context without owning it, so several handles can share one context
    // with its options and callbacks.
    return guarded([&] {
        *handle = std::make_unique<ApiHandle>(contextOf(context)).release()->opaque();
        return uint32_t(SorbexCookerSuccess);
    });
}

uint32_t sorbexCookerHandlePushPackageFileA(SorbexCookerHandle* handle, const char* path)
{
    if (handle == nullptr || path == nullptr)
        return SorbexCookerInvalidArgument;
    // The bytes are read as Latin-1, not UTF-8; a path with other characters needs the W function.
    return guarded([&] { return handleOf(handle)->pushPackageFile(Tev::Cooker::fromLatin1Arg(path)); });
}

uint32_t sorbexCookerHandlePushPackageFileW(SorbexCookerHandle* handle, const SorbexCookerWideChar* path)
{
    if (handle == nullptr || path == nullptr)
        return SorbexCookerInvalidArgument;
    return guarded([&] { return handleOf(handle)->pushPackageFile(Tev::Cooker::fromWideArg(path)); });
}

uint32_t sorbexCookerHandlePushPackageMemory(SorbexCookerHandle* handle, const void* data, uint64_t size)
{
    Q_UNUSED(size);
    if (handle == nullptr || data == nullptr)
        return SorbexCookerInvalidArgument;
    // Packages in memory are refused whatever their size; a null argument is still reported as
    // such first.
    return SorbexCookerNotSupported;
}

uint32_t sorbexCookerHandlePushDependencyA(SorbexCookerHandle* handle, const char* path)
{
    if (handle == nullptr || path == nullptr)
        return SorbexCookerInvalidArgument;
    return guarded([&] { return pushDependencyFile(Tev::Cooker::fromLatin1Arg(path)); });
}

uint32_t sorbexCookerHandlePushDependencyW(SorbexCookerHandle* handle, const SorbexCookerWideChar* path)
{
    if (handle == nullptr || path == nullptr)
        return SorbexCookerInvalidArgument;
    return guarded([&] { return pushDependencyFile(Tev::Cooker::fromWideArg(path)); });
}

uint32_t sorbexCookerHandlePushDependencyMemory(SorbexCookerHandle* handle, const void* data, uint64_t size)
{
    if (handle == nullptr || data == nullptr || size == 0)
        return SorbexCookerInvalidArgument;
    // The block is taken with a 32-bit count, as the dependency reader
    // never held more.
    const int count = static_cast<int>(static_cast<uint32_t>(size));
    // Only the low 32 bits count, read as signed: a size of 0x100000000 becomes 0 and gets the
    // answer for an empty dependency, while sizes from 1 to 0x7FFFFFFF get the other one.
    return count > 0 ? SorbexCookerDependencyNotSupported : SorbexCookerNotSupported;
}

uint32_t sorbexCookerHandlePushIncludeDirA(SorbexCookerHandle* handle, const char* directory, const char* alias)
{
    if (handle == nullptr || directory == nullptr)
        return SorbexCookerInvalidArgument;
    // The alias may be null, since pushIncludeDir() has a default for it; only the directory is
    // required.
    return guarded([&] { return handleOf(handle)->pushIncludeDir(Tev::Cooker::fromLatin1Arg(directory), alias); });
}

uint32_t sorbexCookerHandlePushIncludeDirW(SorbexCookerHandle* handle, const SorbexCookerWideChar* directory,
                                           const char* alias)
{
    if (handle == nullptr || directory == nullptr)
        return SorbexCookerInvalidArgument;
    // Only the directory is wide here; the alias stays Latin-1 text as in the A function.
    return guarded([&] { return handleOf(handle)->pushIncludeDir(Tev::Cooker::fromWideArg(directory), alias); });
}

uint32_t sorbexCookerHandlePushPostFilterFileA(SorbexCookerHandle* handle, const char* path)
{
    if (handle == nullptr || path == nullptr)
        return SorbexCookerInvalidArgument;
    // Goes through the same checks as a package file, so a missing or irregular file gives the
    // same statuses.
    return guarded([&] { return handleOf(handle)->pushPostFilterFile(Tev::Cooker::fromLatin1Arg(path)); });
}

uint32_t sorbexCookerHandlePushPostFilterFileW(SorbexCookerHandle* handle, const SorbexCookerWideChar* path)
{
    if (handle == nullptr || path == nullptr)
        return SorbexCookerInvalidArgument;
    return guarded([&] { return handleOf(handle)->pushPostFilterFile(Tev::Cooker::fromWideArg(path)); });
}

uint32_t sorbexCookerHandlePushExtraData(SorbexCookerHandle* handle, uint32_t identifier, const void* data,
                                         uint64_t size)
{
    if (handle == nullptr || data == nullptr || size == 0)
        return SorbexCookerInvalidArgument;
    // The data is not read. Identifiers up to 0x7FFF get one refusal, those from 0x8000 on the
    // general one.
    return identifier < 0x8000u ? SorbexCookerExtraDataNotSupported : SorbexCookerNotSupported;
}

uint32_t sorbexCookerHandleRelease(SorbexCookerHandle* handle)
{
    if (handle == nullptr)
        return SorbexCookerInvalidArgument;
    // Deletes the handle on return, and with it the strings that the Get functions below point
    // into.
    std::unique_ptr<ApiHandle> owned(handleOf(handle));
    return SorbexCookerSuccess;
}

uint32_t sorbexCookerHandleCook(SorbexCookerHandle* handle)
{
    if (handle == nullptr)
        return SorbexCookerInvalidArgument;
    // Cook stages report failures by their own statuses; the guard is for throws outside their try
    // block, such as while the packages list is looked up or added.
    return guarded([&] { return handleOf(handle)->cook(); });
}

uint32_t sorbexCookerHandleGetArchive(SorbexCookerHandle* handle, const SorbexCookerWideChar* name,
                                      const void** data, uint64_t* size)
{
    if (handle == nullptr || data == nullptr || size == nullptr)
        return SorbexCookerInvalidArgument;
    ApiHandle* target = handleOf(handle);
    // Checked first, because archive() doesn't look at it and would pack empty results.
    if (!target->cooked())
        return SorbexCookerNotCooked;
    return guarded([&] {
        // A null name is allowed: the entries are then named after the first package. The name
        // counts only for the first request after a cook.
        const std::string& archive = target->archive(name);
        // A container that could not be built is no archive to hand out.
        if (archive.empty())
            return uint32_t(SorbexCookerInternalError);
        *data = archive.data();
        *size = archive.size();
        return uint32_t(SorbexCookerSuccess);
    });
}

uint32_t sorbexCookerHandleGetAssembly(SorbexCookerHandle* handle, const void** data, uint64_t* size)
{
    if (handle == nullptr || data == nullptr || size == nullptr)
        return SorbexCookerInvalidArgument;
    ApiHandle* target = handleOf(handle);
    // On a refusal the caller's data and size keep their old values. On success they describe the
    // handle's own string, which the caller must not free.
    if (!target->cooked())
        return SorbexCookerNotCooked;
    *data = target->assembly().data();
    *size = target->assembly().size();
    return SorbexCookerSuccess;
}

uint32_t sorbexCookerHandleGetIODesc(SorbexCookerHandle* handle, const char** text)
{
    if (handle == nullptr || text == nullptr)
        return SorbexCookerInvalidArgument;
    ApiHandle* target = handleOf(handle);
    // cooked() tests the very string returned below, so a successful call gives text that is not
    // empty. No length is passed out; the caller reads up to the NUL.
    if (!target->cooked())
        return SorbexCookerNotCooked;
    *text = target->ioDescription().c_str();
    return SorbexCookerSuccess;
}

} // extern "C"
