// The framework headers come before Qt's: one of them has a member named
// like a Qt keyword macro.
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/OutputInstance.h"
#include "nimbra/rendering/RenderResult.h"
#include "nimbra/rendering/Renderer.h"

#include "sorbex/Service.h"

#include "sorbex/evaluation/RefusalWords.h"
#include "sorbex/evaluation/RenderRefusals.h"

#include "sorbex/BlendRenderer.h"
#include "sorbex/EngineResultConversion.h"
#include "sorbex/NonBlendRenderer.h"
#include "sorbex/ServiceImpl.h"
#include "sorbex/SorbexLogger.h"

#include "core/Exception.h"
#include "core/async/AsyncOperation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace Tev::Sorbex {

namespace {

// Turns a request to render a graph into a future of surfaces, with one renderer per engine type
// created on demand. computeGraph() answers from cached surfaces if it can; otherwise it starts a
// run and files a ComputationData under engine type and run id. Outputs come back through
// slot_outputComputed() to fileOutput(), which converts, caches and counts them and finishes the
// future at the expected count. A timer catches runs that end short of that count and cancelled
// runs still winding down. An engine result belongs to the receiving slot, so each path there has
// to destroy it or hand it on.
const std::string& tag()
{
    static const std::string text("SorbexService");
    return text;
}

using RenderableBase::Results;
using RenderableBase::Usage;

// The Usage built here is the cache key: collectCachedResults() looks surfaces up by it and
// getResult() stamps it on new ones. Both must keep using this function, or a stored surface would
// not be found again.
Usage usageOfOutput(const Nimbra::OutputDesc& desc)
{
    const int32_t channel = desc.mainChannel();
    return Usage(QString::fromUtf8(desc.identifier.c_str()), QString::fromUtf8(desc.mainChannelName().c_str()),
                 QString::fromUtf8(desc.label.c_str()), RenderableBase::baseUsageFromChannel(channel));
}

QString graphLabel(const GraphInstance* instance)
{
    if (!instance || !instance->engineInstance())
        return QStringLiteral("null graph");
    return QString::fromUtf8(instance->engineInstance()->desc().label.c_str());
}

// Output uids still missing from the results, as "1, 2, 3".
std::string missingOutputs(const Service::Impl::ComputationData& data)
{
    // Null and disabled outputs are skipped, as no result is expected for them. With enabled
    // outputs 11, 12 and 13 and a result for 12, the text is "11, 13".
    std::string text;
    if (!data.graphInstance || !data.graphInstance->engineInstance())
        return text;
    for (const Nimbra::OutputInstancePtr& output : data.graphInstance->engineInstance()->outputs()) {
        if (!output || !output->enabled || data.results.count(output->desc()->uid))
            continue;
        text += (text.empty() ? "" : ", ") + std::to_string(output->desc()->uid);
    }
    return text;
}

} // namespace

// Service

Service::Service()
    : m_impl(new Impl(this))
{
    registerRendererMetaTypes();
    RenderableBase::registerSurfaceMetaTypes();
}

Service::~Service()
{
    // The renderers are not deleted here: m_renderers holds plain pointers, which shutdown()
    // deletes.
    delete m_impl;
}

Service& Service::instance()
{
    static Service service;
    return service;
}

