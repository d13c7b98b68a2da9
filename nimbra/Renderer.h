// The class through which a host renders graph instances: push them, run
// them, cancel runs, tune the engine's resources and choose the engine
// library. A thin facade with a stable layout over the renderer
// implementation, to which every operation forwards.
//
// Threads: callable from the host's threads. run without bit 0, flush,
// switchEngine and destruction wait for the render loop to be idle and must
// not be called from outputComputed or from the loop a host runs.
#pragma once

#include "nimbra/EngineBinding.h"
#include "nimbra/GraphInstance.h"
#include "nimbra/Memory.h"

#include <cstdint>

namespace Nimbra {

class RenderCallbacks;

namespace Details {
class RendererImpl;
}

class Renderer {
public:
    // Run flags: return at once instead of waiting until the loop is idle.
    static constexpr std::uint32_t RunAsync = 1u;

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
    // 0 cancels the job being rendered and every job after it.
    bool cancel(std::uint32_t runUid);
    bool cancelAll();
    bool isPending(std::uint32_t runUid) const;
    void hold();
    void resume();
    void flush();
    // The previous render-again mark.
    bool setOptions(const RenderOptions& options);
    // Not owned; jobs created afterwards report to it.
    void setRenderCallbacks(RenderCallbacks* callbacks);
    bool switchEngine(void* engineModule);
    engine_version_record getEngineVersion() const;
    void restoreRenderStates();

    Details::RendererImpl& impl() { return *m_impl; }

private:
    Details::RendererImpl* m_impl;
};

} // namespace Nimbra
