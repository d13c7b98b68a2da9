/*
 * Links a set of graphs into one binary, runs an engine handle over it and carries the engine's
 * callbacks back to the host. link() drives the sequence: graphs are pushed and selected, the
 * binary is stored, a new handle takes over the old one's cache, and engine indices are written
 * into each graph's UidTables. The live handle is swapped under m_engineMutex, while textures
 * awaiting release have their own mutex. Callbacks find their Engine through job user data, handle
 * user data or a thread-local pointer set by DrivingScope.
 */
#include "nimbra/rendering/Engine.h"

#include "nimbra/GlobalCallbacks.h"
#include "nimbra/instances/InputImage.h"
#include "nimbra/linking/LinkContext.h"
#include "nimbra/rendering/RenderCallbacks.h"
#include "nimbra/rendering/RenderJob.h"
#include "nimbra/rendering/RenderResult.h"
#include "nimbra/linking/UidTables.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace Nimbra::Details {

namespace {

std::atomic<std::uint32_t> g_engineCounter{0};
// The engine this thread is driving, null outside any DrivingScope. Callbacks that receive no job
// user data depend on it.
thread_local Engine* t_driving = nullptr;

constexpr std::uint64_t BudgetFloor = 0x4000;
constexpr std::uint32_t SelectReset = 2;
constexpr std::uint32_t SelectOne = 1;

// These values go to ContextSetCallback unchanged, so they follow the engine's own numbering, gaps
// included, and cannot be renumbered freely.
enum EngineCallbackSlot : std::uint32_t {
    Slot_Progress = 0,
    Slot_OutputComputed = 2,
    Slot_JobDone = 4,
    Slot_MemoryAlloc = 5,
    Slot_MemoryFree = 6,
    Slot_ImageLock = 9,
    Slot_ImageUnlock = 10,
    Slot_CacheItem = 11,
    Slot_ImageFailure = 13,
};

// The cast is unchecked: whatever is submitted to the engine as job user data has to be a JobBatch
// pointer or null.
Engine* bindingOf(void* jobUserData)
{
    return jobUserData ? static_cast<JobBatch*>(jobUserData)->engine() : nullptr;
}

// The 96-byte record of a derived output: the override's fields, its channel
// sources under the uids the linker gave them.
LinkerOutputFormatRecord outputRecord(const UidTables::OutputEntry& entry, LinkContext& context)
{
    const OutputFormatOverride& format = entry.formatOverride;
    LinkerOutputFormatRecord record;
    std::memset(&record, 0, sizeof(record));
    // -1 means unset for these two and is replaced by the description's value, while firstValue
    // and secondValue go out as they are, -1 included.
    record.format = format.format == -1 ? entry.descFormat : format.format;
    record.mipmaps = format.mipmaps == -1 ? entry.descMipmaps : format.mipmaps;
    record.flags = format.flags;
    record.firstValue = format.firstValue;
    record.secondValue = format.secondValue;
    record.uid = entry.linkedUid;
    // Returning here leaves remapped, levelled and all channels zero from the memset. No level
    // change is lost, because hasChannelRemap() is true for one as well.
    if (!format.hasChannelRemap())
        return record;
    record.remapped = 1;
    for (int k = 0; k < 4; ++k) {
        const OutputFormatOverride::Channel& channel = format.channels[k];
        // Sources must be named by linked uids. For an output with uid 12 linked as 40, a source
        // of -1 becomes 40, 0 stays 0 for none, and another output's uid goes through the
        // context's translation.
        std::uint32_t source;
        if (channel.sourceOutputUid == -1)
            source = entry.linkedUid;
        else if (channel.sourceOutputUid == 0)
            source = 0;
        else
            source = context.translate(UidKind::Output, std::uint32_t(channel.sourceOutputUid)).first;
        record.channels[k] = {source, std::uint32_t(channel.sourceChannel), channel.levelLow, channel.levelHigh};
    }
    record.levelled = format.hasLevelChange() ? 1 : 0;
    return record;
}

template <class Entry>
struct UidEntry {
    std::uint32_t uid;
    Entry* entry;
};

struct EngineIndex {
    std::uint32_t uid;
    std::int32_t index;
};

// Walks both lists once in uid order and gives each engine item to at most one entry. With entries
// 5, 5, 9 and engine uids 5, 7, 9, one entry 5 takes the first item, the other matches nothing,
// and 9 skips over 7. Unmatched entries are not written, so they keep the -1 that reset() or
// detach() left.
template <class Entry>
void mergeIndices(Vector<UidEntry<Entry>>& entries, Vector<EngineIndex>& engine)
{
    auto byUid = [](const auto& a, const auto& b) { return a.uid < b.uid; };
    std::sort(entries.begin(), entries.end(), byUid);
    std::sort(engine.begin(), engine.end(), byUid);
    auto next = engine.begin();
    for (const UidEntry<Entry>& item : entries) {
        while (next != engine.end() && next->uid < item.uid)
            ++next;
        if (next != engine.end() && next->uid == item.uid) {
            item.entry->engineIndex = next->index;
            ++next;
        }
    }
}

} // namespace

