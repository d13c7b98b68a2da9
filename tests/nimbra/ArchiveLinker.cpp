/*
 * Implements the linker entry points as plain functions, gathers them in one table and binds that
 * table for the life of a ScopedArchiveLinker. A caller creates a context, registers callbacks on
 * it, creates a handle from it and pushes the archive bytes; the callbacks run inside the push,
 * before it returns. The call log, the live count and the last API version are shared by the whole
 * program, and installing the table clears the log alone.
 */
#include "ArchiveLinker.h"

#include "archive/SevenZipReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <array>

struct SorbexLinkerContext {
    // Indexed by callback id. Slots start as null, and a file whose slot is null is skipped.
    std::array<SorbexLinkerCallback, 8> callbacks{};
};

// The handle borrows its context and reads the callbacks through it, so the context must still
// exist during a push.
struct SorbexLinkerHandle {
    SorbexLinkerContext* context = nullptr;
    void* userData = nullptr;
};

namespace NimbraTest {

namespace {

// Ends with a slash, so cutting off its length leaves a path relative to the folder.
const QString kContentFolder = QStringLiteral("assemblies/content/0000/");

// Both init functions raise it and both release functions lower it, so zero means that they
// balance.
int g_live = 0;
std::uint32_t g_apiVersion = 0;

int contextInit(SorbexLinkerContext** context, std::uint32_t apiVersion, std::uint32_t)
{
    linkerCalls().push_back("contextInit");
    g_apiVersion = apiVersion;
    *context = new SorbexLinkerContext();
    ++g_live;
    return 0;
}

// The call is logged before the id is checked, so a refused one shows up too. Ids 0 to 7 are
// stored; 8 returns 1 and changes nothing.
int contextSetCallback(SorbexLinkerContext* context, std::uint32_t id, SorbexLinkerCallback callback)
{
    linkerCalls().push_back("contextSetCallback " + std::to_string(id));
    if (id >= context->callbacks.size())
        return 1;
    context->callbacks[id] = callback;
    return 0;
}

int handleInit(SorbexLinkerHandle** handle, SorbexLinkerContext* context)
{
    linkerCalls().push_back("handleInit");
    *handle = new SorbexLinkerHandle();
    (*handle)->context = context;
    ++g_live;
    return 0;
}

int handleSetUserData(SorbexLinkerHandle* handle, void* userData)
{
    linkerCalls().push_back("handleSetUserData");
    handle->userData = userData;
    return 0;
}

// Leaves no entry in the log, so looking up the user data does not alter the recorded order.
int handleGetUserData(SorbexLinkerHandle* handle, void** userData)
{
    *userData = handle->userData;
    return 0;
}

// Returns 0 on success, 1 when the archive can't be opened and 2 when an entry can't be extracted.
// Files before the failing entry have by then been handed over.
int handlePushAssemblyMemory(SorbexLinkerHandle* handle, const void* bytes, std::uint64_t size)
{
    linkerCalls().push_back("handlePushAssemblyMemory");
    // fromRawData does not copy, so the caller's bytes must stay in place until the push returns.
    QByteArray data = QByteArray::fromRawData(static_cast<const char*>(bytes), int(size));
    QBuffer buffer(&data);
    Tev::Archive::SevenZipReader reader(&buffer);
    if (!reader.open())
        return 1;
    unsigned count = 0;
    reader.entryCount(count);
    const auto& callbacks = handle->context->callbacks;
    for (unsigned index = 0; index < count; ++index) {
        QString name;
        bool directory = false;
        reader.entryName(index, name);
        reader.entryIsDirectory(index, directory);
        if (directory || !name.startsWith(kContentFolder))
            continue;
        QByteArray content;
        if (!reader.extractEntry(index, content))
            return 2;
        // "assemblies/content/0000/floor.xml" becomes "floor.xml" and counts as top level. A name
        // such as "a/b.xml" still has a slash and goes to the resource callback.
        const QString inFolder = name.mid(kContentFolder.size());
        const bool topLevel = !inFolder.contains(QLatin1Char('/'));
        if (topLevel && inFolder.endsWith(QLatin1String(".xml"))) {
            // Slots share one function type, so the pointer is cast back to its real signature
            // before the call. Without a description callback the file is dropped and does not
            // fall through to the resource branch.
            if (auto callback = reinterpret_cast<SorbexLinkerDescriptionCallback>(
                    callbacks[SORBEX_LINKER_CALLBACK_DESCRIPTION]))
                callback(handle, 0, content.constData(), std::uint64_t(content.size()));
        } else if (topLevel && inFolder.endsWith(QLatin1String(".vgrasm"))) {
            if (auto callback = reinterpret_cast<SorbexLinkerAssemblyCallback>(
                    callbacks[SORBEX_LINKER_CALLBACK_ASSEMBLY]))
                callback(handle, 0, content.constData(), std::uint64_t(content.size()));
        } else if (auto callback = reinterpret_cast<SorbexLinkerResourceCallback>(
                       callbacks[SORBEX_LINKER_CALLBACK_RESOURCE])) {
            // The local string keeps the name pointer valid during the call. Name and content end
            // with this iteration, so a callback that needs them longer must copy them.
            const std::u16string wide = inFolder.toStdU16String();
            callback(handle, wide.c_str(), content.constData(), std::uint64_t(content.size()));
        }
    }
    return 0;
}

int handleRelease(SorbexLinkerHandle* handle)
{
    linkerCalls().push_back("handleRelease");
    delete handle;
    --g_live;
    return 0;
}

int contextRelease(SorbexLinkerContext* context)
{
    linkerCalls().push_back("contextRelease");
    delete context;
    --g_live;
    return 0;
}

// Only what the package reader calls; the linking entries stay empty.
Nimbra::Details::LinkerApi makeApi()
{
    Nimbra::Details::LinkerApi api{};
    api.contextInit = contextInit;
    api.contextSetCallback = contextSetCallback;
    api.handleInit = handleInit;
    api.handleSetUserData = handleSetUserData;
    api.handleGetUserData = handleGetUserData;
    api.handlePushAssemblyMemory = handlePushAssemblyMemory;
    api.handleRelease = handleRelease;
    api.contextRelease = contextRelease;
    return api;
}

const Nimbra::Details::LinkerApi kApi = makeApi();

} // namespace

const Nimbra::Details::LinkerApi& archiveLinkerApi()
{
    return kApi;
}

std::vector<std::string>& linkerCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

int liveLinkerObjects()
{
    return g_live;
}

std::uint32_t lastLinkerApiVersion()
{
    return g_apiVersion;
}

ScopedArchiveLinker::ScopedArchiveLinker()
    : m_previous(Nimbra::Details::linkerApi())
{
    Nimbra::Details::setLinkerApi(&kApi);
    linkerCalls().clear();
}

ScopedArchiveLinker::~ScopedArchiveLinker()
{
    Nimbra::Details::setLinkerApi(m_previous);
}

} // namespace NimbraTest
