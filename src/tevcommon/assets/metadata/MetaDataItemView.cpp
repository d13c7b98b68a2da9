/*
 * Translates between QML and one metadata item without keeping a copy of it. The getters ask
 * data() afresh and fall back to an empty value or 0 while no item is set. Changes of the item
 * arrive in onDataChanged and leave as the notify signal of the matching property, while the
 * setters write the item and emit their own signal.
 */
#include "assets/metadata/MetaDataItemView.h"

#include <QJSValue>

#include <algorithm>

namespace Tev::Assets {

MetaDataItemView::MetaDataItemView(QObject* parent)
    : DataListener(parent)
{
}

MetaDataItemView::~MetaDataItemView() = default;

void MetaDataItemView::onDataChanged(const Tev::Data::FieldEvent& event)
{
    // Change type 0 is taken as touching the whole item, so the signal of each property goes out.
    if (event.changeType == 0) {
        emit labelChanged();
        emit valueChanged();
        emit typeChanged();
        emit minValueChanged();
        emit maxValueChanged();
        emit enumValuesChanged();
        return;
    }
    // The item's `name` field is shown as `label`. A field outside this chain, such as
    // modifiedByUser, notifies nothing.
    if (event.fieldName == QLatin1String("name"))
        emit labelChanged();
    else if (event.fieldName == QLatin1String("value"))
        emit valueChanged();
    else if (event.fieldName == QLatin1String("type"))
        emit typeChanged();
    else if (event.fieldName == QLatin1String("minValue"))
        emit minValueChanged();
    else if (event.fieldName == QLatin1String("maxValue"))
        emit maxValueChanged();
    else if (event.fieldName == QLatin1String("enumValues"))
        emit enumValuesChanged();
}

QString MetaDataItemView::label() const
{
    const MetaDataItem* item = data();
    return item ? item->name.value() : QString();
}

QVariant MetaDataItemView::value() const
{
    const MetaDataItem* item = data();
    return item ? item->value.value() : QVariant();
}

int MetaDataItemView::type() const
{
    const MetaDataItem* item = data();
    return item ? int(item->type.value()) : 0;
}

QVariant MetaDataItemView::minValue() const
{
    const MetaDataItem* item = data();
    return item ? item->minValue.value() : QVariant();
}

QVariant MetaDataItemView::maxValue() const
{
    const MetaDataItem* item = data();
    return item ? item->maxValue.value() : QVariant();
}

QStringList MetaDataItemView::enumValues() const
{
    const MetaDataItem* item = data();
    return item ? item->enumValues.value() : QStringList();
}

void MetaDataItemView::setValue(const QVariant& given)
{
    // QML hands a JavaScript array or object to a QVariant property as a
    // QJSValue, which the library file cannot hold: its plain value is kept,
    // an array of texts as the list of strings the file holds.
    QVariant value = given.userType() == qMetaTypeId<QJSValue>() ? given.value<QJSValue>().toVariant() : given;
    // ["a", "b"] becomes a string list, ["a", 1] stays a variant list, and an empty array becomes
    // an empty string list because all_of holds for no elements.
    if (value.userType() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        if (std::all_of(list.cbegin(), list.cend(),
                        [](const QVariant& element) { return element.userType() == QMetaType::QString; }))
            value = QVariant(value.toStringList());
    }
    MetaDataItem* item = data();
    // Compared after the conversion, so that an array equal to the stored list counts as unchanged
    // and does not mark the item as modified.
    if (!item || item->value.value() == value)
        return;
    item->value = value;
    item->modifiedByUser = true;
    emit valueChanged();
}

// Unlike setValue, the bounds are stored as given, without JavaScript conversion, and leave
// modifiedByUser alone.
void MetaDataItemView::setMinValue(const QVariant& value)
{
    MetaDataItem* item = data();
    if (!item || item->minValue.value() == value)
        return;
    item->minValue = value;
    emit minValueChanged();
}

void MetaDataItemView::setMaxValue(const QVariant& value)
{
    MetaDataItem* item = data();
    if (!item || item->maxValue.value() == value)
        return;
    item->maxValue = value;
    emit maxValueChanged();
}

} // namespace Tev::Assets