// Remembers the engine that was being driven before, so that a nested scope on the same thread
// gives control back to the outer one instead of clearing it.
Engine::DrivingScope::DrivingScope(Engine& binding)
    : m_previous(t_driving)
{
    t_driving = &binding;
}

Engine::DrivingScope::~DrivingScope()
{
    t_driving = m_previous;
}

// The id is a running count with the top bit set, so the first engine gets 0x80000001. A given
// module has to be loaded before the linker starts, because initLinker() asks the engine for its
// platform; switchEngine() does both in that order.
Engine::Engine(const RenderOptions& options, void* engineModule)
    : m_id((g_engineCounter.fetch_add(1) + 1) | 0x80000000u)
    , m_maxNodeSize(options.maxNodeSizeLog2)
{
    if (engineModule)
        switchEngine(engineModule);
    else
        initLinker();
    setResources(options);
}

Engine::~Engine()
{
    releaseLinker();
    {
        std::lock_guard<std::mutex> lock(m_textureMutex);
        m_textureQueue.clear();
    }
    releaseContext();
}

void Engine::setResources(const RenderOptions& options)
{
    std::memset(&m_resources, 0, sizeof(m_resources));
    const std::uint64_t cores = std::max<std::uint64_t>(options.coresCount, 1);
    // The array marks excluded workers, so the test is inverted: 4 cores leave entries 0 to 3 at 0
    // and set 4 to 31 to 1. A count of 0 was raised to 1 above, which keeps one worker available.
    for (std::uint64_t k = 0; k < 32; ++k)
        m_resources.workerExcluded[k] = k < cores ? 0 : 1;
    // The floor is a bit set by OR, not a maximum: a budget of 0 becomes 0x4000, and 0x10000
    // becomes 0x14000.
    m_resources.mainMemoryBudget = options.memoryBudget | BudgetFloor;
    m_resources.graphicsMemoryBudget = m_resources.mainMemoryBudget;
}

void Engine::initLinker()
{
    m_linker = linkerApi();
    if (!m_linker)
        return;
    engine_version_record record;
    std::memset(&record, 0, sizeof(record));
    m_api.entry<EngineApi::GetCurrentVersionImpl>()(&record, EngineApiVersion);
    // The linker context is made for the platform the loaded engine reports. If this or the handle
    // below fails, m_linkerHandle stays null and link() goes on with an empty binary.
    if (m_linker->contextInit(&m_linkerContext, LinkerApiVersion, record.platform) != 0 || !m_linkerContext) {
        m_linkerContext = nullptr;
        return;
    }
    m_linker->contextSetOption(m_linkerContext, LinkerOptionBinding, 0);
    m_linker->contextSetCallback(m_linkerContext, SORBEX_LINKER_CALLBACK_UID_REASSIGNED,
                                 reinterpret_cast<SorbexLinkerCallback>(&Engine::uidReassignedCallback));
    if (m_linker->handleInit(&m_linkerHandle, m_linkerContext) != 0)
        m_linkerHandle = nullptr;
    // uidReassignedCallback() is given only the linker handle and gets back to this object through
    // its user data.
    if (m_linkerHandle)
        m_linker->handleSetUserData(m_linkerHandle, this);
}

