// The state cache's scissor rectangle always matches what OpenGL holds,
// including for rectangles GL would refuse.
#include "GlEngineFixture.h"

#include "engine/gl/gl_context.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

using namespace sorbex;

namespace {

using ScissorCache = Tev::Test::GlEngineFixture;

TEST_F(ScissorCache, InvertedRectangleIsSentEmptyAndCachedAsSent)
{
    while (glGetError() != GL_NO_ERROR) {
    }
    struct Case {
        int32_t x0, y0, x1, y1;
        GLint box[4];
    } cases[] = {
        {8, 8, 16, 16, {8, 8, 8, 8}},
        // Width and height read as corners: x1 below x0.
        {20, 8, 8, 16, {20, 8, 0, 8}},
        {4, 12, 10, 6, {4, 12, 6, 0}},
        {2, 3, 6, 9, {2, 3, 4, 6}},
    };
    for (const Case& c : cases) {
        state_scissor(*state, c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.x0 << "," << c.y0;
        GLint box[4] = {};
        glGetIntegerv(GL_SCISSOR_BOX, box);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(box[i], c.box[i]) << c.x0 << "," << c.y0 << " component " << i;
        EXPECT_EQ(state->scissor[0], box[0]);
        EXPECT_EQ(state->scissor[1], box[1]);
        EXPECT_EQ(state->scissor[2] - state->scissor[0], box[2]);
        EXPECT_EQ(state->scissor[3] - state->scissor[1], box[3]);
    }
}

} // namespace
