// Entry point of the start-up tests: the registries are looked at first,
// before the application object exists and before any registration, then
// the start-up registrations run and GoogleTest takes over.
#include "BeforeMain.h"

#include "support/FailureReport.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    Tev::StartupTest::recordBeforeMain();
    const Tev::Test::PrivateUserFolders folders;
    ::testing::InitGoogleTest(&argc, argv);
    Tev::Test::reportCrashesAndHangs();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("SorbexTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SorbexCrucivelTests"));
    Tev::StartupTest::runStartupRegistrations();
    return RUN_ALL_TESTS();
}
