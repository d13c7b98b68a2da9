// A graph material of a cooked archive with five channels exported as a graph
// project, read back by the package reader, exported again as a cooked
// archive and rendered: the renders of the archive equal the exported images.
#include "../../../sorbex/GraphPackageKit.h"
#include "../../../sorbex/SorbexTestKit.h"
#include "PackageReadBack.h"

#include "assets/materialutils/export/ArchiveExport.h"
#include "assets/materialutils/export/GraphExport.h"

#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/batch/BatchRenderer.h"
#include "renderablebase/cache/RenderableCacheController.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include "sorbex/Renderer.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"
#include "sorbex/evaluation/SorbexEvaluationManager.h"

#include "vgrservice/GraphHandle.h"
#include "vgrservice/NodeHandle.h"
#include "vgrservice/PackageHandle.h"
#include "vgrservice/ResourceHandle.h"
#include "vgrservice/Service.h"

#include "assets/LoadLockerCache.h"

#include "core/async/AsyncEventDispatcher.h"

#include "support/QtGlContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace Tev::RenderableBase;
using namespace Tev::MaterialUtils;
using Tev::Sorbex::SorbexMaterialAsset;

// One row drives the whole round trip: the format of the source image, the nodes of the source
// graph, the usages asked of each export and the PNG depth expected back.
struct Channel {
    const char* name;
    uint8_t kind;
    bool grayscale;
    bool sixteenBits;
};

const std::vector<Channel>& channels()
{
    // The order here is the order of the request, not of the package: height stands before
    // roughness, while the exported graph lists roughness first. The mix covers colour and
    // grayscale, each with 8 and 16 bits.
    static const std::vector<Channel> list = {{"baseColor", Usage::BaseColor, false, false},
                                              {"normal", Usage::Normal, false, true},
                                              {"height", Usage::Height, true, true},
                                              {"roughness", Usage::Roughness, true, false},
                                              {"ambientOcclusion", Usage::AmbientOcclusion, true, true}};
    return list;
}

// A 32 x 32 image of its own pattern per channel.
QImage channelImage(const Channel& channel, int seed)
{
    // The four combinations each have their format: normal gets RGBA64, height Grayscale16,
    // roughness Grayscale8 and baseColor RGB32.
    QImage image(32, 32, channel.grayscale ? (channel.sixteenBits ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8)
                                           : (channel.sixteenBits ? QImage::Format_RGBA64 : QImage::Format_RGB32));
    for (int y = 0; y < 32; ++y) {
        // The seed shifts red by 40 and blue by 1. With seed 1, pixel (0, 0) is (40, 0, 1) and
        // pixel (31, 31) is (32, 248, 194), since 248 + 40 and 961 + 1 wrap at 256.
        for (int x = 0; x < 32; ++x)
            image.setPixelColor(x, y, QColor::fromRgb((x * 8 + seed * 40) % 256, (y * 8) % 256, (x * y + seed) % 256));
    }
    return image;
}

// The PNG header's bit depth.
int pngBitDepth(const QString& path)
{
    // Gives -1 for a file that cannot be opened or is too short, which matches neither 8 nor 16
    // and so fails the comparison.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // A PNG starts with 8 bytes of signature, 4 of chunk length, 4 of chunk type, 4 of width and 4
    // of height. The depth is therefore byte 24, and 25 bytes are enough. It counts bits per
    // sample, not per pixel.
    const QByteArray header = file.read(25);
    return header.size() == 25 ? int(uint8_t(header[24])) : -1;
}

class GraphRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so the export never runs
        // without the engine or a GL context.
        ASSERT_TRUE(linker.loaded()) << linker.error();
        ASSERT_EQ(glContext.error(), "");
        Tev::Async::setDispatcher(&dispatcher);
        Tev::Sorbex::Renderer::setEngineLibraryFolder(QStringLiteral(TEV_BINARY_DIR "/bin"));
        // The build passes the full path of the cooker program; path() drops the file name and
        // leaves its folder.
        setArchiveCookerFolder(QFileInfo(QStringLiteral(TEV_CRUCCOOKER)).path());
        library.service().loadLockerCache()->setMaxSize(0);
        // Lies inside the temporary folder, so each run starts with an empty cache and no render
        // can come from an earlier run. Set before the controller is made, because the controller
        // reads its folder through the function below.
        cachePath = QDir(folder.path()).filePath(QStringLiteral("renderCache"));
        cache = std::make_unique<RenderableCacheController>(
            RenderableCacheFolderSetting{[this] { return cachePath; }, [this](const QString& path) { cachePath = path; }});
        // Only the raw pointer is handed over; the fixture keeps ownership and takes the pointer
        // back in TearDown.
        setRenderableCacheController(cache.get());
    }
    void TearDown() override
    {
        // Rendering has to end first, as a running render could still start new writes to the
        // cache after the lock files were counted.
        pumpUntil([] { return !BatchRenderer::instance().isBusy(); });
        // Writes of the cache that are still running end before the folder
        // goes: each holds its key's lock file until its channels are written.
        EXPECT_TRUE(pumpUntil([this] {
            // A cache folder that was never made lists no files, so the wait ends at once in that
            // case.
            return QDir(cachePath).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden).isEmpty();
        }));
        setRenderableCacheController(nullptr);
        manager.shutdown();
        setArchiveCookerFolder(QString());
        Tev::Sorbex::Renderer::setEngineLibraryFolder(QString());
        // The dispatcher is a member of the fixture, so the global pointer is cleared before it is
        // destroyed.
        Tev::Async::setDispatcher(nullptr);
    }
    // Runs the GL work and the Qt events on the test's own thread until the condition holds. The
    // condition is tested before the first pass and again at the end, so it must be cheap to
    // repeat; running out of time gives false instead of a hang.
    bool pumpUntil(const std::function<bool()>& done, int milliseconds = 120000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < milliseconds) {
            // Handling events may leave another context current, so every pass sets this one again
            // before the surface service renders.
            glContext.makeCurrent();
            surfaceService.synchronize();
            surfaceService.render();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Leaves the processor to the worker threads between passes.
            QThread::msleep(1);
        }
        return done();
    }
    static ExportParameters options()
    {
        ExportParameters result;
        result.evaluationParams.engineType = ENGINE_CPU_BLEND;
        // 2^5 = 32, the size of the source images. With any other size the pixel comparison at the
        // end of the test could not be exact.
        result.evaluationParams.log2Res = 5;
        result.evaluationParams.userWorkflow = std::make_shared<UserWorkflow>(
            WorkflowControl::metallicRoughnessWorkflow(), UserWorkflow::Policies());
        for (const Channel& channel : channels())
            result.channels.append(Usage(channel.name, "", channel.name, channel.kind));
        return result;
    }
    // The material of an archive: its first graph material.
    SorbexMaterialAsset* materialOf(const QString& archivePath)
    {
        // The cast gives null when the asset is absent or is not an archive.
        auto* archive = qobject_cast<Tev::Sorbex::SorbexArchiveAsset*>(library.service().getAsset(
            library.service().getOrCreateReference(QUrl::fromLocalFile(archivePath),
                                                   Tev::Sorbex::SorbexArchiveAsset::typeName())));
        if (!archive)
            return nullptr;
        // The children have to be discovered before the list below is read.
        archive->discoverChildrenRecursively();
        // Children of other types are passed over; an archive without a graph material ends in
        // null, which the callers check.
        for (Tev::Assets::AssetReference* child : archive->children.values()) {
            if (auto* material = qobject_cast<SorbexMaterialAsset*>(library.service().getAsset(child)))
                return material;
        }
        return nullptr;
    }
    // A five-channel material built with the package handles and cooked by cruccooker.
    SorbexMaterialAsset* sourceMaterial()
    {
        // cd fails on a folder that does not exist, so the folder is made first.
        QDir source(folder.path());
        source.mkpath(QStringLiteral("source"));
        source.cd(QStringLiteral("source"));
        auto package = std::make_shared<Tev::Vgr::PackageHandle::Package>(Tev::Vgr::Service::instance(),
                                                                           QStringLiteral("Source"));
        auto graph = package->newGraph(QStringLiteral("Wood"), -1);
        int seed = 0;
        for (const Channel& channel : channels()) {
            const QString name = QString::fromLatin1(channel.name);
            const QString path = source.filePath(name + QStringLiteral(".png"));
            // Seeds run from 1 for baseColor to 5 for ambientOcclusion, which gives every channel
            // different pixels: two channels swapped on the way would show. The file is saved
            // before the package refers to it.
            EXPECT_TRUE(channelImage(channel, ++seed).save(path));
            auto resource = package->newResource("bitmap", QStringLiteral("png"), name + QStringLiteral("_resource"), path, -1);
            // {5, 5} is the size as powers of two, 32 x 32.
            auto chain = graph->newBitmapNode(*resource, {5, 5}, channel.grayscale ? 1 : 0, channel.sixteenBits);
            auto output = graph->newOutputNode(name.toLower(), channel.grayscale ? 1 : 0,
                                               {channel.name, "RGBA", "sRGB"}, channelLabel(name));
            graph->link(*chain, *output, true);
        }
        const QString packagePath = source.filePath(QStringLiteral("Source.vgr"));
        const QString archivePath = QDir(folder.path()).filePath(QStringLiteral("source.vgrar"));
        // The function returns a value, so gtest's ASSERT macros cannot be used here. The failures
        // are recorded, and the null check in the test stops it if no material came out.
        EXPECT_TRUE(package->save(packagePath));
        QProcess cooker;
        cooker.start(QStringLiteral(TEV_CRUCCOOKER), {packagePath, QStringLiteral("Source"), archivePath});
        // Blocks without pumping; the cooker is a separate process and needs nothing from this
        // thread.
        EXPECT_TRUE(cooker.waitForFinished(120000));
        EXPECT_EQ(cooker.exitCode(), 0) << cooker.readAllStandardError().toStdString();
        return materialOf(archivePath);
    }

    // Members are destroyed from last to first, so the cache goes before the path its functions
    // use and before the temporary folder, and the library goes last.
    SorbexTest::GraphLibrary library;
    SorbexTest::ScopedLinker linker;
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    CrucSurfaceService surfaceService;
    Tev::Test::QtGlContext glContext;
    Tev::Sorbex::SorbexEvaluationManager_ manager;
    QTemporaryDir folder;
    QString cachePath;
    std::unique_ptr<RenderableCacheController> cache;
};

