/*
 * Builds the surroundings an export test runs in, takes them down again, and gives the tests their
 * means of waiting and comparing. The constructor registers the types and opens the user settings,
 * SetUp points the engine, the archive cooker and the render cache at their folders, and TearDown
 * lets rendering and cache writes end before it undoes this. Work in progress advances through the
 * event loop and the surface service, so a test waits with the pumping methods instead of blocking
 * its thread. The helpers that import an archive return null when it gives nothing, and leave the
 * check to the caller.
 */
#include "ExportTestKit.h"

#include "assets/materialutils/export/tasks/ExportTaskData.h"

#include "app/settings/SettingsTestSupport.h"

#include "metacompositing/registration/MetaCompositingRegistration.h"

#include "assets/materialutils/export/ArchiveExport.h"

#include "renderablebase/batch/BatchRenderer.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include "sorbex/Renderer.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"

#include "assets/LoadLockerCache.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "core/async/AsyncEventDispatcher.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaEnum>
#include <QThread>

#include <cstdlib>
#include <sstream>

namespace ExportTest {

using Tev::MaterialUtils::ExportController;

// The lambda holds a bare pointer to the recorder while the connection lasts as long as the
// controller, so the recorder must stay alive and in place while the controller can emit.
EventRecorder::EventRecorder(ExportController& controller)
{
    QObject::connect(&controller, &ExportController::taskStateChanged, &controller,
                     [this](ExportController::JobId job, ExportController::TaskEventType event) {
                         events.emplace_back(job, event);
                     });
}

std::string EventRecorder::text() const
{
    const QMetaEnum names = QMetaEnum::fromType<ExportController::TaskEventType>();
    std::ostringstream out;
    const Event* previous = nullptr;
    for (const Event& event : events) {
        // Just a Step equal to the event shown last is dropped: 2:Step 2:Step gives one, but
        // 2:Step 3:Step 2:Step keeps all three, and a doubled Started or Finished stays visible to
        // the test.
        if (previous && *previous == event && event.second == ExportController::TaskEventType::Step)
            continue;
        if (previous)
            out << ' ';
        out << event.first << ':' << names.valueToKey(int(event.second));
        previous = &event;
    }
    return out.str();
}

ExportFixture::ExportFixture()
{
    // A function-local static runs the registrations once per process, however many fixtures are
    // made, and before the first settings object exists.
    static const bool registered = [] {
        Tev::SettingsTest::declareSettingsOnce();
        Tev::MetaCompositing::registerTypes();
        Tev::MaterialUtils::registerExportTaskTypes();
        return true;
    }();
    (void)registered;
    settings = std::make_unique<Tev::Settings::UserSettingsSingleton>();
}

ExportFixture::~ExportFixture() = default;

void ExportFixture::SetUp()
{
    ASSERT_EQ(glContext.error(), "");
    Tev::Sorbex::Renderer::setEngineLibraryFolder(QStringLiteral(TEV_BINARY_DIR "/bin"));
    Tev::MaterialUtils::setArchiveCookerFolder(QFileInfo(QStringLiteral(TEV_CRUCCOOKER)).path());
    library.service().loadLockerCache()->setMaxSize(0);
    cachePath = QDir(folder.path()).filePath(QStringLiteral("renderCache"));
    // Both lambdas work on the fixture's cachePath. The cache is the last member declared, so it
    // is destroyed before the path it reads.
    cache = std::make_unique<Tev::RenderableBase::RenderableCacheController>(Tev::RenderableBase::RenderableCacheFolderSetting{
        [this] { return cachePath; }, [this](const QString& path) { cachePath = path; }});
    Tev::RenderableBase::setRenderableCacheController(cache.get());
}

void ExportFixture::TearDown()
{
    // Rendering has to end first, since a running batch could still start new cache writes after
    // the lock files were counted.
    pumpUntil([] { return !Tev::RenderableBase::BatchRenderer::instance().isBusy(); });
    // Writes of the cache that are still running end before the folder goes:
    // each holds its key's lock file until its channels are written.
    EXPECT_TRUE(pumpUntil([this] {
        return QDir(cachePath).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden).isEmpty();
    }));
    // The global pointer is cleared while the cache still exists, as the fixture destroys the
    // cache after TearDown.
    Tev::RenderableBase::setRenderableCacheController(nullptr);
    manager.shutdown();
    Tev::MaterialUtils::setArchiveCookerFolder(QString());
    Tev::Sorbex::Renderer::setEngineLibraryFolder(QString());
}

// The condition is asked before the first round and again after the last, so it must bear repeated
// calls. With a time of 0 nothing is pumped and the answer is the present state.
bool ExportFixture::pumpUntil(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        // Events handled in the previous round may have left another context current, and the
        // surface service's GL work needs this one.
        glContext.makeCurrent();
        surfaceService.synchronize();
        surfaceService.render();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return done();
}

bool ExportFixture::pumpUntilSettled()
{
    // There may be no dispatcher; its place in the list of thread pools is then null.
    Tev::CrucBase::AsyncEventDispatcher_* dispatcher = Tev::Async::dispatcher();
    return Tev::Test::waitUntilSettled(
        [this] {
            glContext.makeCurrent();
            surfaceService.synchronize();
            surfaceService.render();
            return !Tev::RenderableBase::BatchRenderer::instance().isBusy();
        },
        {library.service().threadPool(), dispatcher ? dispatcher->threadPool() : nullptr}, 180000);
}

