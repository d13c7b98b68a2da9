/*
 * Checks the parsing of four-part version texts and the length of a sleep. Each refused text is
 * also checked for leaving the target version as it was. The sleep runs while a second thread
 * keeps signalling, and its upper bound grows with the lateness that a control measured over the
 * same stretch of time.
 */
#include "core/values/ExtensionsVersion.h"
#include "core/async/Sleep.h"

#include "support/Control.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <thread>

using Tev::Core::Extensions::Version;

TEST(ExtensionsVersion, ParsesOnlyFourPartTexts)
{
    Version v;
    EXPECT_TRUE(Tev::Core::Extensions::parseVersion(v, "1.2.3.4"));
    EXPECT_EQ(v, (Version{1, 2, 3, 4}));
    // A leading zero does not matter: "02" is read as 2.
    EXPECT_TRUE(Tev::Core::Extensions::parseVersion(v, "1.02.3.4"));
    EXPECT_EQ(v.second, 2u);
    EXPECT_TRUE(Tev::Core::Extensions::parseVersion(v, "1.1.0.201904"));
    EXPECT_EQ(v, (Version{1, 1, 0, 201904}));

    // 4294967296 is 2 to the power 32, one past the largest 32-bit unsigned value.
    for (const char* bad : {"1.2.3", "1.2.3.4.5", "1..3.4", "1.2.3.x", "4294967296.0.0.0", "", "-1.0.0.0"}) {
        Version kept{9, 8, 7, 6};
        EXPECT_FALSE(Tev::Core::Extensions::parseVersion(kept, bad)) << bad;
        EXPECT_EQ(kept, (Version{9, 8, 7, 6})) << bad;
    }
}

TEST(Sleep, WaitsTheFullTimeWhileOthersSignal)
{
    std::atomic<bool> stop{false};
    std::thread noise([&stop] {
        QMutex m;
        QWaitCondition other;
        while (!stop) {
            other.wakeAll();
            std::this_thread::yield();
        }
    });
    QElapsedTimer timer;
    timer.start();
    Tev::Test::Control control;
    Tev::Core::sleepMilliseconds(300);
    const qint64 elapsed = timer.elapsed();
    control.stop();
    // The flag has to be set before the join, which would otherwise wait without end on the
    // signalling loop.
    stop = true;
    noise.join();
    EXPECT_GE(elapsed, 300);
    // A sleep woken late by a crowded machine, as its control was.
    EXPECT_LT(elapsed, 1000 + control.longestLateness().count()) << control.describe();
}
