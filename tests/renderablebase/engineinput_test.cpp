// A surface given to a real engine image input: the package "image_levels.vgr"
// (image input -> levels -> output) cooked in-process by the cooker, read
// through the graph linker library and rendered by the OpenGL engine library
// on a host thread whose context shares objects with the surface service's.
// The framework headers come before Qt's: one of them has a member named
// like a Qt keyword macro.
#include "nimbra/description/PackageDesc.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstance.h"
#include "nimbra/instances/OutputInstance.h"
#include "nimbra/linking/LinkerLibrary.h"
#include "nimbra/rendering/RenderCallbacks.h"
#include "nimbra/rendering/RenderResult.h"
#include "nimbra/rendering/Renderer.h"

#include "ServiceFixture.h"

#include "renderablebase/SurfaceFactory.h"

#include "CookedPackage.h"


#include "support/TestSupport.h"

#include <QThread>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

using namespace Tev::RenderableBase;
using namespace Tev::Surfaces;

// With 32 texels a side the ramps of source() stay below their clamp: red and green end at 31 * 8
// = 248 and blue at (31 + 31) * 4 = 248. A larger side would flatten the far end of the image and
// weaken the comparison.
constexpr uint32_t kSide = 32;

// Runs the renderer's loop on a thread of its own with a context of the
// application's share group, and reads each image result back there.
class SharedContextHost : public Nimbra::RenderCallbacks {
public:
    // The share context must be set before create(), which is when sharing is established, and the
    // surface takes the format the context really got. The context is handed to the thread before
    // start(), because only the thread that owns it may push it away and only the new owner may
    // make it current in serve().
    SharedContextHost()
    {
        m_context.setShareContext(QOpenGLContext::globalShareContext());
        m_valid = m_context.create();
        m_surface.setFormat(m_context.format());
        m_surface.create();
        m_thread.reset(QThread::create([this] { serve(); }));
        m_context.moveToThread(m_thread.get());
        m_thread->start();
    }
    // The flag is set under the mutex so that the worker cannot miss it between testing its
    // condition and going to sleep. Waiting for the thread here keeps the context, queue and mutex
    // alive until serve() has returned.
    ~SharedContextHost() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread->wait();
    }

    bool valid() const { return m_valid; }

    // Only queues the call and reports success; the function runs later on the host thread, in the
    // order of arrival, with the context current.
    bool runRenderProcess(RenderFunction function, void* parameter) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back({function, parameter});
        }
        m_changed.notify_all();
        return true;
    }

    // Needs the host's context to be current, so it has to run inside a request served by serve().
    // A result that is no OpenGL image is dropped without a trace here, and the test notices it
    // because take() then returns fewer images than expected.
    void outputComputed(std::uint32_t, std::uintptr_t, const Nimbra::GraphInstance*,
                        Nimbra::OutputInstance* output) override
    {
        Nimbra::RenderResultPtr result(output->grabResult());
        auto* image = dynamic_cast<Nimbra::RenderResultImage*>(result.get());
        if (!image || image->texture().platform != SORBEX_PLATFORM_OGL3)
            return;
        auto* gl = m_context.versionFunctions<QOpenGLFunctions_3_3_Core>();
        gl->initializeOpenGLFunctions();
        gl->glBindTexture(GL_TEXTURE_2D, image->texture().textureName);
        GLint width = 0, height = 0;
        gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        // Four bytes per texel, tightly packed: a 32 x 32 image takes 4096 bytes. RGBA rows are
        // multiples of four bytes, so the default pack alignment adds no padding.
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
        gl->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        std::lock_guard<std::mutex> lock(m_mutex);
        // An image that is not square is recorded as side 0, which fails the caller's size check
        // before any texel is indexed.
        m_side = width == height ? uint32_t(width) : 0;
        m_delivered.push_back(std::move(rgba));
    }

    // Hands over the images gathered so far and leaves the list empty, so a second call returns
    // only what arrived in between.
    std::vector<std::vector<uint8_t>> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_delivered, {});
    }
    uint32_t side()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_side;
    }

private:
    void serve()
    {
        m_context.makeCurrent(&m_surface);
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // Requests win over quitting: the loop ends only when the queue is empty, so work
            // queued before the destructor still runs.
            m_changed.wait(lock, [&] { return m_quit || !m_requests.empty(); });
            if (m_requests.empty())
                break;
            const auto request = m_requests.front();
            m_requests.pop_front();
            // The lock must be released while the request runs, since outputComputed() takes the
            // same non-recursive mutex from inside it and other threads may want to queue more
            // work.
            lock.unlock();
            request.first(request.second);
            lock.lock();
        }
        lock.unlock();
        m_context.doneCurrent();
    }

    QOpenGLContext m_context;
    QOffscreenSurface m_surface;
    bool m_valid = false;
    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<RenderFunction, void*>> m_requests;
    std::vector<std::vector<uint8_t>> m_delivered;
    uint32_t m_side = 0;
    bool m_quit = false;
};

