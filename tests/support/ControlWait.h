// Waits of the Qt tests whose bound only ends a hang, counted in the time
// the machine answered in (Control.h): a crowded machine, memory short or a
// stopped test adds nothing to it, so the bound is reached only by a wait
// that does not end.
#pragma once

#include "Control.h"

#include <QTest>

#include <chrono>

namespace Tev::Test {

// Runs the event loop until `done` holds; false once the machine has
// answered for `bound` without it.
template <class Done>
bool waitForAnswered(Done done, std::chrono::milliseconds bound)
{
    const Control control;
    while (!QTest::qWaitFor(done, 100))
        if (control.answered() >= bound)
            return done();
    return true;
}

template <class Done>
bool waitForAnswered(Done done, int boundMs)
{
    return waitForAnswered(done, std::chrono::milliseconds(boundMs));
}

} // namespace Tev::Test
