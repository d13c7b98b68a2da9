// A renderer's binding to its engine library and to the graph linker: the
// engine table, one linker context and handle, the engine context (made on
// the render thread at the first link), the live engine handle with the two
// buffers of linked binaries, and the queue of engine textures waiting to be
// released on the render thread.
//
// Threads: link, resolveIndices, releaseTextures, release and the push batch
// run on the render thread; setOptions and stop may come from the thread that
// drives the renderer and take `m_engineMutex`, which link holds only while
// it swaps the handle; queueTextureRelease may come from any thread.
// switchEngine runs only while no render thread exists.
#pragma once

#include "engine/api/SorbexEngine.h"
#include "nimbra/linking/EngineApi.h"
#include "nimbra/linking/GraphState.h"
#include "nimbra/linking/LinkerApi.h"
#include "nimbra/Memory.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace Nimbra {

class RenderCallbacks;

struct RenderOptions {
    std::uint64_t memoryBudget = 0;    // bytes
    std::uint64_t coresCount = 0;      // 0 counts as 1
    std::uint64_t maxNodeSizeLog2 = 0; // width and height limit of a node
};

namespace Details {

class Engine;
class LinkContext;

struct EngineContext {
    Engine* binding = nullptr;
    engine_context* context = nullptr;
};

class Engine {
public:
    // Names the binding that drives an engine on this thread, so a callback
    // that only gets the engine's handle can read the handle through the
    // right engine table.
    class DrivingScope {
    public:
        explicit DrivingScope(Engine& binding);
        DrivingScope(const DrivingScope&) = delete;
        DrivingScope& operator=(const DrivingScope&) = delete;
        ~DrivingScope();

    private:
        Engine* m_previous;
    };

    // Null module: the engine linked into the program. The linker is the
    // process-wide table installed at that moment (none: nothing links).
    Engine(const RenderOptions& options, void* engineModule);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    // The handle must have been released by release() before.
    ~Engine();

    // Process-wide counter with bit 31 set; image results and cache items
    // carry it.
    std::uint32_t uid() const { return m_id; }
    const EngineApi& api() const { return m_api; }
    const engine_version_record& versionRecord() const { return m_api.version(); }

    // Links the graphs into one binary and swaps the live handle for one made
    // from it, handing the old handle's cache over. `callbacks` serve the
    // lazy creation of the engine context.
    bool link(RenderCallbacks* callbacks, const Vector<GraphStateSPtr>& graphs);
    void resolveIndices(const Vector<GraphStateSPtr>& graphs);

    // False when the engine reports it dropped its pending work.
    bool setOptions(const RenderOptions& options);
    void stop();
    // Rebinds the table (null: the static engine) and makes a new linker
    // context and handle; false when the module was refused, keeping the
    // previous table.
    bool switchEngine(void* engineModule);
    // Render thread at its exit: handle, queued textures, then the context.
    void release();
    void queueTextureRelease(const SorbexTexture& texture);
    void releaseTextures();
    void restoreStates();

    // Render thread only.
    engine_handle* handle() const { return m_handle; }
    engine_context* engineContext() const { return m_context ? m_context->context : nullptr; }
    LinkContext* currentLinkContext() const { return m_currentLinkContext; }
    bool hasLinker() const { return m_linkerHandle != nullptr; }
    // Whether the last link left a handle that holds the binary's defaults
    // where the old handle held values sent to it (the cache hand-over was
    // refused, or there was no handle to hand over from); cleared by reading.
    bool takeInputsLost() { return std::exchange(m_inputsLost, false); }
    bool inputsLost() const { return m_inputsLost; }
    // After a flush that dropped values sent but not yet applied.
    void markInputsLost() { m_inputsLost = m_handle != nullptr; }
    // The engine's state bits (SORBEX_STATE_*) for the live handle; 0 without one.
    std::uint32_t handleState() const;
    // Counts every report the engine made while driven on this binding (a
    // step begun, an output delivered, a job done): unchanged across a start
    // means the start did nothing. Readable from any thread.
    std::uint64_t progress() const { return m_progress.load(); }
    std::size_t queuedTextureCount() const;

