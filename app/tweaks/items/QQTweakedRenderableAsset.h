// The item behind the tweak panel of a renderable: given a temporary preset
// asset (through `assetRef`) or a preset directly, it holds the tweak list
// model of that preset, shows it in groups, offers the views of the texture
// tools when the renderable has their parameters, and tells every value
// change through `tweaked()`. Commits go to the undo stack QML gives it.
// Main thread only.
#pragma once

#include "models/qml/QQWidgetWithAssetReference.h"

#include <QVariant>

namespace Tev::RenderableBase {
class RenderablePreset;
}

namespace Tev::Sorbex {

class ClonePatchView;
class TransformationView;
class TweakGroupListModel;
class TweakListModel;
class QQTweakedRenderableAssetPrivate;

class QQTweakedRenderableAsset : public Tev::Data::QQWidgetWithAssetReference {
    Q_OBJECT
    // QML writes the reference through a setter that turns the refusal of a
    // persistent reference into a JavaScript error.
    Q_PROPERTY(Tev::Assets::AssetReference* assetRef READ assetRef WRITE setAssetRefFromQml NOTIFY assetRefChanged)
    Q_PROPERTY(Tev::RenderableBase::RenderablePreset* renderablePreset READ renderablePreset WRITE setRenderablePreset
                   NOTIFY renderablePresetChanged)
    Q_PROPERTY(Tev::Sorbex::TweakGroupListModel* groups READ groups CONSTANT)
    Q_PROPERTY(QVariant undoStack READ undoStack WRITE setUndoStack NOTIFY undoStackChanged)
    Q_PROPERTY(Tev::Sorbex::ClonePatchView* clonePatch READ clonePatch NOTIFY clonePatchChanged)
    Q_PROPERTY(Tev::Sorbex::TransformationView* transformation READ transformation NOTIFY transformationChanged)
public:
    explicit QQTweakedRenderableAsset(QQuickItem* parent = nullptr);
    ~QQTweakedRenderableAsset() override;

    Tev::RenderableBase::RenderablePreset* renderablePreset() const;
    // Drops the temporary asset: the direct preset is shown.
    void setRenderablePreset(Tev::RenderableBase::RenderablePreset* preset);
    TweakGroupListModel* groups() const;
    QVariant undoStack() const;
    // Anything but a shared undo stack makes commits fail.
    void setUndoStack(const QVariant& stack);
    ClonePatchView* clonePatch() const;
    TransformationView* transformation() const;

    TweakListModel* tweakListModel() const;

    // `setAssetRef`, with the parameter exception of a persistent reference
    // thrown into the QML engine that made the item (rethrown without one).
    void setAssetRefFromQml(Tev::Assets::AssetReference* reference);

    // "QQTweakedRenderableAsset" in "QQCrucivel" 1.0 with the meta types of the two tool views.
    static void registerQmlType();

signals:
    void renderablePresetChanged();
    void tweaked();
    void undoStackChanged();
    void clonePatchChanged();
    void transformationChanged();

private:
    void setupModel();

    QQTweakedRenderableAssetPrivate* d;
};

} // namespace Tev::Sorbex
