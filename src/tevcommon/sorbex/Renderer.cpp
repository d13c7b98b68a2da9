// The framework headers come before Qt's: one of them has a member named
// like a Qt keyword macro.
#include "nimbra/rendering/Renderer.h"

#include "sorbex/Renderer.h"

#include "sorbex/SorbexLogger.h"

#include "core/async/ShutdownBudget.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>

namespace Tev::Sorbex {

namespace {

// Binds a framework renderer to an engine library loaded at run time and passes on what its render
// thread reports. renderer() builds the framework renderer on first use through the subclass's
// createRenderer(), which can use createRendererOn() to load the library and switch to it. The
// memory budget lives here, so it can be set before the framework renderer exists. Teardown runs
// the other way round: the render thread is stopped, the framework renderer destroyed, and the
// library unloaded last. The library folder is shared by the whole process and guarded by its own
// mutex.
struct LibraryFolder {
    QMutex mutex;
    QString folder;
};

LibraryFolder& libraryFolder()
{
    static LibraryFolder folder;
    return folder;
}

Nimbra::RenderOptions optionsOf(uint64_t budget)
{
    Nimbra::RenderOptions options;
    options.memoryBudget = budget;
    options.coresCount = Renderer::CoreCount;
    options.maxNodeSizeLog2 = Renderer::MaxNodeSizeLog2;
    return options;
}

} // namespace

void registerRendererMetaTypes()
{
    // The initializer of a function-local static runs once, even when several threads call.
    // RendererOutput is registered under both spellings because Qt looks up a queued argument by
    // the type name as the signal or slot wrote it.
    static const bool registered = [] {
        qRegisterMetaType<RendererOutput>("RendererOutput");
        qRegisterMetaType<RendererOutput>("Tev::Sorbex::RendererOutput");
        qRegisterMetaType<Nimbra::UInt>("Nimbra::UInt");
        qRegisterMetaType<size_t>("size_t");
        qRegisterMetaType<const Nimbra::GraphInstance*>("const Nimbra::GraphInstance*");
        return true;
    }();
    (void)registered;
}

Renderer::Renderer() = default;

Renderer::~Renderer()
{
    destroyRenderer();
}

bool Renderer::destroyRenderer()
{
    // At the program's end it shares the one bound of every such wait.
    const Tev::Core::ShutdownBudget::Wait wait(Nimbra::Renderer::shutdownBound());
    // With no framework renderer there is nothing to wait for, which counts as ended. A second
    // call therefore finds both members null and returns true.
    const bool ended = !m_renderer || m_renderer->shutDown(wait.bound());
    // Must come before the unload, since destroying the framework renderer can still run code from
    // the engine library.
    m_renderer.reset();
    if (m_engineLibrary) {
        // A render thread still inside the engine runs the library's code
        // when it comes back.
        if (ended)
            Tev::CrucBase::freeSharedLibrary(m_engineLibrary);
        else
            sorbexLogger().error("SorbexService")
                << "a render thread did not come back from its engine; its library stays loaded";
        m_engineLibrary = nullptr;
    }
    return ended;
}

Nimbra::Renderer& Renderer::renderer()
{
    if (!m_renderer) {
        m_renderer = createRenderer();
        // createRendererOn() starts from DefaultMemoryBudget, so a budget set before the first use
        // takes effect here.
        m_renderer->setOptions(optionsOf(m_memoryBudget));
    }
    return *m_renderer;
}

RenderableBase::SharedFenceSPtr Renderer::runFence(void*) const
{
    return {};
}

bool Renderer::isRunOver(uint32_t runUid)
{
    // Goes through renderer(), so asking creates the framework renderer if there is none yet.
    return !renderer().isPending(runUid);
}

void Renderer::reportLinkRefused(const char* graphLabel, const char* reason)
{
    const QString material = QString::fromUtf8(graphLabel ? graphLabel : "");
    const QString why = QString::fromUtf8(reason ? reason : "");
    sorbexLogger().error("SorbexService") << "link(): a graph could not be linked, its outputs do not render: "
                                          << (material.isEmpty() ? why : material + QStringLiteral(": ") + why);
    emit signal_linkRefused(material, why);
}

void Renderer::reportImageRefused(uint32_t runUid, const char* reason)
{
    emit signal_imageRefused(runUid, QString::fromUtf8(reason ? reason : ""));
}

void Renderer::reportRenderAbandoned(uint32_t runUid, const char* reason)
{
    sorbexLogger().error("SorbexService") << "render(): run " << runUid << " ended without its outputs: "
                                          << QString::fromUtf8(reason ? reason : "");
}

void Renderer::setMemoryBudget(uint64_t bytes)
{
    if (bytes == m_memoryBudget)
        return;
    m_memoryBudget = bytes;
    // Without a framework renderer the stored value is enough, because renderer() applies it on
    // creation.
    if (m_renderer)
        m_renderer->setOptions(optionsOf(m_memoryBudget));
}

void Renderer::setEngineLibraryFolder(const QString& folder)
{
    LibraryFolder& current = libraryFolder();
    QMutexLocker lock(&current.mutex);
    current.folder = folder;
}

QString Renderer::engineLibraryPath(const QString& fileName)
{
    // The lock is held until the path is built, so a concurrent setEngineLibraryFolder() cannot
    // change the string while it is read. With the folder "/opt/engines", "blend.so" gives
    // "/opt/engines/blend.so"; whether the file exists is not checked here.
    LibraryFolder& current = libraryFolder();
    QMutexLocker lock(&current.mutex);
    const QString folder = current.folder.isEmpty() ? QCoreApplication::applicationDirPath() : current.folder;
    return QDir(folder).absoluteFilePath(fileName);
}

std::unique_ptr<Nimbra::Renderer> Renderer::createRendererOn(const QString& libraryFileName, const char* what)
{
    auto renderer = std::make_unique<Nimbra::Renderer>(optionsOf(DefaultMemoryBudget), nullptr);
    const QString path = engineLibraryPath(libraryFileName);
    Tev::CrucBase::LibraryHandle library = Tev::CrucBase::loadSharedLibrary(path);
    // Without the library, or with one the binding refuses, the renderer
    // stays on the engine linked into the program.
    renderer->switchEngine(library);
    if (library) {
        // A library kept from an earlier call is released before its handle is overwritten, as
        // destroyRenderer() frees just the one stored here.
        if (m_engineLibrary)
            Tev::CrucBase::freeSharedLibrary(m_engineLibrary);
        m_engineLibrary = library;
    }
    sorbexLogger().info("SorbexService") << what << " created using " << path;
    return renderer;
}

} // namespace Tev::Sorbex
