/*
 * Forwards the host's calls to a RendererImpl that the facade owns from construction until
 * shutDown gives it up. Both shutDown and switchEngine may have to leave that impl to a render
 * thread still inside the engine; shutDown then ends with no impl, while switchEngine replaces it
 * with a new one.
 */
#include "nimbra/rendering/Renderer.h"

#include "nimbra/rendering/RendererImpl.h"

#include <new>

namespace Nimbra {

Renderer::Renderer(const RenderOptions& options, void* engineModule)
    : m_impl(Details::createObject<Details::RendererImpl>(options, engineModule))
{
    if (!m_impl)
        throw std::bad_alloc();
}

std::chrono::milliseconds Renderer::shutdownBound()
{
    return Details::RendererImpl::shutdownBound();
}

Renderer::~Renderer()
{
    shutDown();
}

bool Renderer::shutDown()
{
    return shutDown(shutdownBound());
}

bool Renderer::shutDown(std::chrono::milliseconds bound)
{
    // A repeated call, such as the destructor's after an explicit shutDown, returns the first
    // outcome.
    if (!m_impl)
        return m_ended;
    using End = Details::RendererImpl::End;
    const End end = m_impl->shutDown(bound);
    m_ended = end != End::LeftToWorker;
    // In the other two outcomes the render thread or the host's last queued pass still uses the
    // impl and destroys it itself, so here the pointer is only dropped.
    if (end == End::Ended)
        Details::destroyObject(m_impl);
    m_impl = nullptr;
    return m_ended;
}

bool Renderer::push(GraphInstance* instance)
{
    return m_impl->push(instance);
}

void Renderer::push(const Vector<GraphInstanceSPtr>& instances)
{
    for (const GraphInstanceSPtr& instance : instances)
        m_impl->push(instance.get());
}

std::uint32_t Renderer::run(std::uint32_t flags, std::uintptr_t userData)
{
    return m_impl->run(flags, userData);
}

bool Renderer::cancel(std::uint32_t runUid)
{
    return m_impl->cancel(runUid);
}

bool Renderer::cancelAll()
{
    // No run has uid 0, because createJob sets the top bit in each uid.
    return m_impl->cancel(0);
}

bool Renderer::isPending(std::uint32_t runUid) const
{
    return m_impl->isPending(runUid);
}

void Renderer::pause()
{
    m_impl->pause();
}

void Renderer::resume()
{
    m_impl->resume();
}

void Renderer::wait()
{
    m_impl->wait();
}

bool Renderer::setOptions(const RenderOptions& options)
{
    return m_impl->setOptions(options);
}

void Renderer::setRenderCallbacks(RenderCallbacks* callbacks)
{
    m_impl->setRenderCallbacks(callbacks);
}

bool Renderer::switchEngine(void* engineModule)
{
    using Switch = Details::RendererImpl::Switch;
    // Read first: an impl left to its worker may be gone once the switch
    // returns.
    const RenderOptions options = m_impl->options();
    RenderCallbacks* callbacks = m_impl->callbacks();
    const Switch outcome = m_impl->switchEngine(engineModule);
    if (outcome != Switch::LeftToWorker)
        return outcome == Switch::Done;
    // The old engine stays with the thread that did not come back from it;
    // the renderer goes on with an impl of its own on the new one.
    m_impl = Details::createObject<Details::RendererImpl>(options, nullptr);
    if (!m_impl)
        throw std::bad_alloc();
    // The new impl starts without callbacks, and jobs take theirs when created, so they are set
    // before any push.
    m_impl->setRenderCallbacks(callbacks);
    // If the module is refused here, the result is false and the new impl stays on the linked
    // engine it was built with.
    return m_impl->switchEngine(engineModule) == Switch::Done;
}

engine_version_record Renderer::getEngineVersion() const
{
    return m_impl->getEngineVersion();
}

void Renderer::restoreRenderStates()
{
    m_impl->restoreRenderStates();
}

} // namespace Nimbra
