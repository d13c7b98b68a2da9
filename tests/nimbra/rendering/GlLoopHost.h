// A host thread with the test's GL context current that runs the renderer's
// loop whenever the renderer asks for it (or, with takeLoop off, lets the
// renderer start a thread of its own), and reads every image result back as
// soon as it is announced: an OpenGL texture through the current context, a
// blending engine's pixel record straight from memory. The result is dropped
// right after, so its texture or record is queued for release.
#pragma once

#include "GlTestContext.h"

#include "nimbra/instances/OutputInstance.h"
#include "nimbra/rendering/RenderCallbacks.h"
#include "nimbra/rendering/RenderResult.h"

#include <epoxy/gl.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace NimbraTest {

class GlLoopHost : public Nimbra::RenderCallbacks {
public:
    struct Delivery {
        std::uint32_t run;
        std::uint32_t output;
        std::vector<std::uint8_t> rgba;
        std::thread::id thread;
        std::uint32_t platform = ~0u;
        // The pixel record of a blending engine, as it was when delivered.
        const void* pixels = nullptr;
        // The engine's steps the host was told of since the delivery before.
        int stepsBefore = 0;
    };

    GlLoopHost()
        : m_thread([this] { serve(); })
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ready; });
    }

    ~GlLoopHost() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // Off: the renderer runs its loop on a thread of its own.
    void setTakeLoop(bool take)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_takeLoop = take;
    }

    bool runRenderProcess(RenderFunction function, void* parameter) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_takeLoop)
                return false;
            m_requests.push_back({function, parameter});
            ++m_loopRequests;
        }
        m_changed.notify_all();
        return true;
    }

    void outputComputed(std::uint32_t runUid, std::uintptr_t, const Nimbra::GraphInstance*,
                        Nimbra::OutputInstance* output) override
    {
        Nimbra::RenderResultPtr result(output->grabResult());
        Delivery delivery{runUid, output->desc()->uid, {}, std::this_thread::get_id()};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            delivery.stepsBefore = std::exchange(m_stepsSinceDelivery, 0);
        }
        if (auto* image = dynamic_cast<Nimbra::RenderResultImage*>(result.get())) {
            const SorbexTexture& texture = image->texture();
            delivery.platform = texture.platform;
            if (texture.platform == SORBEX_PLATFORM_OGL3 && texture.textureName != 0)
                delivery.rgba = readTexture(texture.textureName);
            else if (texture.platform == SORBEX_PLATFORM_BLEND && texture.pixels) {
                delivery.rgba = readRecord(texture);
                delivery.pixels = texture.pixels;
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deliveries.push_back(std::move(delivery));
    }

    // Steps of the engine told since the last delivery are counted into it.
    void engineStepping() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_stepsSinceDelivery;
        if (std::this_thread::get_id() != m_thread.get_id())
            ++m_stepsElsewhere;
    }

    void linkRefused(const char* graphLabel, const char* reason) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refusals.emplace_back(std::string(graphLabel ? graphLabel : "<null>") + ": " + (reason ? reason : "<null>"));
    }
    // "label: reason" of each graph refused in a link since the last call.
    std::vector<std::string> takeRefusals()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_refusals, {});
    }

    void imageRefused(std::uint32_t, const char* reason) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_imageRefusals.emplace_back(reason ? reason : "<null>");
    }
    // The engine's reasons of the images it could not make since the last call.
    std::vector<std::string> takeImageRefusals()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_imageRefusals, {});
    }

    std::vector<Delivery> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_deliveries, {});
    }

    // Runs `work` on the host thread, with the test's context current there,
    // and returns once it has run.
    void onHostThread(std::function<void()> work)
    {
        struct Call {
            std::function<void()> work;
            GlLoopHost* host;
            bool done = false;
        } call{std::move(work), this};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back({[](void* parameter) {
                                      auto* c = static_cast<Call*>(parameter);
                                      c->work();
                                      std::lock_guard<std::mutex> done(c->host->m_mutex);
                                      c->done = true;
                                      c->host->m_changed.notify_all();
                                  },
                                  &call});
        }
        m_changed.notify_all();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return call.done; });
    }

    const std::string& contextError() const { return m_contextError; }
    std::thread::id id() const { return m_thread.get_id(); }
    // Steps told on another thread than the loop's.
    int stepsElsewhere()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stepsElsewhere;
    }
    int loopRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_loopRequests;
    }

private:
    struct Request {
        RenderFunction function;
        void* parameter;
    };

    // The record names the texture; its size is the texture's own.
    static std::vector<std::uint8_t> readTexture(GLuint name)
    {
        glBindTexture(GL_TEXTURE_2D, name);
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return rgba;
    }

    // Level 0 of an 8-bit RGBA record; any other layout reads as nothing,
    // which no comparison accepts.
    static std::vector<std::uint8_t> readRecord(const SorbexTexture& texture)
    {
        if (texture.pixelFormat != 0 || texture.channelOrder != SORBEX_CHANNEL_ORDER_RGBA)
            return {};
        std::vector<std::uint8_t> rgba(std::size_t(texture.width) * texture.height * 4);
        std::memcpy(rgba.data(), texture.pixels, rgba.size());
        return rgba;
    }

    void serve()
    {
        const std::string error = Tev::Test::GlTestContext::makeCurrent();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_contextError = error;
        m_ready = true;
        m_changed.notify_all();
        for (;;) {
            m_changed.wait(lock, [&] { return m_quit || !m_requests.empty(); });
            if (m_requests.empty())
                break;
            const Request request = m_requests.front();
            m_requests.pop_front();
            lock.unlock();
            request.function(request.parameter);
            lock.lock();
        }
        lock.unlock();
        Tev::Test::GlTestContext::releaseCurrent();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Request> m_requests;
    std::vector<std::string> m_refusals;
    std::vector<std::string> m_imageRefusals;
    std::vector<Delivery> m_deliveries;
    std::string m_contextError;
    bool m_ready = false;
    bool m_quit = false;
    bool m_takeLoop = true;
    int m_loopRequests = 0;
    int m_stepsSinceDelivery = 0;
    int m_stepsElsewhere = 0;
    std::thread m_thread;
};

} // namespace NimbraTest
