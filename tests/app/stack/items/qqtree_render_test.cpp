// A stack the layer panel item starts from one photograph, rendered by the
// stack's tree renderer through the engine (Mesa under xvfb): its channels
// are those of the photograph filter's CPU reference, the stage model reads
// the stages' render states and surfaces from that renderer, and photographs
// of real surfaces make materials that look like them.
// The engine framework's headers go before any Qt header (a member of theirs
// is named like a Qt keyword).
#include "FilterKit.h"
#include "ImageToMaterialReference.h"
#include "PhotoReference.h"

#include "RenderFixture.h"

#include "stack/items/QQTree.h"
#include "stack/models/StackDataModel.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/assets/FilterDescAsset.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"
#include "renderablebase/qml/CrucSurfaceView.h"
#include "renderablebase/qml/OrderedCrucSurfaceViewList.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/filters/FilterManager.h"

#include "filters/controller/CppFilterAsset.h"
#include "filters/controller/CppFilterController.h"

#include "core/async/AsyncOperation.h"

#include "support/QtGlContext.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace Tev::MetaCompositing;
using namespace FilterTest;
using namespace FilterTest::Reference;
using Roles = StackDataModelRoles;
using Tev::RenderableBase::Results;

// A surface as a float RGBA picture.
Picture pictureOf(const Tev::Surfaces::Surface& surface)
{
    Tev::Surfaces::Surface rgba;
    surface.convertTo(rgba, Tev::Surfaces::PF_RGBA32F, 0);
    Picture picture;
    picture.width = int(rgba.width());
    picture.height = int(rgba.height());
    picture.rgba.resize(std::size_t(picture.width) * std::size_t(picture.height) * 4);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(&picture.rgba[std::size_t(y) * std::size_t(picture.width) * 4], rgba.row(uint32_t(y)),
                    std::size_t(picture.width) * 4 * sizeof(float));
    return picture;
}

