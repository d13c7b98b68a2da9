/*
 * Gives each test its own asset library in a temporary data folder, with materials whose renders
 * finish when the test says so. Set-up points the process-wide service, dispatcher and render
 * cache at the fixture, and tear-down lets running work end before it takes them away. A
 * material's render either answers at once or parks its gate, and release answers the parked gates
 * with small surfaces built from the material's own outputs.
 */
#include "MaterialUtilsTestSupport.h"

#include "renderablebase/batch/BatchRenderer.h"
#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/AssetDatabase.h"
#include "assets/LoadLockerCache.h"

#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/ClassRegistry.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <mutex>

namespace MaterialUtilsTest {

using namespace Tev::RenderableBase;

WorkflowMaterial::WorkflowMaterial(QObject* parent)
    : RenderableAsset(parent)
{
    Tev::Data::ScopedOptionInhibitor writable(&m_desc, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    m_desc.setFromWorkflow(WorkflowControl::metallicRoughnessWorkflow());
}

WorkflowMaterial::~WorkflowMaterial() = default;

const QString& WorkflowMaterial::typeName()
{
    static const QString name = QStringLiteral("MaterialUtilsTest::WorkflowMaterial");
    return name;
}

const QString& WorkflowMaterial::assetTypeName() const
{
    return typeName();
}

// The controller is not used, so a parked render stays unfinished until its gate is reported on,
// as release does. With `open` set, the returned future is already finished.
QFuture<Results> WorkflowMaterial::render(RenderParameters parameters, std::shared_ptr<Tev::Async::AsyncController>)
{
    ++renders;
    seen.push_back(parameters);
    auto gate = Tev::Async::createFutureController<Results>(QStringLiteral("material"));
    if (open)
        finish(gate);
    else
        pending.push_back(gate);
    return gate->future();
}

// Leaves `open` as it is: a closed material parks its later renders again.
void WorkflowMaterial::release()
{
    for (const auto& gate : pending)
        finish(gate);
    pending.clear();
}

void WorkflowMaterial::finish(const Tev::Async::FutureControllerSPtr<Results>& gate)
{
    Results results;
    for (const OutputDesc* output : m_desc.outputs) {
        Tev::Surfaces::Surface pixels;
        pixels.allocate(Tev::Surfaces::SurfaceDescription(8, 8, Tev::Surfaces::PF_RGBA8), 64);
        // A row is 8 pixels of 4 bytes, hence 32. The value tells outputs and rows apart and wraps
        // at 256: uid 3, row 2 gives 23; uid 40, row 0 gives 280, stored as 24.
        for (uint32_t y = 0; y < 8; ++y)
            std::fill(pixels.row(y), pixels.row(y) + 32, uint8_t(output->uid.value() * 7 + y));
        results.emplace(output->uid.value(),
                        std::make_shared<CrucSurface>(std::move(pixels), output->usages.at(0), 0, false));
    }
    gate->reportResult(results);
    gate->reportFinished();
}

void LibraryFixture::SetUp()
{
    static std::once_flag once;
    // Registrations are process-wide while SetUp runs for every test, so they happen once.
    std::call_once(once, [] {
        if (Tev::Image::Codec::SurfaceCodecManager::instance().readableFormats().isEmpty())
            Tev::SurfacesUtils::registerImageCodecs();
        Tev::Assets::registerAssetClasses();
        Tev::RenderableBase::registerTypes();
        Tev::Data::declareType<WorkflowMaterial>(100);
        Tev::Assets::AssetDatabaseService::registerAssetType(WorkflowMaterial::typeName());
    });
    previousDataHome = qgetenv("XDG_DATA_HOME");
    // An unset variable and an empty one both read as an empty array; the flag lets TearDown tell
    // them apart.
    hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    Tev::Async::setDispatcher(&dispatcher);
    service()->close();
    ASSERT_TRUE(service()->load());
    service()->loadLockerCache()->setMaxSize(0);
    cachePath = QDir(dataHome.path()).filePath(QStringLiteral("renderCache"));
    // Both lambdas capture the fixture, so the controller must go before it does.
    cache = std::make_unique<RenderableCacheController>(
        RenderableCacheFolderSetting{[this] { return cachePath; }, [this](const QString& path) { cachePath = path; }});
    setRenderableCacheController(cache.get());
}

void LibraryFixture::TearDown()
{
    // Parked renders must finish first, or the wait for the batch renderer could not succeed.
    // Assets already destroyed read as null here.
    for (WorkflowMaterial* asset : materials)
        if (asset)
            asset->release();
    EXPECT_TRUE(Tev::Test::waitUntil([] { return !BatchRenderer::instance().isBusy(); }));
    // Writes of the cache that are still running end before the folder goes:
    // each holds its key's lock file until its channels are written.
    EXPECT_TRUE(Tev::Test::waitUntil([this] {
        return QDir(cachePath).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden).isEmpty();
    }));
    setRenderableCacheController(nullptr);
    cache.reset();
    service()->close();
    // Runs pending deferred deletions now, while the dispatcher is still set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Tev::Async::setDispatcher(nullptr);
    if (hadDataHome)
        qputenv("XDG_DATA_HOME", previousDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
}

WorkflowMaterial* LibraryFixture::material(const QByteArray& id, bool open)
{
    // The cast relies on the type registered in SetUp; a null result would be dereferenced just
    // below.
    auto* asset = qobject_cast<WorkflowMaterial*>(service()->createAsset(id, WorkflowMaterial::typeName()));
    asset->name = id.isEmpty() ? QStringLiteral("temporary") : QString::fromUtf8(id);
    asset->open = open;
    if (!id.isEmpty())
        service()->insertAsset(asset);
    materials.push_back(asset);
    return asset;
}

RenderParameters LibraryFixture::parameters(uint32_t log2Res)
{
    // The default of 3 means 8 pixels a side, the size finish produces whatever is asked.
    RenderParameters result;
    result.log2Res = log2Res;
    result.engineType = ENGINE_CPU_BLEND;
    result.userWorkflow = std::make_shared<UserWorkflow>(WorkflowControl::metallicRoughnessWorkflow(),
                                                         UserWorkflow::Policies());
    return result;
}

QString LibraryFixture::cacheFolder() const
{
    return cachePath;
}

} // namespace MaterialUtilsTest
