/*
 * Mirrors the batch renderer's state for QML: whether it renders, the text of the current render
 * and the lines of the queue. The setters signal only real changes, so the renderer may report as
 * often as it likes.
 */
#include "renderablebase/batch/BatchRendererDebug.h"

#include <QtQml>

namespace Tev::RenderableBase {

BatchRendererDebug::BatchRendererDebug(QObject* parent)
    : QObject(parent)
{
}

BatchRendererDebug::~BatchRendererDebug() = default;

void BatchRendererDebug::setRendering(bool rendering)
{
    if (rendering == m_rendering)
        return;
    m_rendering = rendering;
    emit renderingChanged();
    // The text describes a running render, so it is cleared when rendering stops. Listeners of the
    // first signal still see the old text.
    if (!rendering && !m_currentRenderInfo.isEmpty()) {
        m_currentRenderInfo.clear();
        emit currentRenderInfoChanged();
    }
}

void BatchRendererDebug::setCurrentRenderInfo(const QString& info)
{
    if (info == m_currentRenderInfo)
        return;
    m_currentRenderInfo = info;
    emit currentRenderInfoChanged();
}

void BatchRendererDebug::setRenderQueueInfo(const QStringList& info)
{
    // Equal lists (shared or text by text) change nothing.
    if (info == m_renderQueueInfo)
        return;
    m_renderQueueInfo = info;
    emit renderQueueInfoChanged();
}

void BatchRendererDebug::registerQmlType()
{
    qmlRegisterType<BatchRendererDebug>("QQCrucivel", 1, 0, "BatchRendererDebug");
    qRegisterMetaType<const BatchRendererDebug*>("const Tev::RenderableBase::BatchRendererDebug*");
}

} // namespace Tev::RenderableBase
