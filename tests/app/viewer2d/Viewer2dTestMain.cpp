// The 2D view's tests run in windows of the program's OpenGL format (4.1 core,
// shared contexts), which must be set before the application exists.
#include "viewer2d/QQBrushWidget.h"
#include "viewer2d/QQTextureViewer.h"
#include "viewer2d/QQTransformMatrix.h"

#include "image/codecs/SurfacesIOService.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"

#include <QGuiApplication>
#include <QSurfaceFormat>

#include "support/FailureReport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    Tev::Test::reportCrashesAndHangs();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QSurfaceFormat format;
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setAlphaBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
    Tev::SurfacesUtils::registerImageCodecs();
    Tev::RenderableBase::registerTypes();
    Tev::CrucGUI::QQBrushWidget::registerQmlType();
    Tev::CrucGUI::QQTextureViewer::registerQmlType();
    Tev::CrucGUI::QQTransformMatrix::registerQmlType();
    return RUN_ALL_TESTS();
}
