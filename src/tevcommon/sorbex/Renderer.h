// The engine service's handle on one engine: a framework renderer bound to
// one engine library, whose computed outputs leave as signal_outputComputed.
// One subclass per engine type. Owned and used by the UI thread; the signal
// may be emitted from the framework's render thread.
#pragma once

#include "sorbex/RendererOutput.h"

#include "renderablebase/CrucSurface.h"

#include "core/plugins/SharedLibrary.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Nimbra {
class Renderer;
}

namespace Tev::Sorbex {

class Renderer : public QObject {
    Q_OBJECT
public:
    static constexpr uint64_t DefaultMemoryBudget = 0x20000000u;
    static constexpr uint64_t CoreCount = 32;
    static constexpr uint64_t MaxNodeSizeLog2 = 15;

    ~Renderer() override;

    // Installs the renderer's callbacks (creating the framework renderer).
    virtual void init() = 0;

    // Made by createRenderer on first use, with the current budget.
    Nimbra::Renderer& renderer();
    bool hasRenderer() const { return static_cast<bool>(m_renderer); }
    void setMemoryBudget(uint64_t bytes);
    // True once the run has delivered every output it will deliver (its
    // signals are emitted or queued by then).
    virtual bool isRunOver(uint32_t runUid);
    // The shared owner of the fence an emitted output carries, while its
    // run's outputs are being emitted; empty for an engine that makes none.
    virtual RenderableBase::SharedFenceSPtr runFence(void* fence) const;
    uint64_t memoryBudget() const { return m_memoryBudget; }

    // The folder the engine libraries are loaded from when the application
    // folder has none; the application folder by default.
    static void setEngineLibraryFolder(const QString& folder);
    static QString engineLibraryPath(const QString& fileName);

    // From the render thread: the linker refused a graph of a link (its
    // label, "" when the refusal was of no one graph), whose outputs then do
    // not render. Logs the reason; signal_linkRefused carries it to the UI
    // thread.
    void reportLinkRefused(const char* graphLabel, const char* reason);
    // From the render thread: the engine could not make a node's image in
    // the run; signal_imageRefused carries the reason to the UI thread.
    void reportImageRefused(uint32_t runUid, const char* reason);
    // From the render thread: the framework ended the run with outputs the
    // engine never delivered. Logs the reason; the service finishes the run
    // with what arrived.
    void reportRenderAbandoned(uint32_t runUid, const char* reason);

signals:
    void signal_outputComputed(Nimbra::UInt runUid, size_t userData, const Nimbra::GraphInstance* graphInstance,
                               Tev::Sorbex::RendererOutput output);
    void signal_imageRefused(Nimbra::UInt runUid, QString reason);
    void signal_linkRefused(QString material, QString reason);

protected:
    Renderer();
    virtual std::unique_ptr<Nimbra::Renderer> createRenderer() = 0;
    // A framework renderer on the linked CPU engine, switched to the library
    // when it loads; logs "<what> created using <path>".
    std::unique_ptr<Nimbra::Renderer> createRendererOn(const QString& libraryFileName, const char* what);
    // Ends the framework renderer before its engine library is unloaded;
    // false when its render thread did not come back from the engine (the
    // library then stays loaded).
    bool destroyRenderer();

private:
    std::unique_ptr<Nimbra::Renderer> m_renderer;
    uint64_t m_memoryBudget = DefaultMemoryBudget;
    Tev::CrucBase::LibraryHandle m_engineLibrary = nullptr;
};

} // namespace Tev::Sorbex
