// The engine's render of the stack one photograph starts, as the program's
// import builds it (the layer panel item inserting the photograph into an
// empty stack: a photo layer, the shipped "Image to Material" filter and
// "Base Material"), rendered by the stack's tree renderer at the given size in
// the program's metallic-roughness workflow and written channel by channel as
// 16-bit PNG files "<name>_<usage>.png". The end-to-end road compares the
// program's export with them.
//
// Usage: e2e_reference_render <program folder> <photograph> <output folder> <name> <log2 size>
//
// The engine framework's headers go before any Qt header (a member of theirs
// is named like a Qt keyword).
#include "nimbra/linking/LinkerApi.h"
#include "nimbra/linking/LinkerLibrary.h"

#include "stack/items/QQTree.h"
#include "stack/models/StackDataModel.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/blend/BlendPresets.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/registration/MetaCompositingRegistration.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/RenderParameters.h"
#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include "simpleassets/RenderablePresetAsset.h"
#include "simpleassets/SimpleAssetsRegistration.h"

#include "sorbex/Renderer.h"
#include "sorbex/assets/SorbexAssetsRegistration.h"
#include "sorbex/evaluation/SorbexEvaluationManager.h"
#include "sorbex/filters/FilterManager.h"
#include "sorbex/filters/FilterRegistration.h"

#include "filters/controller/CppFilterAsset.h"
#include "filters/controller/CppFilterController.h"

#include "assets/AssetDatabase.h"
#include "data/objects/SerializableData.h"
#include "assets/AssetDatabaseService.h"

#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"
#include "image/core/Surface.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/async/AsyncOperation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QUndoStack>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using Tev::RenderableBase::Results;

// The result is false in every case, so callers can report and leave in one statement, as in
// "return fail(...)" or "done || fail(...)".
bool fail(const QString& message)
{
    std::fprintf(stderr, "e2e_reference_render: %s\n", qPrintable(message));
    return false;
}

// Polls instead of blocking on the future: work handed to this thread as events could not finish
// while the thread slept in a blocking wait. Gives false on timeout or cancellation. A timeout
// does not cancel the operation, it only ends the waiting.
template <class T>
bool waitFor(const QFuture<T>& future, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return future.isFinished() && !future.isCanceled();
}

// A channel as a 16-bit PNG: grey channels as one channel, the others as RGB
// (alpha dropped: the exported channels are compared on colour).
bool writeChannel(const Tev::Surfaces::Surface& pixels, bool grey, const QString& path)
{
    // Converting first gives both branches one layout to read: four floats per pixel, so pixel x
    // starts at row[x * 4], and grey takes the first of the four.
    Tev::Surfaces::Surface rgba;
    pixels.convertTo(rgba, Tev::Surfaces::PF_RGBA32F, 0);
    const int width = int(rgba.width());
    const int height = int(rgba.height());
    QImage image(width, height, grey ? QImage::Format_Grayscale16 : QImage::Format_RGBX64);
    // Clamps before scaling, because a value outside 0 to 1 would not fit 16 bits: 1.7 becomes
    // 65535 and -0.2 becomes 0. lround() rounds halves away from zero, so 0.5 (32767.5) becomes
    // 32768. The argument order of max() also turns a NaN into 0.
    const auto level = [](float value) {
        return quint16(std::lround(double(std::min(1.0f, std::max(0.0f, value))) * 65535.0));
    };
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const float*>(rgba.row(uint32_t(y)));
        if (grey) {
            auto* out = reinterpret_cast<quint16*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                out[x] = level(row[x * 4]);
        } else {
            // RGBX64 expects its unused fourth channel to be fully set, hence the constant 65535
            // below.
            auto* out = reinterpret_cast<QRgba64*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                out[x] = QRgba64::fromRgba64(level(row[x * 4]), level(row[x * 4 + 1]), level(row[x * 4 + 2]), 65535);
        }
    }
    return image.save(path, "PNG") || fail(QStringLiteral("cannot write ") + path);
}

