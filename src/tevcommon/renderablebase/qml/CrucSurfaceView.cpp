/*
 * Answers QML's questions about one surface by forwarding to it, with a fixed fallback for each
 * property when there is no surface. Pixel format codes are turned into text by two static
 * functions, and lessThan gives lists their order through the usages of the surfaces.
 */
#include "renderablebase/qml/CrucSurfaceView.h"

#include "renderablebase/WorkflowChannel.h"

namespace Tev::RenderableBase {

namespace {

// A null object, an object of another class and a view without surface all end up with the same
// unset usage, so lessThan can compare whatever it is given.
Usage usageOf(QObject* object)
{
    const auto* view = qobject_cast<CrucSurfaceView*>(object);
    if (view && view->surface())
        return view->surface()->getUsage();
    return Usage(QString(), QString(), Usage::Unset);
}

} // namespace

CrucSurfaceView::CrucSurfaceView(CrucSurfaceSPtr surface, QObject* parent)
    : QObject(parent), m_surface(std::move(surface))
{
}

CrucSurfaceView::~CrucSurfaceView() = default;

QString CrucSurfaceView::resolvedUsage() const
{
    return m_surface ? m_surface->getUsage().resolvedName() : QString();
}

int CrucSurfaceView::baseUsage() const
{
    return m_surface ? m_surface->getUsage().baseUsage() : int(Usage::Unset);
}

QString CrucSurfaceView::usageDisplayName() const
{
    // The qualified name is needed: inside the class, the plain name would find this method
    // instead of the free function.
    return m_surface ? Tev::RenderableBase::usageDisplayName(m_surface->getUsage()) : QString();
}

int CrucSurfaceView::usageDisplayRank() const
{
    return Tev::RenderableBase::usageDisplayRank(resolvedUsage());
}

int CrucSurfaceView::textureName() const
{
    // The id is asked for only once the surface is known to be on the GPU; -1 covers both a
    // missing surface and one in CPU memory.
    return (m_surface && m_surface->isGPU()) ? int(m_surface->getTextureId()) : -1;
}

bool CrucSurfaceView::isGrayScale() const
{
    return m_surface && m_surface->isGrayScale();
}

QString CrucSurfaceView::colorChannelsName() const
{
    // Format 0 stands in for a missing surface and falls through to "Unknown channels";
    // precisionOf treats it likewise.
    return channelsNameOf(m_surface ? m_surface->getFormat() : 0);
}

QString CrucSurfaceView::colorChannelsPrecision() const
{
    return precisionOf(m_surface ? m_surface->getFormat() : 0);
}

int CrucSurfaceView::width() const
{
    return m_surface ? m_surface->getWidth() : 0;
}

int CrucSurfaceView::height() const
{
    return m_surface ? m_surface->getHeight() : 0;
}

// Must stay in step with the ranges in precisionOf, as both read the same code: 9 is "RGB" here
// and "16-bits integers" there.
QString CrucSurfaceView::channelsNameOf(int pixelFormat)
{
    switch (pixelFormat) {
    case 1: case 7: case 11: case 15: return QStringLiteral("Grayscale");
    case 2: case 8: case 12: case 16: return QStringLiteral("LumAlpha");
    case 3: case 9: case 13: case 17: return QStringLiteral("RGB");
    case 4: return QStringLiteral("BGR");
    case 5: case 10: case 14: case 18: return QStringLiteral("RGBA");
    case 6: return QStringLiteral("BGRA");
    default: return QStringLiteral("Unknown channels");
    }
}

QString CrucSurfaceView::precisionOf(int pixelFormat)
{
    if (pixelFormat >= 1 && pixelFormat <= 6)
        return QStringLiteral("8-bits integers");
    if (pixelFormat >= 7 && pixelFormat <= 10)
        return QStringLiteral("16-bits integers");
    if (pixelFormat >= 11 && pixelFormat <= 14)
        return QStringLiteral("16-bits floats");
    if (pixelFormat >= 15 && pixelFormat <= 18)
        return QStringLiteral("32-bits floats");
    return QStringLiteral("Unknown precision");
}

bool CrucSurfaceView::lessThan(QObject* a, QObject* b)
{
    return usageOf(a) < usageOf(b);
}

} // namespace Tev::RenderableBase
