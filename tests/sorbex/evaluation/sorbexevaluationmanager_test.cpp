// The evaluation manager over archives cooked by cruccooker: the cache of
// eight graph instances evicting the least recently used, one instance
// reused for one graph, a photograph's image asset wired into a filter's
// image input rendered like a CPU reference on the CPU blend and GPU
// engines, and the failures that finish with empty results.
#include "GraphPackageKit.h"
#include "SorbexTestKit.h"

#include "sorbex/Package.h"
#include "sorbex/Renderer.h"
#include "sorbex/Service.h"
#include "sorbex/SorbexLogger.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"
#include "sorbex/evaluation/SorbexEvaluationManager.h"

#include "simpleassets/ImageAsset.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/async/AsyncOperation.h"
#include "oglbase/TextureUtils.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include "support/HeapBytes.h"
#include "support/LogCapture.h"
#include "support/QtGlContext.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Tev::Sorbex;
using SorbexTest::GraphRecipe;
using Tev::Assets::AssetReference;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Results;

namespace {

// Two to the power of 5, the log2Res of the requests whose pixels are compared with the pattern.
constexpr unsigned kSide = 32;
// One step of an 8-bit channel, about 0.0039, plus a little room for float rounding.
constexpr float kTolerance = 1.0f / 255.0f + 1e-5f;

QString patternPath()
{
    return Tev::Test::dataPath(QStringLiteral("sorbex/material.resources/pattern.png"));
}

// The filter's levels node, [0.1, 0.9] to [0.05, 0.95], on the pattern.
float levelled(unsigned x, unsigned y, unsigned c)
{
    // Static, so the file is decoded once although a comparison calls this function 32 * 32 * 4 =
    // 4096 times. The conversion fixes the byte order as R, G, B, A, which the x * 4 + c index
    // relies on.
    static const QImage image = QImage(patternPath()).convertToFormat(QImage::Format_RGBA8888);
    // Clamps to 0..1 and rounds to the nearest 1/255, so that the reference has the same steps as
    // an 8-bit result.
    const auto quantised = [](float v) { return std::round(std::min(std::max(v, 0.0f), 1.0f) * 255.0f) / 255.0f; };
    const float v = image.constScanLine(int(y))[x * 4 + c] / 255.0f;
    // A black byte gives t = 0 and 0.05, which is 12.75 of 255 and rounds to 13; a white one gives
    // t = 1 and 0.95, which is 242.25 and rounds to 242. Alpha goes through the same steps as the
    // colours.
    const float t = std::min(std::max((v - 0.1f) / 0.8f, 0.0f), 1.0f);
    return quantised(0.05f + 0.9f * t);
}

float worstDifference(const Tev::Surfaces::Surface& surface)
{
    // A wrong size or format counts as the largest possible difference, far above kTolerance. It
    // also keeps the loops below from reading rows or channels that are not there.
    if (surface.width() != kSide || surface.height() != kSide || surface.pixelFormat() != Tev::Surfaces::PF_RGBA8)
        return 1.0f;
    // The maximum is kept rather than a mean, so a single wrong channel of one pixel is enough to
    // fail a test.
    float worst = 0.0f;
    for (unsigned y = 0; y < kSide; ++y)
        for (unsigned x = 0; x < kSide; ++x)
            for (unsigned c = 0; c < 4; ++c)
                worst = std::max(worst, std::fabs(surface.row(y)[x * 4 + c] / 255.0f - levelled(x, y, c)));
    return worst;
}

// The recipe behind importImageFilter(), which expects its archive to yield exactly one filter
// asset with exactly one image parameter.
GraphRecipe filterGraph()
{
    GraphRecipe graph;
    graph.kind = GraphRecipe::Filter;
    graph.identifier = QStringLiteral("levels");
    graph.label = QStringLiteral("Levels");
    graph.userTags = QStringLiteral("crucivel::type=filter");
    return graph;
}

class Evaluation : public ::testing::Test {
protected:
    // The members, the manager among them, are already constructed here. A failed assertion keeps
    // the test body from running, but TearDown() still runs, so it must cope with a setup that
    // stopped half way.
    void SetUp() override
    {
        ASSERT_TRUE(SorbexTest::contextsShared());
        ASSERT_TRUE(linker.loaded()) << linker.error();
        ASSERT_EQ(glContext.error(), "");
        Tev::Async::setDispatcher(&dispatcher);
        Renderer::setEngineLibraryFolder(QStringLiteral(TEV_BINARY_DIR "/bin"));
    }
    void TearDown() override
    {
        // The manager goes down first, while the dispatcher is still registered and the GL context
        // still exists. The dispatcher is a member of the fixture, so its pointer is withdrawn
        // before the fixture is destroyed.
        manager.shutdown();
        Renderer::setEngineLibraryFolder(QString());
        Tev::Async::setDispatcher(nullptr);
    }