// The future finishes with the results by output uid, or cancelled if the operation was cancelled
// or the service shut down. Without a loaded instance it is already finished and empty, but the
// renderer for the engine type has been created by then.
QFuture<Results> Service::computeGraph(const RenderableBase::EngineType& engineType,
                                       const GraphInstanceSPtr& graphInstance,
                                       const std::shared_ptr<Tev::Async::AsyncController>& operationState,
                                       bool oneOff)
{
    Renderer* renderer = m_impl->getRenderer(engineType);
    if (!graphInstance || !graphInstance->engineInstance()) {
        sorbexLogger().error(tag()) << "computeGraph(): no loaded graph instance to render.";
        return Tev::Async::completedFuture(Results());
    }
    graphInstance->prepareImageInputsFor(engineType);
    Results cached = m_impl->collectCachedResults(engineType, *graphInstance);
    // Counted after the collection, which disables the outputs the service
    // never files (numerical outputs): only outputs that can arrive count.
    const uint64_t expected = graphInstance->countEnabledUsages();
    // Everything wanted is cached, so no run starts. With three outputs, one of them numerical,
    // expected is 2: two cached surfaces return here, while one leads to a run that has a single
    // output left to deliver.
    if (cached.size() >= expected)
        return Tev::Async::completedFuture(cached);

    auto data = std::make_shared<Impl::ComputationData>();
    data->expectedOutputCount = expected;
    // Cached surfaces count toward expectedOutputCount from the start, so the run needs to deliver
    // just the rest.
    data->results = std::move(cached);
    data->graphInstance = graphInstance;
    data->controller =
        Tev::Async::createFutureController<Results>(QStringLiteral("Tev::Sorbex::Service::computeGraph"));
    data->operationState = operationState;
    data->engineType = engineType;
    data->oneOff = oneOff;
    Nimbra::Renderer& framework = renderer->renderer();
    framework.push(graphInstance->engineInstance());
    data->renderId = framework.run(Nimbra::Renderer::RunAsync, 0);
    // The run id exists only once run() has returned, so the entry is filed after the start.
    // Outputs emitted on the render thread are queued to the thread of Impl; when this method runs
    // on that same thread, none can be handled before the entry is in place.
    m_impl->addComputation(data);

    QFuture<Results> future = data->controller->future();
    // The callback below may outlive the service's Impl. The QPointer turns null when Impl is
    // deleted, and it is tested in the posted call, not when the call is posted.
    QPointer<Impl> impl(m_impl);
    const RenderableBase::EngineType type = engineType;
    const uint32_t renderId = data->renderId;
    Tev::Async::Private::watchFuture<Results>(future, {}, [impl, type, renderId] {
        // Posted to the application object's thread, so m_computations is not touched from
        // whichever thread runs the callback. If the computation is gone by then,
        // releaseOperationState() finds nothing and does nothing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [impl, type, renderId] {
                if (impl)
                    impl->releaseOperationState(type, renderId);
            },
            Qt::QueuedConnection);
    });
    return future;
}

Renderer* Service::initRenderer()
{
    // Creating the renderer here spares the first GPU request that work. The check also fails when
    // there is no application object yet.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        Tev::Exception::throwInternalException<1>(sorbexLogger(), tag(),
                                                  "initRenderer(): This must be called from UI Thread!");
    return m_impl->getRenderer(RenderableBase::ENGINE_GPU);
}

void Service::setMemoryBudget(uint64_t bytes)
{
    // Applies to the ENGINE_GPU renderer alone and creates it if needed; the blend renderers keep
    // their own budget. memoryBudget() creates it in the same way.
    m_impl->getRenderer(RenderableBase::ENGINE_GPU)->setMemoryBudget(bytes);
}

uint64_t Service::memoryBudget()
{
    return m_impl->getRenderer(RenderableBase::ENGINE_GPU)->memoryBudget();
}

void Service::shutdown()
{
    m_impl->shutdown();
}

// Service::Impl

Service::Impl::Impl(Service* service)
    : m_service(service)
{
    m_computations.max_load_factor(1.0f);
    m_renderers.max_load_factor(1.0f);
    // The timer is set up but not started: addComputation() and the cancel path in fileOutput()
    // start it, and checkRunsOver() stops it when nothing is left to watch.
    m_runWatch.setInterval(20);
    connect(&m_runWatch, &QTimer::timeout, this, &Impl::checkRunsOver);
}

Service::Impl::~Impl() = default;

uint64_t Service::Impl::keyOf(RenderableBase::EngineType engineType, uint32_t renderId)
{
    // Run ids are counted per renderer, so two engine types can both have a run 7. Engine type 2
    // with run 7 gives 0x0000000200000007. The cast to uint32_t comes first so that a negative
    // enum value could not spread its sign bits beyond the upper half.
    return (uint64_t(uint32_t(engineType)) << 32) | renderId;
}

