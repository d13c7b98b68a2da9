// Registration of the built-in filters with the real de-lighting plug-in
// from the build's application folder: loaded and initialised, missing, or
// kept out by the requirement checks; its filter rendering a real photo and
// destroyed before the library is freed at shutdown.
#include "FiltersTestKit.h"

#include "support/LogCapture.h"

#include "filters/FiltersLogger.h"
#include "filters/controller/CppFilterAsset.h"
#include "filters/controller/CppFilterController.h"
#include "filters/patchmatch/PatchMatchFilter.h"
#include "filters/plugins/UnshaderRequirements.h"

#include "image/core/Surface.h"
#include "renderablebase/CrucSurface.h"
#include "renderablebase/Usage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using FiltersTest::FilterLibrary;
using Tev::CppFilters::CppFilterController;
using Tev::RenderableBase::CrucSurface;

namespace {

const QString pluginPath = QStringLiteral(TEV_BINARY_DIR "/bin/libunshader_plugin.so");
constexpr std::uint64_t gigabyte = std::uint64_t(1) << 30;
// The size of the network's weights file: 124 401 865 floats.
constexpr off_t weightsBytes = off_t(124401865) * 4;

std::vector<std::string> messagesOf(const Tev::Test::LogCapture& log)
{
    return log.messages();
}

// Compares whole messages, so a text that merely contains the wanted one doesn't count.
bool holds(const std::vector<std::string>& messages, const std::string& text)
{
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

// The plug-in's default model folder on a temporary folder with all-zero weights.
class ZeroWeightsModel {
public:
    // Points the data folder at a temporary one and puts a weights file of the right length in it.
    // An instance has to exist before the plug-in looks for its model, and has to outlive that
    // use.
    ZeroWeightsModel()
    {
        const QByteArray home = QFile::encodeName(m_home.path());
        ::setenv("XDG_DATA_HOME", home.constData(), 1);
        QDir().mkpath(m_home.path() + "/unshader/parameters");
        const QByteArray file = QFile::encodeName(m_home.path() + "/unshader/parameters/data");
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        // Extending the empty file makes it read as zeros for its whole length, 124401865 * 4 =
        // 497607460 bytes, without writing them. File systems with sparse files need hardly any
        // disk space for it.
        EXPECT_EQ(::ftruncate(fd, weightsBytes), 0);
        ::close(fd);
    }
    // The variable is removed first; the folder and the weights go afterwards, when the member is
    // destroyed.
    ~ZeroWeightsModel() { ::unsetenv("XDG_DATA_HOME"); }

private:
    QTemporaryDir m_home;
};

// Asks the loaded plug-in itself, without loading it.
bool pluginIsInitialised()
{
    // With RTLD_NOLOAD the call gives a handle only if the library is already in the process. That
    // handle adds a reference, which the `dlclose` below gives back; otherwise the query itself
    // would keep the library resident after the controller has released it.
    void* library = ::dlopen(QFile::encodeName(pluginPath).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return false;
    // The lookup uses the plain exported name. A missing symbol counts as not initialised, because
    // the pointer is tested before it is called.
    auto query = reinterpret_cast<bool (*)()>(::dlsym(library, "isGloballyInitialized"));
    const bool initialised = query && query();
    ::dlclose(library);
    return initialised;
}

Tev::RenderableBase::CrucSurfaceSPtr photo(uint32_t width, uint32_t height)
{
    QImage image(QStringLiteral(TEV_TEST_DATA_DIR "/unshader/portrait.jpg"));
    EXPECT_FALSE(image.isNull());
    // The photo is stretched to exactly the requested size. Conversion comes after scaling,
    // because smooth scaling may return another pixel format, and the copy below relies on three
    // bytes per pixel.
    image = image.scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB888);
    Tev::Surfaces::Surface surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(width, height, Tev::Surfaces::PF_RGB8));
    // QImage pads its scan lines to a multiple of four bytes, so a width of 1001 takes 3004 bytes
    // for 3003 of pixels. Copying `width * 3` bytes row by row leaves the padding out.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(surface.row(y), image.constScanLine(int(y)), std::size_t(width) * 3);
    return std::make_shared<CrucSurface>(std::move(surface), Tev::RenderableBase::Usage("", "", "", 1), 1, false);
}

// Registration sets the patch-match library up; one left by an earlier test
// would keep the two fills from being registered.
void startWithoutPatchMatchLibrary()
{
    // Terminates the library only if it is set up, so this can be called whatever ran before.
    if (Tev::Filters::PatchMatchFilter::isPatchMatchLibraryInitialized())
        Tev::Filters::PatchMatchFilter::terminatePatchMatchLibrary();
}

} // namespace

