// The start-up surface format and the context description.
#include "oglbase/GLContextUtils.h"

#include "support/QtGlContext.h"

#include <QCoreApplication>
#include <QSurfaceFormat>

#include <gtest/gtest.h>

namespace {

// The program chooses its format before the application object exists; so
// does this test program, before main.
const bool kFormatChosen = (Tev::OGLBase::setDefaultOpenGLFormat(), true);

TEST(GLContextUtils, TheDefaultFormatIsChosenBeforeTheApplicationStarts)
{
    // The comma expression makes the flag true once its initialiser has run, so the effects of the
    // call are checked by the lines below.
    ASSERT_TRUE(kFormatChosen);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_UseDesktopOpenGL));
    const QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    EXPECT_EQ(format.majorVersion(), 4);
    EXPECT_EQ(format.minorVersion(), 1);
    EXPECT_EQ(format.profile(), QSurfaceFormat::CoreProfile);
    EXPECT_EQ(format.alphaBufferSize(), 8);
    EXPECT_EQ(format.samples(), 1);
    EXPECT_EQ(format.depthBufferSize(), 0);
    EXPECT_EQ(format.colorSpace(), QSurfaceFormat::sRGBColorSpace);
    // Qt creates this context while the application object is constructed, and only if the sharing
    // attribute is already set by then, so a late call would leave it null.
    EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
}

TEST(GLContextUtils, DescribesAContextAndItsVersionStrings)
{
    EXPECT_EQ(Tev::OGLBase::describeContext(nullptr, true), "Context is null");

    Tev::Test::QtGlContext gl;
    ASSERT_EQ(gl.error(), "");
    const QSurfaceFormat format = gl.context().format();
    // The version is read from the context because a driver may grant more than the 4.1 asked for:
    // a 4.5 core context gives "4.5(Exp:4.1) Core Profile: 1 (Exp:1)".
    const std::string head = std::to_string(format.majorVersion()) + "." + std::to_string(format.minorVersion()) +
                             "(Exp:4.1) Core Profile: " + std::to_string(int(format.profile())) + " (Exp:1)";
    EXPECT_EQ(Tev::OGLBase::describeContext(&gl.context(), false), head);
    const std::string full = Tev::OGLBase::describeContext(&gl.context(), true);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(full.rfind(head + " GL_VERSION=", 0), 0u) << full;
    EXPECT_NE(full.find(" GL_SHADING_LANGUAGE_VERSION="), std::string::npos);
    // Ties the test to a Mesa driver.
    EXPECT_NE(full.find("Mesa"), std::string::npos) << full;
}

TEST(GLContextUtils, CurrentFunctionsNeedACurrentContext)
{
    // Must run before gl is built, with no context left current on this thread by an earlier test.
    EXPECT_EQ(Tev::OGLBase::currentFunctions(), nullptr);
    Tev::Test::QtGlContext gl;
    ASSERT_EQ(gl.error(), "");
    EXPECT_NE(Tev::OGLBase::currentFunctions(), nullptr);
}

} // namespace