Renderer* Service::Impl::getRenderer(RenderableBase::EngineType engineType)
{
    const auto found = m_renderers.find(engineType);
    if (found != m_renderers.end())
        return found->second;
    sorbexLogger().info(tag()) << "getRenderer(): Renderer not found for engine type " << engineType
                               << ", it will be created";
    // Held by unique_ptr until it is set up: if init() or a later step throws, the renderer is
    // deleted, the map stays unchanged, and the next call tries again.
    std::unique_ptr<Renderer> renderer;
    switch (engineType) {
    case RenderableBase::ENGINE_CPU_BLEND: renderer = std::make_unique<CPUBlendRenderer>(); break;
    case RenderableBase::ENGINE_GPU_BLEND: renderer = std::make_unique<GPUBlendRenderer>(); break;
    case RenderableBase::ENGINE_GPU: renderer = std::make_unique<NonBlendRenderer>(); break;
    default:
        Tev::Exception::throwInternalException<2>(sorbexLogger(), tag(), "getRenderer(): Engine type not recognized!");
    }
    renderer->init();
    renderer->setMemoryBudget(Renderer::DefaultMemoryBudget);
    renderer->renderer().run(0, 0);
    registerRendererMetaTypes();
    // The connection type is chosen at each emit: a signal from the render thread is queued to the
    // thread of Impl, so the slots can use the maps without a lock. This relies on the meta types
    // registered just before.
    connect(renderer.get(), &Renderer::signal_outputComputed, this, &Impl::slot_outputComputed);
    connect(renderer.get(), &Renderer::signal_imageRefused, this, &Impl::slot_imageRefused);
    connect(renderer.get(), &Renderer::signal_linkRefused, this, &Impl::slot_linkRefused);
    Renderer* result = renderer.release();
    m_renderers.emplace(engineType, result);
    return result;
}

void Service::Impl::addComputation(const ComputationDataSPtr& data)
{
    if (data->renderId == 0) {
        // Nothing was queued: no output will arrive.
        sorbexLogger().error(tag()) << "computeGraph(): the render of " << graphLabel(data->graphInstance.get())
                                    << " started nothing; outputs missing: " << missingOutputs(*data);
        // The future finishes at once with whatever was cached, before computeGraph() has even
        // returned it.
        finish(*data);
        return;
    }
    m_computations[keyOf(data->engineType, data->renderId)] = data;
    if (!m_runWatch.isActive())
        m_runWatch.start();
}

void Service::Impl::releaseOperationState(RenderableBase::EngineType engineType, uint32_t renderId)
{
    const auto found = m_computations.find(keyOf(engineType, renderId));
    // Once the state is dropped, fileOutput() no longer waits on it for this computation's
    // outputs.
    if (found != m_computations.end())
        found->second->operationState.reset();
}

void Service::Impl::finish(ComputationData& data)
{
    // A controller that is already finished is left alone, but the one-off images are released
    // either way.
    if (!data.controller->isFinished()) {
        data.controller->reportResult(data.results);
        data.controller->reportFinished();
    }
    releaseOneOffImages(data);
}

void Service::Impl::releaseOneOffImages(ComputationData& data)
{
    // The images a one-off request bound are of its size (an export's layers
    // below, at 4096 a channel of floats is 256 MB): kept in the cached
    // instance they outlived the export until the view rendered that graph
    // again. The view's next request binds its own, and renders anew anyway.
    if (data.oneOff && data.graphInstance)
        data.graphInstance->releaseImageInputs();
}

// Returns the surfaces that can be reused and marks the rest for rendering. Cache and engine have
// to agree: an output the engine holds as clean but whose surface is gone is invalidated,
// otherwise the run would skip it and the request would never reach its count.
Results Service::Impl::collectCachedResults(RenderableBase::EngineType engineType, GraphInstance& graphInstance)
{
    Results results;
    for (const Nimbra::OutputInstancePtr& output : graphInstance.engineInstance()->outputs()) {
        if (!output)
            continue;
        // Non-image outputs have no surface to file. Disabling them here also takes them out of
        // the count that computeGraph() makes next.
        if (output->desc()->type != Nimbra::InputType_Image)
            output->enabled = false;
        const Usage usage = usageOfOutput(*output->desc());
        if (!output->enabled) {
            graphInstance.results().uncacheSurface(engineType, usage);
            output->invalidate();
        } else if (output->isDirty()) {
            // The engine will render a dirty output anyway, so the stale surface is dropped and no
            // invalidate() is needed.
            graphInstance.results().uncacheSurface(engineType, usage);
        } else if (RenderableBase::CrucSurfaceSPtr surface = graphInstance.results().cachedSurface(engineType, usage)) {
            results.emplace(output->desc()->uid, surface);
        } else {
            graphInstance.results().uncacheSurface(engineType, usage);
            output->invalidate();
        }
    }
    return results;
}

