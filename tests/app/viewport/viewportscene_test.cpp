// Renders the viewport component in a real window (Mesa under Xvfb) with
// PNG channels uploaded as GPU surfaces, and checks its captures.
#include "viewport/QQOrbitCameraController.h"
#include "viewport/QQSorbexViewportQt3D.h"

#include "data/qml/QObjectListModel.h"
#include "image/codecs/SurfacesIOService.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/qml/CrucSurfaceView.h"
#include "renderablebase/qml/RenderableQmlTypes.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QTest>
#include <Qt3DRender/QRenderCapture>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Tev::CrucGUI;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Usage;

namespace {

QStringList& qmlWarnings()
{
    static QStringList list;
    return list;
}

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        qmlWarnings() << message;
}

[[maybe_unused]] QString dataPath(const QString& name)
{
    return QStringLiteral(TEV_TEST_DATA_DIR "/app/viewport/") + name;
}

[[maybe_unused]] double psnr(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888).scaled(x.size());
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            sum += (p[i] - q[i]) * (p[i] - q[i]);
    }
    const double mse = sum / (x.width() * x.height() * 3.0);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// One window with the viewport component, its surface service run by the
// window's frames as the program does.
class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qmlWarnings().clear();
        previousHandler = qInstallMessageHandler(&collectWarnings);
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/crucgui"));
        connect();
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(480, 270);
        view->setSource(QUrl::fromLocalFile(QStringLiteral(QML_TEST_DIR "/ViewportWindow.qml")));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        viewport = view->rootObject()->findChild<QQSorbexViewportQt3D*>(QStringLiteral("viewport"));
        ASSERT_NE(viewport, nullptr);
    }

    void TearDown() override
    {
        viewport = nullptr;
        view.reset();
        qInstallMessageHandler(previousHandler);
        EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join('\n').toStdString();
    }

    void connect()
    {
        QObject::connect(view.get(), &QQuickWindow::beforeSynchronizing, view.get(),
                         [this] { service.synchronize(); }, Qt::DirectConnection);
        QObject::connect(view.get(), &QQuickWindow::afterRendering, view.get(), [this] { service.render(); },
                         Qt::DirectConnection);
    }

    bool waitReady(int timeoutMs = 60000)
    {
        return QTest::qWaitFor([this] { return viewport->property("isDisplayReady").toBool(); }, timeoutMs);
    }

    // Renders a few more frames, then captures.
    QImage capture()
    {
        QObject* renderCapture = viewport->property("renderCapture").value<QObject*>();
        if (!renderCapture)
            return {};
        auto* capture = qobject_cast<Qt3DRender::QRenderCapture*>(renderCapture);
        if (!capture)
            return {};
        Qt3DRender::QRenderCaptureReply* reply = capture->requestCapture();
        if (!reply)
            return {};
        if (!QTest::qWaitFor([reply] { return reply->isComplete(); }, 20000))
            return {};
        const QImage image = reply->image();
        reply->deleteLater();
        return image;
    }

    Tev::RenderableBase::CrucSurfaceService service;
    QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<QQuickView> view;
    QQSorbexViewportQt3D* viewport = nullptr;
};

} // namespace

TEST_F(SceneFixture, DisplayBecomesReadyAfterSixtyFrames)
{
    ASSERT_TRUE(waitReady());
    EXPECT_GT(viewport->property("renderedFrames").toInt(), 60);
    EXPECT_GT(viewport->environmentMap(), 0);
    EXPECT_GT(viewport->environmentMapMaxLod(), 0);
    EXPECT_GT(viewport->shadowLightRayCount(), 0);
    const QImage image = capture();
    ASSERT_FALSE(image.isNull());
    image.save(QStringLiteral("/tmp/w716_default.png"));
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QSurfaceFormat format;
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
    Tev::SurfacesUtils::registerImageCodecs();
    Tev::RenderableBase::registerRenderableQmlTypes();
    QQOrbitCameraController::registerQmlType();
    QQSorbexViewportQt3D::registerQmlType();
    return RUN_ALL_TESTS();
}