// Holds the process-wide state a render depends on. The constructor registers types and hands out
// pointers to its own members, open() loads the database and creates the evaluation manager, and
// the destructor takes it all back. An instance must outlive everything that renders through it,
// and open() must have returned true before it is used.
class Services {
public:
    explicit Services(const QString& programFolder)
    {
        // The program's registrations that a stack's render needs, in its order.
        Tev::SurfacesUtils::registerImageCodecs();
        Tev::Data::registerDataMetaTypes();
        Tev::Filters::registerCppFilterAssetType();
        Tev::Sorbex::registerSorbexTypes();
        Tev::RenderableBase::registerTypes();
        Tev::SimpleAssets::registerSimpleAssetsTypes();
        Tev::MetaCompositing::registerTypes();
        Tev::Assets::registerAssetClasses();
        Tev::RenderableBase::registerSurfaceMetaTypes();
        // A constructor has no return value, so the outcome is kept and open() reports it. The
        // linker's interface is published only after a successful load.
        linked = linker.load(QFile::encodeName(QDir(programFolder).filePath(QStringLiteral("libsorbex_linker.so"))).constData());
        if (linked)
            Nimbra::Details::setLinkerApi(&linker.api());
        // The dispatcher is a member, so the global pointer set here is valid only as long as this
        // object; the destructor clears it again.
        Tev::Async::setDispatcher(&dispatcher);
        surfaceService = std::make_unique<Tev::RenderableBase::CrucSurfaceService>();
        surfaceService->setCallSynchronizeAndRenderFromOwnContext(true);
        Tev::Sorbex::Renderer::setEngineLibraryFolder(programFolder);
    }
    // Also runs after an open() that stopped early, when there is no evaluation manager yet. The
    // evaluation manager goes first, while the database, the surface service and the dispatcher
    // still exist. The global pointers are cleared last but before the members they point to are
    // destroyed.
    ~Services()
    {
        if (evaluationManager)
            evaluationManager->shutdown();
        evaluationManager.reset();
        Tev::CppFilters::CppFilterController::instance().shutdown();
        Tev::Assets::AssetDatabaseService::instance()->close();
        // The program never enters an event loop of its own, so objects waiting for deleteLater()
        // are deleted here, before the surface service and the dispatcher go away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Tev::Sorbex::Renderer::setEngineLibraryFolder(QString());
        surfaceService.reset();
        Tev::Async::setDispatcher(nullptr);
        Nimbra::Details::setLinkerApi(nullptr);
    }
    // A copy would clear the shared global pointers a second time, and they point into one
    // particular instance.
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // The database of a fresh data folder with the shipped filters and blend
    // graphs, as the program registers them once its database is loaded.
    bool open(const QString& assetsFolder)
    {
        if (!linked)
            return fail(QStringLiteral("cannot load the graph linker: ") + QString::fromUtf8(linker.errorText().c_str()));
        if (!home.isValid())
            return fail(QStringLiteral("no temporary folder"));
        // On Linux, Qt derives its standard data location from this variable, so it is set before
        // the database service is first asked for and loaded. Data and backups then go to the
        // temporary folder and not to the user's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        Tev::Assets::AssetDatabaseService::setAssetsBackupPath(home.filePath(QStringLiteral("assetsBackup")));
        Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
        if (!service->load())
            return fail(QStringLiteral("the asset database did not load"));
        const QString filters = QDir(assetsFolder).filePath(QStringLiteral("Filters"));
        Tev::Sorbex::FilterManager::instance().readBuiltinCategories(
            QUrl::fromLocalFile(QDir(filters).filePath(QStringLiteral("categories.json"))));
        Tev::Sorbex::registerFilterArchivesInFolder(QUrl::fromLocalFile(filters));
        Tev::CppFilters::CppFilterController::instance().registerBuiltInFilters();
        Tev::MetaCompositing::registerBlendPresetArchives(
            QUrl::fromLocalFile(QDir(assetsFolder).filePath(QStringLiteral("Internal"))));
        // Created as the last step, once filters and blend presets are registered. Until then the
        // pointer is null, which the destructor checks.
        evaluationManager = std::make_unique<Tev::Sorbex::SorbexEvaluationManager_>();
        return true;
    }

    // Public because render() puts its stack document here. As the first member it is destroyed
    // last, so the folder is removed after everything that may have used files in it.
    QTemporaryDir home;

private:
    Nimbra::Details::LinkerLibrary linker;
    bool linked = false;
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    std::unique_ptr<Tev::RenderableBase::CrucSurfaceService> surfaceService;
    std::unique_ptr<Tev::Sorbex::SorbexEvaluationManager_> evaluationManager;
};

