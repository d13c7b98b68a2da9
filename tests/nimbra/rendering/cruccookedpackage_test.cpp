// Packages written by hand, cooked by the console cooker as the desktop
// program runs it, read through the graph linker library into package
// descriptions and rendered through a renderer bound to an engine: a divide
// blend and a text bound to a string input on the OpenGL engine library on a
// host thread, and a blurred photograph given to an image input on every
// engine type.
#include "GlLoopHost.h"
#include "GraphKit.h"
#include "RenderKit.h"

#include "cooker/api/CookedArchive.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputImage.h"
#include "nimbra/instances/InputInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"
#include "nimbra/rendering/Renderer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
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
// an engine library (by default the OpenGL engine; none: the linked-in
// blending engine), its loop on the host's GL thread unless the host is told
// otherwise.
class CookedRender {
public:
    explicit CookedRender(const std::string& archive, const char* engineFile = "libsorbex_ogl3.so")
        : m_archive(archive)
        , m_engineFile(engineFile)
    {
        if (!m_linker.loaded())
            return;
        bind([this] { return std::make_unique<PackageDesc>(m_archive.data(), m_archive.size(), PackageOptions()); });
    }
    // A package of an assembly and its description handed over apart, which
    // the linker first reads when the graph links.
    CookedRender(const std::string& assembly, const std::string& description)
        : m_engineFile("libsorbex_ogl3.so")
    {
        if (!m_linker.loaded())
            return;
        bind([&] {
            return std::make_unique<PackageDesc>(assembly.data(), assembly.size(), description.c_str(),
                                                 PackageOptions());
        });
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
        if (m_engineFile && !m_engine)
            return ::testing::AssertionFailure() << "no engine library " << m_engineFile;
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
        m_delivered = 0;
        if (!m_renderer->push(&instance))
            return {};
        m_renderer->run(Renderer::RunRequeueBefore, 0);
        std::vector<NimbraTest::GlLoopHost::Delivery> got = m_host.take();
        m_delivered = got.size();
        return got.size() == 1 ? got[0].rgba : std::vector<std::uint8_t>();
    }
    // How many outputs the last render delivered.
    std::size_t delivered() const { return m_delivered; }

private:
    template <class MakePackage>
    void bind(MakePackage makePackage)
    {
        if (m_engineFile) {
            m_engine.reset(
                dlopen((std::string(TEV_BINARY_DIR) + "/bin/" + m_engineFile).c_str(), RTLD_NOW | RTLD_LOCAL));
            if (!m_engine)
                return;
        }
        m_package = makePackage();
        m_renderer = std::make_unique<Renderer>(RenderOptions{536870912u, 4u, 15u}, m_engine.get());
        m_renderer->setRenderCallbacks(&m_host);
    }

