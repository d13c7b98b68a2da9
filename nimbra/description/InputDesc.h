// The fixed descriptions of a graph's inputs as the package's XML description
// states them: identity, value type, default and range, user-interface hints,
// the outputs each input alters and the channels it is meant for.
//
// Every description lives in framework memory (Details::createObject) and has
// one owner, normally its graph description.
#pragma once

#include "nimbra/MathVector.h"
#include "nimbra/Memory.h"

#include <cstdint>

namespace Nimbra {

class GraphInstance;
class InputInstanceBase;

// The engine's numbering of input and output value types.
enum InputType : std::int32_t {
    InputType_Float = 0,
    InputType_Float2 = 1,
    InputType_Float3 = 2,
    InputType_Float4 = 3,
    InputType_Integer = 4,
    InputType_Image = 5,
    InputType_String = 6,
    InputType_Font = 7,
    InputType_Integer2 = 8,
    InputType_Integer3 = 9,
    InputType_Integer4 = 10,
};

enum InputWidget : std::int32_t {
    Widget_NoWidget = 0,
    Widget_Slider = 1,
    Widget_Angle = 2,
    Widget_Color = 3,
    Widget_Togglebutton = 4,
    Widget_Combobox = 5,
    Widget_Image = 6,
};

class InputDescBase {
public:
    InputDescBase() = default;
    InputDescBase(const InputDescBase&) = default;
    InputDescBase& operator=(const InputDescBase&) = delete;
    virtual ~InputDescBase();

    virtual bool isNumerical() const;
    virtual bool isImage() const;
    virtual bool isString() const;
    // The bytes of the default value of a numeric description; null otherwise.
    virtual const void* getRawDefault() const;
    // A deep copy in framework memory; null when there is no memory for it.
    virtual InputDescBase* clone() const = 0;
    // The live value holder of this input for one graph instance, starting at
    // the default; placed in framework memory and owned by the caller. Null
    // when there is no memory for it.
    virtual InputInstanceBase* instantiate(GraphInstance* graphInstance) const = 0;

    String identifier;
    std::uint32_t uid = 0;
    std::int32_t type = 0;
    String label;
    Vector<std::uint32_t> alteredOutputs; // ascending
    bool isSystem = false;
    String guiGroup;
    String guiDescription;
    bool showAsPin = false;
    std::int32_t guiWidget = Widget_NoWidget;
    String guiVisibleIf;
    String userTag;
    Vector<String> channelNames;
    Vector<std::int32_t> channels; // channel use of each name, see ChannelUse.h
};

class InputDescNumericalBase : public InputDescBase {
public:
    bool isNumerical() const override;

    Vector<String> guiLabels; // "label0" to "label3"
};

// T: int, float, and Math::Vector2, Vector3, Vector4 of int or float.
template <class T>
class InputDescNumerical : public InputDescNumericalBase {
public:
    struct ComboBoxItem {
        T value{};
        String text;
    };

    const void* getRawDefault() const override { return &defaultValue; }
    InputDescBase* clone() const override { return Details::createObject<InputDescNumerical>(*this); }
    InputInstanceBase* instantiate(GraphInstance* graphInstance) const override;

    T defaultValue{};
    T minValue{};
    T maxValue{};
    float step = 0.0f;
    bool clamp = false;
    Vector<ComboBoxItem> comboBoxItems;
};

class InputDescImage : public InputDescBase {
public:
    bool isImage() const override;
    InputDescBase* clone() const override;
    InputInstanceBase* instantiate(GraphInstance* graphInstance) const override;

    bool isColor = true;
    bool isFloat = false;
};

class InputDescString : public InputDescBase {
public:
    InputDescString() = default;
    // Null gives the empty text.
    explicit InputDescString(const char* defaultText);

    bool isString() const override;
    InputDescBase* clone() const override;
    InputInstanceBase* instantiate(GraphInstance* graphInstance) const override;

    String defaultValue;
};

using InputDescPtr = FrameworkPtr<InputDescBase>;

extern template class InputDescNumerical<int>;
extern template class InputDescNumerical<float>;
extern template class InputDescNumerical<Math::Vector2<int>>;
extern template class InputDescNumerical<Math::Vector3<int>>;
extern template class InputDescNumerical<Math::Vector4<int>>;
extern template class InputDescNumerical<Math::Vector2<float>>;
extern template class InputDescNumerical<Math::Vector3<float>>;
extern template class InputDescNumerical<Math::Vector4<float>>;

} // namespace Nimbra
