/*
 * Runs the rendering services around a test and supplies an asset whose renders can be held back
 * and inspected. GateAsset answers a render with a one-pixel surface, records its parameters, and
 * either finishes the future at once or parks it until releaseHeld; the records and the parked
 * futures share one mutex. RenderFixture starts the services in SetUp, and endServices, called by
 * a test or by the destructor, takes them down in a fixed order.
 */
#include "RenderFixture.h"

#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/batch/BatchRenderer.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "sorbex/Renderer.h"

#include "core/async/AsyncOperation.h"

#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/ClassRegistry.h"

#include "image/codecs/SurfacesIOService.h"
#include "image/core/SurfaceDescription.h"

#include <cstring>
#include <utility>

namespace MetaCompositingTest {

using namespace Tev::RenderableBase;

namespace {

// The renderers' GL contexts share with the application's share group, as
// in the program; the attribute must be set before the application exists.
const bool sharedContexts = [] {
    // The initialiser of a namespace-scope constant runs ahead of main, and so before an
    // application object made there. SetUp checks that the attribute took hold.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

} // namespace

void registerRenderTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerAll();
        Tev::RenderableBase::registerSurfaceMetaTypes();
        Tev::SurfacesUtils::registerImageCodecs();
        Tev::Data::declareType<GateAsset>(100);
        Tev::Assets::AssetDatabaseService::registerAssetType(GateAsset::typeName());
    });
}

const QString& GateAsset::typeName()
{
    static const QString name = QStringLiteral("MetaCompositingTest::GateAsset");
    return name;
}

GateAsset::GateAsset(QObject* parent)
    : RenderableAsset(parent)
{
}

GateAsset::~GateAsset()
{
    // Finishes what is still parked, so nobody is left waiting on a future that no one could
    // complete.
    releaseHeld();
}

const QString& GateAsset::assetTypeName() const
{
    return typeName();
}

bool GateAsset::fillDefaultMetaData(Tev::Assets::MetaData&)
{
    return false;
}

RenderableIODesc* GateAsset::getIODesc()
{
    return &m_desc;
}

// The input and output share one usage, which render also puts on its surface. Until this has run
// there is no output, and a render finishes with empty results.
void GateAsset::describe(const QString& usage, bool withInput, uint32_t inputUid, uint32_t outputUid)
{
    Tev::Data::ScopedOptionInhibitor writable(&m_desc, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    m_usage = Usage(usage, usage, Usage::Custom);
    if (withInput)
        m_desc.addInput(m_usage, inputUid);
    m_desc.addOutput(m_usage, outputUid);
    m_desc.updateParameterIndex();
}

QFuture<Results> GateAsset::render(RenderParameters parameters, std::shared_ptr<Tev::Async::AsyncController> controller)
{
    // The wait comes before the counting, so a render still waiting here shows neither in the
    // count nor in calls().
    if (controller)
        Tev::Async::waitForResult(*controller);
    const int count = ++m_renders;
    Tev::Surfaces::Surface pixels;
    pixels.allocate(Tev::Surfaces::SurfaceDescription(1, 1, Tev::Surfaces::PF_LUM8), 64);
    // The pixel tells a test which render it is looking at: the third writes 3. It is a single
    // byte, so the 256th writes 0.
    pixels.data()[0] = uint8_t(count);
    Results results;
    const OutputDesc* output = m_desc.outputs.empty() ? nullptr : m_desc.outputs[0];
    if (output)
        results.emplace(output->uid.value(), std::make_shared<CrucSurface>(std::move(pixels), m_usage, 0, false));
    auto future = Tev::Async::createFutureController<Results>(QStringLiteral("MetaCompositingTest::GateAsset::render"));
    // Recording the call and deciding whether to park it happen under one lock, so while the gate
    // is held, a call seen in calls() is already in the waiting list as well.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(parameters.tweaks);
    m_resolutions.push_back(parameters.log2Res);
    m_oneOffMarks.push_back(parameters.oneOff);
    if (m_held) {
        m_waiting.emplace_back(future, results);
    } else {
        future->reportResult(results);
        future->reportFinished();
    }
    return future->future();
}

// Needs a gate described with an input; otherwise the assertion records a failure and nothing is
// added.
void GateAsset::addInputUsage(const QString& usage)
{
    InputDesc* input = m_desc.inputs.empty() ? nullptr : m_desc.inputs[0];
    ASSERT_NE(input, nullptr);
    Tev::Data::ScopedOptionInhibitor writable(input, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    input->usages.append(Usage(usage, usage, Usage::Custom));
}

void GateAsset::hold(bool held)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Affects later renders only. Those already parked stay so until releaseHeld, even after
    // hold(false).
    m_held = held;
}

// Finishes the renders parked so far and leaves the gate held if it was, so later ones are parked
// again.
void GateAsset::releaseHeld()
{
    std::vector<std::pair<Tev::Async::FutureControllerSPtr<Results>, Results>> waiting;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The list is taken out under the lock and finished outside it. Code that reacts to a
        // finished future may call back into this gate, which would lock the same non-recursive
        // mutex again.
        waiting.swap(m_waiting);
    }
    for (auto& [future, results] : waiting) {
        future->reportResult(results);
        future->reportFinished();
    }
}