void Engine::releaseLinker()
{
    if (!m_linker)
        return;
    // The handle was created inside the context, so it goes first. Nulling both pointers
    // afterwards makes a repeated call harmless, as when switchEngine() is later followed by the
    // destructor.
    if (m_linkerHandle)
        m_linker->handleRelease(m_linkerHandle);
    if (m_linkerContext)
        m_linker->contextRelease(m_linkerContext);
    m_linkerHandle = nullptr;
    m_linkerContext = nullptr;
}

void Engine::createContext(RenderCallbacks* callbacks)
{
    EngineContext* record = createObject<EngineContext>();
    if (!record)
        throw std::bad_alloc();
    record->binding = this;
    // Kept for progressCallback(), so the object must stay alive as long as the engine can report
    // progress.
    m_stepCallbacks = callbacks;
    alignas(16) unsigned char platformData[16] = {};
    if (callbacks)
        callHost([&] { callbacks->fillPlatformData(m_api.version().platform, platformData); });
    m_api.entry<EngineApi::ContextInitImpl>()(&record->context, platformData, EngineApiVersion,
                                              std::int32_t(m_api.version().platformAgain));
    // Stored even if the engine returned no context: link() then does not try again, and
    // releaseContext() still frees the record.
    m_context = record;
    engine_context* context = record->context;
    if (!context)
        return;
    auto set = [&](std::uint32_t slot, auto function) {
        m_api.entry<EngineApi::ContextSetCallback>()(context, slot, reinterpret_cast<sorbex_callback>(function));
    };
    // The engine reports its progress before each step: where the host's
    // hook between steps runs.
    if (callbacks)
        set(Slot_Progress, &Engine::progressCallback);
    set(Slot_OutputComputed, &Engine::outputComputedCallback);
    set(Slot_JobDone, &Engine::jobDoneCallback);
    set(Slot_ImageLock, &Engine::inputImageLockCallback);
    set(Slot_ImageUnlock, &Engine::inputImageUnlockCallback);
    // The choice is made when the context is created; notifications enabled later take effect only
    // with a new context.
    if (GlobalCallbacks::getInstance()->getEnabledNotifications() & 1u)
        set(Slot_CacheItem, &Engine::cacheItemCallback);
    set(Slot_MemoryAlloc, &Engine::memoryAllocCallback);
    set(Slot_MemoryFree, &Engine::memoryFreeCallback);
    // An engine library without the slot refuses it; its refused images then
    // show only as their outputs do.
    set(Slot_ImageFailure, &Engine::imageFailureCallback);
}

void Engine::releaseContext()
{
    if (!m_context)
        return;
    if (m_context->context)
        m_api.entry<EngineApi::ContextRelease>()(m_context->context);
    destroyObject(m_context);
    m_context = nullptr;
}

// Selects the outputs of a graph already pushed. An override with flags, values or a remap creates
// a derived output; otherwise the output itself is selected, with a format set only if an override
// or the package's options changed it.
void Engine::linkOutputs(LinkContext& context, UidTables& tables)
{
    for (UidTables::OutputEntry& entry : tables.outputs()) {
        entry.passMark = false;
        const OutputFormatOverride& format = entry.formatOverride;
        if (format.enabled && format.needsDerivedOutput()) {
            const LinkerOutputFormatRecord record = outputRecord(entry, context);
            // The linked uid is passed by address to receive the derived output's uid, which
            // resolveIndices() later looks for. The record is filled beforehand because it needs
            // the uid of the source output.
            m_linker->handleCreateOutputEx(m_linkerHandle, &entry.linkedUid, &record);
            continue;
        }
        if (m_linker->handleSelectOutputs(m_linkerHandle, SelectOne, entry.linkedUid) != 0)
            continue;
        if (format.enabled) {
            m_linker->handleSetOutputFormat(m_linkerHandle, entry.linkedUid,
                                            format.format == -1 ? entry.descFormat : format.format,
                                            format.mipmaps == -1 ? entry.descMipmaps : format.mipmaps);
        } else if (entry.descFormatChanged) {
            m_linker->handleSetOutputFormat(m_linkerHandle, entry.linkedUid, entry.descFormat, entry.descMipmaps);
        }
    }
}