    // Cooks the graphs into an archive in the temporary folder and loads it through the library.
    // Null means that cooking failed or that the library gave no archive asset for the file, so
    // callers assert on the result before using it.
    SorbexArchiveAsset* importArchive(const QString& name, const QList<GraphRecipe>& graphs)
    {
        const QString path = QDir(folder.path()).filePath(name);
        if (!SorbexTest::cookPackage(QStringLiteral("Evaluation"), graphs, path))
            return nullptr;
        const AssetReference* reference =
            library.service().getOrCreateReference(QUrl::fromLocalFile(path), SorbexArchiveAsset::typeName());
        auto* archive = qobject_cast<SorbexArchiveAsset*>(library.service().getAsset(reference));
        // The graph assets have to be discovered here: childrenOf() looks no further than the
        // children already listed on the asset.
        if (archive)
            archive->discoverChildrenRecursively();
        return archive;
    }
    // The filter archive cooked and imported, its one filter and the uid of
    // that filter's one image input; `filter` is null when any is missing.
    struct ImageFilter {
        SorbexArchiveAsset* archive = nullptr;
        SorbexFilterAsset* filter = nullptr;
        uint32_t imageUid = 0;
    };
    // Stops at the first missing piece. The archive can be set while the filter is null, so
    // callers test the filter, not the archive.
    ImageFilter importImageFilter()
    {
        ImageFilter result;
        result.archive = importArchive(QStringLiteral("filter.vgrar"), {filterGraph()});
        if (!result.archive)
            return result;
        const std::vector<SorbexFilterAsset*> filters = childrenOf<SorbexFilterAsset>(*result.archive);
        // Exactly one, so that index 0 leaves no choice open; the same holds for the image inputs
        // below.
        if (filters.size() != 1)
            return result;
        const QList<Tev::RenderableBase::ParameterDesc*> images = filters[0]->getIODesc()->findParameters(
            [](const Tev::RenderableBase::ParameterDesc& desc) {
                return desc.type.value() == Tev::RenderableBase::ParameterDesc::Image;
            });
        if (images.size() != 1)
            return result;
        // Set only after both counts are checked, so a filter that is not null comes with the uid
        // of its image input.
        result.filter = filters[0];
        result.imageUid = images[0]->uid.value();
        return result;
    }
    template <class T>
    std::vector<T*> childrenOf(const Tev::Assets::Asset& asset)
    {
        // Collects the direct children whose asset is a T. Others, and references that give no
        // asset, are skipped, so the result may be empty; callers that use at(0) then get an
        // exception rather than a bad pointer.
        std::vector<T*> result;
        for (AssetReference* reference : asset.children.values())
            if (auto* child = qobject_cast<T*>(library.service().getAsset(reference)))
                result.push_back(child);
        return result;
    }
    // Runs the surface service's steps, as the window's render thread does.
    bool wait(const QFuture<Results>& future)
    {
        QElapsedTimer timer;
        timer.start();
        // Gives up after two minutes and reports whether the future finished, so a request that
        // hangs fails its test instead of blocking the whole run. A cancelled future can count as
        // finished too, so tests that care check isCanceled() as well.
        while (!future.isFinished() && timer.elapsed() < 120000) {
            glContext.makeCurrent();
            surfaceService.synchronize();
            surfaceService.render();
            // No event loop runs during a test, so events queued for this thread are handled here,
            // for about 5 ms a round. The short sleep afterwards leaves time to other threads.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return future.isFinished();
    }
    // Runs the surface service's steps, as the window's render thread does,
    // until the live heap is below `held` by most of a texture's bytes; `now`
    // holds the last reading, for the failure message.
    bool memoryComesBack(size_t held, size_t texture, size_t& now)
    {
        // Gives the failure message a value even before the first reading.
        now = held;
        return Tev::Test::waitUntil(
            [&] {
                glContext.makeCurrent();
                surfaceService.synchronize();
                surfaceService.render();
                now = Tev::Test::liveHeapBytes();
                // For a 4096 by 4096 RGBA8 texture of 64 MiB the heap must fall by more than 48
                // MiB; the remaining quarter allows for unrelated allocations made meanwhile.
                // Adding on the left avoids an unsigned subtraction that would wrap if held were
                // the smaller number.
                return now + texture * 3 / 4 < held;
            },
            60000);
    }
    Tev::Surfaces::Surface readBack(const CrucSurfaceSPtr& surface)
    {
        glContext.makeCurrent();
        // The texture may come from another context. The wait is queued in this context ahead of
        // the read, so the pixels are read after the commands before the fence are done. A surface
        // without a fence is read directly.
        if (surface->getFence())
            glContext.gl()->glWaitSync(surface->getFence(), 0, GL_TIMEOUT_IGNORED);
        return Tev::OGLBase::readTextureIntoSurface(surface->getTextureId(), glContext.gl());
    }

    // Members are destroyed in reverse order, so the manager goes before the GL context, the
    // surface service, the dispatcher and the library it works with. Keep it declared after them.
    SorbexTest::GraphLibrary library;
    SorbexTest::ScopedLinker linker;
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    Tev::RenderableBase::CrucSurfaceService surfaceService;
    Tev::Test::QtGlContext glContext;
    SorbexEvaluationManager_ manager;
    QTemporaryDir folder;
    // One controller, passed to each request a test makes.
    std::shared_ptr<Tev::Async::AsyncController> state = std::make_shared<Tev::Async::AsyncController>();
};

} // namespace

TEST_F(Evaluation, TheCacheKeepsTheEightGraphsUsedLast)
{
    EXPECT_EQ(SorbexEvaluationManager_::instance(), &manager);
    QList<GraphRecipe> graphs;
    // Ten graphs, two more than the cache holds, so that filling it has to evict.
    for (int i = 0; i < 10; ++i) {
        GraphRecipe graph;
        graph.identifier = QStringLiteral("g%1").arg(i);
        graph.label = QStringLiteral("Graph %1").arg(i);
        graphs.append(graph);
    }
    SorbexArchiveAsset* archive = importArchive(QStringLiteral("ten.vgrar"), graphs);
    ASSERT_NE(archive, nullptr);
    const PackageSPtr package = Package::fromArchiveAsset(*archive);
    const std::vector<QString> urls = package->getGraphUrls();
    ASSERT_EQ(urls.size(), 10u);

    // Holds every instance, the evicted ones too. An evicted instance therefore stays alive and
    // its address cannot be reused, which is what makes the later comparison with instances[0]
    // meaningful.
    std::vector<GraphInstanceSPtr> instances;
    for (const QString& url : urls)
        instances.push_back(manager.graphInstanceFor(archive, url));
    // The ninth request pushes out graph 0 and the tenth graph 1, leaving graphs 2 to 9.
    EXPECT_EQ(manager.cachedCount(), 8u);
    for (size_t i = 0; i < urls.size(); ++i)
        EXPECT_EQ(manager.isCached(package, urls[i]), i >= 2) << i;
    // The same graph again: the same instance.
    EXPECT_EQ(manager.graphInstanceFor(archive, urls[9]), instances[9]);

    // The first again: made anew; the third, now the oldest, goes.
    const GraphInstanceSPtr first = manager.graphInstanceFor(archive, urls[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, instances[0]);
    EXPECT_TRUE(manager.isCached(package, urls[0]));
    // Graph 2 was the least recently used of graphs 2 to 9, so bringing graph 0 back costs its
    // place, while graph 3 keeps its own.
    EXPECT_FALSE(manager.isCached(package, urls[2]));
    EXPECT_TRUE(manager.isCached(package, urls[3]));
    EXPECT_EQ(manager.cachedCount(), 8u);

    // Unknown graphs and missing archives are not cached.
    EXPECT_EQ(manager.graphInstanceFor(archive, QStringLiteral("pkg:///none")), nullptr);
    EXPECT_EQ(manager.graphInstanceFor(nullptr, urls[0]), nullptr);
    // The two failed requests neither took a place nor evicted a graph.
    EXPECT_EQ(manager.cachedCount(), 8u);
}

TEST_F(Evaluation, RequestsForOneGraphShareItsInstanceAndBringTheirOwnTweaks)
{
    GraphRecipe graph;
    graph.identifier = QStringLiteral("mix");
    graph.label = QStringLiteral("Mix");
    SorbexArchiveAsset* archive = importArchive(QStringLiteral("mix.vgrar"), {graph});
    ASSERT_NE(archive, nullptr);
    SorbexMaterialAsset* material = childrenOf<SorbexMaterialAsset>(*archive).at(0);
    // Taken before any render, so that the comparison at the end shows the requests used this
    // cached instance and did not replace it.
    const GraphInstanceSPtr instance = manager.graphInstanceFor(archive, material->urlInPackage.value());
    ASSERT_NE(instance, nullptr);
    // Tweaks are keyed by uid, so the parameter is looked up by its identifier first; 0 stands for
    // not found.
    uint32_t opacity = 0;
    for (const Tev::RenderableBase::ParameterDesc* desc : material->getIODesc()->parameters.values())
        if (desc->identifier.value() == QLatin1String("opacity"))
            opacity = desc->uid.value();
    ASSERT_NE(opacity, 0u);

    // The opacity mixes (0.9, 0.6, 0) over (0.1, 0.2, 0.3).
    for (float value : {0.25f, 1.0f}) {
        SCOPED_TRACE(value);
        Tev::RenderableBase::RenderParameters parameters;
        parameters.engineType = Tev::RenderableBase::ENGINE_CPU_BLEND;
        parameters.log2Res = 5;
        // At 0.25 the expected red is 0.1 + 0.2 = 0.3 and blue 0.3 - 0.075 = 0.225; at 1 they are
        // 0.9 and 0. The second pass would fail if the shared instance kept the first pass's
        // opacity.
        parameters.tweaks.insert(opacity, value);
        const QFuture<Results> future = material->render(parameters, state);
        ASSERT_TRUE(wait(future));
        ASSERT_EQ(future.result().size(), 1u);
        // The reference points into a surface that the future's stored result keeps alive, so the
        // future must stay in scope while the pixels are read.
        const Tev::Surfaces::Surface& pixels = future.result().begin()->second->getCPUSurface();
        ASSERT_EQ(pixels.pixelFormat(), Tev::Surfaces::PF_RGBA8);
        // Red of the pixel at column 3, row 3, at four bytes a pixel; the next check reads blue,
        // two bytes on.
        EXPECT_NEAR(pixels.row(3)[4 * 3] / 255.0f, 0.1f + 0.8f * value, 2.0f / 255.0f);
        EXPECT_NEAR(pixels.row(3)[4 * 3 + 2] / 255.0f, 0.3f - 0.3f * value, 2.0f / 255.0f);
    }
    EXPECT_EQ(manager.graphInstanceFor(archive, material->urlInPackage.value()), instance);
    // Both renders and the direct calls came to one cache entry.
    EXPECT_EQ(manager.cachedCount(), 1u);
}

// An export's render of a graph the view shows: its results are of the
// export's size, which no later request of the view asks for, and nothing
// keeps them once the export lets go of them.
TEST_F(Evaluation, AOneOffRequestLeavesNoResultInTheGraphsInstance)
{
    GraphRecipe graph;
    graph.identifier = QStringLiteral("mix");
    graph.label = QStringLiteral("Mix");
    SorbexArchiveAsset* archive = importArchive(QStringLiteral("mix.vgrar"), {graph});
    ASSERT_NE(archive, nullptr);
    SorbexMaterialAsset* material = childrenOf<SorbexMaterialAsset>(*archive).at(0);
    Tev::RenderableBase::RenderParameters parameters;
    parameters.engineType = Tev::RenderableBase::ENGINE_CPU_BLEND;
    parameters.log2Res = 5;
    // An ordinary request comes first, so the instance has a result of its own to hold before the
    // one-off arrives.
    QFuture<Results> view = material->render(parameters, state);
    ASSERT_TRUE(wait(view));
    ASSERT_EQ(view.result().size(), 1u);
    const GraphInstanceSPtr instance = manager.graphInstanceFor(archive, material->urlInPackage.value());
    ASSERT_NE(instance, nullptr);
    // The instance keeps the very surface it delivered, not a copy; this is the state the one-off
    // request is measured against.
    ASSERT_EQ(instance->results().surfaces(parameters.engineType),
              std::vector<CrucSurfaceSPtr>{view.result().begin()->second});

    uint32_t opacity = 0;
    for (const Tev::RenderableBase::ParameterDesc* desc : material->getIODesc()->parameters.values())
        if (desc->identifier.value() == QLatin1String("opacity"))
            opacity = desc->uid.value();
    ASSERT_NE(opacity, 0u);
    // A changed opacity makes the one-off differ from the view's result, so it has to be rendered
    // and cannot be answered with the surface already there.
    parameters.tweaks.insert(opacity, 0.25f);
    parameters.oneOff = true;
    QFuture<Results> oneOff = material->render(parameters, state);
    ASSERT_TRUE(wait(oneOff));
    ASSERT_EQ(oneOff.result().size(), 1u);
    // A weak pointer watches the surface without keeping it alive. The temporary copy of the
    // results is gone at the end of this statement.
    const std::weak_ptr<Tev::RenderableBase::CrucSurface> exported = oneOff.result().begin()->second;
    // Empty altogether: the instance has let go of the view's earlier surface for this engine as
    // well as the one-off's.
    EXPECT_TRUE(instance->results().surfaces(parameters.engineType).empty());
    // The future stores the results, so it has to be replaced before the surface can expire.
    oneOff = QFuture<Results>();
    EXPECT_TRUE(exported.expired()) << "something still holds the one-off render's result";

    // The same one-off again renders anew: the instance has no result to give.
    oneOff = material->render(parameters, state);
    ASSERT_TRUE(wait(oneOff));
    ASSERT_EQ(oneOff.result().size(), 1u);
    const Tev::Surfaces::Surface& pixels = oneOff.result().begin()->second->getCPUSurface();
    ASSERT_EQ(pixels.pixelFormat(), Tev::Surfaces::PF_RGBA8);
    // The expected red is 0.1 + 0.2 = 0.3, which also shows that the repeated request used its
    // tweak.
    EXPECT_NEAR(pixels.row(3)[4 * 3] / 255.0f, 0.1f + 0.8f * 0.25f, 2.0f / 255.0f);
}

TEST_F(Evaluation, APhotographThroughAFilterRendersLikeTheReference)
{
    const ImageFilter imageFilter = importImageFilter();
    ASSERT_NE(imageFilter.filter, nullptr);
    SorbexFilterAsset* filter = imageFilter.filter;
    Tev::SimpleAssets::ImageAsset* photo = library.insert(patternPath());
    ASSERT_NE(photo, nullptr);
    // As a stack holding the image would.
    const Tev::Assets::LoadLocker photoLock = photo->lockLoaded();

    for (int engineType : {Tev::RenderableBase::ENGINE_CPU_BLEND, Tev::RenderableBase::ENGINE_GPU}) {
        SCOPED_TRACE(engineType);
        Tev::RenderableBase::RenderParameters parameters;
        parameters.engineType = engineType;
        parameters.log2Res = 5;
        // The tweak carries a reference to the image asset; the surface behind it is found while
        // the request is evaluated.
        parameters.tweaks.insert(imageFilter.imageUid, QVariant::fromValue(photo->ownReference()));
        const QFuture<Results> future = filter->render(parameters, state);
        ASSERT_TRUE(wait(future));
        // Checked before the results are taken, since a cancelled future may have none to give.
        ASSERT_FALSE(future.isCanceled());
        const Results results = future.result();
        ASSERT_EQ(results.size(), 1u);
        const CrucSurfaceSPtr surface = results.begin()->second;
        ASSERT_NE(surface, nullptr);
        // The CPU blend engine delivers pixels in memory, the GPU engine a texture that has to be
        // read back. Both are held to the same reference and tolerance.
        if (engineType == Tev::RenderableBase::ENGINE_CPU_BLEND) {
            ASSERT_TRUE(surface->isCPU());
            EXPECT_LE(worstDifference(surface->getCPUSurface()), kTolerance);
        } else {
            ASSERT_TRUE(surface->isGPU());
            EXPECT_LE(worstDifference(readBack(surface)), kTolerance);
        }
    }
}

// An export's render of a layer takes the layers below at the export's size
// as its images: the graph's cached instance, which the view renders again,
// lets go of them once the export's results are delivered.
TEST_F(Evaluation, AOneOffRequestLeavesNoImageInTheGraphsInstance)
{
    const ImageFilter imageFilter = importImageFilter();
    ASSERT_NE(imageFilter.filter, nullptr);
    SorbexFilterAsset* filter = imageFilter.filter;
    Tev::SimpleAssets::ImageAsset* photo = library.insert(patternPath());
    ASSERT_NE(photo, nullptr);
    const Tev::Assets::LoadLocker photoLock = photo->lockLoaded();
    // These requests pass the surface itself as the tweak instead of a reference to its asset, so
    // each holder of the image can be followed by its pointer.
    const CrucSurfaceSPtr shown = photo->surface();
    ASSERT_NE(shown, nullptr);
    const Tev::Surfaces::Surface& pixels = shown->getCPUSurface();

    for (int engineType : {Tev::RenderableBase::ENGINE_CPU_BLEND, Tev::RenderableBase::ENGINE_GPU}) {
        SCOPED_TRACE(engineType);
        Tev::RenderableBase::RenderParameters parameters;
        parameters.engineType = engineType;
        parameters.log2Res = 5;
        parameters.tweaks.insert(imageFilter.imageUid, QVariant::fromValue(shown));
        // The view's request runs first so that the graph's instance already has an image bound
        // when the one-off replaces it.
        QFuture<Results> view = filter->render(parameters, state);
        ASSERT_TRUE(wait(view));
        ASSERT_EQ(view.result().size(), 1u);

        // The export's own image: nothing but the request holds it.
        CrucSurfaceSPtr exported = std::make_shared<Tev::RenderableBase::CrucSurface>(
            pixels.copyRegion(0, 0, pixels.width(), pixels.height()), shown->getUsage(), shown->getColorSpace(),
            shown->isGrayScale());
        // Watches the export's image without holding it.
        const std::weak_ptr<Tev::RenderableBase::CrucSurface> image = exported;
        // Replaces the view's image under the same uid, so the parameters now hold the export's
        // image and no longer the view's.
        parameters.tweaks.insert(imageFilter.imageUid, QVariant::fromValue(exported));
        parameters.oneOff = true;
        // From here the image lives through the tweaks and whatever the request itself keeps.
        exported.reset();
        QFuture<Results> oneOff = filter->render(parameters, state);
        ASSERT_TRUE(wait(oneOff));
        ASSERT_FALSE(oneOff.isCanceled());
        ASSERT_EQ(oneOff.result().size(), 1u);
        // The parameters' copy and the finished future are dropped before the check, so that a
        // surviving image points to a holder inside the evaluation, such as the cached instance.
        parameters.tweaks.clear();
        oneOff = QFuture<Results>();
        EXPECT_TRUE(image.expired()) << "the graph's instance still holds the one-off request's image";

        // The view's next request binds its image again and renders it.
        parameters.oneOff = false;
        parameters.tweaks.insert(imageFilter.imageUid, QVariant::fromValue(shown));
        view = filter->render(parameters, state);
        ASSERT_TRUE(wait(view));
        ASSERT_EQ(view.result().size(), 1u);
        const CrucSurfaceSPtr surface = view.result().begin()->second;
        ASSERT_NE(surface, nullptr);
        // Comparing pixels shows that the view's image was bound again after the one-off let go of
        // its own; a filter left without its image would not match the pattern.
        if (engineType == Tev::RenderableBase::ENGINE_CPU_BLEND)
            EXPECT_LE(worstDifference(surface->getCPUSurface()), kTolerance);
        else
            EXPECT_LE(worstDifference(readBack(surface)), kTolerance);
    }
}

// An export at 4096 on the GPU engine: once its surfaces go, the window's
// context deletes their textures, and the memory comes back, though the
// engine renders nothing more. Nothing of the program's holds the texture
// then; the driver does until the engine's context begins its next scene,
// which its job's last copy is: with the driver's rasteriser threads that
// scene may take another finished one (under load, 1 run in 3 kept the
// 64 MiB for good), so the test program has the driver rasterise on the
// flushing thread.
TEST_F(Evaluation, AOneOffRenderAt4096GivesItsTexturesMemoryBackOnceTheyAreDeleted)
{
    // Asserted at the start because the memory check at the end depends on it.
    ASSERT_TRUE(SorbexTest::rasteriserSynchronous());
    GraphRecipe graph;
    graph.identifier = QStringLiteral("mix");
    graph.label = QStringLiteral("Mix");
    // Lets the result take the requested size; 2 to the power of 12 is the 4096 asserted below.
    graph.followsOutputSize = true;
    SorbexArchiveAsset* archive = importArchive(QStringLiteral("mix.vgrar"), {graph});
    ASSERT_NE(archive, nullptr);
    SorbexMaterialAsset* material = childrenOf<SorbexMaterialAsset>(*archive).at(0);
    Tev::RenderableBase::RenderParameters parameters;
    parameters.engineType = Tev::RenderableBase::ENGINE_GPU;
    parameters.log2Res = 12;
    parameters.oneOff = true;
    QFuture<Results> oneOff = material->render(parameters, state);
    ASSERT_TRUE(wait(oneOff));
    ASSERT_EQ(oneOff.result().size(), 1u);
    // Keeps the surface alive until the heap has been read with it in place.
    CrucSurfaceSPtr exported = oneOff.result().begin()->second;
    ASSERT_TRUE(exported && exported->isGPU());
    ASSERT_EQ(exported->getWidth(), 4096);
    // Four bytes a pixel: 67108864 bytes, or 64 MiB. The size_t cast comes first so that the
    // product is computed in that type.
    const size_t texture = size_t(4096) * 4096 * 4;

    // Read before anything is released, as the level the heap has to fall below. Both the future
    // and the local pointer must then go, since either one would keep the texture.
    const size_t held = Tev::Test::liveHeapBytes();
    oneOff = QFuture<Results>();
    exported.reset();
    size_t now = 0;
    // The message is put together after the wait has returned, so it shows the last reading.
    EXPECT_TRUE(memoryComesBack(held, texture, now))
        << "held " << (held >> 20) << " MiB with the surface, " << (now >> 20) << " MiB once it went";
}

// An export's render of a layer binds the textures of the layers below as
// its images, which the engine samples in its context; the window's context
// deletes them once the export is over, and their memory comes back though
// the engine renders nothing more.
TEST_F(Evaluation, TheImagesOfAOneOffRenderGiveTheirMemoryBackOnceDeleted)
{
    const ImageFilter imageFilter = importImageFilter();
    ASSERT_NE(imageFilter.filter, nullptr);
    const int side = 4096;
    const size_t texture = size_t(side) * side * 4;
    // The raw GL calls below act on whichever context is current, so this one is made current
    // first.
    glContext.makeCurrent();
    QOpenGLFunctions_3_3_Core* gl = glContext.gl();
    GLuint name = 0;
    gl->glGenTextures(1, &name);
    gl->glBindTexture(GL_TEXTURE_2D, name);
    // The null pointer allocates storage without filling it. The contents are undefined, which
    // does not matter here: the test looks at memory, not at pixels.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter needs mipmaps, and this texture has level 0 alone. Without this
    // line it would be incomplete and could not be sampled properly.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    // Submits the commands that create the texture before the engine's context uses it; the
    // surface below carries no fence to wait on.
    gl->glFlush();
    CrucSurfaceSPtr image = std::make_shared<Tev::RenderableBase::CrucSurface>(
        name, side, side, Tev::RenderableBase::Usage(QStringLiteral("baseColor"), QStringLiteral("Base Color"),
                                                     Tev::RenderableBase::Usage::BaseColor),
        int(Tev::Surfaces::PF_RGBA8), 0, false, GLsync(nullptr), true);

    Tev::RenderableBase::RenderParameters parameters;
    parameters.engineType = Tev::RenderableBase::ENGINE_GPU;
    parameters.log2Res = 5;
    parameters.oneOff = true;
    parameters.tweaks.insert(imageFilter.imageUid, QVariant::fromValue(image));
    QFuture<Results> oneOff = imageFilter.filter->render(parameters, state);
    ASSERT_TRUE(wait(oneOff));
    ASSERT_EQ(oneOff.result().size(), 1u);
    oneOff = QFuture<Results>();
    // The tweaks hold the image as well, so they are emptied before the last local pointer is
    // reset.
    parameters.tweaks.clear();

    const size_t held = Tev::Test::liveHeapBytes();
    const std::weak_ptr<Tev::RenderableBase::CrucSurface> bound = image;
    image.reset();
    // Separates two causes of failure: here something in the program still holds the surface,
    // while a failure below means that the surface went but its memory did not come back.
    ASSERT_TRUE(bound.expired()) << "something still holds the one-off render's image";
    size_t now = 0;
    EXPECT_TRUE(memoryComesBack(held, texture, now))
        << "held " << (held >> 20) << " MiB with the image, " << (now >> 20) << " MiB once it went";
}

TEST_F(Evaluation, RequestsThatCannotRenderFinishEmpty)
{
    // Captures from the start because the test later counts the messages exactly.
    Tev::Test::LogCapture log(sorbexLogger());
    Tev::SimpleAssets::ImageAsset* photo = library.insert(patternPath());
    ASSERT_NE(photo, nullptr);
    // An image asset is no graph, so there is nothing to evaluate. The request ends normally with
    // an empty result rather than being cancelled.
    QFuture<Results> future = manager.requestEvaluation(photo->ownReference(), 5, {}, nullptr,
                                                        Tev::RenderableBase::ENGINE_CPU_BLEND, 0, state);
    ASSERT_TRUE(wait(future));
    EXPECT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result().empty());

    // A graph asset without its archive.
    auto* orphan = qobject_cast<SorbexMaterialAsset*>(
        library.service().createAsset(QByteArray(), SorbexMaterialAsset::typeName()));
    // The asset is in the library and has a reference, so the request gets past the check that
    // failed before and stops at the missing archive, which the message names as a null reference.
    library.service().insertAsset(orphan);
    future = manager.requestEvaluation(orphan->ownReference(), 5, {}, nullptr, Tev::RenderableBase::ENGINE_CPU_BLEND,
                                       0, state);
    ASSERT_TRUE(wait(future));
    EXPECT_TRUE(future.result().empty());

    const std::vector<std::string> messages = log.messages();
    // Exactly one message for each failed request, in the order the requests were made; the
    // assertion also guards the two indexed reads.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "requestEvaluation(): failed to get graph asset.");
    EXPECT_EQ(messages[1], "requestEvaluation(): failed to create a graph instance for asset reference <null asset ref>");
}

// The library closing at the program's end deletes assets whose requests
// still wait to start: they finish empty, and that is no error.
TEST_F(Evaluation, ARequestWhoseAssetGoesBeforeItStartsFinishesEmptyWithoutAnError)
{
    auto* material = qobject_cast<SorbexMaterialAsset*>(
        library.service().createAsset(QByteArray(), SorbexMaterialAsset::typeName()));
    library.service().insertAsset(material);
    Tev::Test::LogCapture log(sorbexLogger());
    // No events are handled between this call and the deletion, so the request is still waiting to
    // start when its asset goes.
    QFuture<Results> future = manager.requestEvaluation(material->ownReference(), 5, {}, nullptr,
                                                        Tev::RenderableBase::ENGINE_CPU_BLEND, 0, state);
    // Becomes null when the object is destroyed, which proves below that the asset was really gone
    // before the request had its turn.
    QPointer<QObject> gone(material);
    library.service().deleteAsset(material);
    // Sends the deferred deletions and no other kind of event. Handling all events here could
    // start the request while the asset still exists, and the test would then cover a different
    // path.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(gone.isNull());
    ASSERT_TRUE(wait(future));
    EXPECT_TRUE(future.result().empty());
    // Checks the severity of each line, because the loss of the asset is logged, but not as an
    // error.
    for (const auto& line : log.lines())
        EXPECT_NE(line.severity, Tev::Logger::Error) << line.message;
    const std::vector<std::string> messages = log.messages();
    // Searched for rather than indexed, so other messages that are not errors may come before or
    // after it.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "requestEvaluation(): the asset went before its evaluation began."),
              messages.end());
}

