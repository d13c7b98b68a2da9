// A context of the engine's internal library (without a graphics device
// unless a test asks for one) and helpers to load built binaries into
// handles, for tests of internal units.
#pragma once

#include "BinaryBuilder.h"
#include "GlTestContext.h"

#include "engine/handle/engine_handle.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Tev::Test {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int device = 1;
        if (withGraphicsDevice) {
            const std::string error = GlTestContext::makeCurrent();
            ASSERT_TRUE(error.empty()) << error;
        }
        ASSERT_EQ(sorbex::context_init(&context, withGraphicsDevice ? &device : nullptr, 0x10009, -1), 0u);
    }
    void TearDown() override
    {
        for (engine_handle* h : handles)
            EXPECT_EQ(sorbex::handle_release(h), 0u);
        handles.clear();
        context->evaluation_step = nullptr;
        EXPECT_EQ(sorbex::context_release(context), 0u);
    }

    engine_handle* load(const BinaryBuilder& builder)
    {
        binaries.push_back(std::make_unique<AlignedBytes>(builder.build()));
        engine_handle* handle = nullptr;
        const uint32_t code =
            sorbex::handle_init(context, &handle, binaries.back()->data(), binaries.back()->size(), nullptr);
        EXPECT_EQ(code, 0u);
        if (handle)
            handles.push_back(handle);
        return handle;
    }

    void release(engine_handle* handle)
    {
        handles.erase(std::find(handles.begin(), handles.end(), handle));
        EXPECT_EQ(sorbex::handle_release(handle), 0u);
    }

    // Set before SetUp: the context is set up on the test's OpenGL context.
    bool withGraphicsDevice = false;
    engine_context* context = nullptr;
    std::vector<std::unique_ptr<AlignedBytes>> binaries;
    std::vector<engine_handle*> handles;
};

} // namespace Tev::Test
