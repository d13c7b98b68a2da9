// What the renderer tests share: the asynchronous dispatcher, a surface
// service driven by its own GL context (Mesa under xvfb), the engine
// service's evaluation manager over the real engine libraries, a stage asset
// whose renders a test can hold back and count, and the ways to wait for a
// future and read a surface back.
#pragma once

#include "MaterialAssetsFixture.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/RenderParameters.h"
#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/workflows/UserWorkflow.h"

#include "sorbex/evaluation/SorbexEvaluationManager.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/async/FutureChain.h"

#include "image/core/Surface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace MetaCompositingTest {

// A stage of one output (a custom usage) and, when asked, one input of the
// same usage fed by the stage below. Its render hands back a new 1 x 1
// surface whose value is the number of its renders; while held, renders wait
// until released (or their controller is canceled).
class GateAsset : public Tev::RenderableBase::RenderableAsset {
    Q_OBJECT
public:
    static const QString& typeName();

    explicit GateAsset(QObject* parent = nullptr);
    ~GateAsset() override;

    const QString& assetTypeName() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    Tev::RenderableBase::RenderableIODesc* getIODesc() override;
    QFuture<Tev::RenderableBase::Results> render(Tev::RenderableBase::RenderParameters parameters,
                                                 std::shared_ptr<Tev::Async::AsyncController> controller) override;

    void describe(const QString& usage, bool withInput, uint32_t inputUid = 0, uint32_t outputUid = 1000);
    // A second usage on the first input.
    void addInputUsage(const QString& usage);
    void hold(bool held);
    void releaseHeld();
    int renders() const { return m_renders.load(); }
    int heldCount() const;
    // The parameter values and the resolution of every render, in order.
    std::vector<QHash<uint32_t, QVariant>> calls() const;
    std::vector<uint32_t> resolutions() const;
    // Whether each render was marked one-off.
    std::vector<bool> oneOffMarks() const;

private:
    Tev::RenderableBase::RenderableIODesc m_desc;
    Tev::RenderableBase::Usage m_usage;
    std::atomic<int> m_renders{0};
    mutable std::mutex m_mutex;
    bool m_held = false;
    std::vector<std::pair<Tev::Async::FutureControllerSPtr<Tev::RenderableBase::Results>, Tev::RenderableBase::Results>> m_waiting;
    std::vector<QHash<uint32_t, QVariant>> m_calls;
    std::vector<uint32_t> m_resolutions;
    std::vector<bool> m_oneOffMarks;
};

void registerRenderTypes();

class RenderFixture : public MaterialAssetsFixture {
protected:
    RenderFixture();
    // Ends the services (endServices) unless the test did.
    ~RenderFixture() override;
    void SetUp() override;

    // The end of the program, in its order: the engine service shuts down,
    // the documents go (the database's stacks, whose renderers keep the
    // results of their stages for the next render), then the surface service
    // that deletes the textures they let go of, and the dispatcher. A
    // document that outlived the surface service would keep its textures in
    // the share group for the rest of the process. Once; a test that checks
    // what is left after it runs it itself, past the fixture's own TearDown.
    void endServices();

    GateAsset* addGate(const QByteArray& id, const QString& usage, bool withInput);

    template <class T>
    static bool waitFor(const QFuture<T>& future, int milliseconds = 120000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!future.isFinished() && timer.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return future.isFinished();
    }
    template <class Predicate>
    static bool waitUntil(Predicate predicate, int milliseconds = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!predicate() && timer.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return predicate();
    }
    // A CPU copy of the surface (read back from its texture when needed).
    static const Tev::Surfaces::Surface* cpuPixels(const Tev::RenderableBase::CrucSurfaceSPtr& surface);
    // Every channel of a workflow of these usages.
    static Tev::RenderableBase::UserWorkflowSPtr workflowOf(const Tev::MetaCompositing::Tree& tree);

    std::unique_ptr<Tev::CrucBase::AsyncEventDispatcher_> dispatcher;
    std::unique_ptr<Tev::RenderableBase::CrucSurfaceService> surfaceService;
    std::unique_ptr<Tev::Sorbex::SorbexEvaluationManager_> evaluationManager;

private:
    bool m_servicesEnded = false;
};

} // namespace MetaCompositingTest
