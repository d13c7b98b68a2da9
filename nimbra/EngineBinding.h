// The renderer's binding to an engine library: the seam between the renderer
// and the layer that links graph instances and drives an engine handle. A
// binding renders the jobs the render loop hands it, stops the engine's
// current render on request and takes back the textures of disposed image
// results.
//
// Threads: render() runs on the render loop's thread; stop() and
// queueTextureRelease() may be called from any thread and must be safe
// against a running render(); the rest runs on the thread that drives the
// renderer while the loop is idle.
#pragma once

#include "engine/SorbexEngine.h"
#include "nimbra/Memory.h"
#include "nimbra/RenderResult.h"

#include <cstdint>

namespace Nimbra {

struct RenderOptions {
    std::uint64_t memoryBudget = 0;    // bytes
    std::uint64_t coresCount = 0;      // 0 counts as 1
    std::uint64_t maxNodeSizeLog2 = 0; // width and height limit of a node
};

namespace Details {

class RenderJob;

class EngineBinding {
public:
    EngineBinding();
    EngineBinding(const EngineBinding&) = delete;
    EngineBinding& operator=(const EngineBinding&) = delete;
    virtual ~EngineBinding();

    // Counter plus one with bit 31 set, taken at construction.
    std::uint32_t uid() const { return m_uid; }

    // Whether the engine table was filled.
    virtual bool isBound() const = 0;
    // The record the engine reported when it was bound; zeros when unbound.
    virtual engine_version_record version() const = 0;
    // Computes the job's entries, storing each result with RenderJob::deliver.
    virtual void render(RenderJob& job) = 0;
    // Stops the engine's current render, if any.
    virtual void stop() = 0;
    // Hands the options to the engine; true when the engine then reports that
    // it has no pending job.
    virtual bool applyOptions(const RenderOptions& options) = 0;
    virtual void restoreStates() = 0;
    virtual void queueTextureRelease(const SorbexTexture& texture) = 0;

private:
    std::uint32_t m_uid;
};

using EngineBindingPtr = FrameworkPtr<EngineBinding>;

// Makes the binding of an engine module (null: the engine linked into the
// program). Null when the module lacks an entry point or its engine is too
// old.
using EngineBindingFactory = EngineBinding* (*)(void* engineModule, const RenderOptions& options);

// Not owned, not synchronised: install before renderers are made. Without a
// factory, renderers are bound to no engine: their jobs finish without
// results.
void setEngineBindingFactory(EngineBindingFactory factory);
EngineBindingFactory engineBindingFactory();

} // namespace Details

} // namespace Nimbra
