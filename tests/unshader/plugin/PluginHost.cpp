/*
 * Loads the plug-in's shared library, calls it through function pointers looked up by name, and
 * builds the folders and surfaces its tests feed it. After a failed load the pointers stay null,
 * so the host itself creates no filter and closes nothing. Pixels go in from OpenCV matrices
 * through one row-wise copy and come back as a float matrix. The model folder works by redirecting
 * a process-wide environment variable for as long as its object lives.
 */
#include "plugin/PluginHost.h"

#include "image/core/Surface.h"
#include "renderablebase/Usage.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace UnshaderTest {

using Tev::RenderableBase::CrucSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::Surfaces::Surface;
using Tev::Surfaces::SurfaceDescription;

namespace {

// A name that is not found is a non-fatal failure and leaves the pointer null, so the lookups
// after it still run.
template <class Function>
void resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    EXPECT_NE(reinterpret_cast<void*>(function), nullptr) << name;
}

CrucSurfaceSPtr surfaceOf(const cv::Mat& pixels, std::uint32_t format, const char* usage)
{
    Surface surface;
    surface.allocate(SurfaceDescription(std::uint32_t(pixels.cols), std::uint32_t(pixels.rows), format));
    // Copied row by row because the surface's pitch may exceed the pixel bytes: 512 RGB pixels
    // fill 512 * 3 = 1536 bytes. Nothing is converted, so the matrix type has to match the format.
    for (int y = 0; y < pixels.rows; ++y)
        std::memcpy(surface.row(std::uint32_t(y)), pixels.ptr(y), pixels.cols * pixels.elemSize());
    return std::make_shared<CrucSurface>(std::move(surface), Tev::RenderableBase::Usage(QString::fromLatin1(usage), QString::fromLatin1(usage), 1), 1, false);
}

} // namespace

std::string PluginHost::libraryPath()
{
    return std::string(TEV_BINARY_DIR) + "/bin/libunshader_plugin.so";
}

PluginHost::PluginHost()
{
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the plug-in's symbols out of lookups by libraries loaded later.
    m_library = ::dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr) {
        ADD_FAILURE() << ::dlerror();
        return;
    }
    resolve(m_library, "globalInitialize", m_entries.globalInitialize);
    resolve(m_library, "isGloballyInitialized", m_entries.isGloballyInitialized);
    resolve(m_library, "globalDeinitialize", m_entries.globalDeinitialize);
    resolve(m_library, "globalSetLogger", m_entries.globalSetLogger);
    resolve(m_library, "create", m_entries.create);
    if (m_entries.globalSetLogger)
        m_entries.globalSetLogger(&m_logger);
}

PluginHost::~PluginHost()
{
    if (m_library == nullptr)
        return;
    // Has to precede dlclose, which may unmap the code behind these pointers. The logger is a
    // member, so it still exists here.
    if (m_entries.isGloballyInitialized && m_entries.isGloballyInitialized() && m_entries.globalDeinitialize)
        m_entries.globalDeinitialize();
    ::dlclose(m_library);
}

std::unique_ptr<Tev::Filters::FilterBase> PluginHost::create(std::uint8_t usage, std::uint32_t budget)
{
    if (!m_entries.create)
        return nullptr;
    // The caller owns the filter and must destroy it before this host, whose destructor unloads
    // the filter's code.
    return std::unique_ptr<Tev::Filters::FilterBase>(m_entries.create(usage, budget));
}

ModelFolder::ModelFolder(bool withWeights)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Kept apart from the value so that an unset variable is restored as unset, not as empty.
    m_hadDataHome = saved != nullptr;
    // Copied because the setenv below may invalidate the pointer from getenv.
    if (saved)
        m_savedDataHome = saved;
    const std::string home = m_folder.file("data");
    std::filesystem::create_directories(home);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    if (withWeights) {
        std::filesystem::create_directories(root() + "/parameters");
        writeSparseFile(root() + "/parameters/data", weightsFileBytes);
    }
}

ModelFolder::~ModelFolder()
{
    if (m_hadDataHome)
        ::setenv("XDG_DATA_HOME", m_savedDataHome.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

CrucSurfaceSPtr photoSurface(std::uint32_t width, std::uint32_t height, const char* usage)
{
    const cv::Mat loaded = cv::imread(std::string(TEV_TEST_DATA_DIR) + "/unshader/portrait.jpg", cv::IMREAD_COLOR);
    EXPECT_FALSE(loaded.empty());
    cv::Mat rgb;
    cv::cvtColor(loaded, rgb, cv::COLOR_BGR2RGB);
    cv::Mat sized;
    cv::resize(rgb, sized, cv::Size(int(width), int(height)), 0, 0, cv::INTER_AREA);
    return surfaceOf(sized, Tev::Surfaces::PF_RGB8, usage);
}

CrucSurfaceSPtr luminanceSurface(std::uint32_t width, std::uint32_t height)
{
    return surfaceOf(cv::Mat(int(height), int(width), CV_8UC1, cv::Scalar(128)), Tev::Surfaces::PF_LUM8,
                     "baseColor");
}

cv::Mat floatPixels(const CrucSurface& surface)
{
    const Surface& cpu = surface.getCPUSurface();
    Surface converted;
    cpu.convertTo(converted, Tev::Surfaces::PF_RGB32F);
    // Only a view of the converted surface's memory, with its pitch as the row step; the clone
    // outlives that local surface.
    cv::Mat wrapped(int(converted.height()), int(converted.width()), CV_32FC3, converted.data(),
                    std::size_t(converted.pitch()));
    return wrapped.clone();
}

bool contains(const std::vector<std::string>& messages, const std::string& text)
{
    // Matches a whole message, not a part of one.
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

} // namespace UnshaderTest
