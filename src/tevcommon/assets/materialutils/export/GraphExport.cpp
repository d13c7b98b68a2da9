/*
 * Turns a material's exported channel images into a saved graph package in two stages. The images
 * are rendered and written first as an asynchronous operation; a continuation on the main thread
 * then checks them on disk, adds one chain of resource, node and output per channel, and saves.
 * Both stages share the image operation's cancellation state, so one cancel stops whichever is
 * running. The package is saved last, so a cancel seen at a checkpoint or a missing image leaves
 * no new package behind.
 */
#include "assets/materialutils/export/GraphExport.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "assets/materialutils/export/ProgressForwarding.h"

#include "vgrservice/Enums.h"
#include "vgrservice/GraphHandle.h"
#include "vgrservice/NodeHandle.h"
#include "vgrservice/PackageHandle.h"
#include "vgrservice/ResourceHandle.h"
#include "vgrservice/Service.h"

#include "core/Exception.h"
#include "core/async/FutureChain.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMap>
#include <QMetaEnum>
#include <QRegularExpression>

#include <memory>

namespace Tev::MaterialUtils {

namespace {

const char* tag()
{
    return "MaterialUtils";
}

// Names are matched exactly, case included; a channel not listed here is still exported, after
// these.
const QStringList& channelOrder()
{
    static const QStringList order = {
        QStringLiteral("diffuse"),       QStringLiteral("baseColor"),   QStringLiteral("normal"),
        QStringLiteral("specular"),      QStringLiteral("emissive"),    QStringLiteral("glossiness"),
        QStringLiteral("roughness"),     QStringLiteral("metallic"),    QStringLiteral("specularLevel"),
        QStringLiteral("height"),        QStringLiteral("ambientOcclusion"), QStringLiteral("opacity"),
        QStringLiteral("scattering0"),   QStringLiteral("scattering1"), QStringLiteral("scattering2"),
        QStringLiteral("scattering3")};
    return order;
}

bool isHighPrecision(const QString& channel)
{
    static const QStringList channels = {QStringLiteral("normal"), QStringLiteral("height"),
                                         QStringLiteral("ambientOcclusion")};
    return channels.contains(channel);
}

// Takes the key declared first, whatever its numeric value, so reordering such an enum changes
// what goes into the package. The enum must be known to Qt's meta-object system and have at least
// one key, since key(0) is null otherwise.
template <class Enum>
std::string firstKey()
{
    return QMetaEnum::fromType<Enum>().key(0);
}

} // namespace

QString channelLabel(const QString& channel)
{
    // The lookahead matches a position and consumes nothing, so the capital or digit stays with
    // the part it starts. Each digit starts a part: "scattering10" would give "Scattering 1 0".
    static const QRegularExpression boundary(QStringLiteral("(?=[A-Z0-9])"));
    QStringList parts = channel.split(boundary, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    parts[0][0] = parts[0][0].toUpper();
    return parts.join(QLatin1Char(' '));
}

void addChannelToGraph(Tev::Vgr::PackageHandle::Package& package, Tev::Vgr::GraphHandle::Graph& graph,
                       const ExportedBitmap& bitmap)
{
    const QString& channel = bitmap.channel;
    const auto resource = package.newResource(firstKey<Tev::Vgr::ResourceType>(), QStringLiteral("png"),
                                              channel + QStringLiteral("_resource"), bitmap.filePath, -1);
    // The size goes in as exponents: a 2048 x 1024 image passes {11, 10}.
    const auto chain = graph.newBitmapNode(*resource, {bitmap.log2Size.width(), bitmap.log2Size.height()},
                                           bitmap.isGrayscale == 1 ? 1 : 0, isHighPrecision(channel));
    const Tev::Vgr::OutputUsage usage{channel.toStdString(), firstKey<Tev::Vgr::UsageComponent>(),
                                      firstKey<Tev::Vgr::ColorSpace>()};
    const auto output = graph.newOutputNode(channel.toLower(), bitmap.isGrayscale == 1 ? 1 : 0, usage,
                                            channelLabel(channel));
    graph.link(*chain, *output, true);
}

bool buildGraphPackage(const QVector<ExportedBitmap>& bitmaps, const QString& folder, const QString& name,
                       Tev::Async::AsyncController& state)
{
    const auto package = std::make_shared<Tev::Vgr::PackageHandle::Package>(Tev::Vgr::Service::instance(), name);
    const auto graph = package->newGraph(name, -1);
    Tev::Async::waitForResult(state);

    // Sorted by channel, so that channels outside the known order come in a stable order.
    QMap<QString, ExportedBitmap> index;
    for (const ExportedBitmap& bitmap : bitmaps) {
        // A plain insert would replace the earlier entry and let the last duplicate win.
        if (!index.contains(bitmap.channel))
            index.insert(bitmap.channel, bitmap);
    }
    // Runs through all channels before the first one is added, so a missing file ends the build
    // early.
    for (const ExportedBitmap& bitmap : index) {
        if (!QFileInfo(bitmap.filePath).isFile()) {
            materialUtilsLogger().error(tag())
                << "Tev::MaterialUtils::buildGraphPackage(): the image file is missing, no package is saved: "
                << bitmap.filePath.toStdString();
            return false;
        }
    }
    for (const QString& channel : channelOrder()) {
        if (!index.contains(channel))
            continue;
        Tev::Async::waitForResult(state);
        // take() also removes the entry, leaving only unlisted channels for the loop below. With
        // "height", "custom" and "baseColor" the order becomes baseColor, height, custom.
        addChannelToGraph(*package, *graph, index.take(channel));
    }
    for (const ExportedBitmap& bitmap : index) {
        Tev::Async::waitForResult(state);
        addChannelToGraph(*package, *graph, bitmap);
    }
    Tev::Async::waitForResult(state);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".vgr"));
    if (!package->save(path)) {
        materialUtilsLogger().error(tag())
            << "Tev::MaterialUtils::buildGraphPackage(): cannot save the package " << path.toStdString();
        return false;
    }
    return true;
}

