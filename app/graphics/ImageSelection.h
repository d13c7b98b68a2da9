// The selected region of an image, changed by combining paths into it with
// the selection modes; every change, even one that changes nothing, is
// announced with the previous and the new region. GUI thread.
#pragma once

#include <QObject>
#include <QPainterPath>

namespace Tev::Graphics {

class ISelection {
public:
    enum SelectionMode {
        SelectionClear = 1,
        SelectionAdd = 2,
        SelectionSubtract = 4,
        SelectionToggle = 8,
        SelectionIntersect = 16,
    };

    virtual ~ISelection() = default;
    virtual void clear() = 0;
    // Clears first with SelectionClear, then applies the first of add,
    // subtract, toggle and intersect that `mode` holds.
    virtual void select(const QPainterPath& path, int mode) = 0;
    virtual void selectNone() = 0;
};

} // namespace Tev::Graphics

Q_DECLARE_INTERFACE(Tev::Graphics::ISelection, "ISelection")
Q_DECLARE_METATYPE(QPainterPath)

namespace Tev::Graphics {

class ImageSelection : public QObject, public ISelection {
    Q_OBJECT
    Q_INTERFACES(Tev::Graphics::ISelection)
public:
    explicit ImageSelection(QObject* parent = nullptr);

    void clear() override;
    void select(const QPainterPath& path, int mode) override;
    void selectNone() override;

    const QPainterPath& currentSelection() const { return m_selection; }

signals:
    void selectionChanged(QPainterPath previous, QPainterPath current);

private:
    QPainterPath m_selection;
};

} // namespace Tev::Graphics