String Engine::linkerFailure() const
{
    const char* text = nullptr;
    if (m_linker->handleGetLastFailure)
        m_linker->handleGetLastFailure(m_linkerHandle, &text);
    // The text is copied into a String so that the reason outlives the linker calls that follow,
    // including another link attempt.
    return text && *text ? String(text) : String("the linker refused the graphs");
}

// The linker names a graph by the uid its LinkContext was made with. The result is null when it
// names none, lacks the entry point, or gives an id not in this list.
const GraphState* Engine::refusedGraph(const Vector<GraphStateSPtr>& graphs) const
{
    std::uint32_t id = 0;
    if (!m_linker->handleGetLastFailureGraph || m_linker->handleGetLastFailureGraph(m_linkerHandle, &id) != LinkerOk)
        return nullptr;
    for (const GraphStateSPtr& graph : graphs)
        if (graph->uid() == id)
            return graph.get();
    return nullptr;
}

// Repeats push and link until the linker accepts what is left. With graphs A, B and C where
// linking fails on B, the second round pushes only A and C. Every further round adds one new graph
// to refused, so the loop ends after at most one attempt more than there are graphs.
int Engine::linkTaken(const Vector<GraphStateSPtr>& graphs, Vector<const GraphState*>& refused,
                      Vector<std::pair<const GraphState*, String>>& refusals, const void** bytes,
                      std::uint64_t* size)
{
    const auto isRefused = [&refused](const GraphState* graph) {
        return std::find(refused.begin(), refused.end(), graph) != refused.end();
    };
    for (;;) {
        // Clears the selection of the previous attempt, which could still contain outputs of a
        // graph now refused.
        m_linker->handleSelectOutputs(m_linkerHandle, SelectReset, 0);
        for (const GraphStateSPtr& graph : graphs) {
            UidTables& tables = graph->uidTables();
            // Reset comes before the refused test, so even a skipped graph loses the engine
            // indices of the previous link.
            tables.reset();
            if (isRefused(graph.get()))
                continue;
            LinkContext context(*m_linker, m_linkerHandle, tables, graph->uid());
            // While the graph is pushed, uidReassignedCallback() delivers renamed uids to this
            // context. It lives on the stack, so the pointer is cleared right after the push. A
            // graph without link data counts as pushed.
            m_currentLinkContext = &context;
            const bool pushed = !graph->linkData() || graph->linkData()->pushToLinker(context);
            m_currentLinkContext = nullptr;
            if (!pushed) {
                refused.push_back(graph.get());
                refusals.push_back({graph.get(), linkerFailure()});
                continue;
            }
            linkOutputs(context, tables);
        }
        const int linked = m_linker->handleLink(m_linkerHandle, bytes, size);
        // Nothing to link also ends the loop, for instance once every graph has been refused;
        // link() then uses an empty binary.
        if (linked == LinkerOk || linked == LinkerNothingToLink)
            return linked;
        // A node of one graph the linker cannot link fails the whole link:
        // the other graphs link again without it. A refusal of no one graph
        // leaves nothing to link.
        const GraphState* graph = refusedGraph(graphs);
        refusals.push_back({graph, linkerFailure()});
        // A graph already left out cannot be removed again, so stopping here prevents an endless
        // loop if the linker names it twice.
        if (!graph || isRefused(graph))
            return linked;
        refused.push_back(graph);
    }
}