// Writes an empty stack to disk, opens a temporary copy of it in the layer panel item, imports the
// photograph into that copy, then renders the copy and saves its channels. Each failing step
// prints its reason and ends the run with false; channels saved before that stay on disk.
bool render(const QString& programFolder, const QString& photograph, const QString& outputFolder, const QString& name,
            int log2Size)
{
    // Declared before all other locals, so it is destroyed after the item, the lock and the
    // wrapper.
    Services services(programFolder);
    if (!services.open(QDir(programFolder).filePath(QStringLiteral("Resources/assets"))))
        return false;
    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();

    // The layer panel item over a temporary copy of an empty stack document,
    // as a new project's Create lab holds it.
    auto undoStack = QSharedPointer<QUndoStack>::create();
    Tev::MetaCompositing::QQTree item;
    item.setUndoStack(QVariant::fromValue(undoStack));
    const QString file = services.home.filePath(QStringLiteral("stack.json"));
    // The file has to exist before an asset is created from its address below.
    Tev::MetaCompositing::TreeControl::writeTree(Tev::MetaCompositing::Tree(), QUrl::fromLocalFile(file));
    Tev::Assets::Asset* document =
        service->createAsset(QUrl::fromLocalFile(file), Tev::MetaCompositing::TreeAsset::typeName());
    if (!document)
        return fail(QStringLiteral("no stack document"));
    service->insertAsset(document);
    // The import changes this copy, and the same copy is rendered later. The cast gives null both
    // for a failed copy and for an asset of another type, so one test covers the two.
    auto* tree = qobject_cast<Tev::MetaCompositing::TreeAsset*>(service->createTemporaryCopy(document));
    if (!tree)
        return fail(QStringLiteral("no temporary stack"));
    // Held until the function returns, so it spans the import, the render and the reading of the
    // output descriptions.
    const Tev::Assets::LoadLocker lock = tree->lockLoaded();
    Tev::SimpleAssets::RenderablePresetAsset wrapper;
    Tev::SimpleAssets::createRenderablePresetAsset(wrapper, *tree, {}, QString(),
                                                   Tev::SimpleAssets::RenderablePresetAsset::Crucivel);
    // The wrapper is a local object; the item receives a reference to the service's copy of it.
    Tev::Assets::Asset* preset = service->createTemporaryCopy(&wrapper);
    if (!preset)
        return fail(QStringLiteral("no stack preset"));
    item.setCurrentTempTreeRef(preset->ownReference());

    // Read as the program reads it: a photograph it refuses gives no
    // reference, whatever stack the import still makes of it.
    if (!Tev::Image::Codec::SurfaceCodecManager::instance().load(photograph))
        return fail(QStringLiteral("the photograph %1 cannot be read").arg(photograph));
    item.insertImageLayerFromUrlsInEmptyTree(QStringList{QUrl::fromLocalFile(photograph).toString()},
                                             Tev::MetaCompositing::StackDataModelRoles::ImageDropType::ImageLayerWithI2M);
    // Catches an incomplete import here, before a render that may take minutes and would yield
    // channels of a different stack.
    if (item.stackDataModel()->rowCount() != 3)
        return fail(QStringLiteral("the import made %1 layers, not 3").arg(item.stackDataModel()->rowCount()));

    Tev::RenderableBase::RenderParameters parameters;
    // The size is given as a power of two: 10 stands for 1024 pixels a side. main() has limited it
    // to 4 to 13, so the conversion to unsigned cannot wrap.
    parameters.log2Res = uint32_t(log2Size);
    parameters.userWorkflow = std::make_shared<Tev::RenderableBase::UserWorkflow>(
        Tev::RenderableBase::WorkflowControl::metallicRoughnessWorkflow(),
        Tev::RenderableBase::UserWorkflow::Policies());
    const QFuture<Results> future = tree->render(parameters, std::make_shared<Tev::Async::AsyncController>());
    // Waits up to ten minutes. A future can finish without a result, and result() needs one, so
    // the count is checked first.
    if (!waitFor(future, 600000) || future.resultCount() == 0)
        return fail(QStringLiteral("the stack did not render"));
    const Results results = future.result();

    QDir().mkpath(outputFolder);
    int written = 0;
    for (const Tev::RenderableBase::OutputDesc* output : tree->getIODesc()->outputs) {
        // A missing description and one without usages are both mapped to end(), so the test below
        // skips them together with outputs that were not rendered. A null surface is skipped too.
        const auto found = output && !output->usages.empty() ? results.find(output->uid.value()) : results.end();
        if (found == results.end() || !found->second)
            continue;
        const Tev::RenderableBase::CrucSurfaceSPtr& surface = found->second;
        // Pixels can be read only from main memory, so a surface still on the GPU is fetched
        // first, with up to a minute allowed for each.
        if (!surface->isCPU() && !waitFor(Tev::RenderableBase::SurfaceFactory::downloadSurfacesToCPU({surface}), 60000))
            return fail(QStringLiteral("a channel did not come back from the GPU"));
        const QString path = QDir(outputFolder).filePath(name + QLatin1Char('_') + surface->getUsage().resolvedName()
                                                         + QStringLiteral(".png"));
        if (!writeChannel(surface->getCPUSurface(), surface->isGrayScale(), path))
            return false;
        // The names of the written files go to standard output and errors to standard error, so a
        // calling script can read the list by itself.
        std::printf("%s\n", qPrintable(QFileInfo(path).fileName()));
        ++written;
    }
    // A render in which every output was skipped counts as a failure, although no single step
    // failed.
    return written > 0 || fail(QStringLiteral("the stack rendered no channel"));
}

} // namespace

// Exits with 0 when the channels were written, 1 when a step of the render failed and 2 for wrong
// arguments.
int main(int argc, char** argv)
{
    // The renderers' GL contexts share with the application's, as in the program.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Qt reads the sharing attribute while the application object is constructed, so it has to be
    // set above this line.
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool sized = false;
    // Six arguments include the program's own name. With another count, or text that is not a
    // number, sized stays false and the usage is printed. Accepted sizes run from 4 (16 pixels) to
    // 13 (8192 pixels).
    const int log2Size = arguments.size() == 6 ? arguments[5].toInt(&sized) : 0;
    if (!sized || log2Size < 4 || log2Size > 13) {
        std::fprintf(stderr, "Usage: e2e_reference_render <program folder> <photograph> <output folder> <name> "
                             "<log2 size>\n");
        return 2;
    }
    return render(arguments[1], arguments[2], arguments[3], arguments[4], log2Size) ? 0 : 1;
}
