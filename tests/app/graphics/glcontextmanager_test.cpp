// The context scope: the manager's context is current inside it, and what was
// current before (nothing, another widget's context, another window's
// QOpenGLContext on its surface) is current again after it, also when an
// exception leaves the scope.
#include "GraphicsFixture.h"

#include "graphics/PolymorphicImage.h"

#include <QGLWidget>
#include <QOffscreenSurface>
#include <QEventLoop>
#include <QOpenGLContext>
#include <QTimer>

#include <stdexcept>

namespace Tev::Graphics::Test {
namespace {

using ContextScopeTest = GraphicsTest;

// The pointer belongs to the manager's widget and is used here for identity checks.
const QGLContext* managerContext(const QSharedPointer<GLContextManager>& manager)
{
    return manager->widget()->context();
}

TEST_F(ContextScopeTest, NestedScopesLeaveTheManagersContextCurrentAndNothingAfter)
{
    // Stops the test if a context is already current, since the outer scope would then put that
    // one back and the checks for none at the end would mean nothing.
    ASSERT_EQ(QGLContext::currentContext(), nullptr);
    {
        GLContextScope outer;
        EXPECT_TRUE(outer.isActive());
        EXPECT_EQ(QGLContext::currentContext(), managerContext(m_manager));
        {
            GLContextScope inner;
            EXPECT_TRUE(inner.isActive());
        }
        // The inner scope found the manager's context current, so its end has to leave it so.
        // Clearing it there would break the GL calls still to come in the outer scope.
        EXPECT_EQ(QGLContext::currentContext(), managerContext(m_manager));
    }
    EXPECT_EQ(QGLContext::currentContext(), nullptr);
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
}

TEST_F(ContextScopeTest, AnotherWindowsContextIsRestoredOnItsSurface)
{
    // Declared before the context so that it is destroyed after it. An offscreen surface lets the
    // context become current without a window.
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext other;
    ASSERT_TRUE(other.create());
    ASSERT_TRUE(other.makeCurrent(&surface));
    {
        GLContextScope scope;
        EXPECT_EQ(QGLContext::currentContext(), managerContext(m_manager));
        EXPECT_NE(QOpenGLContext::currentContext(), &other);
    }
    EXPECT_EQ(QOpenGLContext::currentContext(), &other);
    // A context can be made current on different surfaces, so finding the right context again is
    // not enough: it also has to be on the surface it had.
    EXPECT_EQ(other.surface(), &surface);
    // Released by hand, so that nothing stays current for a following test that starts by
    // expecting no context.
    other.doneCurrent();
}

TEST_F(ContextScopeTest, AnotherWidgetsContextIsRestored)
{
    QGLWidget widget;
    widget.makeCurrent();
    const QGLContext* before = QGLContext::currentContext();
    // With a null pointer here the final comparison would hold even if the scope restored nothing.
    ASSERT_NE(before, nullptr);
    {
        GLContextScope scope;
        EXPECT_EQ(QGLContext::currentContext(), managerContext(m_manager));
    }
    EXPECT_EQ(QGLContext::currentContext(), before);
    widget.doneCurrent();
}

TEST_F(ContextScopeTest, AnExceptionLeavingTheScopeRestoresThePreviousContext)
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext other;
    ASSERT_TRUE(other.create());
    ASSERT_TRUE(other.makeCurrent(&surface));
    // Unwinding destroys the scope before the handler is entered, so the previous context is
    // already back when the check below runs. The handler is empty because the exception has no
    // other use.
    try {
        GLContextScope scope;
        throw std::runtime_error("leaves the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(QOpenGLContext::currentContext(), &other);
    other.doneCurrent();
}

TEST_F(ContextScopeTest, TheEventLoopLeavesNoContextCurrent)
{
    // The hidden widget must not make its context current on its own.
    QEventLoop loop;
    // A tenth of a second of event processing gives pending events of the fixture's widget time to
    // arrive.
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(QGLContext::currentContext(), nullptr);
}

// Plain TEST, without the fixture that supplies m_manager, so the scope finds no manager to use.
TEST(ContextScopeWithoutManagerTest, TheOperationIsRefusedAndLogged)
{
    QStringList errors;
    // The callback refers to the local list and therefore has to be removed before the list goes
    // out of scope.
    graphicsLogger().setFunction([&](int, const std::string&, const std::string& message) {
        errors << QString::fromStdString(message);
    });
    {
        GLContextScope scope;
        EXPECT_FALSE(scope.isActive());
        EXPECT_EQ(QGLContext::currentContext(), nullptr);
    }
    // An image can be created without a manager. Its locks then return null and its pixel read
    // returns false, so callers have to check each result.
    PolymorphicImage image(4, 4, PolymorphicImage::Rgba8);
    EXPECT_EQ(image.lockImage(PolymorphicImage::ReadOnly, QRect()), nullptr);
    EXPECT_EQ(image.lockFramebuffer(PolymorphicImage::ReadWrite, QRect(), 0, 0), nullptr);
    float r = 0, g = 0, b = 0, a = 0;
    EXPECT_FALSE(image.readPixel(0, 0, r, g, b, a));
    graphicsLogger().setFunction({});
    // Has to be an ASSERT, because first() on an empty list is not allowed.
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.first().contains(QStringLiteral("No GL context manager is registered")));
}

} // namespace
} // namespace Tev::Graphics::Test
