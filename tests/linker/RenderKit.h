// Links pushed assemblies and renders a binary's first output on the engine
// library with the test's GL context, for the render checks of the node
// kinds that read constant data.
#pragma once

#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "GlPixels.h"
#include "LinkerLibrary.h"

#include "engine/binary/byte_reader.h"
#include "engine/binary/linked_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace LinkerTest {

// RGBA float pixels of the first output of `binary`, `side` x `side`.
inline std::vector<float> renderBinary(const std::string& binary, unsigned side)
{
    Tev::Test::EngineLibrary& engine = Tev::Test::EngineLibrary::instance();
    engine_context* context = nullptr;
    EXPECT_TRUE(Tev::Test::openDeviceContext(context));
    if (!context)
        return {};
    std::vector<float> pixels;
    engine_handle* handle = nullptr;
    EXPECT_EQ(engine.sorbexHandleInit(&handle, context, binary.data(), binary.size(), nullptr), 0u);
    if (handle) {
        EXPECT_EQ(engine.sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(engine.sorbexHandleStart(handle, 0), 0u);
        uint32_t name = 0;
        EXPECT_EQ(engine.sorbexHandleGetOutputs(handle, 0, 0, 1, &name), 0u);
        if (name)
            pixels = Tev::Test::takeRgbaFloat(name, size_t(side) * side);
        EXPECT_EQ(engine.sorbexHandleRelease(handle), 0u);
    }
    EXPECT_EQ(engine.sorbexContextRelease(context), 0u);
    return pixels;
}

// An engine handle over one binary on a device context of its own; the
// handle and the context are released, each release checked, when it goes.
struct HandleOnDevice {
    HandleOnDevice() = default;
    HandleOnDevice(const HandleOnDevice&) = delete;
    HandleOnDevice& operator=(const HandleOnDevice&) = delete;
    ~HandleOnDevice()
    {
        if (handle) {
            EXPECT_EQ(engine.sorbexHandleRelease(handle), 0u);
        }
        if (context) {
            EXPECT_EQ(engine.sorbexContextRelease(context), 0u);
        }
    }

    ::testing::AssertionResult open(const std::string& binary)
    {
        const ::testing::AssertionResult opened = Tev::Test::openDeviceContext(context);
        if (!opened)
            return opened;
        const uint32_t result = engine.sorbexHandleInit(&handle, context, binary.data(), binary.size(), nullptr);
        if (result != 0)
            return ::testing::AssertionFailure() << "handle: result " << result;
        return ::testing::AssertionSuccess();
    }

    Tev::Test::EngineLibrary& engine = Tev::Test::EngineLibrary::instance();
    engine_context* context = nullptr;
    engine_handle* handle = nullptr;
};

// The binary of one assembly linked alone.
inline std::string linkAlone(const std::string& assembly, int* result = nullptr)
{
    LinkerSession linker(12);
    std::string binary;
    int code = linker.push(assembly);
    if (code == 0)
        code = linker.link(binary);
    if (result)
        *result = code;
    return binary;
}

inline float quantised8(float v)
{
    return std::round(std::min(std::max(v, 0.0f), 1.0f) * 255.0f) / 255.0f;
}

// The largest difference over the first `channels` channels of every pixel.
template <typename Reference>
float worstDifference(const std::vector<float>& got, unsigned side, unsigned channels, Reference want)
{
    float worst = 0.0f;
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x) {
            const std::array<float, 4> w = want(x, y);
            for (unsigned c = 0; c < channels; ++c)
                worst = std::max(worst, std::fabs(got[(size_t(y) * side + x) * 4 + c] - w[c]));
        }
    return worst;
}

// The parsed binary and the record of node `index`.
struct ParsedBinary {
    sorbex::binary_view view;
    bool ok = false;
    explicit ParsedBinary(const std::string& bytes)
    {
        ok = sorbex::parse_binary(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), view) == 0;
    }
    const uint8_t* constants() const { return view.start + view.code.constant_data_offset; }
    // The last node whose kind (without the mip bit) is `kind`.
    const uint8_t* lastOfKind(unsigned kind) const
    {
        const uint8_t* found = nullptr;
        for (uint32_t i = 0; i < view.node_count; ++i)
            if ((view.node_record(i)[0] & 0x7F) == kind)
                found = view.node_record(i);
        return found;
    }
};

} // namespace LinkerTest
