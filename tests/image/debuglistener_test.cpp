/*
 * Checks which debug messages reach a listener and the text written for them. Constructing a
 * listener registers it and destroying it ends delivery, so tests scope one around the calls and
 * compare what its stream received. The verbose mask outlives a listener, so the test that sets it
 * puts it back to 0.
 */
#include "image/core/DebugListener.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The base constructor has already registered the object, so this adds a second entry; destruction
// has to drop both, or a later message would reach a dead object.
class TwiceListener : public Tev::DebugListenerOStream {
public:
    explicit TwiceListener(std::ostream& stream)
        : DebugListenerOStream(stream)
    {
        registerAgain();
    }
};

TEST(DebugListener, WritesOneLinePerMessageAsLevelSourceLineAndText)
{
    std::ostringstream out;
    {
        Tev::DebugListenerOStream listener(out);
        Tev::debugWarning("m", "src/a", 17);
        Tev::dispatch(7, "high", "", 1002);
        Tev::debugError("e", "f", 0);
    }
    EXPECT_EQ(out.str(), "Warning :: src/a,l17 :: m\nError :: ,l1002 :: high\nError :: f,l0 :: e\n");
}

TEST(DebugListener, DeliversNothingWithoutListenersOrAfterDestruction)
{
    std::ostringstream out;
    { Tev::DebugListenerOStream listener(out); }
    Tev::debugError("lost", "x", 1);
    EXPECT_TRUE(out.str().empty());
}

TEST(DebugListener, ListenerRegisteredTwiceReceivesTwiceAndLeavesCompletely)
{
    std::ostringstream out;
    {
        TwiceListener listener(out);
        Tev::debugWarning("w", "s", 3);
    }
    EXPECT_EQ(out.str(), "Warning :: s,l3 :: w\nWarning :: s,l3 :: w\n");
    Tev::debugWarning("after", "s", 4);
    EXPECT_EQ(out.str(), "Warning :: s,l3 :: w\nWarning :: s,l3 :: w\n");
}

TEST(DebugListener, VerboseMessagesFollowTheMask)
{
    std::ostringstream out;
    Tev::DebugListenerOStream listener(out);
    Tev::setDebugVerboseMask(0);
    Tev::debugVerbose(-1, "never", "v", 1);
    // 6 is binary 110: level 1 shares no bit with it and is dropped, while level 2 does and is
    // written.
    Tev::setDebugVerboseMask(6);
    Tev::debugVerbose(1, "no", "v", 2);
    Tev::debugVerbose(2, "yes", "v", 3);
    Tev::setDebugVerboseMask(0);
    EXPECT_EQ(out.str(), "Verbose :: v,l3 :: yes\n");
}

TEST(DebugListener, WriteDebugLineHasNoEndOfLine)
{
    std::ostringstream out;
    Tev::writeDebugLine(out, 0, "text\n", "file", 5);
    EXPECT_EQ(out.str(), "Unknown :: file,l5 :: text\n");
}

} // namespace
