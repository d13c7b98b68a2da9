// The clone-patch tool's view of a clone-patch renderable: the source and
// target positions and the painted mask, three rows of a tweak list model.
// Every write is a preview, into the preset the model showed when the view was
// made and only while it shows it. A renderable without a mask gets a black
// 1024 x 1024 mask image of its own, uploaded to the GPU before the tool may
// paint it; that image asset lives as long as the view. Owned by the tweaked
// asset item; main thread only.
#pragma once

#include <QObject>
#include <QVariant>
#include <QVector2D>

#include <memory>

namespace Tev::Sorbex {

class TweakListModel;
class ClonePatchViewPrivate;

class ClonePatchView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVector2D sourcePosition READ sourcePosition WRITE setSourcePosition NOTIFY sourcePositionChanged)
    Q_PROPERTY(QVector2D targetPosition READ targetPosition WRITE setTargetPosition NOTIFY targetPositionChanged)
    Q_PROPERTY(QVariant targetMask READ targetMask NOTIFY targetMaskChanged)
    Q_PROPERTY(bool hasSourcePosition READ hasSourcePosition NOTIFY hasSourcePositionChanged)
    Q_PROPERTY(bool hasTargetPosition READ hasTargetPosition NOTIFY hasTargetPositionChanged)
public:
    ClonePatchView(TweakListModel* model, int sourceRow, int targetRow, int maskRow);
    // Waits for a running mask upload first.
    ~ClonePatchView() override;

    QVector2D sourcePosition() const;
    QVector2D targetPosition() const;
    // The mask's shared surface once it is on the GPU; a null pointer before.
    QVariant targetMask() const;
    bool hasSourcePosition() const;
    bool hasTargetPosition() const;

    // A new source forgets the target.
    void setSourcePosition(const QVector2D& position);
    void setTargetPosition(const QVector2D& position);

    // Called by the painting tool after it changed the mask: the first call
    // only arms the view, later ones raise the mask's version to render again.
    Q_INVOKABLE void onMaskUpdated();

signals:
    void sourcePositionChanged();
    void targetPositionChanged();
    void targetMaskChanged();
    void hasSourcePositionChanged();
    void hasTargetPositionChanged();

private:
    std::unique_ptr<ClonePatchViewPrivate> d;
};

} // namespace Tev::Sorbex

Q_DECLARE_METATYPE(Tev::Sorbex::ClonePatchView*)
