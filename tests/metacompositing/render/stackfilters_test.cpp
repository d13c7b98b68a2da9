// The shipped photograph filters inside a stack rendered by the tree
// renderer, against the CPU references of the filter package tests: "Image to
// Material" over a photograph, and the normals "Multiangle To Material" finds
// from four and from eight scans lit around the height field of a
// photograph.
// The engine framework's headers go before any Qt header (a member of theirs
// is named like a Qt keyword).
#include "FilterKit.h"
#include "ImageToMaterialReference.h"
#include "MultiangleReference.h"
#include "PhotoReference.h"

#include "RenderFixture.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/assets/FilterDescAsset.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "simpleassets/ImageAsset.h"

#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/filters/FilterManager.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "core/async/AsyncOperation.h"

#include <QDir>
#include <QImage>

namespace MetaCompositingTest {
namespace {

using namespace Tev::MetaCompositing;
using namespace FilterTest;
using namespace FilterTest::Reference;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Results;
using Tev::RenderableBase::Usage;

// A surface as a float RGBA picture, grey ones on every channel.
Picture pictureOf(const Tev::Surfaces::Surface& surface)
{
    // Converting first lets the copy below treat each row as width times four floats, whatever
    // pixel format the surface came in.
    Tev::Surfaces::Surface rgba;
    surface.convertTo(rgba, Tev::Surfaces::PF_RGBA32F, 0);
    Picture picture;
    picture.width = int(rgba.width());
    picture.height = int(rgba.height());
    // The casts come before the multiplication, so the product is formed in size_t and not in int.
    // A 512 x 512 picture takes 512 * 512 * 4 = 1048576 floats.
    picture.rgba.resize(std::size_t(picture.width) * std::size_t(picture.height) * 4);
    // Copied row by row through row(y), so nothing here assumes that the surface's rows adjoin in
    // memory as the picture's do.
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(&picture.rgba[std::size_t(y) * std::size_t(picture.width) * 4], rgba.row(uint32_t(y)),
                    std::size_t(picture.width) * 4 * sizeof(float));
    return picture;
}

// Tests build their tweaks with parameterUid and their layers with imageOf, then hand both to
// renderUnderFilter, which stacks the filter over the scans and returns the channels as float
// pictures.
class StackFilters : public RenderFixture {
protected:
    // An image asset of the picture, saved as an 8-bit PNG.
    const Tev::Assets::AssetReference* imageOf(const Picture& picture, const QString& name)
    {
        QImage image(picture.width, picture.height, QImage::Format_RGBA8888);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                // The PNG has 8 bits per channel, so a value that is not a multiple of 1/255 loses
                // precision here, while the references are computed from the floats. The tests'
                // tolerances have to cover that.
                const auto c = picture.at(x, y);
                image.setPixelColor(x, y, QColor::fromRgbF(c[0], c[1], c[2], c[3]));
            }
        // The name decides the file, so it must be unique within a test: a second picture of the
        // same name would overwrite the file behind an earlier asset.
        const QString path = QDir(dataHome.path()).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(path));
        Tev::Assets::Asset* asset =
            service->createAsset(QUrl::fromLocalFile(path), Tev::SimpleAssets::ImageAsset::typeName());
        EXPECT_NE(asset, nullptr);
        service->insertAsset(asset);
        return ref(asset);
    }
    // An image stage holding the images as scan1, scan2, ...
    static void setScans(TreeNode& node, const std::vector<const Tev::Assets::AssetReference*>& images)
    {
        // Lifts the node's read-only option until the end of the function, as the type and the
        // presets are written directly here and not through TreeNodeControl.
        Tev::Data::ScopedOptionInhibitor writable(&node, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        node.type = QStringLiteral("image");
        for (std::size_t k = 0; k < images.size(); ++k) {
            // Counted from one: images[0] becomes scan1. The same string is the preset's key and
            // the name of its usage, so several images in one node stay distinct channels.
            const QString key = QStringLiteral("scan%1").arg(k + 1);
            auto* preset = new Tev::RenderableBase::RenderablePreset(&node);
            preset->set(images[k], {{Tev::SimpleAssets::ImageAsset::imageParameterUid(),
                                     QVariant::fromValue(Usage(key, key, Usage::Custom))}});
            node.presets.insert(key, preset);
        }
    }
    static uint32_t parameterUid(Tev::Sorbex::SorbexFilterAsset& filter, const char* identifier)
    {
        for (const Tev::RenderableBase::ParameterDesc* parameter : filter.getIODesc()->parameters)
            if (parameter && parameter->identifier.value() == QLatin1String(identifier))
                return parameter->uid.value();
        // A non-fatal failure, since the ASSERT macros only work in functions returning void. The
        // caller goes on with uid 0, but the test is already marked as failed.
        ADD_FAILURE() << "no parameter " << identifier;
        return 0;
    }
    // Renders a stack of the scans under the named filter at the scans'
    // size; the channels of the answer by usage name.
    std::map<std::string, Picture> renderUnderFilter(const std::vector<const Tev::Assets::AssetReference*>& scans,
                                                     const QString& filterName, int log2Side,
                                                     const QHash<uint32_t, QVariant>& tweaks)
    {
        // The order of the two root nodes matters: the scans come first and the filter second,
        // which puts the filter over them.
        Tree prototype;
        setScans(*TreeControl::newRootNode(prototype), scans);
        TreeNode* filterNode = TreeControl::newRootNode(prototype);
        TreeNodeControl::setFilter(*filterNode,
                                   ref(Tev::Sorbex::FilterManager::instance().getOrCreateFilterDesc(filterName)));
        // The preset exists only once setFilter has run. If it is missing, the empty map returned
        // below makes the callers' own assertions on the channels fail.
        Tev::RenderableBase::RenderablePreset* preset = filterNode->presets.value(QStringLiteral("filterImg"));
        EXPECT_NE(preset, nullptr);
        if (!preset)
            return {};
        // The tweaks go into the prototype's preset before the stack is initialised from that
        // prototype.
        for (auto it = tweaks.cbegin(); it != tweaks.cend(); ++it)
            preset->tweaks.set(it.key(), it.value());
        TreeAsset stack;
        stack.initTreeAsset(filterName, prototype);
        Tev::RenderableBase::RenderParameters parameters;
        // The size is given as a power of two: 9 renders 512 x 512 and 8 renders 256 x 256. It has
        // to match the pictures the result is compared with.
        parameters.log2Res = uint32_t(log2Side);
        parameters.userWorkflow = workflowOf(*stack.tree());
        const QFuture<Results> future = stack.render(parameters, std::make_shared<Tev::Async::AsyncController>());
        EXPECT_TRUE(waitFor(future, 600000));
        EXPECT_FALSE(future.isCanceled());
        std::map<std::string, Picture> channels;
        // The expectations above do not stop the function, so the state is tested again: result()
        // would block on an unfinished future, and a cancelled one has no answer to give.
        if (!future.isFinished() || future.isCanceled())
            return channels;
        const Results answer = future.result();
        for (const Tev::RenderableBase::OutputDesc* output : stack.getIODesc()->outputs) {
            // Answers are keyed by output uid. A null output, one without usages and one absent
            // from the answer all end up as end() and are skipped.
            const auto found = output && !output->usages.empty() ? answer.find(output->uid.value()) : answer.end();
            if (found == answer.end())
                continue;
            // The pixels are copied into the map, so the channels outlive the local stack. An
            // output without CPU pixels leaves no entry at all.
            if (const Tev::Surfaces::Surface* pixels = cpuPixels(found->second))
                channels[output->usages[0].resolvedName().toStdString()] = pictureOf(*pixels);
        }
        return channels;
    }
};

TEST_F(StackFilters, ImageToMaterialOverAPhotographMatchesItsFormulas)
{
    const Picture photo = photograph("astronaut", 512);
    ASSERT_EQ(photo.width, 512);
    // Every tweak below is read from this one struct, which also feeds the reference, so the graph
    // and the formulas cannot drift apart through differing defaults.
    ImageToMaterialParameters p;
    p.normalIntensity = 2.0f;
    p.lightEqualization = 0.5f;
    const QHash<uint32_t, QVariant> tweaks = {
        {parameterUid(*imageVariant, "light_equalization"), p.lightEqualization},
        {parameterUid(*imageVariant, "normal_intensity"), p.normalIntensity},
        {parameterUid(*imageVariant, "roughness_contrast"), p.roughnessContrast},
        {parameterUid(*imageVariant, "ao_strength"), p.aoStrength},
        {parameterUid(*imageVariant, "normal_format"), p.normalFormat}};
    const std::map<std::string, Picture> got =
        renderUnderFilter({imageOf(photo, QStringLiteral("astronaut"))}, QStringLiteral("Image to Material"), 9, tweaks);
    // The six channels of the filter, beside what else the stack's workflow holds.
    ASSERT_GE(got.size(), 6u);
    expectClose(got, FilterTest::Reference::imageToMaterial(photo, flat(photo, 0.5), flat(photo, 0.0), p), kBounds);
}

TEST_F(StackFilters, MultiangleNormalsFromFourAndEightScansMatchTheHeightField)
{
    Tev::Sorbex::SorbexFilterAsset* multiangle = filterGraph(QStringLiteral("Multiangle To Material"), QStringLiteral("multi"));
    ASSERT_NE(multiangle, nullptr);
    constexpr int kSide = 256;
    // The normals of this blurred height field serve twice: they light the synthetic scans and
    // they are the expected answer, so no reference render of the filter is needed.
    const Plane height = boxBlur(luminance(photograph("gravel", kSide)), 2.0);
    const std::vector<Vec3> normals = surfaceNormals(height, 20.0);
    struct Case {
        int count;
        double azimuth;
        double elevation;
        // Also selects the convention the checks expect, so it must agree with the workflow's
        // format: a 1 here would swap the two comparisons at the end.
        int normalFormat;
    };
    // In a stack the normals follow the workflow's normal format (DirectX
    // here), whatever the graph's own parameter says.
    for (const Case& c : {Case{4, 0.0, 45.0, 0}, Case{8, 30.0, 60.0, 0}}) {
        SCOPED_TRACE(c.count);
        // The scans are lit with the same azimuth and elevation that the filter receives as
        // tweaks. The two must agree, or the filter would assume lights that the pictures do not
        // show.
        const std::vector<Picture> lit = scansOf(normals, kSide, c.count, c.azimuth, c.elevation, {0.8f, 0.7f, 0.6f});
        std::vector<const Tev::Assets::AssetReference*> scans;
        for (int k = 0; k < c.count; ++k)
            scans.push_back(imageOf(lit[std::size_t(k)], QStringLiteral("lit%1_%2").arg(c.count).arg(k)));
        const QHash<uint32_t, QVariant> tweaks = {{parameterUid(*multiangle, "light_azimuth"), float(c.azimuth)},
                                                  {parameterUid(*multiangle, "light_elevation"), float(c.elevation)},
                                                  {parameterUid(*multiangle, "normal_format"), c.normalFormat}};
        // The 8 is the log2 of kSide (2^8 = 256), not the number of scans, and has to change
        // together with kSide.
        const std::map<std::string, Picture> got =
            renderUnderFilter(scans, QStringLiteral("Multiangle To Material"), 8, tweaks);
        ASSERT_TRUE(got.count("normal"));
        EXPECT_LE(meanAngle(got.at("normal"), normals, c.normalFormat == 1), 2.0);
        // Measures against the opposite convention, which must be clearly off. On an almost flat
        // surface both conventions would agree, and the check above would pass even with the wrong
        // one.
        EXPECT_GE(meanAngle(got.at("normal"), normals, c.normalFormat != 1), 10.0);
    }
}

} // namespace
} // namespace MetaCompositingTest
