// The renderers of the blending engines, which deliver pixel buffers: engine
// type 0 on the CPU engine, type 1 on the GPU blending engine. The framework
// renders on a worker thread of its own, from which the callback emits the
// renderer's signal (queued to the UI thread by the connection).
#pragma once

#include "sorbex/Renderer.h"

#include "nimbra/rendering/RenderCallbacks.h"

#include <QObject>

#include <memory>

namespace Tev::Sorbex {

class BlendRenderCallback : public QObject, public Nimbra::RenderCallbacks {
    Q_OBJECT
public:
    explicit BlendRenderCallback(Renderer* renderer);

    // On the framework's render thread.
    void outputComputed(std::uint32_t runUid, std::uintptr_t userData, const Nimbra::GraphInstance* graphInstance,
                        Nimbra::OutputInstance* outputInstance) override;
    void linkRefused(const char* graphLabel, const char* reason) override
    {
        m_renderer->reportLinkRefused(graphLabel, reason);
    }
    void imageRefused(std::uint32_t runUid, const char* reason) override
    {
        m_renderer->reportImageRefused(runUid, reason);
    }
    void renderAbandoned(std::uint32_t runUid, const char* reason) override
    {
        m_renderer->reportRenderAbandoned(runUid, reason);
    }

private:
    Renderer* m_renderer;
};

class BlendRenderer : public Renderer, public Nimbra::RenderCallbacks {
    Q_OBJECT
public:
    ~BlendRenderer() override;
    void init() override;

protected:
    BlendRenderer() = default;

private:
    std::unique_ptr<BlendRenderCallback> m_callback;
};

class CPUBlendRenderer : public BlendRenderer {
    Q_OBJECT
public:
    CPUBlendRenderer() = default;

protected:
    std::unique_ptr<Nimbra::Renderer> createRenderer() override;
};

class GPUBlendRenderer : public BlendRenderer {
    Q_OBJECT
public:
    GPUBlendRenderer() = default;

protected:
    std::unique_ptr<Nimbra::Renderer> createRenderer() override;
};

} // namespace Tev::Sorbex
