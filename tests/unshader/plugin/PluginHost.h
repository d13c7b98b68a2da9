// The host side of the plug-in tests: the library opened from the build's
// application folder, its five entry points, a logger of its own, and real
// photos as base-colour surfaces.
#pragma once

#include "WeightsFiles.h"

#include "support/LogCapture.h"

#include "core/logging/Logger.h"
#include "filters/base/FilterBase.h"
#include "renderablebase/CrucSurface.h"
#include "renderablebase/CrucSurfaceService.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <memory>
#include <string>

namespace UnshaderTest {

struct PluginEntryPoints {
    void (*globalSetLogger)(Tev::Logger*) = nullptr;
    bool (*globalInitialize)(Tev::RenderableBase::CrucSurfaceService*) = nullptr;
    bool (*isGloballyInitialized)() = nullptr;
    void (*globalDeinitialize)() = nullptr;
    Tev::Filters::FilterBase* (*create)(std::uint8_t, std::uint32_t) = nullptr;
};

// Opens the plug-in, resolves its entry points in the host's order and hands
// it the logger first. Closing deinitialises it when it is initialised.
class PluginHost {
public:
    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    static std::string libraryPath();

    const PluginEntryPoints& entries() const { return m_entries; }
    Tev::Test::LogCapture& log() { return m_capture; }
    std::unique_ptr<Tev::Filters::FilterBase> create(std::uint8_t usage = 1, std::uint32_t budget = 1);

private:
    void* m_library = nullptr;
    PluginEntryPoints m_entries;
    Tev::Logger m_logger;
    Tev::Test::LogCapture m_capture{m_logger};
};

// The default model folder pointed at a folder of the test's own, holding
// an all-zero weights file unless told otherwise.
class ModelFolder {
public:
    explicit ModelFolder(bool withWeights = true);
    ~ModelFolder();
    ModelFolder(const ModelFolder&) = delete;
    ModelFolder& operator=(const ModelFolder&) = delete;

    std::string root() const { return m_folder.file("data/unshader"); }

private:
    TemporaryFolder m_folder;
    std::string m_savedDataHome;
    bool m_hadDataHome = false;
};

// The portrait photo resized to width × height as an 8-bit RGB base-colour surface.
Tev::RenderableBase::CrucSurfaceSPtr photoSurface(std::uint32_t width, std::uint32_t height,
                                                  const char* usage = "baseColor");
// A one-channel 8-bit surface of the usage.
Tev::RenderableBase::CrucSurfaceSPtr luminanceSurface(std::uint32_t width, std::uint32_t height);
// The photo as float RGB, the way the filter sees it.
cv::Mat floatPixels(const Tev::RenderableBase::CrucSurface& surface);

bool contains(const std::vector<std::string>& messages, const std::string& text);

} // namespace UnshaderTest
