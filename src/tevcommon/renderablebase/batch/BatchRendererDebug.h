// What the batch renderer is doing, for the user interface: whether it
// renders, which asset it renders now and which requests wait. The batch
// renderer writes it and QML reads it, both on the main thread; every setter
// signals only a real change.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace Tev::RenderableBase {

class BatchRendererDebug : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool rendering READ rendering WRITE setRendering NOTIFY renderingChanged)
    Q_PROPERTY(QString currentRenderInfo READ currentRenderInfo WRITE setCurrentRenderInfo NOTIFY currentRenderInfoChanged)
    Q_PROPERTY(QStringList renderQueueInfo READ renderQueueInfo WRITE setRenderQueueInfo NOTIFY renderQueueInfoChanged)
public:
    explicit BatchRendererDebug(QObject* parent = nullptr);
    ~BatchRendererDebug() override;

    bool rendering() const { return m_rendering; }
    const QString& currentRenderInfo() const { return m_currentRenderInfo; }
    const QStringList& renderQueueInfo() const { return m_renderQueueInfo; }

    // Turning rendering off also clears the current render's text.
    void setRendering(bool rendering);
    void setCurrentRenderInfo(const QString& info);
    void setRenderQueueInfo(const QStringList& info);

    // "BatchRendererDebug" of "QQCrucivel" 1.0 and the const pointer meta type.
    static void registerQmlType();

signals:
    void renderingChanged();
    void currentRenderInfoChanged();
    void renderQueueInfoChanged();

private:
    bool m_rendering = false;
    QString m_currentRenderInfo;
    QStringList m_renderQueueInfo;
};

} // namespace Tev::RenderableBase
