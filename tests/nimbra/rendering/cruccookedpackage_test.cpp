// Packages written by hand, cooked by the console cooker as the desktop
// program runs it, read through the graph linker library into package
// descriptions and rendered through a renderer bound to the OpenGL engine
// library on a host thread: a divide blend and a text bound to a string
// input.
#include "GlLoopHost.h"
#include "GraphKit.h"
#include "RenderKit.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"
#include "nimbra/rendering/Renderer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

using namespace Nimbra;

namespace {

constexpr unsigned kSide = 32;

// The archive `cruccooker` makes of the data file `dataFile` (relative to the
// tests' data folder, or a path of its own); empty when the cook fails.
std::string cookWithCruccooker(const QString& dataFile, const QString& packageName)
{
    QTemporaryDir folder;
    const QString output = QDir(folder.path()).filePath(QStringLiteral("cooked.vgrar"));
    const QString package =
        QDir::isAbsolutePath(dataFile) ? dataFile : QStringLiteral(TEV_TEST_DATA_DIR "/") + dataFile;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral(TEV_CRUCCOOKER), {package, packageName, output});
    EXPECT_TRUE(process.waitForFinished(600000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

float quantised(float v)
{
    return std::round(std::min(std::max(v, 0.0f), 1.0f) * 255.0f) / 255.0f;
}

// The largest difference of the first `channels` channels of two RGBA8 images.
float worstBetween(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, unsigned channels)
{
    if (a.size() != b.size() || a.empty())
        return 1.0f;
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i % 4 < channels)
            worst = std::max(worst, std::fabs(float(a[i]) - float(b[i])) / 255.0f);
    return worst;
}

// A cooked archive read into a package and rendered through one renderer on
// the engine library, on the host's GL thread.
class CookedRender {
public:
    explicit CookedRender(const std::string& archive)
        : m_archive(archive)
    {
        if (!m_linker.loaded())
            return;
        m_engine.reset(
            dlopen((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_ogl3.so").c_str(), RTLD_NOW | RTLD_LOCAL));
        if (!m_engine)
            return;
        m_package = std::make_unique<PackageDesc>(m_archive.data(), m_archive.size(), PackageOptions());
        m_renderer = std::make_unique<Renderer>(RenderOptions{536870912u, 4u, 15u}, m_engine.get());
        m_renderer->setRenderCallbacks(&m_host);
    }
    ~CookedRender()
    {
        m_renderer.reset();
        m_instances.clear();
    }

    ::testing::AssertionResult ready() const
    {
        if (!m_linker.loaded())
            return ::testing::AssertionFailure() << m_linker.error();
        if (!m_engine)
            return ::testing::AssertionFailure() << "no engine library";
        if (!m_host.contextError().empty())
            return ::testing::AssertionFailure() << m_host.contextError();
        if (!m_package || m_package->graphs.empty())
            return ::testing::AssertionFailure() << "no graph in the package";
        return ::testing::AssertionSuccess();
    }

    // A live instance of the graph whose package URL ends with `/identifier`.
    GraphInstance* instance(const std::string& identifier)
    {
        for (const GraphDesc& graph : m_package->graphs) {
            const std::string url(graph.packageUrl.c_str());
            if (url.size() > identifier.size() && url.compare(url.size() - identifier.size(), identifier.size(),
                                                              identifier) == 0 &&
                url[url.size() - identifier.size() - 1] == '/') {
                m_instances.push_back(std::make_unique<GraphInstance>(graph));
                return m_instances.back().get();
            }
        }
        return nullptr;
    }

    NimbraTest::GlLoopHost& host() { return m_host; }

    // Renders every dirty output of `instance`; the pixels of its first.
    std::vector<std::uint8_t> render(GraphInstance& instance)
    {
        if (!m_renderer->push(&instance))
            return {};
        m_renderer->run(Renderer::RunRequeueBefore, 0);
        std::vector<NimbraTest::GlLoopHost::Delivery> got = m_host.take();
        return got.size() == 1 ? got[0].rgba : std::vector<std::uint8_t>();
    }

private:
    struct ModuleCloser {
        void operator()(void* module) const { dlclose(module); }
    };
    std::string m_archive;
    NimbraTest::ScopedLinkerLibrary m_linker;
    std::unique_ptr<void, ModuleCloser> m_engine;
    std::unique_ptr<PackageDesc> m_package;
    NimbraTest::GlLoopHost m_host;
    std::vector<std::unique_ptr<GraphInstance>> m_instances;
    std::unique_ptr<Renderer> m_renderer;
};

template <class T>
T* inputNamed(GraphInstance& instance, const char* identifier)
{
    for (const auto& input : instance.inputs())
        if (std::string(input->desc()->identifier.c_str()) == identifier)
            return dynamic_cast<T*>(input.get());
    return nullptr;
}

// The destination (the levelled pattern) divided by the source colour
// (0.9, 0.6, 0, 1), a zero source giving zero, mixed in by the opacity input.
std::array<float, 4> divideReference(float opacity, unsigned x, unsigned y)
{
    static const std::vector<std::uint8_t> pixels = LinkerTest::patternPixels(5);
    const float source[4] = {0.9f, 0.6f, 0.0f, 1.0f};
    std::array<float, 4> out{};
    for (unsigned c = 0; c < 4; ++c) {
        const float v = pixels[(std::size_t(y) * kSide + x) * 4 + c] / 255.0f;
        const float t = std::min(std::max((v - 0.1f) / 0.8f, 0.0f), 1.0f);
        const float levelled = quantised(0.05f + 0.9f * t);
        const float s = quantised(source[c]);
        const float divided = s == 0.0f ? 0.0f : levelled / s;
        out[c] = quantised(levelled + (divided - levelled) * opacity);
    }
    return out;
}

} // namespace

TEST(CruccookedPackage, DivideBlendMatchesTheCpuReference)
{
    const std::string archive =
        cookWithCruccooker(QStringLiteral("cookkit/divide_blend.vgr"), QStringLiteral("DivideBlend"));
    ASSERT_FALSE(archive.empty());
    CookedRender render(archive);
    ASSERT_TRUE(render.ready());
    GraphInstance* instance = render.instance("divide_blend");
    ASSERT_NE(instance, nullptr);
    const std::vector<std::uint8_t> first = render.render(*instance);
    ASSERT_EQ(first.size(), std::size_t(kSide) * kSide * 4);
    EXPECT_LE(NimbraTest::worstDifference(first, kSide, [](unsigned x, unsigned y) { return divideReference(0.6f, x, y); }),
              NimbraTest::kPixelTolerance);

    auto* opacity = inputNamed<InputInstanceNumerical<float>>(*instance, "opacity");
    ASSERT_NE(opacity, nullptr);
    opacity->setValue(1.0f);
    const std::vector<std::uint8_t> full = render.render(*instance);
    EXPECT_LE(NimbraTest::worstDifference(full, kSide, [](unsigned x, unsigned y) { return divideReference(1.0f, x, y); }),
              NimbraTest::kPixelTolerance);
}

// The program's road over a long run of tweaks: each edit of the opacity
// sends the change, the request and the hints, then a start, and the result
// is read back and dropped. The textures alive on the context stay where the
// first edits left them; the resident memory is printed beside them.
TEST(CruccookedPackage, FiveHundredEditsLeaveNoTextureBehind)
{
    const std::string archive =
        cookWithCruccooker(QStringLiteral("cookkit/divide_blend.vgr"), QStringLiteral("DivideBlend"));
    ASSERT_FALSE(archive.empty());
    CookedRender render(archive);
    ASSERT_TRUE(render.ready());
    GraphInstance* instance = render.instance("divide_blend");
    ASSERT_NE(instance, nullptr);
    auto* opacity = inputNamed<InputInstanceNumerical<float>>(*instance, "opacity");
    ASSERT_NE(opacity, nullptr);
    const auto liveTextures = [&] {
        std::size_t live = 0;
        render.host().onHostThread([&] {
            glFinish();
            for (GLuint name = 1; name <= 65536; ++name)
                live += glIsTexture(name) ? 1 : 0;
        });
        return live;
    };
    const auto residentMiB = [] {
        std::ifstream statm("/proc/self/statm");
        long size = 0, resident = 0;
        statm >> size >> resident;
        return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    };
    std::size_t early = 0;
    double earlyResident = 0.0;
    for (int edit = 1; edit <= 500; ++edit) {
        const float value = float(edit % 101) / 100.0f;
        opacity->setValue(value);
        const std::vector<std::uint8_t> pixels = render.render(*instance);
        ASSERT_EQ(pixels.size(), std::size_t(kSide) * kSide * 4) << "edit " << edit;
        if (edit % 50 == 0) {
            EXPECT_LE(NimbraTest::worstDifference(pixels, kSide,
                                                  [&](unsigned x, unsigned y) { return divideReference(value, x, y); }),
                      NimbraTest::kPixelTolerance)
                << "edit " << edit;
        }
        if (edit == 20) {
            early = liveTextures();
            earlyResident = residentMiB();
        }
    }
    const std::size_t late = liveTextures();
    std::printf("live textures after 20 edits %zu, after 500 %zu; resident %.1f MiB -> %.1f MiB\n", early, late,
                earlyResident, residentMiB());
    EXPECT_LE(late, early);
}

// The engine lays out the host's text: the bound text renders as the same
// text cooked as a constant, and follows the input when it changes.
TEST(CruccookedPackage, TextBoundToAStringInputRendersTheInputsText)
{
    // The package beside its font resource, a system font copied into the
    // package's resource folder.
    QTemporaryDir folder;
    const QDir packageFolder(folder.path());
    ASSERT_TRUE(packageFolder.mkpath(QStringLiteral("string_text.resources")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEV_TEST_DATA_DIR "/cookkit/string_text.vgr"),
                            packageFolder.filePath(QStringLiteral("string_text.vgr"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                            packageFolder.filePath(QStringLiteral("string_text.resources/DejaVuSans.ttf"))));
    const std::string archive =
        cookWithCruccooker(packageFolder.filePath(QStringLiteral("string_text.vgr")), QStringLiteral("StringText"));
    ASSERT_FALSE(archive.empty());
    CookedRender render(archive);
    ASSERT_TRUE(render.ready());
    GraphInstance* bound = render.instance("bound");
    GraphInstance* fixedAb = render.instance("fixed_ab");
    GraphInstance* fixedXy = render.instance("fixed_xy");
    ASSERT_TRUE(bound && fixedAb && fixedXy);
    const std::vector<std::uint8_t> ab = render.render(*fixedAb);
    const std::vector<std::uint8_t> xy = render.render(*fixedXy);
    ASSERT_EQ(ab.size(), std::size_t(kSide) * kSide * 4);
    ASSERT_GT(worstBetween(ab, xy, 1), 0.5f) << "the two texts must differ";

    EXPECT_LE(worstBetween(render.render(*bound), ab, 1), NimbraTest::kPixelTolerance);
    auto* label = inputNamed<InputInstanceString>(*bound, "label");
    ASSERT_NE(label, nullptr);
    label->setString(String("Xy"));
    EXPECT_LE(worstBetween(render.render(*bound), xy, 1), NimbraTest::kPixelTolerance);
}
