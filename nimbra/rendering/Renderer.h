// The class through which a host renders graph instances: push them, run
// them, cancel runs, tune the engine's resources and choose the engine
// library. A thin facade with a stable layout over the renderer
// implementation, to which every operation forwards.
//
// Threads: called from one owner thread. run without bit 0, wait,
// switchEngine and destruction wait for the render loop to be idle and must
// not be called from outputComputed or from the loop a host runs.
#pragma once

#include "nimbra/rendering/Engine.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/Memory.h"

#include <chrono>
#include <cstdint>

namespace Nimbra {

class RenderCallbacks;

namespace Details {
class RendererImpl;
}

class Renderer {
public:
    // Run flags: return at once instead of waiting until the worker is idle;
    // cancel the queued work and requeue what is left of it before the new
    // job (leaving out the outputs the new job renders) or after it; with
    // either, leave the job being pushed alone and do not stop the engine.
    static constexpr std::uint32_t RunAsync = 1u;
    static constexpr std::uint32_t RunRequeueBefore = 2u;
    static constexpr std::uint32_t RunRequeueAfter = 4u;
    static constexpr std::uint32_t RunKeepPushing = 8u;

    // With a module the engine is bound from it by name; null binds the
    // engine linked into the program.
    Renderer(const RenderOptions& options, void* engineModule);
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer();

    // True when at least one enabled, out-of-date output got a render token.
    bool push(GraphInstance* instance);
    void push(const Vector<GraphInstanceSPtr>& instances);
    // The run uid, 0 when nothing was queued.
    std::uint32_t run(std::uint32_t flags, std::uintptr_t userData);
    // 0 cancels every queued job; otherwise the queued job of that uid.
    bool cancel(std::uint32_t runUid);
    bool cancelAll();
    bool isPending(std::uint32_t runUid) const;
    // Holds the worker back and stops the engine's current render.
    void pause();
    void resume();
    // Resumes and returns once the worker has no queued job left.
    void wait();
    // The previous render-again mark: set when the engine dropped its work.
    bool setOptions(const RenderOptions& options);
    // Not owned; jobs created afterwards report to it.
    void setRenderCallbacks(RenderCallbacks* callbacks);
    // False when the module was refused (the engine kept). A render thread
    // that does not come back from the engine within shutdownBound() keeps
    // that engine, with the queued jobs, which are dropped (logged once), and
    // the old engine's module must then stay loaded; the renderer goes on on
    // the new engine (on the linked one if the module is refused).
    bool switchEngine(void* engineModule);
    engine_version_record getEngineVersion() const;
    void restoreRenderStates();
    // Ends the render thread within a bound of seconds (destruction does it
    // otherwise); no other call may follow. False when the thread did not
    // come back from the engine: its work is dropped (logged), the renderer
    // is left to it, and the engine module must stay loaded. True also when
    // the host still holds passes of the loop it has not run: the engine is
    // released, and the last of those passes ends the renderer.
    bool shutDown();
    // The same within `bound` (a host's end that shares one bound among its
    // waits).
    bool shutDown(std::chrono::milliseconds bound);
    // How long shutDown waits; a host that joins a thread running the
    // renderer's loop waits as long.
    static std::chrono::milliseconds shutdownBound();

    Details::RendererImpl& impl() { return *m_impl; }

private:
    Details::RendererImpl* m_impl;
    bool m_ended = true;
};

} // namespace Nimbra