TEST_F(GraphRoundTrip, AnExportedMaterialReadsBackCooksAndRendersAsItsImages)
{
    SorbexMaterialAsset* material = sourceMaterial();
    ASSERT_NE(material, nullptr);

    const QDir project(QDir(folder.path()).filePath(QStringLiteral("project")));
    QDir().mkpath(project.path());
    const auto exported = exportVGR(material->ownReference(), options(), project.path(), QStringLiteral("Oak"));
    // The export renders, and the GL work is done inside pumpUntil, so waiting on the future
    // directly would block the thread that has to do it.
    ASSERT_TRUE(pumpUntil([&exported] { return exported.future().isFinished(); }));
    ASSERT_FALSE(exported.future().isCanceled());
    ASSERT_TRUE(QFileInfo::exists(project.filePath(QStringLiteral("Oak.vgr"))));
    for (const Channel& channel : channels()) {
        SCOPED_TRACE(channel.name);
        const QString image = project.filePath(QStringLiteral("dependencies/Oak_%1.png").arg(channel.name));
        // normal, height and ambientOcclusion must have 16 bits; a picture silently reduced to 8
        // would still look right.
        EXPECT_EQ(pngBitDepth(image), channel.sixteenBits ? 16 : 8);
    }

    const MaterialUtilsTest::ReadBackPackage package =
        MaterialUtilsTest::readBackPackage(project.filePath(QStringLiteral("Oak.vgr")));
    ASSERT_TRUE(package.loaded);
    EXPECT_EQ(package.graphIdentifier, "Oak");
    // Compared by index, so the order counts. The number is 1 for colour and 2 for grayscale.
    const std::vector<std::tuple<std::string, std::string, unsigned, std::string>> expected = {
        {"basecolor", "Base Color", 1u, "baseColor"},
        {"normal", "Normal", 1u, "normal"},
        {"roughness", "Roughness", 2u, "roughness"},
        {"height", "Height", 2u, "height"},
        {"ambientocclusion", "Ambient Occlusion", 2u, "ambientOcclusion"}};
    ASSERT_EQ(package.outputs.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const MaterialUtilsTest::ReadBackOutput& output = package.outputs[index];
        SCOPED_TRACE(output.identifier);
        EXPECT_EQ(output.identifier, std::get<0>(expected[index]));
        EXPECT_EQ(output.label, std::get<1>(expected[index]));
        EXPECT_EQ(output.channels, std::get<2>(expected[index]));
        EXPECT_EQ(output.usage, std::get<3>(expected[index]));
        EXPECT_EQ(output.group, "Material");
    }
    // Five chains at steps of 150, the last at 4 * 150.
    EXPECT_EQ(package.rows.at("bitmap"), (std::vector<float>{0.f, 150.f, 300.f, 450.f, 600.f}));
    // The same three channels whose PNG files have 16 bits.
    EXPECT_EQ(package.highPrecisionBitmaps, 3);

    const QDir cooked(QDir(folder.path()).filePath(QStringLiteral("cooked")));
    QDir().mkpath(cooked.path());
    // Starts from the source material again, not from the project written above.
    const auto archived = exportVGRAR(material->ownReference(), options(), cooked.path(), QStringLiteral("Oak"));
    ASSERT_TRUE(pumpUntil([&archived] { return archived.future().isFinished(); }));
    ASSERT_FALSE(archived.future().isCanceled());
    ASSERT_TRUE(archived.future().result().written);
    // The archive must be the sole entry: images and packages made on the way may not stay in the
    // target folder.
    EXPECT_EQ(cooked.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Oak.vgrar")});

    SorbexMaterialAsset* again = materialOf(cooked.filePath(QStringLiteral("Oak.vgrar")));
    ASSERT_NE(again, nullptr);
    // The source graph was named Wood, so this name can only come from the export.
    EXPECT_EQ(again->name.value(), QStringLiteral("Oak"));
    const QDir rendered(QDir(folder.path()).filePath(QStringLiteral("rendered")));
    // The target folder is not made beforehand, unlike the two above. The images read from it
    // below would be null if the export did not create it.
    const auto images = exportBitmaps(again->ownReference(), options(), rendered.path(), QStringLiteral("Again"));
    ASSERT_TRUE(pumpUntil([&images] { return images.future().isFinished(); }));
    ASSERT_FALSE(images.future().isCanceled());
    EXPECT_EQ(images.future().result().bitmaps.size(), 5);
    for (const Channel& channel : channels()) {
        SCOPED_TRACE(channel.name);
        const QImage first(project.filePath(QStringLiteral("dependencies/Oak_%1.png").arg(channel.name)));
        const QImage second(rendered.filePath(QStringLiteral("Again_%1.png").arg(channel.name)));
        ASSERT_FALSE(first.isNull());
        ASSERT_EQ(first.size(), QSize(32, 32));
        // The source's own pattern came through the first render unchanged.
        const QImage source(QDir(folder.path()).filePath(QStringLiteral("source/%1.png").arg(channel.name)));
        // Both sides are brought to one format first, because QImage never treats images of
        // different formats as equal. RGBA64 holds 8-bit and 16-bit samples without loss.
        EXPECT_EQ(first.convertToFormat(QImage::Format_RGBA64), source.convertToFormat(QImage::Format_RGBA64));
        // Guards against flat images, which would pass the equality checks without showing that a
        // pattern survived.
        EXPECT_NE(first.pixel(0, 0), first.pixel(31, 31));
        // Closes the circle: the cooked archive, rendered anew, must give the project's pixels
        // exactly. A missing second image is null and fails here.
        EXPECT_EQ(first.convertToFormat(QImage::Format_RGBA64), second.convertToFormat(QImage::Format_RGBA64));
    }
}

} // namespace
