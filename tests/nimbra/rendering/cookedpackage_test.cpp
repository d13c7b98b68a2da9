// The package "tinted_levels.vgr" cooked in-process by the cooker and packed
// as a cooked archive, read through the graph linker library into a package
// description, then rendered through a renderer bound to the OpenGL engine
// library on a host thread holding a headless llvmpipe context.
#include "CookedPackage.h"
#include "GlLoopHost.h"
#include "GraphKit.h"
#include "RenderKit.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/description/InputDesc.h"
#include "nimbra/instances/InputInstanceNumerical.h"
#include "nimbra/rendering/Renderer.h"

#include <QDomDocument>
#include <QStringList>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

using namespace Nimbra;

namespace {

// Sizes the reference pattern and the expected delivery alike: 1 << 5 is 32, so a delivery holds
// 32 * 32 * 4 = 4096 bytes.
constexpr unsigned kLog2Size = 5;
constexpr unsigned kSide = 1u << kLog2Size;

const Tev::Test::CookedPackage& cooked()
{
    // Cooked on the first call and shared by later ones. A failed cook is kept as well, so a test
    // asserts the `cooked` flag before it touches the archive.
    static const Tev::Test::CookedPackage package =
        Tev::Test::cookPackage(QStringLiteral("cookkit/tinted_levels.vgr"), 3000);
    return package;
}

// Eight signature bytes and eleven of plain text, not a decodable image: the test compares bytes
// and never decodes them. The length has to follow the literal when it is edited.
const std::string kIcon("\x89PNG\r\n\x1a\n icon bytes", 19);

// A separate cook from cooked(), because the icon goes in at cook time and the description test
// requires the icon attribute it leads to.
const Tev::Test::CookedPackage& cookedWithIcon()
{
    static const Tev::Test::CookedPackage package =
        Tev::Test::cookPackage(QStringLiteral("cookkit/tinted_levels.vgr"), 3000, kIcon);
    return package;
}

QString text(const String& value)
{
    return QString::fromUtf8(value.c_str());
}

// Direct children only, in document order, which matters because the test pairs them with the
// package's arrays by index. A missing parent is a null element and gives an empty list, so it
// shows up as a count mismatch.
std::vector<QDomElement> children(const QDomElement& parent, const char* name)
{
    std::vector<QDomElement> found;
    for (QDomElement e = parent.firstChildElement(QLatin1String(name)); !e.isNull();
         e = e.nextSiblingElement(QLatin1String(name)))
        found.push_back(e);
    return found;
}

// A missing or malformed attribute reads as 0.
uint32_t uidOf(const QDomElement& e)
{
    return e.attribute(QStringLiteral("uid")).toUInt();
}

float quantised(float v)
{
    return std::round(std::min(std::max(v, 0.0f), 1.0f) * 255.0f) / 255.0f;
}

// The graph's pixel (x, y) for the blend opacity `opacity`, as 8-bit
// intermediate results leave it.
std::array<float, 4> reference(float opacity, unsigned x, unsigned y)
{
    // Built once, since a comparison calls this function for each of the 1024 pixels.
    static const std::vector<std::uint8_t> pixels = LinkerTest::patternPixels(kLog2Size);
    const float uniform[4] = {0.8f, 0.3f, 0.1f, 1.0f};
    std::array<float, 4> out{};
    for (unsigned c = 0; c < 4; ++c) {
        const float v = pixels[(std::size_t(y) * kSide + x) * 4 + c] / 255.0f;
        // Stretches input levels 0.1 to 0.9 onto 0 to 1, 0.8 being their distance; the next line
        // maps that onto 0.05 to 0.95. These numbers and the colour above are not read from the
        // data file, so they have to be kept equal to its graph.
        const float t = std::min(std::max((v - 0.1f) / 0.8f, 0.0f), 1.0f);
        const float levelled = quantised(0.05f + 0.9f * t);
        const float s = quantised(uniform[c]);
        // Mixes the levelled value with its product by the colour. For levelled 128 / 255 and red
        // 204 / 255 the product is 102.4 steps: opacity 0.6 gives 112.64, stored as 113, and 0.25
        // gives 121.6, stored as 122.
        out[c] = quantised(levelled + (s * levelled - levelled) * opacity);
    }
    return out;
}

// Takes the expected values from the XML the cooker returned and the actual ones from the package
// read through the linker, so a field lost or changed on that road fails here without a second
// table of constants.
TEST(CookedPackage, PackageDescriptionEqualsItsDescriptionXml)
{
    ASSERT_TRUE(cookedWithIcon().cooked) << (cookedWithIcon().errors.empty() ? std::string() : cookedWithIcon().errors.front());
    // Declared before the package, so the linker is installed while the archive is read and is
    // still there when the package is destroyed.
    NimbraTest::ScopedLinkerLibrary linker;
    ASSERT_TRUE(linker.loaded()) << linker.error();
    const PackageDesc package(cookedWithIcon().archive.data(), cookedWithIcon().archive.size(), PackageOptions());

    QDomDocument document;
    ASSERT_TRUE(document.setContent(QByteArray::fromStdString(cookedWithIcon().description)));
    const QDomElement root = document.documentElement();
    EXPECT_EQ(text(package.xmlText).toStdString(), cookedWithIcon().description);
    EXPECT_EQ(package.asmUid, root.attribute(QStringLiteral("asmuid")).toUInt());
    EXPECT_EQ(package.asmUid, cookedWithIcon().assemblyUid);
    ASSERT_TRUE(package.linkData);

    const std::vector<QDomElement> graphs = children(root.firstChildElement(QStringLiteral("graphs")), "graph");
    ASSERT_EQ(package.graphs.size(), graphs.size());
    // Two empty lists would also compare equal and skip the whole loop; requiring one graph rules
    // that out.
    ASSERT_EQ(graphs.size(), 1u);
    for (size_t g = 0; g < graphs.size(); ++g) {
        const GraphDesc& graph = package.graphs[g];
        const QDomElement& xml = graphs[g];
        EXPECT_EQ(text(graph.packageUrl), xml.attribute(QStringLiteral("pkgurl")));
        EXPECT_EQ(text(graph.label), xml.attribute(QStringLiteral("label")));
        EXPECT_EQ(text(graph.category), xml.attribute(QStringLiteral("category")));
        // The three parts are indexed below, so the count is asserted first. An absent attribute
        // still splits into one empty part and stops here.
        const QStringList size = xml.attribute(QStringLiteral("physicalSize")).split(QLatin1Char(','));
        ASSERT_EQ(size.size(), 3);
        EXPECT_EQ(graph.physicalSize, (Math::Vector3<float>{size[0].toFloat(), size[1].toFloat(), size[2].toFloat()}));
        // The attribute only has to be present; the icon's content is checked against the bytes
        // given to the cook.
        ASSERT_TRUE(xml.hasAttribute(QStringLiteral("icon")));
        EXPECT_EQ(graph.icon.size(), kIcon.size());
        EXPECT_TRUE(std::equal(kIcon.begin(), kIcon.end(), graph.icon.begin()));

        const std::vector<QDomElement> outputs = children(xml.firstChildElement(QStringLiteral("outputs")), "output");
        ASSERT_EQ(graph.outputs.size(), outputs.size());
        for (size_t i = 0; i < outputs.size(); ++i) {
            const OutputDesc& output = graph.outputs[i];
            const QDomElement gui = outputs[i].firstChildElement(QStringLiteral("outputgui"));
            EXPECT_EQ(output.uid, uidOf(outputs[i]));
            EXPECT_EQ(text(output.identifier), outputs[i].attribute(QStringLiteral("identifier")));
            EXPECT_EQ(text(output.userTag), outputs[i].attribute(QStringLiteral("usertag")));
            EXPECT_EQ(output.type, outputs[i].attribute(QStringLiteral("type")).toInt());
            EXPECT_EQ(output.format, outputs[i].attribute(QStringLiteral("format")).toInt());
            EXPECT_EQ(output.mipmaps, outputs[i].attribute(QStringLiteral("mipmaps")).toUInt());
            // The description holds pixels and the package the exponent: a widthLog2 of 5 matches
            // a width of 32.
            EXPECT_EQ(1 << output.widthLog2, outputs[i].attribute(QStringLiteral("width")).toInt());
            EXPECT_EQ(1 << output.heightLog2, outputs[i].attribute(QStringLiteral("height")).toInt());
            EXPECT_EQ(text(output.label), gui.attribute(QStringLiteral("label")));
            EXPECT_EQ(text(output.guiGroup), gui.attribute(QStringLiteral("group")));
            EXPECT_EQ(output.guiType, 0) << "typegui=\"image\"";
            const std::vector<QDomElement> channels =
                children(gui.firstChildElement(QStringLiteral("channels")), "channel");
            ASSERT_EQ(output.channelNames.size(), channels.size());
            for (size_t c = 0; c < channels.size(); ++c)
                EXPECT_EQ(text(output.channelNames[c]), channels[c].attribute(QStringLiteral("names")));
        }

        const std::vector<QDomElement> inputs = children(xml.firstChildElement(QStringLiteral("inputs")), "input");
        ASSERT_EQ(graph.inputs.size(), inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            const InputDescBase& input = *graph.inputs[i];
            const QDomElement gui = inputs[i].firstChildElement(QStringLiteral("inputgui"));
            const QDomElement slider = gui.firstChildElement(QStringLiteral("guislider"));
            EXPECT_EQ(input.uid, uidOf(inputs[i]));
            EXPECT_EQ(text(input.identifier), inputs[i].attribute(QStringLiteral("identifier")));
            EXPECT_EQ(input.type, inputs[i].attribute(QStringLiteral("type")).toInt());
            EXPECT_EQ(text(input.label), gui.attribute(QStringLiteral("label")));
            EXPECT_EQ(input.guiWidget, Widget_Slider) << "widget=\"slider\"";
            // The order of the uids counts as well as their values. An empty attribute would give
            // one uid of 0, not an empty list, because the split keeps empty parts.
            std::vector<uint32_t> altered;
            for (const QString& uid : inputs[i].attribute(QStringLiteral("alteroutputs")).split(QLatin1Char(',')))
                altered.push_back(uid.toUInt());
            EXPECT_EQ(std::vector<uint32_t>(input.alteredOutputs.begin(), input.alteredOutputs.end()), altered);
            // Inputs are reached through their base class; the pointer cast gives null for another
            // value type, so the test stops before the fields are read.
            const auto* numeric = dynamic_cast<const InputDescNumerical<float>*>(&input);
            ASSERT_NE(numeric, nullptr);
            EXPECT_FLOAT_EQ(numeric->defaultValue, inputs[i].attribute(QStringLiteral("default")).toFloat());
            EXPECT_FLOAT_EQ(numeric->minValue, slider.attribute(QStringLiteral("min")).toFloat());
            EXPECT_FLOAT_EQ(numeric->maxValue, slider.attribute(QStringLiteral("max")).toFloat());
        }

        const std::vector<QDomElement> presets =
            children(xml.firstChildElement(QStringLiteral("vgrpresets")), "vgrpreset");
        ASSERT_EQ(graph.presets.size(), presets.size());
        ASSERT_EQ(presets.size(), 1u);
        for (size_t p = 0; p < presets.size(); ++p) {
            const Preset& preset = graph.presets[p];
            EXPECT_EQ(text(preset.label), presets[p].attribute(QStringLiteral("label")));
            // A preset element is not asked for a URL of its own: the preset has to carry the one
            // of its graph.
            EXPECT_EQ(text(preset.packageUrl), xml.attribute(QStringLiteral("pkgurl")));
            const std::vector<QDomElement> values = children(presets[p], "presetinput");
            ASSERT_EQ(preset.inputValues.size(), values.size());
            for (size_t v = 0; v < values.size(); ++v) {
                EXPECT_EQ(preset.inputValues[v].uid, uidOf(values[v]));
                EXPECT_EQ(text(preset.inputValues[v].identifier), values[v].attribute(QStringLiteral("identifier")));
                EXPECT_EQ(preset.inputValues[v].type, values[v].attribute(QStringLiteral("type")).toInt());
                // Compared as text, so even a different spelling of the same number fails.
                EXPECT_EQ(text(preset.inputValues[v].value), values[v].attribute(QStringLiteral("value")));
            }
        }
    }
}

TEST(CookedPackage, RendersThroughTheRendererOnAHostThreadAndReRendersOnATweak)
{
    ASSERT_TRUE(cooked().cooked) << (cooked().errors.empty() ? std::string() : cooked().errors.front());
    NimbraTest::ScopedLinkerLibrary linker;
    ASSERT_TRUE(linker.loaded()) << linker.error();
    struct ModuleCloser {
        void operator()(void* module) const { dlclose(module); }
    };
    // The engine is declared before the host, the instance and the renderer, so it is unloaded
    // after all of them, even when an assertion leaves the test early. The deleter is not called
    // for a null handle.
    std::unique_ptr<void, ModuleCloser> engine(
        dlopen((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_ogl3.so").c_str(), RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(engine.get(), nullptr) << dlerror();
    const PackageDesc package(cooked().archive.data(), cooked().archive.size(), PackageOptions());
    ASSERT_EQ(package.graphs.size(), 1u);
    ASSERT_EQ(package.graphs[0].outputs.size(), 1u);
    ASSERT_EQ(package.graphs[0].inputs.size(), 1u);
    const uint32_t outputUid = package.graphs[0].outputs[0].uid;

    // The renderer keeps a pointer to this host for its callbacks, so the host has to outlive it.
    NimbraTest::GlLoopHost host;
    ASSERT_EQ(host.contextError(), "");
    auto instance = std::make_unique<GraphInstance>(package.graphs[0]);
    auto renderer = std::make_unique<Renderer>(RenderOptions{536870912u, 4u, 15u}, engine.get());
    renderer->setRenderCallbacks(&host);

    // A delivery of the wrong size counts as the largest possible difference, which fails the
    // tolerance checks and keeps worstDifference() from indexing past its end.
    auto worst = [](const NimbraTest::GlLoopHost::Delivery& delivery, float opacity) {
        if (delivery.rgba.size() != std::size_t(kSide) * kSide * 4)
            return 1.0f;
        return NimbraTest::worstDifference(delivery.rgba, kSide,
                                           [&](unsigned x, unsigned y) { return reference(opacity, x, y); });
    };

    ASSERT_TRUE(renderer->push(instance.get()));
    const std::uint32_t first = renderer->run(0, 0);
    std::vector<NimbraTest::GlLoopHost::Delivery> got = host.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].run, first);
    EXPECT_EQ(got[0].output, outputUid);
    // The delivery has to arrive on the host's thread, not on the one that called run().
    EXPECT_EQ(got[0].thread, host.id());
    // No value has been set yet, so this also checks that the input's default opacity is 0.6.
    EXPECT_LE(worst(got[0], 0.6f), NimbraTest::kPixelTolerance);

    // The graph input drives the blend opacity: a tweak re-renders the output
    // it alters.
    auto& opacity = dynamic_cast<InputInstanceNumerical<float>&>(*instance->inputs()[0]);
    opacity.setValue(0.25f);
    ASSERT_TRUE(renderer->push(instance.get()));
    const std::uint32_t tweaked = renderer->run(Renderer::RunRequeueBefore, 0);
    got = host.take();
    // Exactly one again: the first run's delivery must not be handed out a second time.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].run, tweaked);
    EXPECT_EQ(got[0].output, outputUid);
    EXPECT_LE(worst(got[0], 0.25f), NimbraTest::kPixelTolerance);
    // Matching the new opacity is not enough if both references are nearly alike, so the old one
    // must be clearly missed. For levelled 128 / 255, blue is 59 at opacity 0.6 and 99 at 0.25,
    // about 0.16 apart.
    EXPECT_GT(worst(got[0], 0.6f), 0.05f) << "the tweak changed nothing";

    // Destroyed ahead of the instance on purpose: only then can the instance be asked whether the
    // renderer has removed itself from its list.
    renderer.reset();
    EXPECT_TRUE(instance->renderers().empty());
}

} // namespace