class QQTreeRenderTest : public MetaCompositingTest::RenderFixture {
protected:
    void SetUp() override
    {
        MetaCompositingTest::RenderFixture::SetUp();
        undoStack.reset(new QUndoStack);
        item = std::make_unique<QQTree>();
        item->setUndoStack(QVariant::fromValue(undoStack));
        const QString file = dataHome.filePath(QStringLiteral("document.json"));
        TreeControl::writeTree(Tree(), QUrl::fromLocalFile(file));
        Tev::Assets::Asset* document = service->createAsset(QUrl::fromLocalFile(file), TreeAsset::typeName());
        ASSERT_NE(document, nullptr);
        service->insertAsset(document);
        tempTree = qobject_cast<TreeAsset*>(service->createTemporaryCopy(document));
        ASSERT_NE(tempTree, nullptr);
        lock = tempTree->lockLoaded();
        Tev::SimpleAssets::RenderablePresetAsset wrapper;
        Tev::SimpleAssets::createRenderablePresetAsset(wrapper, *tempTree, {}, QString(),
                                                       Tev::SimpleAssets::RenderablePresetAsset::Crucivel);
        Tev::Assets::Asset* preset = service->createTemporaryCopy(&wrapper);
        ASSERT_NE(preset, nullptr);
        item->setCurrentTempTreeRef(preset->ownReference());
        ASSERT_EQ(item->stackDataModel()->treeAsset(), tempTree);
        stagesTester = std::make_unique<QAbstractItemModelTester>(
            item->stackDataModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        listTester = std::make_unique<QAbstractItemModelTester>(
            item->flattenedTreeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        listTester.reset();
        stagesTester.reset();
        item.reset();
        lock = Tev::Assets::LoadLocker();
        MetaCompositingTest::RenderFixture::TearDown();
    }

    // The photograph as an 8-bit PNG file, by URL text.
    QString photoFile(const Picture& picture)
    {
        QImage image(picture.width, picture.height, QImage::Format_RGBA8888);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const auto c = picture.at(x, y);
                image.setPixelColor(x, y, QColor::fromRgbF(c[0], c[1], c[2], c[3]));
            }
        const QString path = dataHome.filePath(QStringLiteral("astronaut.png"));
        EXPECT_TRUE(image.save(path));
        return QUrl::fromLocalFile(path).toString();
    }
    uint32_t parameterUid(const char* identifier) const
    {
        for (const Tev::RenderableBase::ParameterDesc* parameter : imageVariant->getIODesc()->parameters)
            if (parameter && parameter->identifier.value() == QLatin1String(identifier))
                return parameter->uid.value();
        ADD_FAILURE() << "no parameter " << identifier;
        return 0;
    }
    // Renders the stack at 2^log2Side pixels; its channels by usage name.
    std::map<std::string, Picture> renderStack(int log2Side,
                                               const Tev::RenderableBase::UserWorkflow::Policies& policies = {})
    {
        Tev::RenderableBase::RenderParameters parameters;
        parameters.log2Res = uint32_t(log2Side);
        parameters.userWorkflow = policies.isEmpty()
                                      ? workflowOf(*tempTree->tree())
                                      : std::make_shared<Tev::RenderableBase::UserWorkflow>(
                                            tempTree->tree()->workflow(), policies);
        const QFuture<Results> future = tempTree->render(parameters, std::make_shared<Tev::Async::AsyncController>());
        EXPECT_TRUE(waitFor(future, 600000));
        std::map<std::string, Picture> channels;
        if (!future.isFinished() || future.isCanceled())
            return channels;
        const Results answer = future.result();
        for (const Tev::RenderableBase::OutputDesc* output : tempTree->getIODesc()->outputs) {
            const auto found = output && !output->usages.empty() ? answer.find(output->uid.value()) : answer.end();
            if (found == answer.end())
                continue;
            if (const Tev::Surfaces::Surface* pixels = cpuPixels(found->second))
                channels[output->usages[0].resolvedName().toStdString()] = pictureOf(*pixels);
        }
        return channels;
    }

    QSharedPointer<QUndoStack> undoStack;
    std::unique_ptr<QQTree> item;
    std::unique_ptr<QAbstractItemModelTester> stagesTester;
    std::unique_ptr<QAbstractItemModelTester> listTester;
    TreeAsset* tempTree = nullptr;
    Tev::Assets::LoadLocker lock;
};

TEST_F(QQTreeRenderTest, OnePhotographRendersToThePhotographFiltersChannels)
{
    const Picture photo = photograph("astronaut", 512);
    ASSERT_EQ(photo.width, 512);
    item->insertImageLayerFromUrlsInEmptyTree(QStringList{photoFile(photo)}, Roles::ImageDropType::ImageLayerWithI2M);
    StackDataModel& stages = *item->stackDataModel();
    ASSERT_EQ(stages.rowCount(), 3);

    // The filter's settings, as the tweak panel writes them into the preset
    // of the selected stage.
    ASSERT_TRUE(stages.setData(stages.index(0, 0), true, Roles::Selected));
    const QVariantList presets = stages.selectedRenderablePresets();
    ASSERT_EQ(presets.size(), 1);
    auto* filterPreset = presets.first().value<Tev::RenderableBase::RenderablePreset*>();
    ASSERT_NE(filterPreset, nullptr);
    ImageToMaterialParameters p;
    p.normalIntensity = 2.0f;
    p.lightEqualization = 0.5f;
    for (const auto& [identifier, value] : std::vector<std::pair<const char*, QVariant>>{
             {"light_equalization", p.lightEqualization},
             {"normal_intensity", p.normalIntensity},
             {"roughness_contrast", p.roughnessContrast},
             {"ao_strength", p.aoStrength},
             {"normal_format", p.normalFormat}})
        filterPreset->tweaks.set(parameterUid(identifier), value);

    QSignalSpy statuses(&stages, &QAbstractItemModel::dataChanged);
    const std::map<std::string, Picture> got = renderStack(9);
    ASSERT_GE(got.size(), 6u);
    expectClose(got, FilterTest::Reference::imageToMaterial(photo, flat(photo, 0.5), flat(photo, 0.0), p), kBounds);

    // The renderer told the model about every stage it rendered.
    EXPECT_TRUE(waitUntil([&] {
        return stages.index(0, 0).data(Roles::MainNodeStatus).value<Roles::NodeStatus>()
               == Roles::NodeStatus::Rendered;
    }));
    EXPECT_FALSE(statuses.isEmpty());
    EXPECT_EQ(stages.index(1, 0).data(Roles::MainNodeStatus).value<Roles::NodeStatus>(), Roles::NodeStatus::Rendered);

    // The selected filter stage shows what it took and what it made.
    ASSERT_TRUE(stages.setData(stages.index(0, 0), false, Roles::Selected));
    ASSERT_TRUE(stages.setData(stages.index(0, 0), true, Roles::Selected));
    auto* inputs = stages.selectedStageInputs().value<Tev::RenderableBase::OrderedCrucSurfaceViewList*>();
    auto* outputs = stages.selectedStageOutputs().value<Tev::RenderableBase::OrderedCrucSurfaceViewList*>();
    ASSERT_NE(inputs, nullptr);
    ASSERT_NE(outputs, nullptr);
    EXPECT_GE(outputs->rowCount(), 6);
    EXPECT_GE(outputs->getIndex(QStringLiteral("baseColor")), 0);
    ASSERT_GE(inputs->rowCount(), 1);
    EXPECT_GE(inputs->getIndex(QStringLiteral("scan1")), 0) << "the photograph below";
    const auto* view = qobject_cast<Tev::RenderableBase::CrucSurfaceView*>(
        outputs->objects().at(outputs->getIndex(QStringLiteral("baseColor"))));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->width(), 512);

