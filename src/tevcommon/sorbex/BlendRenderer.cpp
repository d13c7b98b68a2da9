// The framework headers come before Qt's: one of them has a member named
// like a Qt keyword macro.
#include "nimbra/instances/OutputInstance.h"
#include "nimbra/rendering/RenderResult.h"
#include "nimbra/rendering/Renderer.h"

#include "sorbex/BlendRenderer.h"

#include "sorbex/SorbexLogger.h"

namespace Tev::Sorbex {

// Only stores the pointer, so the renderer must outlive the callback; BlendRenderer ensures this
// by owning it.
BlendRenderCallback::BlendRenderCallback(Renderer* renderer)
    : m_renderer(renderer)
{
}

void BlendRenderCallback::outputComputed(std::uint32_t runUid, std::uintptr_t userData,
                                         const Nimbra::GraphInstance* graphInstance,
                                         Nimbra::OutputInstance* outputInstance)
{
    // A missing instance and an instance without a result end the same way, with a warning and no
    // signal.
    Nimbra::RenderResultBase* result = outputInstance ? outputInstance->grabResult() : nullptr;
    if (!result) {
        sorbexLogger().warning("SorbexService") << "Received incorrect output. Ignored.";
        return;
    }
    RendererOutput output;
    output.outputInstance = outputInstance;
    output.result = result;
    // A result that is not an image is still emitted; its width and height then stay as
    // RendererOutput initialises them.
    if (const auto* image = dynamic_cast<const Nimbra::RenderResultImage*>(result)) {
        output.width = image->texture().width;
        output.height = image->texture().height;
    }
    emit m_renderer->signal_outputComputed(runUid, size_t(userData), graphInstance, output);
}

BlendRenderer::~BlendRenderer()
{
    // The derived part is already destroyed here, so a virtual createRenderer() would no longer
    // reach its override; only an existing renderer is cancelled.
    if (hasRenderer())
        renderer().cancel(0);
    // The framework renderer ends before the callback it reports to.
    destroyRenderer();
    m_callback.reset();
}

void BlendRenderer::init()
{
    // The framework gets a bare pointer, so m_callback must be set first and keep ownership while
    // the renderer runs.
    m_callback = std::make_unique<BlendRenderCallback>(this);
    renderer().setRenderCallbacks(m_callback.get());
}

std::unique_ptr<Nimbra::Renderer> CPUBlendRenderer::createRenderer()
{
    return createRendererOn(QStringLiteral("libsorbex_sse2_blend.so"), "CPU blend renderer");
}

std::unique_ptr<Nimbra::Renderer> GPUBlendRenderer::createRenderer()
{
    return createRendererOn(QStringLiteral("libsorbex_ogl3_blend.so"), "GPU blend renderer");
}

} // namespace Tev::Sorbex