bool Engine::link(RenderCallbacks* callbacks, const Vector<GraphStateSPtr>& graphs)
{
    // Each refused graph with its first reason: after a graph the linker
    // would not take, a refused link is only its consequence.
    Vector<const GraphState*> refused;
    Vector<std::pair<const GraphState*, String>> refusals;
    const void* bytes = nullptr;
    std::uint64_t size = 0;
    const int linked = m_linkerHandle ? linkTaken(graphs, refused, refusals, &bytes, &size) : LinkerOk;
    // A refused link does not end the function: the steps below run with an empty binary, so the
    // old handle is replaced and does not go on rendering the previous graphs.
    if (linked != LinkerOk)
        size = 0;
    // A graph left out of the binary must take none of its engine indices:
    // its own uids may be those another graph's entries were linked under.
    for (const GraphState* graph : refused)
        graph->uidTables().detach();
    if (callbacks) {
        callHost([&] {
            for (const auto& [graph, reason] : refusals)
                callbacks->linkRefused(graph ? graph->label().c_str() : "", reason.c_str());
        });
    }
    // The live handle may still read the binary it was created over, so the new one goes into the
    // other buffer. With non-empty binaries the first link fills 0, the second fills 1 and clears
    // 0 once the old handle is released, and the third uses 0 again.
    const int target = m_binaries[0].empty() ? 0 : 1;
    Buffer& buffer = m_binaries[target];
    if (!bytes)
        size = 0;
    const auto* first = static_cast<const unsigned char*>(bytes);
    // A binary under half the buffer's current size is built at its exact size and swapped in, so
    // the larger storage goes away with the temporary. For a buffer of 1000 bytes, 400 takes this
    // branch and 600 refills it.
    if (!buffer.empty() && size < buffer.size() / 2) {
        Buffer exact(first, first + size);
        buffer.swap(exact);
    } else {
        buffer.clear();
        buffer.insert(buffer.end(), first, first + size);
    }
    // The previous mapping goes in as the last argument and is replaced by the new one, which
    // HandleTransferCache needs below.
    if (m_linkerHandle)
        m_linker->handleGetCacheMapping(m_linkerHandle, &m_cacheMapping, 0, m_cacheMapping);
    if (!m_context)
        createContext(callbacks);

    // The options may change on the host's thread meanwhile.
    resource_settings resources;
    std::uint64_t maxNodeSizeLog2;
    {
        std::lock_guard<std::mutex> lock(m_engineMutex);
        resources = m_resources;
        maxNodeSizeLog2 = m_maxNodeSize;
    }
    // Created while the old handle still exists, because the cache transfer needs both. It stays
    // null if the engine refuses the binary.
    engine_handle* fresh = nullptr;
    m_api.entry<EngineApi::HandleInit>()(&fresh, m_context->context, buffer.data(), buffer.size(), &resources);
    if (fresh) {
        const auto maxNodeSize = std::uint32_t(maxNodeSizeLog2);
        m_api.entry<EngineApi::HandleSetMaxNodeSize>()(fresh, maxNodeSize, maxNodeSize);
        m_api.entry<EngineApi::HandleSetUserData>()(fresh, this);
    }
    {
        // Releasing a handle or moving its cache can raise callbacks such as cacheItemCallback(),
        // which does nothing unless t_driving is set.
        DrivingScope driving(*this);
        std::lock_guard<std::mutex> lock(m_engineMutex);
        // The engine moves input values over with the cache; without a
        // mapping it moves nothing.
        bool handedOver = false;
        if (m_handle) {
            if (fresh)
                handedOver = m_api.entry<EngineApi::HandleTransferCache>()(fresh, m_handle, m_cacheMapping) == 0;
            m_api.entry<EngineApi::HandleRelease>()(m_handle);
            // Only now is the old binary unused, since the handle created over it has just been
            // released.
            m_binaries[1 - target].clear();
        }
        // Also true after the first link, when there was no old handle to take input values from.
        m_inputsLost = fresh && !handedOver;
        m_handle = fresh;
    }
    if (m_handle)
        resolveIndices(graphs);
    return true;
}