    // Another stage selected: the lists follow it.
    ASSERT_TRUE(stages.setData(stages.index(2, 0), true, Roles::Selected));
    EXPECT_EQ(outputs->getIndex(QStringLiteral("scan1")), -1);
}


// What a user judges a material made from a photograph by, measured on the
// channels of the stack the import builds, at the 3D view's size and at the
// export's.
struct Figures {
    double occlusionMedian = 0.0;
    double occlusionDark = 0.0;
    double heightAtZero = 0.0;
    double heightAtOne = 0.0;
    double heightSpread = 0.0;
    double baseColourMean = 0.0;
    double normalTilt = 0.0;
};

double percentile(std::vector<float> values, double fraction)
{
    if (values.empty())
        return 0.0;
    const auto at = values.begin() + std::ptrdiff_t(fraction * double(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return double(*at);
}

Figures figuresOf(const std::map<std::string, Picture>& channels)
{
    Figures f;
    // An 8-bit export writes these as 0 and 255.
    constexpr float kLevel = 0.5f / 255.0f;
    std::vector<float> occlusion, height;
    const Picture& ao = channels.at("ambientOcclusion");
    for (std::size_t i = 0; i < ao.rgba.size(); i += 4)
        occlusion.push_back(ao.rgba[i]);
    const Picture& h = channels.at("height");
    for (std::size_t i = 0; i < h.rgba.size(); i += 4)
        height.push_back(h.rgba[i]);
    const double pixels = double(occlusion.size());
    f.occlusionMedian = percentile(occlusion, 0.5);
    f.occlusionDark = double(std::count_if(occlusion.begin(), occlusion.end(), [](float v) { return v < 0.25f; })) / pixels;
    f.heightAtZero = double(std::count_if(height.begin(), height.end(), [&](float v) { return v < kLevel; })) / pixels;
    f.heightAtOne =
        double(std::count_if(height.begin(), height.end(), [&](float v) { return v > 1.0f - kLevel; })) / pixels;
    f.heightSpread = percentile(height, 0.95) - percentile(height, 0.05);
    const Picture& base = channels.at("baseColor");
    double sum = 0.0;
    for (std::size_t i = 0; i < base.rgba.size(); i += 4)
        sum += double(base.rgba[i]) + base.rgba[i + 1] + base.rgba[i + 2];
    f.baseColourMean = sum / (3.0 * pixels);
    const Picture& normal = channels.at("normal");
    double tilt = 0.0;
    for (std::size_t i = 0; i < normal.rgba.size(); i += 4) {
        const double x = normal.rgba[i] * 2.0 - 1.0, y = normal.rgba[i + 1] * 2.0 - 1.0,
                     z = normal.rgba[i + 2] * 2.0 - 1.0;
        const double length = std::sqrt(x * x + y * y + z * z);
        tilt += std::acos(std::min(1.0, std::max(-1.0, z / std::max(length, 1e-9)))) * 180.0 / M_PI;
    }
    f.normalTilt = tilt / pixels;
    return f;
}

// The mean of the photograph file's colour channels, as it is stored.
double photographMean(const QString& path)
{
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB888);
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width() * 3; ++x)
            sum += row[x];
    }
    return sum / (255.0 * 3.0 * double(image.width()) * double(image.height()));
}