    struct ModuleCloser {
        void operator()(void* module) const { dlclose(module); }
    };
    std::string m_archive;
    const char* m_engineFile;
    std::size_t m_delivered = 0;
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

// 32 x 32 pixels of a photograph where a hill meets the sky, 8-bit RGBA.
std::vector<std::uint8_t> photographPixels()
{
    const QImage photo = QImage(QStringLiteral(TEV_TEST_DATA_DIR "/kir/photo_rgb8.png"))
                             .copy(56, 29, int(kSide), int(kSide))
                             .convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> pixels;
    if (photo.width() != int(kSide) || photo.height() != int(kSide))
        return pixels;
    for (int y = 0; y < photo.height(); ++y)
        pixels.insert(pixels.end(), photo.constScanLine(y), photo.constScanLine(y) + kSide * 4);
    return pixels;
}

// An 8-bit RGBA texture of the current context holding `pixels`.
GLuint rgbaTexture(const std::vector<std::uint8_t>& pixels)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(kSide), GLsizei(kSide), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// The framework's own copy of the pixels, as a host hands them to the
// blending engines.
InputImageSPtr pixelImage(const std::vector<std::uint8_t>& pixels)
{
    CpuTexture texture;
    texture.pixels = pixels.data();
    texture.width = std::uint16_t(kSide);
    texture.height = std::uint16_t(kSide);
    texture.pixelFormat = 0;
    texture.passedOn13 = SORBEX_CHANNEL_ORDER_RGBA;
    texture.mipmaps = 1;
    return InputImage::create(texture, 0);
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

// A photograph given to an image input and blurred renders alike on every
// engine type: as the caller's OpenGL texture on the OpenGL engine, and on
// the linked-in blending engine and the blending engine library as the
// framework's copy of its pixels, or as the caller's texture, read back
// through the context current where the host runs the loop.
TEST(CruccookedPackage, AnImageInputRendersAlikeOnEveryEngineType)
{
    const std::string archive = cookWithCruccooker(QStringLiteral("cookkit/image_blur.vgr"), QStringLiteral("ImageBlur"));
    ASSERT_FALSE(archive.empty());
    const std::vector<std::uint8_t> photo = photographPixels();
    ASSERT_EQ(photo.size(), std::size_t(kSide) * kSide * 4);
    const struct {
        const char* engine;
        bool pixels;
        const char* name;
    } cases[] = {
        {"libsorbex_ogl3.so", false, "the OpenGL engine, the caller's texture"},
        {nullptr, true, "the linked-in blending engine, pixels"},
        {"libsorbex_ogl3_blend.so", true, "the blending engine library, pixels"},
        {nullptr, false, "the linked-in blending engine, the caller's texture"},
        {"libsorbex_ogl3_blend.so", false, "the blending engine library, the caller's texture"},
    };
    std::vector<std::uint8_t> reference;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CookedRender render(archive, c.engine);
        ASSERT_TRUE(render.ready());
        // The blending engines render pixels on the renderer's own thread,
        // and a caller's texture where the host's context is current.
        render.host().setTakeLoop(!c.pixels);
        GraphInstance* instance = render.instance("image_blur");
        ASSERT_NE(instance, nullptr);
        auto* picture = inputNamed<InputInstanceImage>(*instance, "picture");
        ASSERT_NE(picture, nullptr);
        GLuint texture = 0;
        if (c.pixels)
            picture->setImage(pixelImage(photo));
        else {
            render.host().onHostThread([&] { texture = rgbaTexture(photo); });
            picture->setImage(InputImage::create(TextureInputDescription::openGl(texture)));
        }
        const std::vector<std::uint8_t> blurred = render.render(*instance);
        if (texture)
            render.host().onHostThread([&] { glDeleteTextures(1, &texture); });
        ASSERT_EQ(render.delivered(), 1u);
        ASSERT_EQ(blurred.size(), photo.size());
        if (reference.empty()) {
            // The photograph, blurred: its colours, not a blank or the
            // photograph itself.
            double sum = 0.0, photoSum = 0.0;
            for (std::size_t i = 0; i < photo.size(); ++i) {
                sum += blurred[i];
                photoSum += photo[i];
            }
            EXPECT_NEAR(sum / photoSum, 1.0, 0.05);
            EXPECT_GT(worstBetween(blurred, photo, 3), 8.0f / 255.0f);
            reference = blurred;
        } else {
            EXPECT_LE(worstBetween(blurred, reference, 4), NimbraTest::kPixelTolerance);
        }
    }
}

// The OpenGL engine reads OpenGL textures: given the pixels meant for a
// blending engine it delivers nothing and says why, and it renders the same
// input again once it is given a texture.
TEST(CruccookedPackage, TheOpenGlEngineGivenPixelsDeliversNothingAndSaysWhy)
{
    const std::string archive = cookWithCruccooker(QStringLiteral("cookkit/image_blur.vgr"), QStringLiteral("ImageBlur"));
    ASSERT_FALSE(archive.empty());
    const std::vector<std::uint8_t> photo = photographPixels();
    CookedRender render(archive);
    ASSERT_TRUE(render.ready());
    GraphInstance* instance = render.instance("image_blur");
    ASSERT_NE(instance, nullptr);
    auto* picture = inputNamed<InputInstanceImage>(*instance, "picture");
    ASSERT_NE(picture, nullptr);
    picture->setImage(pixelImage(photo));
    ::testing::internal::CaptureStderr();
    render.render(*instance);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(render.delivered(), 0u);
    EXPECT_NE(said.find("holds pixels in memory, which this engine does not read"), std::string::npos) << said;

    GLuint texture = 0;
    render.host().onHostThread([&] { texture = rgbaTexture(photo); });
    picture->setImage(InputImage::create(TextureInputDescription::openGl(texture)));
    render.render(*instance);
    render.host().onHostThread([&] { glDeleteTextures(1, &texture); });
    EXPECT_EQ(render.delivered(), 1u);
}

namespace {

// Where the JPEG stream of the cooked assembly's one bitmap block lies: after
// its 32-bit byte count, from its start marker to its end marker.
bool jpegStreamOf(const std::string& assembly, std::size_t& start, std::size_t& length)
{
    start = assembly.find("\xFF\xD8\xFF");
    if (start == std::string::npos || start < 4)
        return false;
    const auto* count = reinterpret_cast<const unsigned char*>(assembly.data() + start - 4);
    length = std::size_t(count[0]) | std::size_t(count[1]) << 8 | std::size_t(count[2]) << 16 |
             std::size_t(count[3]) << 24;
    return start + length <= assembly.size() && assembly.compare(start + length - 2, 2, "\xFF\xD9") == 0;
}

// The package cooked from the JPEG bitmap's data file, read through the
// linker: the archive, its assembly and its description.
struct CookedJpegPackage {
    std::string archive = cookWithCruccooker(QStringLiteral("cookkit/tinted_levels_jpeg.vgr"),
                                             QStringLiteral("TintedLevelsJpeg"));
    NimbraTest::ScopedLinkerLibrary linker;
    std::unique_ptr<PackageDesc> good;
    std::string assembly;
    std::string xml;

