// Entry point of every test program: settings and data folders of its own, a
// Qt application object, then GoogleTest.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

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

int main(int argc, char** argv)
{
    const Tev::Test::PrivateUserFolders folders;
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("SorbexTests"));
    TestApplication::setApplicationName(QStringLiteral("SorbexCrucivelTests"));
    return RUN_ALL_TESTS();
}
