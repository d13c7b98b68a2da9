/*
 * Presents a numeric parameter's limits, labels and choices, read through the base class from the
 * model row. The choices are copied into a combo-box model once, at construction, while the
 * selected index is looked up again from the value after each change.
 */
#include "tweaks/views/NumericalParameterView.h"

#include "tweaks/model/TweakListModel.h"

#include <QPair>
#include <QVector>

namespace Tev::Sorbex {

NumericalParameterView::NumericalParameterView(TweakListModel* model, int row)
    : ParameterView(model, row)
{
    const QVariant enumValues = read(TweakListModel::EnumValues);
    QVector<Tev::QtUtils::ComboBoxListModel::Item> items;
    if (enumValues.canConvert<QVector<QPair<QString, QVariant>>>()) {
        for (const auto& entry : enumValues.value<QVector<QPair<QString, QVariant>>>())
            items.push_back({entry.first, entry.second});
    }
    m_comboModel.setItems(items);
    // Looked up after setItems, because the search runs over the combo model's items.
    m_enumValuesIndex = currentEnumIndex();
    // A parameter without choices has no index to follow, so it is not connected.
    if (!items.isEmpty()) {
        connect(this, &ParameterView::valueChanged, this, [this] {
            m_enumValuesIndex = currentEnumIndex();
            emit enumValuesIndexChanged();
        });
    }
}

NumericalParameterView::~NumericalParameterView() = default;

int NumericalParameterView::currentEnumIndex() const
{
    return m_comboModel.indexOfValue(value());
}

QVariant NumericalParameterView::minValue() const
{
    return read(TweakListModel::DefaultMin);
}

QVariant NumericalParameterView::maxValue() const
{
    return read(TweakListModel::DefaultMax);
}

QStringList NumericalParameterView::coordinatesLabels() const
{
    return read(TweakListModel::ValueLabels).toStringList();
}

QVariant NumericalParameterView::enumValues() const
{
    return QVariant::fromValue(const_cast<Tev::QtUtils::ComboBoxListModel*>(&m_comboModel));
}

bool NumericalParameterView::setEnumValuesIndex(int index)
{
    if (index < 0 || index >= m_comboModel.rowCount())
        return false;
    // The cached index is not touched here; it follows through valueChanged. With four choices, 0
    // to 3 are accepted, while -1 and 4 return false with nothing written.
    setValue(getEnumValue(index));
    return true;
}

QVariant NumericalParameterView::getEnumValue(int index) const
{
    return m_comboModel.data(m_comboModel.index(index, 0), Tev::QtUtils::ComboBoxListModelRoles::ValueRole);
}

} // namespace Tev::Sorbex