    CookedJpegPackage()
    {
        if (archive.empty() || !linker.loaded())
            return;
        good = std::make_unique<PackageDesc>(archive.data(), archive.size(), PackageOptions());
        if (!good->linkData || !good->linkData->assemblyData())
            return;
        assembly.assign(good->linkData->assemblyData()->c_str(), good->linkData->assemblyData()->size());
        xml = good->xmlText.c_str();
    }
    ::testing::AssertionResult ready() const
    {
        if (archive.empty())
            return ::testing::AssertionFailure() << "cruccooker made no archive";
        if (!linker.loaded())
            return ::testing::AssertionFailure() << linker.error();
        if (assembly.empty())
            return ::testing::AssertionFailure() << "the linker read no assembly of the archive";
        return ::testing::AssertionSuccess();
    }
};

// The cooked assembly with its bitmap's JPEG stream cut in the middle of its
// scan, the rest of its block zeros: the bytes end before the blocks its frame
// declares, and the stream has no end.
std::string withCutJpeg(std::string assembly)
{
    std::size_t start = 0, length = 0;
    if (!jpegStreamOf(assembly, start, length))
        return {};
    std::fill(assembly.begin() + std::ptrdiff_t(start + length / 2), assembly.begin() + std::ptrdiff_t(start + length),
              '\0');
    return assembly;
}

} // namespace

// A material whose embedded JPEG the linker refuses says why wherever the
// linker meets it: the package reader keeps the reason of a refused archive,
// and a link refused for a graph hands the host the reason once.
TEST(CruccookedPackage, AJpegTheLinkerRefusesSaysWhyAtReadAndAtLink)
{
    const CookedJpegPackage cooked;
    ASSERT_TRUE(cooked.ready());
    EXPECT_EQ(cooked.good->unpackFailure, "");
    const std::string& xml = cooked.xml;
    const std::string cut = withCutJpeg(cooked.assembly);
    ASSERT_FALSE(cut.empty()) << "the cooked bitmap holds one JPEG stream";

    std::string damagedArchive;
    ASSERT_TRUE(Tev::Cooker::packCookedArchive(damagedArchive, "TintedLevelsJpeg", cut, xml, {}, 0));
    const PackageDesc refused(damagedArchive.data(), damagedArchive.size(), PackageOptions());
    EXPECT_FALSE(refused.linkData);
    EXPECT_NE(refused.unpackFailure.find("bitmap JPEG stream"), std::string::npos) << refused.unpackFailure;

    {
        CookedRender render(cut, xml);
        ASSERT_TRUE(render.ready());
        GraphInstance* instance = render.instance("tinted_levels");
        ASSERT_NE(instance, nullptr);
        render.render(*instance);
        EXPECT_EQ(render.delivered(), 0u);
        const std::vector<std::string> refusals = render.host().takeRefusals();
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_NE(refusals[0].find("bitmap JPEG stream"), std::string::npos) << refusals[0];
    }

    // The same graph's untouched assembly links without a word.
    CookedRender sound(cooked.assembly, xml);
    ASSERT_TRUE(sound.ready());
    GraphInstance* soundInstance = sound.instance("tinted_levels");
    ASSERT_NE(soundInstance, nullptr);
    EXPECT_EQ(sound.render(*soundInstance).size(), std::size_t(kSide) * kSide * 4);
    EXPECT_TRUE(sound.host().takeRefusals().empty());
}

// A pixel processor whose per-pixel function reads a value processor's value
// is a node the linker reads but cannot link: the link it is needed in is
// refused. Rendered in one link with a sound material, the graph is left out
// and named with its reason, and the sound material renders as it does alone.
TEST(CruccookedPackage, AGraphTheLinkerCannotLinkIsLeftOutOfItsLinkAndNamed)
{
    const std::string sound = cookWithCruccooker(QStringLiteral("cookkit/tinted_levels_jpeg.vgr"),
                                                 QStringLiteral("TintedLevelsJpeg"));
    const std::string shaded = cookWithCruccooker(QStringLiteral("cookkit/shaded_levels_jpeg.vgr"),
                                                  QStringLiteral("ShadedLevelsJpeg"));
    ASSERT_FALSE(sound.empty() || shaded.empty());
    NimbraTest::ScopedLinkerLibrary linker;
    ASSERT_TRUE(linker.loaded()) << linker.error();
    const PackageDesc soundPackage(sound.data(), sound.size(), PackageOptions());
    const PackageDesc shadedPackage(shaded.data(), shaded.size(), PackageOptions());
    ASSERT_EQ(soundPackage.graphs.size(), 1u);
    ASSERT_EQ(shadedPackage.graphs.size(), 1u) << "the archive reads: its pixel processor is refused at the link";
    const std::unique_ptr<void, int (*)(void*)> engine(
        dlopen(TEV_BINARY_DIR "/bin/libsorbex_ogl3.so", RTLD_NOW | RTLD_LOCAL), dlclose);
    ASSERT_TRUE(engine) << dlerror();
    NimbraTest::GlLoopHost host;
    ASSERT_TRUE(host.contextError().empty()) << host.contextError();
    GraphInstance soundInstance(soundPackage.graphs.front());
    GraphInstance shadedInstance(shadedPackage.graphs.front());
    std::vector<NimbraTest::GlLoopHost::Delivery> alone;
    {
        Renderer renderer(RenderOptions{536870912u, 4u, 15u}, engine.get());
        renderer.setRenderCallbacks(&host);
        ASSERT_TRUE(renderer.push(&soundInstance));
        renderer.run(Renderer::RunRequeueBefore, 0);
        alone = host.take();
        ASSERT_EQ(alone.size(), 1u);
    }
    GraphInstance again(soundPackage.graphs.front());
    Renderer renderer(RenderOptions{536870912u, 4u, 15u}, engine.get());
    renderer.setRenderCallbacks(&host);
    ASSERT_TRUE(renderer.push(&shadedInstance));
    ASSERT_TRUE(renderer.push(&again));
    renderer.run(Renderer::RunRequeueBefore, 0);
    const std::vector<NimbraTest::GlLoopHost::Delivery> got = host.take();
    ASSERT_EQ(got.size(), 1u) << "the sound material's output alone";
    EXPECT_EQ(got[0].rgba, alone[0].rgba);
    const std::vector<std::string> refusals = host.takeRefusals();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_TRUE(refusals[0].rfind("Shaded levels: node ", 0) == 0 &&
                refusals[0].find(": pixel processor: a program addresses node value slots") != std::string::npos)
        << refusals[0];
}

namespace {

// The cooked assembly with its bitmap's JPEG frame declaring 16384 x 16384
// pixels: the stream stays whole (the linker takes it), but its bytes hold
// far fewer blocks than the frame declares.
std::string withOversizedFrame(std::string assembly)
{
    std::size_t start = 0, length = 0;
    if (!jpegStreamOf(assembly, start, length))
        return {};
    const std::size_t frame = assembly.find("\xFF\xC0", start);
    if (frame == std::string::npos || frame + 9 > start + length)
        return {};
    assembly.replace(frame + 5, 4, std::string("\x40\x00\x40\x00", 4));
    return assembly;
}

} // namespace

// An embedded JPEG image an engine cannot decode leaves its node transparent
// black, which looks like a material of no colour: every engine tells the
// host why, once for the render, and a sound image tells nothing.
TEST(CruccookedPackage, AJpegFrameItsBytesCannotHoldIsToldOnEveryEngine)
{
    const CookedJpegPackage cooked;
    ASSERT_TRUE(cooked.ready());
    const std::string oversized = withOversizedFrame(cooked.assembly);
    ASSERT_FALSE(oversized.empty()) << "the cooked bitmap holds one baseline JPEG frame";
    std::string damaged;
    ASSERT_TRUE(Tev::Cooker::packCookedArchive(damaged, "TintedLevelsJpeg", oversized, cooked.xml, {}, 0));

    for (const char* engine : {"libsorbex_ogl3.so", static_cast<const char*>(nullptr), "libsorbex_ogl3_blend.so"}) {
        SCOPED_TRACE(engine ? engine : "the linked-in blending engine");
        {
            CookedRender render(damaged, engine);
            ASSERT_TRUE(render.ready());
            GraphInstance* instance = render.instance("tinted_levels");
            ASSERT_NE(instance, nullptr);
            render.render(*instance);
            EXPECT_EQ(render.delivered(), 1u);
            const std::vector<std::string> told = render.host().takeImageRefusals();
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find("an embedded JPEG image declares 16384 x 16384 pixels, more than its"),
                      std::string::npos)
                << told[0];
        }
        CookedRender sound(cooked.archive, engine);
        ASSERT_TRUE(sound.ready());
        GraphInstance* soundInstance = sound.instance("tinted_levels");
        ASSERT_NE(soundInstance, nullptr);
        EXPECT_EQ(sound.render(*soundInstance).size(), std::size_t(kSide) * kSide * 4);
        EXPECT_TRUE(sound.host().takeImageRefusals().empty());
    }
}