// Photographs of surfaces that nobody here made, from Debian packages: pale
// and dark, grey and coloured, fine and coarse, square and not.
const char* const kSurfacePhotographs[] = {
    "/usr/lib/python3/dist-packages/skimage/data/brick.png",
    "/usr/lib/python3/dist-packages/skimage/data/grass.png",
    "/usr/lib/python3/dist-packages/skimage/data/gravel.png",
    "/usr/share/assimp/models/IRRMesh/crackedground_1-6.jpg",
    "/usr/share/assimp/models/IRRMesh/brownground_1-1.jpg",
    "/usr/share/assimp/models/3DS/CWALL02.jpg",
    "/usr/share/assimp/models/3DS/IMAGE2.jpg",
    "/usr/share/assimp/models/OBJ/drkwood2.jpg",
};

// The bounds of a believable material: an occlusion that darkens only
// crevices, a height that spans its range without clipping, the
// photograph's colour, normals neither flat nor crumpled.
void expectBelievable(const std::map<std::string, Picture>& got, const QString& file, int side)
{
    for (const char* usage : {"baseColor", "normal", "height", "ambientOcclusion"})
        ASSERT_EQ(got.count(usage), 1u) << usage;
    ASSERT_EQ(got.at("height").width, side);
    const double photoMean = photographMean(file);
    const Figures f = figuresOf(got);
    EXPECT_GE(f.occlusionMedian, 0.85);
    EXPECT_LT(f.occlusionDark, 0.01);
    EXPECT_LT(f.heightAtZero, 0.005);
    EXPECT_LT(f.heightAtOne, 0.005);
    EXPECT_GE(f.heightSpread, 0.3);
    EXPECT_LE(std::abs(f.baseColourMean - photoMean), 0.03 * photoMean)
        << f.baseColourMean << " against " << photoMean;
    EXPECT_GE(f.normalTilt, 3.0);
    EXPECT_LE(f.normalTilt, 30.0);
    std::printf("%s at %d: occlusion median %.3f, %.3f %% below 0.25; height %.3f %% at 0, %.3f %% at 1, "
                "spread %.3f; base colour mean %.4f (photograph %.4f); normals %.1f degrees\n",
                qPrintable(QFileInfo(file).fileName()), side, f.occlusionMedian, 100 * f.occlusionDark,
                100 * f.heightAtZero, 100 * f.heightAtOne, f.heightSpread, f.baseColourMean, photoMean, f.normalTilt);
}