    // Every call the render thread makes into the host's callbacks goes
    // through here, so that a renderer's owner that lets go of a render
    // thread stuck in the engine can take the host away: once closed, the
    // calls are dropped (false). Recursive, since a host hook may lead to
    // another on the same thread.
    template <class Call>
    bool callHost(Call&& call)
    {
        std::lock_guard<std::recursive_timed_mutex> lock(m_hostMutex);
        if (m_hostClosed.load())
            return false;
        call();
        return true;
    }
    // From the owner's thread: no host call starts after it; false when one
    // still running did not end within `bound` (the host must then expect it).
    bool closeHost(std::chrono::milliseconds bound);
    bool hostClosed() const { return m_hostClosed.load(); }

    static void progressCallback(engine_handle* handle, std::uint32_t done, std::uint32_t total);
    static void outputComputedCallback(engine_handle* handle, std::uint32_t output, void* jobUserData);
    static void jobDoneCallback(engine_handle* handle, void* jobUserData);
    static void imageFailureCallback(engine_handle* handle, void* jobUserData, const char* reason);
    static void inputImageLockCallback(engine_handle* handle, void* jobUserData, std::uint32_t input,
                                       const void** value, std::uint32_t* texture);
    static void inputImageUnlockCallback(engine_handle* handle, void* jobUserData, std::uint32_t input,
                                         const void* value);
    static void cacheItemCallback(engine_handle* handle, std::uint32_t flags, std::uint32_t item, void* buffer,
                                  std::size_t byteCount);
    static void* memoryAllocCallback(std::size_t size, std::size_t alignment);
    static void memoryFreeCallback(void* pointer);
    static void uidReassignedCallback(SorbexLinkerHandle* handle, std::uint32_t kind, std::uint32_t oldUid,
                                      std::uint32_t newUid);

private:
    using Buffer = Vector<unsigned char>;

    void initLinker();
    void releaseLinker();
    void createContext(RenderCallbacks* callbacks);
    void releaseContext();
    void linkOutputs(LinkContext& context, UidTables& tables);
    // The linker's reason for the handle's last refused call.
    String linkerFailure() const;
    // The graph of `graphs` that call was refused for, when the linker names one.
    const GraphState* refusedGraph(const Vector<GraphStateSPtr>& graphs) const;
    // Pushes the graphs but the refused ones and links them, again without
    // each graph the link is refused for; adds each refused graph to
    // `refused` and, with its reason, to `refusals` (a null graph for a
    // refusal of no one graph). The last link's answer.
    int linkTaken(const Vector<GraphStateSPtr>& graphs, Vector<const GraphState*>& refused,
                  Vector<std::pair<const GraphState*, String>>& refusals, const void** bytes, std::uint64_t* size);
    void setResources(const RenderOptions& options);

    std::uint32_t m_id;
    EngineApi m_api;
    EngineContext* m_context = nullptr;
    // The host's hooks the engine context was made with, told of each step.
    RenderCallbacks* m_stepCallbacks = nullptr;
    Buffer m_binaries[2];
    const void* m_cacheMapping = nullptr;
    engine_handle* m_handle = nullptr;
    mutable std::mutex m_engineMutex;
    const LinkerApi* m_linker = nullptr;
    SorbexLinkerContext* m_linkerContext = nullptr;
    SorbexLinkerHandle* m_linkerHandle = nullptr;
    resource_settings m_resources{};
    LinkContext* m_currentLinkContext = nullptr;
    std::deque<SorbexTexture, aligned_allocator<SorbexTexture>> m_textureQueue;
    mutable std::mutex m_textureMutex;
    std::atomic<bool> m_texturesPending{false};
    std::uint64_t m_maxNodeSize = 0;
    bool m_inputsLost = false;
    std::atomic<std::uint64_t> m_progress{0};
    std::recursive_timed_mutex m_hostMutex;
    std::atomic<bool> m_hostClosed{false};
};

} // namespace Details

} // namespace Nimbra
