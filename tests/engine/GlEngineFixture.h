// An engine context set up on the test program's surfaceless OpenGL context,
// for tests of the GPU back end's internal units.
#pragma once

#include "GlTestContext.h"

#include "engine/handle/engine_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace Tev::Test {

class GlEngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string error = GlTestContext::makeCurrent();
        ASSERT_TRUE(error.empty()) << error;
        static int device = 1;
        ASSERT_EQ(sorbex::context_init(&context, &device, 0x10009, -1), 0u);
        render = &context->gl.render;
        state = &context->gl.state;
    }
    void TearDown() override
    {
        for (sorbex::texture_view* view : views)
            sorbex::texture_pool_release(*render->textures, view);
        views.clear();
        EXPECT_EQ(sorbex::context_release(context), 0u);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // Keeps a view until the end of the test.
    sorbex::texture_view* keep(sorbex::texture_view* view)
    {
        if (view)
            views.push_back(view);
        return view;
    }

    engine_context* context = nullptr;
    sorbex::gl_render_context* render = nullptr;
    sorbex::gl_state_cache* state = nullptr;
    std::vector<sorbex::texture_view*> views;
};

} // namespace Tev::Test