// Each photograph imported as a user does, rendered at the 3D view's size
// and at the export's, with only the channels the figures read; Undo takes
// the import back before the next. A photograph imported as scans of
// "Multiangle To Material" (one scan: the photograph formulas of that
// package) makes as believable a material, at the view's size.
TEST_F(QQTreeRenderTest, PhotographsOfSurfacesGiveBelievableMaterials)
{
    const Tev::RenderableBase::UserWorkflow::Policies figuresOnly = {
        {QStringLiteral("roughness"), Tev::RenderableBase::UsageEnums::AlwaysIgnore},
        {QStringLiteral("metallic"), Tev::RenderableBase::UsageEnums::AlwaysIgnore}};
    struct Case {
        const char* path;
        Roles::ImageDropType drop;
        std::vector<int> log2Sides;
    };
    std::vector<Case> cases;
    for (const char* path : kSurfacePhotographs)
        cases.push_back({path, Roles::ImageDropType::ImageLayerWithI2M, {10, 11}});
    cases.push_back({kSurfacePhotographs[5], Roles::ImageDropType::ImageLayerWithM2M, {10}});
    cases.push_back({kSurfacePhotographs[6], Roles::ImageDropType::ImageLayerWithM2M, {10}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SCOPED_TRACE(c.drop == Roles::ImageDropType::ImageLayerWithM2M ? "Multiangle To Material" : "Image to Material");
        const QString file = QString::fromLatin1(c.path);
        ASSERT_TRUE(QFileInfo::exists(file));
        item->insertImageLayerFromUrlsInEmptyTree(QStringList{QUrl::fromLocalFile(file).toString()}, c.drop);
        ASSERT_EQ(item->stackDataModel()->rowCount(), 3);
        EXPECT_EQ(item->stackDataModel()->index(0, 0).data(Roles::Name).toString(),
                  c.drop == Roles::ImageDropType::ImageLayerWithM2M ? QStringLiteral("Multiangle To Material")
                                                                    : QStringLiteral("Image to Material"));
        for (const int log2Side : c.log2Sides) {
            SCOPED_TRACE(1 << log2Side);
            expectBelievable(renderStack(log2Side, figuresOnly), file, 1 << log2Side);
        }
        undoStack->undo();
        ASSERT_EQ(item->stackDataModel()->rowCount(), 0);
    }
}

// The names of the textures of a width alive in the application's share group.
std::vector<GLuint> liveTexturesOfWidth(Tev::Test::QtGlContext& probe, GLint width)
{
    std::vector<GLuint> names;
    if (!probe.makeCurrent())
        return names;
    QOpenGLFunctions_3_3_Core* gl = probe.gl();
    for (GLuint name = 1; name < (1u << 16); ++name) {
        if (!gl->glIsTexture(name))
            continue;
        // A texture of another target is not bound, and the default one,
        // bound before, reads 0.
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glBindTexture(GL_TEXTURE_2D, name);
        GLint level0 = 0;
        gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &level0);
        if (level0 == width)
            names.push_back(name);
    }
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    probe.doneCurrent();
    return names;
}

// The stack keeps the results of its stages for its next render, in textures
// the engine handed over. The end of the services lets the documents go
// before the surface service, as the program's end does, and leaves none of
// those textures in the share group: each test's last stack kept them for the
// rest of the process (about 50 MB a round of the case above) when the
// surface service ended before the database let go of the stack. (The
// descriptions' default surfaces, of 32 pixels, stay for the process.)
TEST_F(QQTreeRenderTest, TheEndOfTheServicesLeavesNoTextureOfTheStacksRender)
{
    Tev::Test::QtGlContext probe;
    ASSERT_EQ(probe.error(), "");
    probe.doneCurrent();
    constexpr int kLog2Side = 9;
    ASSERT_TRUE(liveTexturesOfWidth(probe, 1 << kLog2Side).empty());
    const QString file = QString::fromLatin1(kSurfacePhotographs[5]);
    ASSERT_TRUE(QFileInfo::exists(file));
    item->insertImageLayerFromUrlsInEmptyTree(QStringList{QUrl::fromLocalFile(file).toString()},
                                              Roles::ImageDropType::ImageLayerWithM2M);
    ASSERT_EQ(item->stackDataModel()->rowCount(), 3);
    ASSERT_FALSE(renderStack(kLog2Side).empty());
    ASSERT_FALSE(liveTexturesOfWidth(probe, 1 << kLog2Side).empty()) << "the stack keeps no texture of its render";

    TearDown();
    endServices();
    const std::vector<GLuint> left = liveTexturesOfWidth(probe, 1 << kLog2Side);
    EXPECT_TRUE(left.empty()) << left.size() << " textures of the render left, the first " << left.front();
}

