// Per-renderer hooks through which a host receives each computed output and may
// choose the thread that runs the render loop. Host objects are created and
// deleted by the host; the framework never deletes them.
#pragma once

#include <cstdint>

namespace Nimbra {

class GraphInstance;
class OutputInstance;

class RenderCallbacks {
public:
    using RenderFunction = void (*)(void*);

    virtual ~RenderCallbacks();

    // Called on the render loop's thread after the result was stored in the
    // output's render token; the host takes it with OutputInstance::grabResult.
    virtual void outputComputed(std::uint32_t runUid, std::uintptr_t userData,
                                const GraphInstance* graphInstance, OutputInstance* outputInstance);
    // Returning true promises one call of function(parameter) on a thread of
    // the host's choice; false lets the renderer start a thread of its own.
    virtual bool runRenderProcess(RenderFunction function, void* parameter);
    // Before the engine context is made on the render thread: the engine's
    // platform code and 16 bytes of platform data the host may fill (zero
    // by default).
    virtual void fillPlatformData(std::uint32_t platform, unsigned char* data);
    // On the render loop's thread before each step of the engine's work on an
    // output (one node with the inputs it computes inline), with the engine's
    // context current: a host that lets one thread at a time draw may let
    // the others in here. Nothing by default.
    virtual void engineStepping();
    // On the render loop's thread, once a link for each graph the linker
    // refused, with the graph's label ("" for a refusal of the whole link)
    // and its first reason: the refused graph's outputs do not render until
    // a later link takes it; the other graphs link without it.
    virtual void linkRefused(const char* graphLabel, const char* reason);
    // On the render loop's thread when the engine could not make a node's
    // image in a run (an embedded JPEG it cannot decode, an image input it
    // cannot read), with the engine's reason; the engine decides whether the
    // outputs that show the node are delivered. Engines without the report
    // never call it.
    virtual void imageRefused(std::uint32_t runUid, const char* reason);
    // Once for a run the renderer ended with outputs the engine never
    // delivered (its start failed, came back with nothing done and nothing
    // held, made no progress for too long, or a wait for it gave up), with
    // the reason: the run's missing outputs stay unfilled. On the render
    // loop's thread; written to the standard error by default.
    virtual void renderAbandoned(std::uint32_t runUid, const char* reason);
};

} // namespace Nimbra
