/*
 * Maps two rows of the tweak list model, one with a 4-vector and one with a 2-vector, to
 * properties a tool can read and write. Each getter reads the model afresh; each setter compares
 * with that reading, writes the Value role and then emits its signal. The row numbers are fixed at
 * construction, so they must keep naming the same parameters while the view is in use.
 */
#include "tweaks/views/TransformationView.h"

#include "tweaks/model/TweakListModel.h"

namespace Tev::Sorbex {

TransformationView::TransformationView(TweakListModel* model, int matrixRow, int offsetRow)
    : m_model(model)
    , m_matrixRow(matrixRow)
    , m_offsetRow(offsetRow)
{
}

TransformationView::~TransformationView() = default;

QVariant TransformationView::valueAt(int row) const
{
    return m_model->data(m_model->index(row, 0), TweakListModel::Value);
}

void TransformationView::preview(int row, const QVariant& value)
{
    m_model->setData(m_model->index(row, 0), value, TweakListModel::Value);
}

QVector4D TransformationView::matrix() const
{
    const QVariant value = valueAt(m_matrixRow);
    return value.canConvert<QVector4D>() ? value.value<QVector4D>() : QVector4D();
}

QVector2D TransformationView::offset() const
{
    const QVariant value = valueAt(m_offsetRow);
    return value.canConvert<QVector2D>() ? value.value<QVector2D>() : QVector2D();
}

void TransformationView::setMatrix(const QVector4D& matrix)
{
    // Compared exactly, entry by entry: even a tiny drag step, such as 0.5 to 0.5001, is written.
    const QVector4D current = this->matrix();
    if (current.x() == matrix.x() && current.y() == matrix.y() && current.z() == matrix.z()
        && current.w() == matrix.w())
        return;
    preview(m_matrixRow, QVariant::fromValue(matrix));
    emit matrixChanged();
}

void TransformationView::setOffset(const QVector2D& offset)
{
    const QVector2D current = this->offset();
    if (current.x() == offset.x() && current.y() == offset.y())
        return;
    preview(m_offsetRow, QVariant::fromValue(offset));
    emit offsetChanged();
}

} // namespace Tev::Sorbex