TEST(UnshaderRegistration, LoadsTheRealPluginAndItsFilterRendersAPhoto)
{
    // Has to come before the registration below, which sets the patch-match library up again.
    startWithoutPatchMatchLibrary();
    FilterLibrary library;
    ZeroWeightsModel model;
    // The filter library, the model folder and the log are declared outside the inner block, so
    // they outlive the controller.
    Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
    {
        CppFilterController controller;
        // Eight gigabytes is above the two that the requirement checks ask for, so loading goes
        // ahead.
        controller.registerBuiltInFilters(Tev::Filters::computeDeviceFacts(8 * gigabyte), pluginPath);
        const QStringList names{QStringLiteral("Normal to Height"), QStringLiteral("Material Lumarest"),
                                QStringLiteral("Image Lumarest"), QStringLiteral("Unshader")};
        for (const QString& name : names)
            EXPECT_TRUE(controller.isRegistered(name)) << name.toStdString();
        // What really runs is said, and nothing of a GPU.
        EXPECT_TRUE(holds(messagesOf(log), "Unshader runs on the CPU compute layer; no GPU is used."))
            << log.messages().size();
        EXPECT_TRUE(holds(messagesOf(log), "Unshader initialized")) << log.messages().size();
        // A substring search here, unlike `holds`: the word must not appear anywhere in a message.
        for (const std::string& message : messagesOf(log))
            EXPECT_EQ(message.find("CUDA"), std::string::npos) << message;
        // Registration alone must have initialised the plug-in, as no filter has been created yet.
        EXPECT_TRUE(pluginIsInitialised());
        Tev::Filters::CppFilterAsset* asset = library.filterAsset(QStringLiteral("Unshader"));
        ASSERT_NE(asset, nullptr);
        EXPECT_TRUE(asset->isAvailable());

        Tev::Filters::FilterBase* filter = controller.create(QStringLiteral("Unshader"));
        ASSERT_NE(filter->findOutputDesc(QStringLiteral("baseColor")), nullptr);
        // The plug-in's messages reach the program's "Filters" logger under its own tag.
        const auto lines = log.lines();
        // Searches the local copy of the lines, so the iterator stays valid for the checks that
        // follow. The end check is an ASSERT because the iterator is dereferenced next.
        const auto budget = std::find_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.message == "Unshader filter VRAM allocation budget is 1GB.";
        });
        ASSERT_NE(budget, lines.end());
        EXPECT_EQ(budget->tag, "UnshaderPlugin");

        // Two different numbers are both 1000 here: the one given to `count` and `at` is a key of
        // the results, the one compared with `getWidth` is the photo's width. With all-zero
        // weights the pixels say little, so just the size and the usage are checked.
        const Tev::RenderableBase::Results results = filter->compute({{0, photo(1000, 600)}});
        ASSERT_EQ(results.count(1000), 1u);
        EXPECT_EQ(results.at(1000)->getWidth(), 1000);
        EXPECT_EQ(results.at(1000)->getHeight(), 600);
        EXPECT_EQ(results.at(1000)->getUsage().resolvedName(), QStringLiteral("baseColor"));

        // The filter goes first, then the plug-in is deinitialised and freed.
        controller.shutdown();
        // No instance is left, so `filter` must not be used from here on.
        EXPECT_EQ(controller.instanceCount(), 0u);
        EXPECT_FALSE(pluginIsInitialised());
        // The creator has no library left to ask.
        log.clear();
        // After shutdown, asking for the plug-in's filter gives the same result as asking for a
        // name that was never registered. The log was cleared just before, so the message found
        // next comes from this call.
        EXPECT_EQ(controller.create(QStringLiteral("Unshader")), controller.create(QStringLiteral("Nothing")));
        EXPECT_TRUE(holds(messagesOf(log), "create function of Unshader plugin have not been loaded"));
    }
}

TEST(UnshaderRegistration, AMissingLibraryLeavesTheOtherFilters)
{
    startWithoutPatchMatchLibrary();
    FilterLibrary library;
    Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
    CppFilterController controller;
    QTemporaryDir elsewhere;
    // The temporary folder is new and empty, so the library cannot be found there.
    controller.registerBuiltInFilters(Tev::Filters::computeDeviceFacts(8 * gigabyte),
                                      elsewhere.path() + QStringLiteral("/libunshader_plugin.so"));
    EXPECT_TRUE(controller.isRegistered(QStringLiteral("Normal to Height")));
    EXPECT_FALSE(controller.isRegistered(QStringLiteral("Unshader")));
    const auto& lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().message, "Unshader plugin loading failed. Unshader will not be available.");
    EXPECT_EQ(lines.back().severity, Tev::Logger::Error);
    EXPECT_EQ(lines.back().tag, "Filters");
    // The failed loader is reused: a second registration does not look again.
    log.clear();
    // This time the path is the real one. Loading would succeed if it were tried again, which is
    // what gives the next check its meaning.
    controller.registerBuiltInFilters(Tev::Filters::computeDeviceFacts(8 * gigabyte), pluginPath);
    EXPECT_FALSE(controller.isRegistered(QStringLiteral("Unshader")));
    // The patch-match library set up by the first registration refuses a second set-up.
    EXPECT_EQ(messagesOf(log), (std::vector<std::string>{"This filter is already initialized.",
                                                          "Unshader plugin loading failed. Unshader will not be available."}));
    controller.shutdown();
}

// The valid plug-in path is passed on purpose: what keeps the filter out is the facts, not a
// missing file.
TEST(UnshaderRegistration, AnAmdCardWithOneGigabyteGivesOneMessageAndNoLoading)
{
    FilterLibrary library;
    Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
    CppFilterController controller;
    // The vendor and the memory fail while the system version passes, so the message has the card
    // line and the memory line with no system line between them.
    controller.registerBuiltInFilters(
        Tev::Filters::adapterFacts(2, QStringLiteral("AMD Radeon RX 580"), QStringLiteral("10.0.17763"), gigabyte),
        pluginPath);
    EXPECT_TRUE(controller.isRegistered(QStringLiteral("Normal to Height")));
    EXPECT_FALSE(controller.isRegistered(QStringLiteral("Unshader")));
    // A single line also means that no patch-match library was left set up, since setting it up
    // twice logs a line of its own, as the test above shows.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Error);
    EXPECT_EQ(log.lines()[0].message,
              "Minimum requirements for the Unshader to run are not met:\n"
              "\tYou need a NVIDIA graphic card. If you think that your NVIDIA graphic card is not recognized, please "
              "report it.\n"
              "\tUnshader will only run on graphics card with at least 2GB of VRAM. If your graphics card meets this "
              "requirement and is not properly detected, please report it.\n"
              "Unshader will not be available.");
    // The library must not be in the process at all, or at least not initialised; the helper
    // answers false for both.
    EXPECT_FALSE(pluginIsInitialised());
}