bool ExportFixture::waitIdle(ExportController& controller, int milliseconds)
{
    const auto allFinished = [&controller] {
        // The function calls itself for the subtasks, so a collection counts as finished when its
        // own status and those of its members say so. An empty list is finished at once: queue the
        // tasks before waiting.
        std::function<bool(const Tev::MaterialUtils::ExportTaskListData&)> finished =
            [&finished](const Tev::MaterialUtils::ExportTaskListData& list) {
                for (const Tev::MaterialUtils::ExportTaskData* task : list.tasks) {
                    if (task->status.value() != Tev::MaterialUtils::ExportStatus::Finished
                        || !finished(*task->subtasks.value()))
                        return false;
                }
                return true;
            };
        return finished(*controller.tasks());
    };
    return pumpUntil(allFinished, milliseconds);
}

Tev::Sorbex::SorbexMaterialAsset* ExportFixture::starterMaterial(const QString& stem)
{
    Tev::Sorbex::SorbexArchiveAsset* archive =
        library.importArchive(QDir(QStringLiteral(TEV_MATERIALS_DIR)).filePath(stem + QStringLiteral(".vgrar")));
    if (!archive)
        return nullptr;
    const auto materials = library.childrenOf<Tev::Sorbex::SorbexMaterialAsset>(*archive);
    return materials.empty() ? nullptr : materials.front();
}

Tev::Sorbex::SorbexFilterAsset* ExportFixture::exportPreset(const QString& stem)
{
    Tev::Sorbex::SorbexArchiveAsset* archive = library.importArchive(
        QDir(QStringLiteral(TEV_EXPORT_PRESETS_DIR)).filePath(stem + QStringLiteral(".vgrar")));
    if (!archive)
        return nullptr;
    const auto filters = library.childrenOf<Tev::Sorbex::SorbexFilterAsset>(*archive);
    return filters.empty() ? nullptr : filters.front();
}

Tev::Assets::CollectionAsset* ExportFixture::collectionOf(const QByteArray& id,
                                                          const QList<Tev::Assets::Asset*>& members)
{
    Tev::Assets::CollectionAsset* collection = library.collection(id);
    for (Tev::Assets::Asset* member : members)
        Tev::Assets::CollectionControl::addAsset(collection, member->ownReference());
    return collection;
}

// The lookup minds case: "baseColor" gets Usage::BaseColor, while "BaseColor" or an unknown name
// becomes Usage::Custom.
QVariantList ExportFixture::channels(const QStringList& names)
{
    using Tev::RenderableBase::Usage;
    static const QHash<QString, uint8_t> kinds = {
        {QStringLiteral("baseColor"), Usage::BaseColor},   {QStringLiteral("normal"), Usage::Normal},
        {QStringLiteral("height"), Usage::Height},         {QStringLiteral("roughness"), Usage::Roughness},
        {QStringLiteral("metallic"), Usage::Metallic},     {QStringLiteral("ambientOcclusion"), Usage::AmbientOcclusion},
        {QStringLiteral("diffuse"), Usage::Diffuse},       {QStringLiteral("specular"), Usage::Specular},
        {QStringLiteral("glossiness"), Usage::Glossiness}};
    QVariantList list;
    for (const QString& name : names)
        list << QVariant::fromValue(Usage(name, QString(), name, kinds.value(name, Usage::Custom)));
    return list;
}

Tev::RenderableBase::UserWorkflowSPtr ExportFixture::workflow() const
{
    return std::make_shared<Tev::RenderableBase::UserWorkflow>(
        Tev::RenderableBase::WorkflowControl::metallicRoughnessWorkflow(), Tev::RenderableBase::UserWorkflow::Policies());
}

void ExportFixture::restartSettings()
{
    Tev::Settings::UserSettingsSingleton::controller()->saveToDisk();
    // The old settings go before the new ones are made. A plain assignment would build the second
    // singleton while the first was still alive.
    settings.reset();
    settings = std::make_unique<Tev::Settings::UserSettingsSingleton>();
}

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    const QDir root(folder);
    // Hidden files count too, so a leftover dot file shows up in a test's comparison. Empty
    // folders do not appear, and a missing folder gives an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << root.relativeFilePath(it.next());
    // The iterator promises no order; sorting makes the list comparable with a literal one.
    files.sort();
    return files;
}

int differingPixels(const QImage& a, const QImage& b, int tolerance)
{
    // Images of different size count as wholly different, by the larger area: 8x4 against 4x4
    // gives 32.
    if (a.size() != b.size())
        return std::max(a.width() * a.height(), b.width() * b.height());
    // One 16-bit format for both sides lets images of different depth be compared channel by
    // channel.
    const QImage left = a.convertToFormat(QImage::Format_RGBA64);
    const QImage right = b.convertToFormat(QImage::Format_RGBA64);
    int count = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgba64 p = left.pixelColor(x, y).rgba64();
            const QRgba64 q = right.pixelColor(x, y).rgba64();
            // The tolerance is given in 8-bit steps, and 255 * 257 = 65535 maps these to 16 bits:
            // a tolerance of 2 allows a difference of 514. A pixel counts once, however many of
            // its channels differ.
            const int limit = tolerance * 257;
            if (std::abs(int(p.red()) - int(q.red())) > limit || std::abs(int(p.green()) - int(q.green())) > limit
                || std::abs(int(p.blue()) - int(q.blue())) > limit || std::abs(int(p.alpha()) - int(q.alpha())) > limit)
                ++count;
        }
    }
    return count;
}

} // namespace ExportTest