void Engine::resolveIndices(const Vector<GraphStateSPtr>& graphs)
{
    handle_summary summary{};
    m_api.entry<EngineApi::HandleGetDesc>()(m_handle, &summary);
    Vector<EngineIndex> engineInputs;
    Vector<EngineIndex> engineOutputs;
    engineInputs.reserve(summary.inputCount);
    engineOutputs.reserve(summary.outputCount);
    for (std::uint32_t index = 0; index < summary.inputCount; ++index) {
        input_summary input{};
        // An index whose description cannot be read is skipped. The others keep their true
        // position because it is stored with the uid instead of being taken from the vector.
        if (m_api.entry<EngineApi::HandleGetInputDesc>()(m_handle, index, &input) == 0)
            engineInputs.push_back({input.uid, std::int32_t(index)});
    }
    for (std::uint32_t index = 0; index < summary.outputCount; ++index) {
        output_summary output{};
        if (m_api.entry<EngineApi::HandleGetOutputDesc>()(m_handle, index, &output) == 0)
            engineOutputs.push_back({output.uid, std::int32_t(index)});
    }
    Vector<UidEntry<UidTables::InputEntry>> inputs;
    Vector<UidEntry<UidTables::OutputEntry>> outputs;
    for (const GraphStateSPtr& graph : graphs) {
        UidTables& tables = graph->uidTables();
        // Refused graphs are marked too. Their entries carry linked uid 0 after detach(), so they
        // sort to the front and keep engine index -1.
        tables.markLinked();
        for (UidTables::InputEntry& entry : tables.inputs())
            inputs.push_back({entry.linkedUid, &entry});
        for (UidTables::OutputEntry& entry : tables.outputs())
            outputs.push_back({entry.linkedUid, &entry});
    }
    mergeIndices(inputs, engineInputs);
    mergeIndices(outputs, engineOutputs);
}

// Applies the settings to the live handle at once and keeps them for the handles link() creates
// later. The state is read after the switch, and the result is true unless it has the
// no-pending-job bit; without a handle the state stays 0.
bool Engine::setOptions(const RenderOptions& options)
{
    std::lock_guard<std::mutex> lock(m_engineMutex);
    setResources(options);
    std::uint32_t state = 0;
    if (m_handle) {
        m_api.entry<EngineApi::HandleSwitchHard>()(m_handle, 1, &m_resources, nullptr, 0);
        m_api.entry<EngineApi::HandleGetState>()(m_handle, nullptr, &state);
    }
    if (options.maxNodeSizeLog2 != m_maxNodeSize) {
        m_maxNodeSize = options.maxNodeSizeLog2;
        if (m_handle)
            m_api.entry<EngineApi::HandleSetMaxNodeSize>()(m_handle, std::uint32_t(m_maxNodeSize),
                                                            std::uint32_t(m_maxNodeSize));
    }
    return !(state & SORBEX_STATE_NO_PENDING_JOB);
}

std::uint32_t Engine::handleState() const
{
    std::uint32_t state = 0;
    if (m_handle)
        m_api.entry<EngineApi::HandleGetState>()(m_handle, nullptr, &state);
    return state;
}

void Engine::stop()
{
    // Holding the mutex keeps link() or release() from freeing the handle during the call. link()
    // takes it only briefly, so a stop does not wait for the linker.
    std::lock_guard<std::mutex> lock(m_engineMutex);
    if (m_handle)
        m_api.entry<EngineApi::HandleStop>()(m_handle, 1);
}

// The linker goes first because its context was made for the old engine's platform, and it starts
// again after the load, even a failed one, to ask the entry points now bound. The engine handle
// and context are not released here, so release() must come first if they exist: they belong to
// the old module, and the handle's binary is cleared.
bool Engine::switchEngine(void* engineModule)
{
    releaseLinker();
    m_binaries[0].clear();
    m_binaries[1].clear();
    m_cacheMapping = nullptr;
    const bool loaded = m_api.load(engineModule);
    initLinker();
    return loaded;
}

