// Entry point of every test program: a bounded number of heap arenas,
// settings and data folders of its own, a Qt application object, then
// GoogleTest.
#include "support/FailureReport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <malloc.h>

#if defined(TEV_TEST_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(TEV_TEST_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

// A suite is run again and again in one process (--gtest_repeat) to find
// what happens by luck, and each round's services start render threads of
// their own. With glibc's default of eight heap arenas a processor, each
// thread's arena kept the memory it had freed for threads to come, and the
// peak of app_stack_tests grew about 115 MB a round (1.4 GB in round 1,
// 3.6 GB in round 20, out of memory further on beside other work); with two
// arenas the threads take the memory freed before (1.4 to 1.8 GB over the
// same 20 rounds, in the same time). Nothing freed is given back to the
// system on the way: a freed block that reads as zeros or faults would
// change what the software renderer's walk over other contexts reads.
// An arena count the run sets itself (GLIBC_TUNABLES) stays.
void boundHeapArenas()
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (!tunables || !std::strstr(tunables, "arena_max"))
        mallopt(M_ARENA_MAX, 2);
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread has an arena.
    boundHeapArenas();
    const Tev::Test::PrivateUserFolders folders;
    ::testing::InitGoogleTest(&argc, argv);
    Tev::Test::reportCrashesAndHangs();
    TestApplication app(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("SorbexTests"));
    TestApplication::setApplicationName(QStringLiteral("SorbexCrucivelTests"));
    return RUN_ALL_TESTS();
}
