// The view of a numerical parameter (a number or a vector of up to four): adds
// its range, the labels of its coordinates and, for a choice, a combo model of
// its named values with the position of the current value among them.
#pragma once

#include "tweaks/views/ParameterView.h"

#include "data/qml/ComboBoxListModel.h"

#include <QStringList>

namespace Tev::Sorbex {

class NumericalParameterView : public ParameterView {
    Q_OBJECT
    Q_PROPERTY(QVariant minValue READ minValue CONSTANT)
    Q_PROPERTY(QVariant maxValue READ maxValue CONSTANT)
    Q_PROPERTY(QStringList coordinatesLabels READ coordinatesLabels CONSTANT)
    Q_PROPERTY(QVariant enumValues READ enumValues CONSTANT)
    Q_PROPERTY(int enumValuesIndex READ enumValuesIndex WRITE setEnumValuesIndex NOTIFY enumValuesIndexChanged)
public:
    NumericalParameterView(TweakListModel* model, int row);
    ~NumericalParameterView() override;

    QVariant minValue() const;
    QVariant maxValue() const;
    QStringList coordinatesLabels() const;
    QVariant enumValues() const;
    int enumValuesIndex() const { return m_enumValuesIndex; }
    // A preview of the named value at the position; false outside the values.
    bool setEnumValuesIndex(int index);

    // The named value at the position; invalid outside the values.
    Q_INVOKABLE QVariant getEnumValue(int index) const;

signals:
    void enumValuesIndexChanged();

private:
    int currentEnumIndex() const;

    Tev::QtUtils::ComboBoxListModel m_comboModel;
    int m_enumValuesIndex = -1;
};

} // namespace Tev::Sorbex
