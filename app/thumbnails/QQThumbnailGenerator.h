// Makes the preview image of material assets: renders each requested asset's
// channels with the GPU engine, shows them on a material viewport, takes the
// image of the first frame of the view that shows them and writes it as a PNG
// into the thumbnail cache, then sets the asset's hasThumbnail. The view's
// frames render on a thread of their own: this (the main thread) only takes
// their finished image. Serves one asset at a time, in the order in which
// assets were first asked for. An image asset's preview is its own picture,
// made small off the main thread with no render. Main thread only.
#pragma once

#include "renderablebase/RenderParameters.h"

#include <QQuickItem>
#include <QVariant>
#include <QVariantList>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::CrucGUI {

class QQThumbnailGeneratorPrivate;

class QQThumbnailGenerator : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QVariant viewport READ viewport WRITE setViewport NOTIFY viewportChanged)
    Q_PROPERTY(QVariant renderParams READ renderParams WRITE setRenderParams NOTIFY renderParamsChanged)
    Q_PROPERTY(Tev::RenderableBase::UserWorkflowSPtr userWorkflow READ userWorkflow WRITE setUserWorkflow
                   NOTIFY userWorkflowChanged)
public:
    explicit QQThumbnailGenerator(QQuickItem* parent = nullptr);
    ~QQThumbnailGenerator() override;

    // Registers "QQThumbnailGenerator" of "QQCrucivel" 1.0 and its meta types.
    static void registerQmlType();

    // The QQSorbexViewportQt3D in use, as a QObject pointer.
    QVariant viewport() const;
    // Anything but a QQSorbexViewportQt3D is refused with an error line.
    void setViewport(const QVariant& viewport);
    QVariant renderParams() const;
    void setRenderParams(const QVariant& parameters);
    Tev::RenderableBase::UserWorkflowSPtr userWorkflow() const;
    // Thumbnails use the workflow's channels without the user's overrides.
    void setUserWorkflow(const Tev::RenderableBase::UserWorkflowSPtr& workflow);

    // Asks for a thumbnail of the asset; each request is withdrawn by one
    // forgetIAskedAnything.
    Q_INVOKABLE void queueRendering(Tev::Assets::AssetReference* assetReference);
    Q_INVOKABLE void forgetIAskedAnything(Tev::Assets::AssetReference* assetReference);
    // The view's stand-ins take the forms of these channels (a material's
    // surfaces, as the first render of a start makes them) and the view
    // draws its first frames with them now, with no asset and no file: the
    // software rasteriser builds its shader variants for those texture forms
    // in the first frames that draw them, each holding the driver for tenths
    // of a second while every other thread's GL waits, the window's too;
    // otherwise the first thumbnail after the first save paid them.
    Q_INVOKABLE void warmUp(const QVariantList& surfaces);

signals:
    void viewportChanged();
    void renderParamsChanged();
    void userWorkflowChanged();
    // Every 50 ms while a frame is awaited: the QML side nudges the camera
    // so that the viewport renders a new frame.
    void queryThumbnailRendering();

private:
    QQThumbnailGeneratorPrivate* d;
};

} // namespace Tev::CrucGUI
