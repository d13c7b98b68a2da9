// The nodes an engine context computes, from its GPU-work callback, for the
// checks that a re-linked handle computes only what a change reaches. A
// render may hold its results the way a host's do when it re-links while
// output jobs are pending: a first job is rendered and the handle paused from
// its job-done callback, so the results the second job reads stay cached.
#pragma once

#include "EngineLibrary.h"

#include "engine/binary/linked_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Tev::Test {

class GpuWorkRecorder {
public:
    GpuWorkRecorder() = default;
    GpuWorkRecorder(const GpuWorkRecorder&) = delete;
    GpuWorkRecorder& operator=(const GpuWorkRecorder&) = delete;
    ~GpuWorkRecorder()
    {
        if (current() == this)
            current() = nullptr;
    }

    // Takes the context's GPU-work and job-done callbacks; the context calls
    // one recorder at a time.
    void listenTo(engine_context* context)
    {
        current() = this;
        EngineLibrary& engine = EngineLibrary::instance();
        engine.sorbexContextSetCallback(context, 12, reinterpret_cast<sorbex_callback>(onGpuWork));
        engine.sorbexContextSetCallback(context, 4, reinterpret_cast<sorbex_callback>(onJobDone));
    }

    static resource_settings settings(bool paused)
    {
        resource_settings r{};
        r.paused = paused ? 1 : 0;
        r.mainMemoryBudget = r.graphicsMemoryBudget = uint64_t(1) << 30;
        return r;
    }

    // Renders every output of `handle`; the nodes computed meanwhile, sorted
    // (a node computed twice stands twice). With `keep`, a second job for
    // every output waits behind the first, and the handle pauses once the
    // first is done.
    std::vector<uint32_t> render(engine_handle* handle, bool keep)
    {
        EngineLibrary& engine = EngineLibrary::instance();
        computed.clear();
        EXPECT_EQ(engine.sorbexHandlePushOutputs(handle, 0, nullptr, 0, keep ? this : nullptr), 0u);
        if (keep) {
            EXPECT_EQ(engine.sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
        }
        EXPECT_EQ(engine.sorbexHandleStart(handle, 0), 0u);
        std::vector<uint32_t> out = computed;
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    static GpuWorkRecorder*& current()
    {
        static GpuWorkRecorder* recorder = nullptr;
        return recorder;
    }

    static void onGpuWork(engine_handle*, void*, uint32_t after, uint32_t node)
    {
        if (!after && current())
            current()->computed.push_back(node);
    }

    static void onJobDone(engine_handle* handle, void* userData)
    {
        if (userData && userData == current()) {
            static const resource_settings paused = settings(true);
            EngineLibrary::instance().sorbexHandleSwitchHard(handle, 0, &paused, nullptr, 0);
        }
    }

    std::vector<uint32_t> computed;
};

// Node indices of the binary whose kind (without the mip bit) is `kind`.
inline std::vector<uint32_t> nodesOfKind(const void* binary, uint64_t size, unsigned kind)
{
    sorbex::binary_view view;
    std::vector<uint32_t> out;
    if (sorbex::parse_binary(static_cast<const uint8_t*>(binary), size, view) != 0)
        return out;
    for (uint32_t i = 0; i < view.node_count; ++i)
        if ((view.node_record(i)[0] & 0x7F) == kind)
            out.push_back(i);
    return out;
}

} // namespace Tev::Test