// The order matters: the handle lives in the context, and queued textures can only be released
// through it, so the context goes last. A later link() creates a new one.
void Engine::release()
{
    {
        DrivingScope driving(*this);
        std::lock_guard<std::mutex> lock(m_engineMutex);
        if (m_handle)
            m_api.entry<EngineApi::HandleRelease>()(m_handle);
        m_handle = nullptr;
    }
    releaseTextures();
    releaseContext();
}

// Only queues the texture, so it needs no engine context and can be called from another thread;
// releaseTextures() does the engine call.
void Engine::queueTextureRelease(const SorbexTexture& texture)
{
    std::lock_guard<std::mutex> lock(m_textureMutex);
    m_textureQueue.push_back(texture);
    m_texturesPending.store(true);
}

void Engine::releaseTextures()
{
    // The flag lets the usual case of an empty queue return without taking the mutex. Without a
    // context the queue is left as it is.
    if (!engineContext() || !m_texturesPending.load())
        return;
    std::lock_guard<std::mutex> lock(m_textureMutex);
    for (SorbexTexture& texture : m_textureQueue)
        m_api.entry<EngineApi::ContextTextureRelease>()(engineContext(), reinterpret_cast<std::uint32_t*>(&texture));
    m_textureQueue.clear();
    // Cleared before the mutex is released: queueTextureRelease() sets it under the same mutex, so
    // a texture queued next cannot have its flag wiped.
    m_texturesPending.store(false);
}

std::size_t Engine::queuedTextureCount() const
{
    std::lock_guard<std::mutex> lock(m_textureMutex);
    return m_textureQueue.size();
}

// Waits at most the given time for m_hostMutex, then marks the host closed either way. False means
// another thread still held the mutex; a thread that already holds it gets through at once,
// because it is recursive.
bool Engine::closeHost(std::chrono::milliseconds bound)
{
    std::unique_lock<std::recursive_timed_mutex> lock(m_hostMutex, std::defer_lock);
    const bool quiet = lock.try_lock_for(bound);
    m_hostClosed = true;
    return quiet;
}

void Engine::restoreStates()
{
    if (engineContext())
        m_api.entry<EngineApi::ContextRestoreStates>()(engineContext());
}

// Reads a finished output from the engine and stores it in the batch that asked for it. The
// binding comes from the job's user data, while t_driving serves only to count progress.
void Engine::outputComputedCallback(engine_handle* handle, std::uint32_t output, void* jobUserData)
{
    if (t_driving)
        ++t_driving->m_progress;
    Engine* binding = bindingOf(jobUserData);
    if (!binding)
        return;
    auto& batch = *static_cast<JobBatch*>(jobUserData);
    const EngineApi& api = binding->api();
    const std::uint32_t type = batch.outputType(output);
    // Stays null for a type that is neither image nor numeric, and storeResult() is then called
    // with null.
    RenderResultBase* result = nullptr;
    if (type == SORBEX_TYPE_IMAGE) {
        SorbexTexture texture;
        std::memset(&texture, 0, sizeof(texture));
        texture.platform = binding->versionRecord().platformAgain;
        api.entry<EngineApi::HandleGetOutputs>()(handle, 0, output, 1, &texture);
        void* parent = api.entry<EngineApi::HandleGetParentContext>()(handle);
        result = createObject<RenderResultImage>(texture, parent, binding);
    } else if (type <= SORBEX_TYPE_INTEGER || (type >= SORBEX_TYPE_INTEGER2 && type <= SORBEX_TYPE_INTEGER4)) {
        // Zeroed first, so components the engine does not write for smaller types are 0.
        alignas(16) unsigned char value[16] = {};
        api.entry<EngineApi::HandleGetOutputs>()(handle, SORBEX_READ_NUMERIC, output, 1, value);
        result = makeNumericalResult(type, value);
    }
    // A host that is gone gets no result: its queues would name this binding
    // after it went.
    if (!binding->callHost([&] { batch.storeResult(output, result); }))
        destroyObject(result);
}

