// The description of one tweakable input of a renderable asset for the user
// interface and the evaluation code: identifier and uid, label and group,
// value type, editing widget, visibility condition, default and range, and
// the labels or named values of a choice. Producers fill it once under a
// read-only inhibitor; only the widget can be changed afterwards.
#pragma once

#include "data/objects/Field.h"
#include "data/objects/SerializableData.h"
#include "data/objects/Vector.h"

#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

#include <cstdint>

namespace Tev::RenderableBase {

class ParameterDesc : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    enum Type : uint8_t {
        Float = 0,
        Float2 = 1,
        Float3 = 2,
        Float4 = 3,
        Integer = 4,
        Integer2 = 5,
        Integer3 = 6,
        Integer4 = 7,
        Image = 8,
        Input_Invalid = 9
    };
    Q_ENUM(Type)

    enum WidgetType : uint8_t {
        Widget_NoWidget = 0,
        Widget_Slider = 1,
        Widget_Angle = 2,
        Widget_Color = 3,
        Widget_Togglebutton = 4,
        Widget_Combobox = 5,
        Widget_Image = 6,
        Widget_Invalid = 7
    };
    Q_ENUM(WidgetType)

    using EnumValues = QVector<QPair<QString, QVariant>>;

    static constexpr int ClassVersion = 100;

    explicit ParameterDesc(QObject* parent = nullptr);
    ~ParameterDesc() override;

    Tev::Data::Field<QString> identifier;
    Tev::Data::Field<unsigned int> uid;
    Tev::Data::Field<QString> label;
    Tev::Data::Field<QString> group;
    Tev::Data::Field<Type> type;
    Tev::Data::Field<WidgetType> widget;
    Tev::Data::Field<QString> visibleIf;
    Tev::Data::Field<QVariant> defaultValue;
    Tev::Data::Field<QVariant> minValue;
    Tev::Data::Field<QVariant> maxValue;
    Tev::Data::Vector<QString> valueLabels;
    Tev::Data::Field<EnumValues> enumValues;
};

} // namespace Tev::RenderableBase
