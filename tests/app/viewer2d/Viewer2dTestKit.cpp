/*
 * Drives the surface service with the frames of a real Quick window and compares the resulting
 * images. A frame first synchronizes the service and then lets it render, so a requested upload or
 * download makes progress while waitFor() keeps asking for frames. upload() and readBack() both
 * queue a request and wait in this way. The warning log uses Qt's process-wide message handler and
 * one shared list, so its objects must not overlap in time.
 */
#include "Viewer2dTestKit.h"

#include "image/core/SurfaceQImage.h"
#include "renderablebase/Usage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdlib>

namespace Viewer2dTest {

using Tev::RenderableBase::CrucSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;

SurfaceWindow::SurfaceWindow(int width, int height)
    : m_window(std::make_unique<QQuickWindow>())
{
    // Direct connections keep both service steps inside the frame, on the thread that emits the
    // signal; queued ones would run later, outside it.
    QObject::connect(m_window.get(), &QQuickWindow::beforeSynchronizing, m_window.get(),
                     [this] { m_service.synchronize(); }, Qt::DirectConnection);
    QObject::connect(m_window.get(), &QQuickWindow::afterRendering, m_window.get(), [this] { m_service.render(); },
                     Qt::DirectConnection);
    m_window->setColor(QColor(40, 40, 40));
    m_window->resize(width, height);
    m_window->show();
    m_exposed = QTest::qWaitForWindowExposed(m_window.get());
}

SurfaceWindow::~SurfaceWindow()
{
    // The window's signal handlers use the service, so the window has to go first.
    m_window.reset();
}

bool SurfaceWindow::waitFor(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds needs no frame. A
    // condition that is always false simply renders frames for the given time.
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        m_window->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

CrucSurfaceSPtr SurfaceWindow::upload(const QImage& image)
{
    auto surface = std::make_shared<CrucSurface>(Tev::Surfaces::surfaceFromQImage(image),
                                                 Tev::RenderableBase::Usage(), 0, false);
    CrucSurface::requestUploadToGPU(surface);
    if (!waitFor([&surface] { return surface->isGPU(); }))
        return nullptr;
    surface->releaseCPU();
    return surface;
}

QImage SurfaceWindow::readBack(const CrucSurfaceSPtr& surface)
{
    // CPU pixels left from before would satisfy isCPU() at once and hide what the texture holds.
    surface->releaseCPU();
    CrucSurface::requestDownloadToCPU(surface);
    if (!waitFor([&surface] { return surface->isCPU(); }))
        return QImage();
    return Tev::Surfaces::surfaceToQImage(surface->getCPUSurface()).convertToFormat(QImage::Format_RGBA8888);
}

QImage SurfaceWindow::grab()
{
    return m_window->grabWindow().convertToFormat(QImage::Format_RGBA8888);
}

double differingShare(const QImage& actual, const QImage& expected, int tolerance)
{
    if (actual.size() != expected.size() || actual.isNull())
        return 1.0;
    const QImage a = actual.convertToFormat(QImage::Format_RGBA8888);
    const QImage b = expected.convertToFormat(QImage::Format_RGBA8888);
    int64_t differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            if (q[4 * x + 3] == 0)
                continue;
            int worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(p[4 * x + c]) - int(q[4 * x + c])));
            if (worst > tolerance)
                ++differing;
        }
    }
    // Skipped transparent pixels still count in the divisor: 10 differing pixels among 100, with
    // 50 of them transparent, give 0.1 and not 0.2.
    return double(differing) / (double(a.width()) * a.height());
}

namespace {

QStringList& collected()
{
    static QStringList list;
    return list;
}

QtMessageHandler& previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Messages of other types are dropped, not passed on to the previous handler.
    if (type == QtWarningMsg || type == QtCriticalMsg)
        collected() << message;
}

} // namespace

WarningLog::WarningLog()
{
    collected().clear();
    previousHandler() = qInstallMessageHandler(&collect);
}

WarningLog::~WarningLog()
{
    qInstallMessageHandler(previousHandler());
}

const QStringList& WarningLog::warnings() const
{
    return collected();
}

} // namespace Viewer2dTest