void Service::Impl::slot_outputComputed(Nimbra::UInt runUid, size_t, const Nimbra::GraphInstance*,
                                        Tev::Sorbex::RendererOutput output)
{
    // The sender tells the engine type: run uids are counted per renderer.
    auto* renderer = qobject_cast<Renderer*>(sender());
    for (const auto& entry : m_renderers) {
        if (entry.second == renderer) {
            fileOutput(entry.first, runUid, output);
            return;
        }
    }
    // The sender matches no renderer in the map, so no computation can claim the result and it is
    // destroyed here.
    if (output.result)
        Nimbra::Details::destroyObject(output.result);
}

void Service::Impl::slot_imageRefused(Nimbra::UInt runUid, const QString& reason)
{
    // Posted from the render thread before the run's outputs, so the run's
    // computation is still here.
    auto* renderer = qobject_cast<Renderer*>(sender());
    // Stays empty if the sender, the run or its instance is not found; the refusal is then told
    // with the reason alone.
    QString material;
    for (const auto& entry : m_renderers) {
        if (entry.second != renderer)
            continue;
        const auto found = m_computations.find(keyOf(entry.first, runUid));
        if (found != m_computations.end() && found->second->graphInstance &&
            found->second->graphInstance->engineInstance())
            material = graphLabel(found->second->graphInstance.get());
    }
    RenderRefusals* refusals = RenderRefusals::instance();
    if (!refusals)
        return;
    refusals->tell(material + QLatin1Char('\n') + reason, RefusalWords::imageMessage(material, reason));
}

void Service::Impl::slot_linkRefused(const QString& material, const QString& reason)
{
    if (RenderRefusals* refusals = RenderRefusals::instance())
        refusals->tell(material + QLatin1Char('\n') + reason, RefusalWords::linkMessage(material, reason));
}

// Files one output of a run: it waits for the request's operation, converts the result, stores it,
// and finishes the computation when the count is reached. An output of a run that was cancelled
// earlier finds no entry and is destroyed.
void Service::Impl::fileOutput(RenderableBase::EngineType engineType, uint32_t runUid, const RendererOutput& output)
{
    const auto found = m_computations.find(keyOf(engineType, runUid));
    if (found == m_computations.end()) {
        // Finished, aborted, or never the service's: the result goes back.
        if (output.result)
            Nimbra::Details::destroyObject(output.result);
        return;
    }
    // A copy of the shared pointer, because the entry is erased further down while the data is
    // still in use.
    const ComputationDataSPtr data = found->second;
    try {
        // Throws AsyncOperationCanceledException when the operation was cancelled, which leads to
        // the catch block below. At this point getResult() has not yet taken the engine result, so
        // the catch block still has to destroy it.
        if (data->operationState)
            Tev::Async::waitForResult(*data->operationState);
        if (!output.outputInstance) {
            sorbexLogger().error(tag()) << "slot_outputComputed(): null output received for render #" << runUid
                                        << " of " << graphLabel(data->graphInstance.get());
            if (output.result)
                Nimbra::Details::destroyObject(output.result);
            // Nothing is added to the results, so the count stays short and the computation is
            // ended by checkRunsOver() once the run is over.
            return;
        }
        RenderableBase::CrucSurfaceSPtr surface;
        try {
            // From here on the engine result belongs to getResult(); it must not be destroyed
            // again in this method.
            surface = getResult(output, data->engineType);
        } catch (const Tev::Exception::InternalException& error) {
            // The platform disagrees with the engine type (the GPU library
            // is missing, say): logged where thrown, filed as an empty
            // surface so that the render still finishes.
            surface.reset();
        }
        // An empty surface is an entry too and counts toward the expected number. Without it, a
        // failed conversion would hold the future open until the timer noticed the end of the run.
        data->results.emplace(output.outputInstance->desc()->uid, surface);
        // A one-off result is not kept, and neither is what the instance kept
        // of that output before: the engine's output is now the one-off's.
        if (surface && data->oneOff)
            data->graphInstance->results().uncacheSurface(data->engineType, surface->getUsage());
        else if (surface)
            data->graphInstance->results().cacheSurface(data->engineType, surface);
        if (data->results.size() >= data->expectedOutputCount) {
            // Removed before the future is finished, so code that reacts to the future, or a later
            // timer tick, no longer finds this computation.
            m_computations.erase(keyOf(data->engineType, data->renderId));
            finish(*data);
        }
    } catch (const Tev::Async::AsyncOperationCanceledException&) {
        Renderer* renderer = getRenderer(data->engineType);
        sorbexLogger().info(tag()) << "Abort Sorbex computation";
        if (data->renderId != 0)
            renderer->renderer().cancel(data->renderId);
        if (output.result)
            Nimbra::Details::destroyObject(output.result);
        m_computations.erase(keyOf(data->engineType, data->renderId));
        data->controller->cancelAndFinish();
        releaseOneOffImages(*data);
        if (data->renderId != 0 && data->graphInstance) {
            // The engine may still be working on a cancelled run. The entry stays listed with its
            // graph instance until isRunOver() says the run has ended, and the timer has to run
            // for that to be noticed.
            m_cancelledRuns.push_back({data->engineType, data->renderId, data->graphInstance});
            if (!m_runWatch.isActive())
                m_runWatch.start();
        }
    }
}

