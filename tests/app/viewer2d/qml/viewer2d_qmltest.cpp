// Qt Quick Test of the 2D view component, in a window of the program's
// OpenGL format (set before the test's application exists).
#include "viewer2d/QQTextureViewer.h"

#include <QCoreApplication>
#include <QSurfaceFormat>
#include <QtQuickTest>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QSurfaceFormat format;
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setAlphaBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    Tev::CrucGUI::QQTextureViewer::registerQmlType();
    return quick_test_main(argc, argv, "viewer2d", QUICK_TEST_SOURCE_DIR);
}
