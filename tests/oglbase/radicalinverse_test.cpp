// The radical-inverse sequence as values and as a texture.
#include "oglbase/RadicalInverse.h"

#include "support/QtGlContext.h"

#include <gtest/gtest.h>

namespace {

// Element i is the radical inverse of i + 1 in base 2, its bits mirrored behind the point: 6 is
// 110, which becomes 0.011, or 0.375. All values are sums of powers of two, so an exact float
// comparison is right.
TEST(RadicalInverse, SequenceOfTheFirstIntegers)
{
    EXPECT_EQ(Tev::OGLBase::radicalInverseSequence(7),
              (std::vector<float>{0.5f, 0.25f, 0.75f, 0.125f, 0.625f, 0.375f, 0.875f}));
    EXPECT_TRUE(Tev::OGLBase::radicalInverseSequence(0).empty());
}

TEST(RadicalInverse, TheTextureHoldsTheSequence)
{
    // The size is fixed here, but the texture is made only when the callable runs, so one callable
    // can be tried without and then with a context.
    auto make = Tev::OGLBase::createRadicalInverseTexture(4);
    EXPECT_EQ(make(), 0u) << "no context current, no texture";
    Tev::Test::QtGlContext context;
    ASSERT_EQ(context.error(), "");
    const unsigned texture = make();
    ASSERT_NE(texture, 0u);
    QOpenGLFunctions_3_3_Core* gl = context.gl();
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0, height = 0, format = 0;
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    std::vector<float> values(4);
    // One float per texel fills the vector of four exactly.
    gl->glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, values.data());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(format, GL_R32F);
    EXPECT_EQ(values, (std::vector<float>{0.5f, 0.25f, 0.75f, 0.125f}));
    gl->glDeleteTextures(1, &texture);
}

} // namespace
