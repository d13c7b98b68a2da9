// Entry point of every test program: a Qt application object, then GoogleTest.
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
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("SorbexTests"));
    TestApplication::setApplicationName(QStringLiteral("SorbexCrucivelTests"));
    return RUN_ALL_TESTS();
}