void Engine::progressCallback(engine_handle*, std::uint32_t, std::uint32_t)
{
    if (t_driving)
        ++t_driving->m_progress;
    // This callback is given no user data, so the engine to notify can only come from t_driving.
    if (t_driving && t_driving->m_stepCallbacks)
        t_driving->callHost([] { t_driving->m_stepCallbacks->engineStepping(); });
}

void Engine::jobDoneCallback(engine_handle*, void* jobUserData)
{
    if (t_driving)
        ++t_driving->m_progress;
    if (jobUserData)
        static_cast<JobBatch*>(jobUserData)->engineJobDone();
}

void Engine::imageFailureCallback(engine_handle*, void* jobUserData, const char* reason)
{
    // A batch may have no job, and a job no callbacks or engine; the refusal is passed on only
    // when all of them are there.
    RenderJob* job = jobUserData ? static_cast<JobBatch*>(jobUserData)->job() : nullptr;
    if (job && job->callbacks() && job->engine())
        job->engine()->callHost([&] { job->callbacks()->imageRefused(job->uid(), reason); });
}

void Engine::inputImageLockCallback(engine_handle*, void*, std::uint32_t, const void** value, std::uint32_t*)
{
    // Here the engine passes the address of the value pointer, while the unlock callback gets the
    // pointer itself; both hand the same kind of record pointer to InputImageToken.
    if (value && *value)
        InputImageToken::lockRecord(*value);
}

void Engine::inputImageUnlockCallback(engine_handle*, void*, std::uint32_t, const void* value)
{
    if (value)
        InputImageToken::unlockRecord(value);
}

void Engine::cacheItemCallback(engine_handle* handle, std::uint32_t flags, std::uint32_t item, void* buffer,
                               std::size_t byteCount)
{
    if (!t_driving)
        return;
    // t_driving only gives access to the entry points. The item belongs to the engine stored in
    // the handle's user data, and its uid goes into the id.
    void* userData = nullptr;
    t_driving->api().entry<EngineApi::HandleGetUserData>()(handle, &userData);
    auto* binding = static_cast<Engine*>(userData);
    if (!binding)
        return;
    // The uid fills the upper 32 bits, so equal item numbers of different engines stay apart: uid
    // 0x80000001 with item 5 gives 0x8000000100000005.
    const std::uint64_t id = std::uint64_t(binding->uid()) << 32 | item;
    GlobalCallbacks* global = GlobalCallbacks::getInstance();
    if (flags & 1u)
        global->storeCacheItem(id, buffer, byteCount);
    else if (flags & 2u)
        global->restoreCacheItem(id, buffer, byteCount);
    // Tested separately and last, since release can come together with a store or restore: flags
    // of 6 restore the item, then release it.
    if (flags & 4u)
        global->releaseCacheItem(id);
}

// What is allocated here comes back through memoryFreeCallback(), so both must keep to the same
// allocator.
void* Engine::memoryAllocCallback(std::size_t size, std::size_t alignment)
{
    return memoryAlloc(size, alignment);
}

void Engine::memoryFreeCallback(void* pointer)
{
    memoryFree(pointer);
}

void Engine::uidReassignedCallback(SorbexLinkerHandle* handle, std::uint32_t kind, std::uint32_t oldUid,
                                   std::uint32_t newUid)
{
    void* userData = nullptr;
    const LinkerApi* linker = linkerApi();
    if (!linker || linker->handleGetUserData(handle, &userData) != 0 || !userData)
        return;
    // The context is set only while linkTaken() pushes a graph; a reassignment reported at another
    // time is ignored.
    LinkContext* context = static_cast<Engine*>(userData)->currentLinkContext();
    if (context)
        context->reassigned(kind, oldUid, newUid);
}

} // namespace Nimbra::Details
