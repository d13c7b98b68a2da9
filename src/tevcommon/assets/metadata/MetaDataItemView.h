// The QML view of one metadata item: its label, value, type, bounds and
// choices as properties, read from the item on demand; writing the value or
// a bound from QML writes the item. Main thread only.
#pragma once

#include "assets/MetaData.h"

#include "data/listeners/DataListener.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace Tev::Assets {

class MetaDataItemView : public Tev::Data::DataListener<MetaDataItem> {
    Q_OBJECT
    Q_PROPERTY(QString label READ label NOTIFY labelChanged)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int type READ type NOTIFY typeChanged)
    Q_PROPERTY(QVariant minValue READ minValue WRITE setMinValue NOTIFY minValueChanged)
    Q_PROPERTY(QVariant maxValue READ maxValue WRITE setMaxValue NOTIFY maxValueChanged)
    Q_PROPERTY(QStringList enumValues READ enumValues NOTIFY enumValuesChanged)
public:
    explicit MetaDataItemView(QObject* parent = nullptr);
    ~MetaDataItemView() override;

    void onDataChanged(const Tev::Data::FieldEvent& event) override;

    QString label() const;
    QVariant value() const;
    int type() const;
    QVariant minValue() const;
    QVariant maxValue() const;
    QStringList enumValues() const;

    // A new value also marks the item as modified by the user.
    void setValue(const QVariant& value);
    void setMinValue(const QVariant& value);
    void setMaxValue(const QVariant& value);

signals:
    void labelChanged();
    void valueChanged();
    void typeChanged();
    void minValueChanged();
    void maxValueChanged();
    void enumValuesChanged();
};

} // namespace Tev::Assets