void Service::Impl::checkRunsOver()
{
    // Pruned first, so that the test below sees the current list. A run whose renderer no longer
    // exists counts as over.
    m_cancelledRuns.erase(std::remove_if(m_cancelledRuns.begin(), m_cancelledRuns.end(),
                                         [this](const CancelledRun& run) {
                                             const auto renderer = m_renderers.find(run.engineType);
                                             return renderer == m_renderers.end() ||
                                                    renderer->second->isRunOver(run.renderId);
                                         }),
                          m_cancelledRuns.end());
    if (m_computations.empty()) {
        // The timer keeps running while cancelled runs remain, even with no computation pending.
        if (m_cancelledRuns.empty())
            m_runWatch.stop();
        return;
    }
    // Nothing is erased in this loop, as that would invalidate the iteration; the posted
    // finishIfOver() does it later. Two ticks may post the same key, in which case the second call
    // finds no entry.
    for (const auto& entry : m_computations) {
        const auto renderer = m_renderers.find(entry.second->engineType);
        if (renderer == m_renderers.end() || renderer->second->isRunOver(entry.second->renderId)) {
            // Posted behind the outputs already queued, which are filed first.
            const uint64_t key = entry.first;
            QMetaObject::invokeMethod(this, [this, key] { finishIfOver(key); }, Qt::QueuedConnection);
        }
    }
}

void Service::Impl::finishIfOver(uint64_t key)
{
    // Looked up again because the outputs filed since the call was posted may have completed the
    // computation. If it is still here, the future finishes with what arrived: with 2 of 3
    // outputs, the caller gets those 2.
    const auto found = m_computations.find(key);
    if (found == m_computations.end())
        return;
    const ComputationDataSPtr data = found->second;
    m_computations.erase(found);
    sorbexLogger().error(tag()) << "slot_outputComputed(): render #" << data->renderId << " of "
                                << graphLabel(data->graphInstance.get())
                                << " ended with outputs missing: " << missingOutputs(*data);
    finish(*data);
}

RenderableBase::SharedFenceSPtr Service::Impl::sharedFence(RenderableBase::EngineType engineType, void* fence)
{
    // A result without a fence yields an empty owner, as does an engine whose renderer keeps the
    // default runFence().
    if (!fence)
        return {};
    // The renderer that made the fence owns it: surfaces share its owner, so
    // it is deleted once, after the last of them and never before.
    const auto renderer = m_renderers.find(engineType);
    return renderer != m_renderers.end() ? renderer->second->runFence(fence) : nullptr;
}

