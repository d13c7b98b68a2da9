// The private side of the engine service: the renders in flight, keyed by
// engine type and run uid (each renderer counts its run uids on its own),
// and the renderers by engine type. UI thread only; no lock.
#pragma once

#include "sorbex/GraphInstance.h"
#include "sorbex/RendererOutput.h"

#include "core/async/FutureChain.h"
#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Tev::Async {
class AsyncController;
}

namespace Tev::Sorbex {

class Renderer;
class Service;

class Service::Impl : public QObject {
    Q_OBJECT
public:
    struct ComputationData {
        uint64_t expectedOutputCount = 0;
        RenderableBase::Results results;
        GraphInstanceSPtr graphInstance;
        Tev::Async::FutureControllerSPtr<RenderableBase::Results> controller;
        std::shared_ptr<Tev::Async::AsyncController> operationState;
        RenderableBase::EngineType engineType = 0;
        uint32_t renderId = 0;
        bool oneOff = false;
    };
    using ComputationDataSPtr = std::shared_ptr<ComputationData>;

    explicit Impl(Service* service);
    ~Impl() override;

    Renderer* getRenderer(RenderableBase::EngineType engineType);
    RenderableBase::CrucSurfaceSPtr getResult(const RendererOutput& output, RenderableBase::EngineType engineType);
    RenderableBase::Results collectCachedResults(RenderableBase::EngineType engineType, GraphInstance& graphInstance);
    // What a one-off request bound goes once it has ended.
    static void releaseOneOffImages(ComputationData& data);
    void addComputation(const ComputationDataSPtr& data);
    void releaseOperationState(RenderableBase::EngineType engineType, uint32_t renderId);
    std::size_t computationCount() const { return m_computations.size(); }

public slots:
    void slot_outputComputed(Nimbra::UInt runUid, size_t userData, const Nimbra::GraphInstance* graphInstance,
                             Tev::Sorbex::RendererOutput output);
    // The engine could not make an image of the run's graph: the window hears
    // of it, naming the material.
    void slot_imageRefused(Nimbra::UInt runUid, const QString& reason);
    // The linker would not link a material's graph, which then renders
    // nothing: the window hears of it, naming the material.
    void slot_linkRefused(const QString& material, const QString& reason);
    void shutdown();

private:
    static uint64_t keyOf(RenderableBase::EngineType engineType, uint32_t renderId);
    void fileOutput(RenderableBase::EngineType engineType, uint32_t runUid, const RendererOutput& output);
    // A render that is over with outputs still missing finishes with what
    // arrived; checked after the outputs already queued have been filed.
    void checkRunsOver();
    void finishIfOver(uint64_t key);
    static void finish(ComputationData& data);
    RenderableBase::SharedFenceSPtr sharedFence(RenderableBase::EngineType engineType, void* fence);

    std::unordered_map<uint64_t, ComputationDataSPtr> m_computations{8};
    // Cancelled runs whose engine may still report outputs into their
    // instances (the render thread reads those outputs): each instance stays
    // until its run is over.
    struct CancelledRun {
        RenderableBase::EngineType engineType = 0;
        uint32_t renderId = 0;
        GraphInstanceSPtr graphInstance;
    };
    std::vector<CancelledRun> m_cancelledRuns;
    Service* m_service;
    std::unordered_map<RenderableBase::EngineType, Renderer*> m_renderers{8};
    QTimer m_runWatch;
};

} // namespace Tev::Sorbex
