/*
 * Serves one row of the tweak list model to QML: each getter asks the model for one role through
 * read(), and each setter compares with what the row holds before it writes and emits. No value is
 * cached here, so a getter shows what the model holds at that moment. After detach() the row is
 * -1: reads give an invalid QVariant and both setters return early.
 */
#include "tweaks/views/ParameterView.h"

#include "tweaks/model/TweakListModel.h"

namespace Tev::Sorbex {

ParameterView::ParameterView(TweakListModel* model, int row)
    : QObject(model)
    , m_model(model)
    , m_row(row)
{
}

ParameterView::~ParameterView() = default;

QVariant ParameterView::read(int role) const
{
    if (isDetached())
        return {};
    return m_model->data(m_model->index(m_row, 0), role);
}

void ParameterView::setValue(const QVariant& value)
{
    // The comparison ends binding loops: a widget that writes back the value it just read causes
    // neither a model write nor a signal.
    if (isDetached() || read(TweakListModel::Value) == value)
        return;
    m_model->setData(m_model->index(m_row, 0), value, TweakListModel::Value);
    emit valueChanged();
}

void ParameterView::setCommittedValue(const QVariant& value)
{
    if (isDetached() || read(TweakListModel::CommittedValue) == value)
        return;
    m_model->setData(m_model->index(m_row, 0), value, TweakListModel::CommittedValue);
    emit committedValueChanged();
}

QString ParameterView::identifier() const
{
    return read(TweakListModel::Identifier).toString();
}

QString ParameterView::label() const
{
    return read(TweakListModel::Label).toString();
}

QString ParameterView::group() const
{
    return read(TweakListModel::Group).toString();
}

QVariant ParameterView::value() const
{
    return read(TweakListModel::Value);
}

QVariant ParameterView::committedValue() const
{
    return read(TweakListModel::CommittedValue);
}

int ParameterView::inputType() const
{
    return read(TweakListModel::InputType).toInt();
}

int ParameterView::widgetType() const
{
    return read(TweakListModel::WidgetType).toInt();
}

bool ParameterView::parameterVisible() const
{
    return read(TweakListModel::Visibility).toBool();
}

} // namespace Tev::Sorbex
