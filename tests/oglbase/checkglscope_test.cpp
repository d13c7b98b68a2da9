// GL error scopes: errors pending when a scope opens and errors raised inside
// it are reported once each, to the log or to a notifier.
#include "oglbase/CheckGLScope.h"
#include "oglbase/OGLBaseLogger.h"

#include "support/LogCapture.h"
#include "support/QtGlContext.h"

#include <gtest/gtest.h>

namespace {

using Tev::OGLBase::CheckGLScope;

// GL_INVALID_ENUM, raised on purpose.
void raiseError(QOpenGLFunctions_3_3_Core* gl)
{
    // No capability has this number, so the call changes no state and only sets the error flag,
    // which stays set until someone reads it. The enum's value is 0x0500, the 1280 seen in the
    // messages below.
    gl->glEnable(0xFFFF);
}

TEST(CheckGLScope, ReportsAPendingErrorAndThenOnlyTheScopesOwn)
{
    Tev::Test::QtGlContext context;
    ASSERT_EQ(context.error(), "");
    Tev::Test::LogCapture log(Tev::OGLBase::oglBaseLogger());
    // Raised before any scope exists, so the constructor is the one that has to find it.
    raiseError(context.gl());
    {
        // Opening the scope reads the flag, which keeps an older error from being blamed on the
        // code inside.
        CheckGLScope scope("Upload", context.gl());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].tag, "CheckGLScope");
        EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Error);
        EXPECT_EQ(log.lines()[0].message, "[Upload] One error before scope : 1280");
        scope.check("clean step");
        EXPECT_EQ(log.lines().size(), 1u) << "a check without an error logs nothing";
        // No check follows, so this error is left for the destructor to report.
        raiseError(context.gl());
    }
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[1].message, "[Upload] One Error during scope : 1280");

    {
        // An empty scope stays silent, which also shows that the previous destructor cleared the
        // flag; otherwise this constructor would log a pending error.
        CheckGLScope quiet("Quiet", context.gl());
    }
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(CheckGLScope, ANotifierTakesTheMessageAndHasErrorConsumesSilently)
{
    struct Notes : CheckGLScope::ErrorNotification {
        std::vector<std::string> messages;
        void notify(const std::string& message) override { messages.push_back(message); }
    } notes;
    Tev::Test::QtGlContext context;
    ASSERT_EQ(context.error(), "");
    Tev::Test::LogCapture log(Tev::OGLBase::oglBaseLogger());
    {
        CheckGLScope scope("Brush", context.gl(), &notes);
        raiseError(context.gl());
        // The notifier receives the bare step text, without the scope name or error code that the
        // log lines carry.
        Tev::OGLBase::check(scope, "after enable");
        raiseError(context.gl());
        // Asking reads and clears the flag: the second call finds nothing, and this error reaches
        // neither the notifier nor the log.
        EXPECT_TRUE(scope.hasError());
        EXPECT_FALSE(scope.hasError());
        // Without a notifier the scope falls back to the log, so the error raised next ends up
        // there when the scope closes.
        scope.setErrorNotification(nullptr);
        raiseError(context.gl());
    }
    EXPECT_EQ(notes.messages, std::vector<std::string>{"after enable"});
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message, "[Brush] One Error during scope : 1280");
}

// The registry lists the scopes open on this thread while it is on, and
// only the scopes opened while it was on.
TEST(CheckGLScope, TheRegistryTracksOpenScopesOnlyWhileOn)
{
    Tev::Test::QtGlContext context;
    ASSERT_EQ(context.error(), "");
    using Tev::OGLBase::openCheckScopes;
    using Names = std::vector<std::string>;
    // The registry has to be off at the start; the test turns it off again below, so later tests
    // find the same state.
    EXPECT_FALSE(Tev::OGLBase::checkScopesEnabled());
    {
        CheckGLScope untracked("Before", context.gl());
        EXPECT_EQ(openCheckScopes(), Names{});
        Tev::OGLBase::setCheckScopesEnabled(true);
        CheckGLScope outer("Outer", context.gl());
        {
            CheckGLScope inner("Inner", context.gl());
            // Names come in the order of opening, outermost first.
            EXPECT_EQ(openCheckScopes(), (Names{"Outer", "Inner"}));
        }
        EXPECT_EQ(openCheckScopes(), Names{"Outer"});
        // Switching off stops new entries but keeps the listed ones, so "Outer" remains and
        // "Later" is never added.
        Tev::OGLBase::setCheckScopesEnabled(false);
        CheckGLScope later("Later", context.gl());
        EXPECT_EQ(openCheckScopes(), Names{"Outer"});
    }
    // "Outer" was removed when it closed, although the registry was already off by then.
    EXPECT_EQ(openCheckScopes(), Names{});
}

} // namespace
