// The one-photo material exported as image files: a photograph under "Image
// to Material" in a layer stack, rendered at 4096 x 4096 by the GPU engine
// (Mesa under xvfb) and written as six PNG files. Measured: the whole export,
// render included, from the request to the last file. The counter "files" is
// the number of files written, "render_ms" the part until the render and its
// read-back were done.
#include "RenderFixture.h"

#include "assets/materialutils/export/BitmapExport.h"

#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"

#include "simpleassets/ImageAsset.h"

#include "support/DisplayRequired.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

using namespace Tev::MetaCompositing;
using Tev::RenderableBase::Usage;

constexpr uint32_t kLog2Side = 12;

class ExportBench : public MetaCompositingTest::RenderFixture {
public:
    void TestBody() override {}

    bool prepare()
    {
        SetUp();
        if (::testing::Test::HasFailure())
            return false;
        Tev::Assets::Asset* image = service->createAsset(
            QUrl::fromLocalFile(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png")),
            Tev::SimpleAssets::ImageAsset::typeName());
        if (!image)
            return false;
        service->insertAsset(image);
        Tree prototype;
        TreeNode* photoNode = TreeControl::newRootNode(prototype);
        TreeNodeControl::setImages(*photoNode, {ref(image)});
        const Usage scan1(QStringLiteral("scan1"), QStringLiteral("scan1"), Usage::Custom);
        photoNode->presets.value(photoNode->presets.keys().first())
            ->tweaks.set(Tev::SimpleAssets::ImageAsset::imageParameterUid(), QVariant::fromValue(scan1));
        TreeNodeControl::setFilter(*TreeControl::newRootNode(prototype), imageToMaterial);
        stack = qobject_cast<TreeAsset*>(service->createAsset(QByteArray(), TreeAsset::typeName()));
        if (!stack)
            return false;
        stack->initTreeAsset(QStringLiteral("Photo"), prototype);
        parameters.evaluationParams.log2Res = kLog2Side;
        parameters.evaluationParams.userWorkflow = workflowOf(*stack->tree());
        parameters.fileExtension = QStringLiteral("png");
        for (const auto& [name, kind] : {std::pair{"baseColor", Usage::BaseColor}, {"normal", Usage::Normal},
                                         {"height", Usage::Height}, {"roughness", Usage::Roughness},
                                         {"metallic", Usage::Metallic}, {"ambientOcclusion", Usage::AmbientOcclusion}})
            parameters.channels.append(Usage(name, "", name, kind));
        return true;
    }
    void finish()
    {
        if (stack)
            service->deleteAsset(stack);
        TearDown();
    }
    // Milliseconds of one export and the number of files it wrote; negative
    // when it failed.
    std::pair<double, int> timeExport(const QString& folder)
    {
        QElapsedTimer timer;
        timer.start();
        const auto operation =
            Tev::MaterialUtils::exportBitmaps(stack->ownReference(), parameters, folder, QStringLiteral("Photo"));
        // The render (and the read-back) is done once the first step is.
        if (!waitUntil([&operation] { return operation.future().progressValue() >= 1 || operation.future().isFinished(); },
                       600000))
            return {-1.0, 0};
        renderMs += double(timer.nsecsElapsed()) / 1e6;
        if (!waitFor(operation.future(), 600000) || operation.future().isCanceled()
            || operation.future().resultCount() == 0)
            return {-1.0, 0};
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        return {elapsed, operation.future().result().bitmaps.size()};
    }

    TreeAsset* stack = nullptr;
    Tev::MaterialUtils::ExportParameters parameters;
    double renderMs = 0.0;
};

void OnePhotoMaterialAsSixPngFiles(benchmark::State& state)
{
    ExportBench bench;
    if (!bench.prepare()) {
        state.SkipWithError("the stack's assets could not be set up");
        return;
    }
    QTemporaryDir folder;
    double total = 0.0;
    int rounds = 0;
    int files = 0;
    bool failed = false;
    for (auto _ : state) {
        const auto [elapsed, written] = bench.timeExport(QDir(folder.path()).filePath(QString::number(rounds)));
        failed = failed || elapsed < 0.0;
        total += elapsed;
        files = written;
        ++rounds;
    }
    bench.finish();
    if (failed || rounds == 0) {
        state.SkipWithError("an export of the material failed");
        return;
    }
    state.counters["export_ms"] = total / rounds;
    state.counters["render_ms"] = bench.renderMs / rounds;
    state.counters["files"] = files;
}

} // namespace

BENCHMARK(OnePhotoMaterialAsSixPngFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    Tev::Bench::exitUnlessDisplay(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication application(argc, argv);
    Tev::Bench::exitUnlessOpenGl(argv[0]);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
