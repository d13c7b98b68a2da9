// The transformation tool's view of a renderable with a 2 x 2 matrix and an
// offset: two rows of a tweak list model, written as previews. Owned by the
// tweaked asset item; main thread only.
#pragma once

#include <QObject>
#include <QVector2D>
#include <QVector4D>

namespace Tev::Sorbex {

class TweakListModel;

class TransformationView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVector4D matrix READ matrix WRITE setMatrix NOTIFY matrixChanged)
    Q_PROPERTY(QVector2D offset READ offset WRITE setOffset NOTIFY offsetChanged)
public:
    TransformationView(TweakListModel* model, int matrixRow, int offsetRow);
    ~TransformationView() override;

    // The four entries of the matrix; zeros when the value is no 4-vector.
    QVector4D matrix() const;
    QVector2D offset() const;
    void setMatrix(const QVector4D& matrix);
    void setOffset(const QVector2D& offset);

signals:
    void matrixChanged();
    void offsetChanged();

private:
    QVariant valueAt(int row) const;
    void preview(int row, const QVariant& value);

    TweakListModel* m_model;
    int m_matrixRow;
    int m_offsetRow;
};

} // namespace Tev::Sorbex

Q_DECLARE_METATYPE(Tev::Sorbex::TransformationView*)
