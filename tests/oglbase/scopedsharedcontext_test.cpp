// Borrowed shared contexts: made only where no context is current, sharing
// their objects with the rest of the share group.
#include "oglbase/OGLBaseLogger.h"
#include "oglbase/ScopedSharedContext.h"

#include "support/LogCapture.h"
#include "support/QtGlContext.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

namespace {

TEST(ScopedSharedContext, LendsAContextWhoseTexturesTheShareGroupSees)
{
    // The constructor throws when a context is already current, so a context left over from an
    // earlier test must be caught here.
    ASSERT_EQ(QOpenGLContext::currentContext(), nullptr);
    // The name is kept outside the block because it must outlive the borrowed context that created
    // it.
    GLuint texture = 0;
    {
        Tev::OGLBase::ScopedSharedContext borrowed;
        ASSERT_NE(borrowed.functions(), nullptr);
        EXPECT_NE(QOpenGLContext::currentContext(), nullptr);
        borrowed.functions()->glGenTextures(1, &texture);
        // A generated name only becomes a texture object at its first bind; without this
        // glIsTexture would later be false.
        borrowed.functions()->glBindTexture(GL_TEXTURE_2D, texture);
        const unsigned char texel[4] = {1, 2, 3, 4};
        borrowed.functions()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        borrowed.functions()->glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Leaving the block must release the borrowed context, or the next test context would not
    // start from a clean state.
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);

    Tev::Test::QtGlContext other;
    ASSERT_EQ(other.error(), "");
    EXPECT_TRUE(other.gl()->glIsTexture(texture));
    other.gl()->glDeleteTextures(1, &texture);
}

TEST(ScopedSharedContext, RefusesToStackOnACurrentContext)
{
    Tev::Test::QtGlContext current;
    ASSERT_EQ(current.error(), "");
    Tev::Test::LogCapture log(Tev::OGLBase::oglBaseLogger());
    const char* text = "Impl_(): A context is already current, no need for ScopedSharedContext.";
    try {
        Tev::OGLBase::ScopedSharedContext refused;
        // FAIL returns from the test, so the checks below run only after a caught exception.
        FAIL() << "no exception";
    } catch (const Tev::Exception::Exception<0, Tev::Exception::InternalException>& error) {
        EXPECT_STREQ(error.what(), text);
    }
    // The refusal must leave the caller's context current and untouched.
    EXPECT_EQ(QOpenGLContext::currentContext(), &current.context());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].tag, "ScopedSharedContext");
    EXPECT_EQ(log.lines()[0].message, std::string("Exception thrown: ") + text);
}

} // namespace