Tev::Async::AsyncOperation<void> exportVGR(const Tev::Assets::AssetReference* material, const ExportParameters& options,
                                           const QString& folder, const QString& name)
{
    using namespace Tev::Async;
    FutureControllerSPtr<void> controller = createFutureController<void>(QStringLiteral("Tev::MaterialUtils::exportVGR"));
    const QFuture<void> future = controller->future();

    // The copy leaves the caller's format untouched but shares its record of written files, so the
    // images are still listed there.
    ExportParameters pngOptions = options;
    pngOptions.fileExtension = QStringLiteral("png");
    const AsyncOperation<BitmapExportResults> images =
        exportBitmaps(material, pngOptions, QDir(folder).filePath(QStringLiteral("dependencies")), name);
    const std::shared_ptr<AsyncController> state = images.controller();
    const QFuture<BitmapExportResults> imagesFuture = images.future();
    std::shared_ptr<QObject> watcher = forwardProgress<BitmapExportResults>(imagesFuture, controller);

    // Capturing the watcher keeps progress flowing after this function returns; otherwise its last
    // handle would go at the return.
    Private::chainOnMainThread(imagesFuture, [controller, state, imagesFuture, folder, name, watcher]() mutable {
        watcher.reset();
        // A cancelled future may hold no result to read; the default one has success false.
        const BitmapExportResults results =
            imagesFuture.resultCount() > 0 ? imagesFuture.result() : BitmapExportResults();
        // Makes the checkpoint below throw, so failed images take the same path as a cancel and no
        // package is built from a partial set.
        if (!results.success)
            cancel(*state);
        bool saved = false;
        try {
            waitForResult(*state);
            // A cancel is caught without a log entry, other standard exceptions are logged; both
            // leave `saved` false, so the outer future still ends.
            saved = buildGraphPackage(results.bitmaps, folder, name, *state);
        } catch (const AsyncOperationCanceledException&) {
        } catch (const std::exception& error) {
            materialUtilsLogger().error(tag())
                << "Tev::MaterialUtils::exportVGR(): building the package failed: " << error.what();
        }
        if (!saved) {
            controller->cancelAndFinish();
            return;
        }
        // With three channels the images end at 4 of 4, and this sets 5 of 5.
        finishForwardedStep(imagesFuture, *controller);
        controller->reportFinished();
    });
    // Pairs the images' state with the outer future: cancelling reaches the image steps, while
    // waiting lasts until the package is saved.
    return AsyncOperation<void>(state, future);
}

} // namespace Tev::MaterialUtils
