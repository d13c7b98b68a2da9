// The built-in filter packages as the build cooked them into the application
// assets' "Filters" folder, read through the graph linker library and
// rendered by the OpenGL engine library on a host thread whose context is the
// test's Mesa context; host images are uploaded there as textures of any
// format, and every output is read back as float RGBA.
#pragma once

#include "nimbra/description/PackageDesc.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"
#include "nimbra/linking/LinkerLibrary.h"
#include "nimbra/rendering/RenderCallbacks.h"
#include "nimbra/rendering/Renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace FilterTest {

// A float RGBA picture, rows top first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    std::array<float, 4> at(int x, int y) const
    {
        const float* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    float& channel(int x, int y, int c) { return rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(c)]; }
    bool empty() const { return rgba.empty(); }
};

// A picture of the skimage data folder (grey pictures give equal RGB), or a
// square crop of it of `side` pixels from the top left when side > 0.
Picture photograph(const std::string& name, int side = 0);

// The folder the build cooks the filter packages into.
std::string filtersFolder();

// Runs the renderer's loop and every GL call of the test on one thread with
// the test's context current.
class GlHost : public Nimbra::RenderCallbacks {
public:
    GlHost();
    ~GlHost() override;

    const std::string& contextError() const { return m_contextError; }
    // Runs `work` on the GL thread and waits for it.
    void call(const std::function<void()>& work);
    // A texture of the picture in `internalFormat` (GL_RGBA8, GL_R8,
    // GL_RGBA16, GL_RGBA32F, ...); 0 when GL refuses it.
    std::uint32_t upload(const Picture& picture, std::uint32_t internalFormat);
    void release(std::uint32_t texture);

    bool runRenderProcess(RenderFunction function, void* parameter) override;
    void outputComputed(std::uint32_t runUid, std::uintptr_t, const Nimbra::GraphInstance*,
                        Nimbra::OutputInstance* output) override;
    // Off: outputs are announced (with an empty picture) but not read back,
    // as when a host keeps the textures on the GPU.
    void setReadBack(bool readBack) { m_readBack = readBack; }
    // The outputs delivered since the last call, by output identifier.
    std::map<std::string, Picture> take();

private:
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_work;
    std::map<std::string, Picture> m_delivered;
    std::string m_contextError;
    bool m_ready = false;
    bool m_quit = false;
    bool m_readBack = true;
    std::thread m_thread;
};

// Cooked filter archives of the folder and one renderer for their graphs
// (the test context can be current on one host thread only).
class FilterRender {
public:
    explicit FilterRender(const std::string& archiveName);
    explicit FilterRender(const std::vector<std::string>& archiveNames);
    ~FilterRender();

    ::testing::AssertionResult ready() const;
    // The first archive's package.
    const Nimbra::PackageDesc& package() const { return *m_packages.front(); }
    GlHost& host() { return m_host; }

    // A new instance of the graph whose package URL ends with "/identifier",
    // in any of the archives.
    Nimbra::GraphInstance* instance(const std::string& identifier);
    // Renders every dirty output; the pictures by output identifier.
    std::map<std::string, Picture> render(Nimbra::GraphInstance& instance);
    // Sets an image input to a texture uploaded from `picture`.
    bool setImage(Nimbra::GraphInstance& instance, const std::string& identifier, const Picture& picture,
                  std::uint32_t internalFormat);

private:
    struct ModuleCloser {
        void operator()(void* module) const;
    };
    std::vector<std::string> m_archives;
    Nimbra::Details::LinkerLibrary m_linker;
    const Nimbra::Details::LinkerApi* m_previousLinker = nullptr;
    std::unique_ptr<void, ModuleCloser> m_engine;
    std::vector<std::unique_ptr<Nimbra::PackageDesc>> m_packages;
    GlHost m_host;
    std::vector<std::unique_ptr<Nimbra::GraphInstance>> m_instances;
    std::unique_ptr<Nimbra::Renderer> m_renderer;
    std::vector<std::uint32_t> m_textures;
};

template <class T>
T* inputNamed(Nimbra::GraphInstance& instance, const std::string& identifier)
{
    for (const auto& input : instance.inputs())
        if (std::string(input->desc()->identifier.c_str()) == identifier)
            return dynamic_cast<T*>(input.get());
    return nullptr;
}

// Sets the graph's output size ("$outputsize", log2 of the side), as the
// layer stack sets it to the size of the material.
bool setOutputSize(Nimbra::GraphInstance& instance, int log2Side);

// Largest and mean absolute difference of channel c (0 to 3) of a picture
// against a reference picture of the same size; 1 when the sizes differ.
struct Difference {
    float worst = 1.0f;
    float mean = 1.0f;
};
Difference difference(const Picture& got, const Picture& reference, int c);
bool finite(const Picture& picture);

// "key=value" items of a user tag.
std::map<std::string, std::string> userTags(const std::string& text);

} // namespace FilterTest