// Installs the linker library's function table for the lifetime of the object. The previous table
// is remembered before the constructor body replaces it, and put back before m_library is
// destroyed, so the global pointer does not outlive the library. If loading fails the previous
// table stays in place and loaded() tells the caller.
class ScopedLinker {
public:
    ScopedLinker()
        : m_previous(Nimbra::Details::linkerApi())
    {
        if (m_library.load((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_linker.so").c_str()))
            Nimbra::Details::setLinkerApi(&m_library.api());
    }
    ~ScopedLinker() { Nimbra::Details::setLinkerApi(m_previous); }
    ScopedLinker(const ScopedLinker&) = delete;
    ScopedLinker& operator=(const ScopedLinker&) = delete;
    bool loaded() const { return m_library.isLoaded(); }

private:
    Nimbra::Details::LinkerLibrary m_library;
    const Nimbra::Details::LinkerApi* m_previous;
};

// Each channel gets its own pattern, so swapped axes or channels show up: at x = 3, y = 5 the
// texel is 24, 40, 32, 255. The channel index must be 0 to 3.
uint8_t source(uint32_t x, uint32_t y, uint32_t c)
{
    const uint32_t values[4] = {x * 8, y * 8, (x + y) * 4, 255};
    return uint8_t(std::min(values[c], 255u));
}

// Levels 0.1 .. 0.9 -> 0.05 .. 0.95 on every channel.
float levelled(uint8_t value)
{
    // Input 0.1 to 0.9 is stretched to 0 to 1 and clamped before the output range is applied. A
    // value of 128 gives t = 0.502 and a result of 0.502, 0 gives 0.05, and the constant alpha of
    // 255 gives 0.95.
    const float t = std::min(std::max((value / 255.0f - 0.1f) / 0.8f, 0.0f), 1.0f);
    return 0.05f + 0.9f * t;
}

using EngineInputTest = RenderableTest::ServiceFixture;

TEST_F(EngineInputTest, AnUploadedSurfaceIsWhatTheEngineRenders)
{
    const Tev::Test::CookedPackage cooked =
        Tev::Test::cookPackage(QStringLiteral("renderablebase/image_levels.vgr"), 3000);
    ASSERT_TRUE(cooked.cooked) << (cooked.errors.empty() ? std::string() : cooked.errors.front());
    ScopedLinker linker;
    ASSERT_TRUE(linker.loaded());
    struct ModuleCloser {
        void operator()(void* module) const { dlclose(module); }
    };
    // Declared before the host and the renderer, so the module is unloaded after both are gone.
    // The deleter is not called for a null handle, which leaves dlerror() to explain a failed
    // load.
    std::unique_ptr<void, ModuleCloser> engine(
        dlopen((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_ogl3.so").c_str(), RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(engine.get(), nullptr) << dlerror();
    const Nimbra::PackageDesc package(cooked.archive.data(), cooked.archive.size(), Nimbra::PackageOptions());
    ASSERT_EQ(package.graphs.size(), 1u);
    ASSERT_EQ(package.graphs[0].inputs.size(), 1u);

    Surface pixels;
    pixels.allocate(SurfaceDescription(kSide, kSide, PF_RGBA8));
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            for (uint32_t c = 0; c < 4; ++c)
                pixels.row(y)[x * 4 + c] = source(x, y, c);
    auto surface = std::make_shared<CrucSurface>(std::move(pixels), Usage(), 0, false);
    service->setCallSynchronizeAndRenderFromOwnContext(true);
    const QFuture<void> uploaded = SurfaceFactory::uploadSurfacesToGPU({surface});
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return uploaded.isFinished(); }, 5000));
    service->setCallSynchronizeAndRenderFromOwnContext(false);

    SharedContextHost host;
    ASSERT_TRUE(host.valid());
    auto instance = std::make_unique<Nimbra::GraphInstance>(package.graphs[0]);
    auto* input = dynamic_cast<Nimbra::InputInstanceImage*>(instance->inputs()[0].get());
    ASSERT_NE(input, nullptr);
    SurfaceFactory::setImageInput(surface, *input);
    auto renderer = std::make_unique<Nimbra::Renderer>(Nimbra::RenderOptions{536870912u, 4u, 15u}, engine.get());
    renderer->setRenderCallbacks(&host);
    ASSERT_TRUE(renderer->push(instance.get()));
    // The images are taken right afterwards without waiting, so the test relies on run() returning
    // only once outputComputed() has stored its result.
    renderer->run(0, 0);
    const std::vector<std::vector<uint8_t>> got = host.take();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(host.side(), kSide);
    float worst = 0.0f;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            for (uint32_t c = 0; c < 4; ++c)
            {
                const float difference = std::fabs(got[0][(y * kSide + x) * 4 + c] / 255.0f - levelled(source(x, y, c)));
                worst = std::max(worst, difference);
            }
    // The engine's own 8-bit steps between the nodes leave a few levels of
    // rounding; a texture the engine did not see would be off by far more.
    EXPECT_LE(worst, 4.0f / 255.0f);
    // Compares red in the first and last texel: source values 0 and 248 should come out near 13
    // and 242. This catches a constant image.
    EXPECT_NE(got[0][0], got[0][(kSide * kSide - 1) * 4]) << "the image's gradient reached the output";
    // The renderer goes first because it was given the instance and the host's callbacks; the
    // instance follows, while the host, engine module and linker are still alive.
    renderer.reset();
    instance.reset();
}

} // namespace