TEST_F(Evaluation, ImageTweaksNamingNoImageAreReportedAndTheRequestGoesOn)
{
    const ImageFilter imageFilter = importImageFilter();
    ASSERT_NE(imageFilter.filter, nullptr);
    SorbexFilterAsset* filter = imageFilter.filter;
    const uint32_t source = imageFilter.imageUid;
    Tev::Test::LogCapture log(sorbexLogger());
    Tev::RenderableBase::RenderParameters parameters;
    parameters.engineType = Tev::RenderableBase::ENGINE_CPU_BLEND;
    parameters.log2Res = 5;
    // The reference is to an asset that exists, the archive itself, but that asset is not an
    // image.
    parameters.tweaks.insert(source, QVariant::fromValue(imageFilter.archive->ownReference()));
    const QFuture<Results> future = filter->render(parameters, state);
    ASSERT_TRUE(wait(future));
    // The bad tweak is reported and the request still runs to its end; what the filter renders
    // without the image is not checked here.
    EXPECT_FALSE(future.isCanceled());
    const std::vector<std::string> messages = log.messages();
    ASSERT_FALSE(messages.empty());
    // Compared to the letter, spelling and function prefix included, so a change to the logged
    // text has to be made here too. It must also be the first message logged.
    EXPECT_EQ(messages[0], "Tev::Sorbex::`anonymous-namespace'::extractSurfacesFromTweaks(): faild to find asset: " +
                               imageFilter.archive->ownReference()->toString().toStdString());
}