int GateAsset::heldCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_waiting.size());
}

// Returns a copy, so the caller can read it while renders go on. Entry i here belongs to the same
// render as entry i of resolutions() and oneOffMarks().
std::vector<QHash<uint32_t, QVariant>> GateAsset::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<uint32_t> GateAsset::resolutions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resolutions;
}

std::vector<bool> GateAsset::oneOffMarks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_oneOffMarks;
}

RenderFixture::RenderFixture()
{
    registerRenderTypes();
}

RenderFixture::~RenderFixture()
{
    endServices();
}

void RenderFixture::SetUp()
{
    MaterialAssetsFixture::SetUp();
    ASSERT_TRUE(sharedContexts && QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    dispatcher = std::make_unique<Tev::CrucBase::AsyncEventDispatcher_>();
    Tev::Async::setDispatcher(dispatcher.get());
    surfaceService = std::make_unique<CrucSurfaceService>();
    // Other code reaches the service through instance(), so the object made here must be the one
    // it returns.
    ASSERT_EQ(CrucSurfaceService::instance(), surfaceService.get());
    surfaceService->setCallSynchronizeAndRenderFromOwnContext(true);
    Tev::Sorbex::Renderer::setEngineLibraryFolder(QStringLiteral(TEV_BINARY_DIR "/bin"));
    evaluationManager = std::make_unique<Tev::Sorbex::SorbexEvaluationManager_>();
}

void RenderFixture::endServices()
{
    // The flag is set and its old value tested in one step, so the destructor does nothing more
    // when a test has already ended the services itself.
    if (std::exchange(m_servicesEnded, true))
        return;
    // A render a test left to the process-wide batch renderer (a document
    // that went during its render) ends first: once the engine and the
    // database have gone it may never end, and the batch renderer, which
    // starts a request only when the one before has ended, would render
    // nothing more in this process (the next test's renders waited forever).
    EXPECT_TRUE(waitUntil([] { return !Tev::RenderableBase::BatchRenderer::instance().isBusy(); }, 120000))
        << "the batch renderer's render did not end before the services";
    // The manager is shut down before the database closes, but the object is kept until the
    // deferred deletes of the closed assets have run.
    if (evaluationManager)
        evaluationManager->shutdown();
    // From the destructor, the derived fixtures' objects have gone already:
    // nothing of the test holds what the database deletes.
    if (service) {
        service->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    evaluationManager.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Tev::Sorbex::Renderer::setEngineLibraryFolder(QString());
    surfaceService.reset();
    // The global pointer is cleared before the dispatcher is destroyed, so it never points at a
    // dead object.
    Tev::Async::setDispatcher(nullptr);
    dispatcher.reset();
}

GateAsset* RenderFixture::addGate(const QByteArray& id, const QString& usage, bool withInput)
{
    auto* asset = qobject_cast<GateAsset*>(service->createAsset(id, GateAsset::typeName()));
    EXPECT_NE(asset, nullptr);
    if (!asset)
        return nullptr;
    // The gate is described before it is inserted, so it enters the database with its input and
    // output in place.
    asset->describe(usage, withInput);
    service->insertAsset(asset);
    return asset;
}

// Returns null for a null surface or a failed download. The pointer leads into the surface itself,
// so the caller must keep that surface alive while reading.
const Tev::Surfaces::Surface* RenderFixture::cpuPixels(const CrucSurfaceSPtr& surface)
{
    if (!surface)
        return nullptr;
    if (!surface->isCPU() && !waitFor(SurfaceFactory::downloadSurfacesToCPU({surface})))
        return nullptr;
    return surface->isCPU() ? &surface->getCPUSurface() : nullptr;
}

// Builds a new workflow object on each call, with default policies.
UserWorkflowSPtr RenderFixture::workflowOf(const Tev::MetaCompositing::Tree& tree)
{
    return std::make_shared<UserWorkflow>(tree.workflow(), UserWorkflow::Policies());
}

} // namespace MetaCompositingTest