// The share of a height field's variance left once its best-fitting tilted
// plane is taken away, and its correlation with another field.
struct Relief {
    double offPlane = 0.0;
    double correlation = 0.0;
};

Relief reliefOf(const Plane& h, const Plane& expected)
{
    // Least squares of h ~ a + b x + c y over centred coordinates, where the
    // three unknowns decouple.
    const double n = double(h.values.size());
    const double mx = (h.width - 1) / 2.0, my = (h.height - 1) / 2.0;
    double sum = 0.0, sxx = 0.0, syy = 0.0, shx = 0.0, shy = 0.0;
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x) {
            const double v = h.values[std::size_t(y) * std::size_t(h.width) + std::size_t(x)];
            sum += v;
            sxx += (x - mx) * (x - mx);
            syy += (y - my) * (y - my);
            shx += v * (x - mx);
            shy += v * (y - my);
        }
    const double mean = sum / n, b = shx / sxx, c = shy / syy;
    const double me = FilterTest::Reference::mean(expected);
    double total = 0.0, residual = 0.0, he = 0.0, ee = 0.0;
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(h.width) + std::size_t(x);
            const double d = h.values[i] - mean;
            const double r = d - b * (x - mx) - c * (y - my);
            total += d * d;
            residual += r * r;
            he += d * (expected.values[i] - me);
            ee += (expected.values[i] - me) * (expected.values[i] - me);
        }
    Relief relief;
    relief.offPlane = total > 0.0 ? residual / total : 0.0;
    relief.correlation = total > 0.0 && ee > 0.0 ? he / std::sqrt(total * ee) : 0.0;
    return relief;
}

// "Normal to Height" dropped on the stack a photograph starts integrates the
// normals the photograph filter made below it back into the relief they came
// from: its height follows that filter's height and is no tilted plane.
TEST_F(QQTreeRenderTest, NormalToHeightOverAPhotographsMaterialKeepsItsRelief)
{
    Tev::Filters::registerCppFilterAssetType();
    Tev::CppFilters::CppFilterController& controller = Tev::CppFilters::CppFilterController::instance();
    controller.registerBuiltInFilters();
    for (const char* path : {kSurfacePhotographs[2], kSurfacePhotographs[3]}) {
        SCOPED_TRACE(path);
        item->insertImageLayerFromUrlsInEmptyTree(QStringList{QUrl::fromLocalFile(QString::fromLatin1(path)).toString()},
                                                  Roles::ImageDropType::ImageLayerWithI2M);
        ASSERT_EQ(item->stackDataModel()->rowCount(), 3);
        const std::map<std::string, Picture> material = renderStack(9);
        ASSERT_EQ(material.count("height"), 1u);
        const Plane expected = channel(material.at("height"), 0);

        auto* desc = Tev::Sorbex::FilterManager::instance().getOrCreateFilterDesc(QStringLiteral("Normal to Height"));
        ASSERT_NE(desc, nullptr);
        item->addFilterAssetLayer(desc->ownReference());
        ASSERT_EQ(item->stackDataModel()->rowCount(), 4);
        EXPECT_EQ(item->stackDataModel()->index(0, 0).data(Roles::Name).toString(), QStringLiteral("Normal to Height"));
        const std::map<std::string, Picture> integrated = renderStack(9);
        ASSERT_EQ(integrated.count("height"), 1u);
        const Plane height = channel(integrated.at("height"), 0);
        ASSERT_EQ(height.width, 512);
        const Relief relief = reliefOf(height, expected);
        EXPECT_GE(relief.offPlane, 0.8);
        EXPECT_GE(relief.correlation, 0.9);
        std::printf("%s: %.3f of the height's variance off its plane, correlation %.3f with the photograph "
                    "filter's height\n",
                    path, relief.offPlane, relief.correlation);
        undoStack->undo();
        undoStack->undo();
        ASSERT_EQ(item->stackDataModel()->rowCount(), 0);
    }
    controller.shutdown();
}

} // namespace