// Turns an engine result into a surface and consumes the result. An OpenGL result hands over its
// texture, a blend result is converted to pixels, and other kinds give an empty pointer. A
// platform that does not fit the engine type throws, which fileOutput() catches.
RenderableBase::CrucSurfaceSPtr Service::Impl::getResult(const RendererOutput& output,
                                                         RenderableBase::EngineType engineType)
{
    auto* image = dynamic_cast<Nimbra::RenderResultImage*>(output.result);
    if (!output.result || !output.outputInstance) {
        sorbexLogger().error(tag()) << "Service got invalid result";
        return {};
    }
    const Nimbra::OutputDesc& desc = *output.outputInstance->desc();
    const uint8_t kind = RenderableBase::baseUsageFromChannel(desc.mainChannel());
    // An unset channel usage is merely logged; the surface is still made.
    if (kind == Usage::Unset)
        sorbexLogger().warning(tag()) << "getResult(): The newly created texture for " << desc.label.c_str()
                                      << " has an invalid channel usage.";
    const Usage usage = usageOfOutput(desc);
    const bool isFloat = isFloatOutputFormat(desc.format);
    const int colorSpace = outputColorSpace(kind, QString::fromUtf8(desc.userTag.c_str()), isFloat);
    const bool grey = isGrayScaleOutputFormat(desc.format);

    // Destroys the engine result on every way out from here on, including the throws below. It
    // must therefore stay alive until the texture or pixels have been taken from it.
    struct ResultEnd {
        Nimbra::RenderResultBase* result;
        ~ResultEnd() { Nimbra::Details::destroyObject(result); }
    } end{output.result};

    const uint32_t platform = image ? image->texture().platform : 0xFFFFFFFFu;
    if (image && platform == SORBEX_PLATFORM_OGL3) {
        if (engineType != RenderableBase::ENGINE_GPU)
            Tev::Exception::throwInternalException<1>(sorbexLogger(), tag(),
                                                      "getResult(): Engine is not ENGINE_GPU but platform is ogl3");
        // releaseTexture() takes the texture out of the result; otherwise ResultEnd would delete
        // it while the new surface refers to it.
        const GLuint texture = image->releaseTexture().textureName;
        return std::make_shared<RenderableBase::CrucSurface>(texture, output.width, output.height, usage,
                                                             int(surfaceFormatOfOutputFormat(desc.format)), colorSpace,
                                                             grey, sharedFence(engineType, output.fence), true);
    }
    if (image && platform == SORBEX_PLATFORM_BLEND) {
        if (engineType == RenderableBase::ENGINE_GPU)
            Tev::Exception::throwInternalException<1>(sorbexLogger(), tag(),
                                                      "getResult(): Engine is ENGINE_GPU but platform is blend");
        Tev::Surfaces::Surface pixels;
        try {
            pixels = surfaceFromEngineTexture(image->texture());
        } catch (const std::exception& error) {
            // The surface is still created, with the default-constructed pixels, so the output
            // counts as delivered.
            sorbexLogger().error(tag()) << "Can't convert SorbexTexture to Tev::Surface: " << error.what();
        }
        return std::make_shared<RenderableBase::CrucSurface>(std::move(pixels), usage, colorSpace, grey);
    }
    return {};
}

// Ends pending requests and deletes the renderers, in an order that matters: the timer stops
// first, then the futures are cancelled, then the renderers go, and the images they may read are
// released last.
void Service::Impl::shutdown()
{
    sorbexLogger().info(tag()) << "Begin shutdown";
    disconnect(m_service, nullptr, nullptr, nullptr);
    disconnect(this, nullptr, nullptr, nullptr);
    // The disconnects above cover signals sent by the service and by Impl, not the timer's own, so
    // the timer has to be stopped separately.
    m_runWatch.stop();
    // No output of a pending render arrives any more: its caller, which may
    // wait on the future, gets a cancelled one at once, as for a cancelled
    // request, and not one left unfinished for ever.
    std::vector<ComputationDataSPtr> dropped;
    // Kept in a separate list so that the map is empty before any future is cancelled, while the
    // data lives on for the image release at the end.
    for (const auto& entry : m_computations)
        dropped.push_back(entry.second);
    m_computations.clear();
    for (const ComputationDataSPtr& data : dropped)
        data->controller->cancelAndFinish();
    if (!dropped.empty())
        sorbexLogger().info(tag()) << "shutdown(): " << dropped.size() << " render(s) still pending end cancelled";
    // Deleting a renderer ends its framework renderer and waits, within a bound, for the render
    // thread. An output still queued afterwards finds no renderer in the map.
    for (auto& entry : m_renderers)
        delete entry.second;
    m_renderers.clear();
    m_renderers.rehash(8);
    // Nothing reports into them any more.
    m_cancelledRuns.clear();
    // Their renders may read a one-off's images until their renderer is gone.
    for (const ComputationDataSPtr& data : dropped)
        releaseOneOffImages(*data);
    sorbexLogger().info(tag()) << "End shutdown";
}

} // namespace Tev::Sorbex
