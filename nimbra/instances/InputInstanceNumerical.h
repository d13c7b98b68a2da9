// The current value of one numeric input of one graph instance (int, float,
// or a vector of two to four of either), with its raw bytes for the engine and
// its text form.
#pragma once

#include "nimbra/description/InputDesc.h"
#include "nimbra/instances/InputInstance.h"
#include "nimbra/MathVector.h"
#include "nimbra/Memory.h"

#include <cstddef>

namespace Nimbra {

class InputInstanceNumericalBase : public InputInstanceBase {
public:
    // True when the value's raw bytes differ from the bytes given.
    bool isModified(const void* previousRaw) override;
    virtual String toString() const = 0;
    // False when the text holds no value of the input's type; the value is
    // then kept. Values are not clamped to the description's range.
    virtual bool fromString(const String& text) = 0;
    virtual const void* getRawData() const = 0;
    virtual std::size_t getRawSize() const = 0;

protected:
    using InputInstanceBase::InputInstanceBase;
};

template <class T>
class InputInstanceNumerical : public InputInstanceNumericalBase {
public:
    InputInstanceNumerical(const InputDescNumerical<T>* desc, GraphInstance* graphInstance)
        : InputInstanceNumericalBase(desc, graphInstance)
        , m_value(desc->defaultValue)
    {
    }

    void reset() override { setValue(numericalDesc().defaultValue); }
    bool isNonDefault() const override { return m_value != numericalDesc().defaultValue; }
    String toString() const override;
    bool fromString(const String& text) override;
    const void* getRawData() const override { return &m_value; }
    std::size_t getRawSize() const override { return sizeof(T); }

    const T& getValue() const { return m_value; }
    // An equal value is no change and marks nothing.
    void setValue(const T& value)
    {
        if (value == m_value)
            return;
        m_value = value;
        notifyValueChanged();
    }

private:
    const InputDescNumerical<T>& numericalDesc() const
    {
        return static_cast<const InputDescNumerical<T>&>(*desc());
    }

    T m_value;
};

static_assert(sizeof(Math::Vector3<float>) == 12 && sizeof(Math::Vector4<int>) == 16,
              "raw values are the components with nothing between them");

extern template class InputInstanceNumerical<int>;
extern template class InputInstanceNumerical<float>;
extern template class InputInstanceNumerical<Math::Vector2<int>>;
extern template class InputInstanceNumerical<Math::Vector3<int>>;
extern template class InputInstanceNumerical<Math::Vector4<int>>;
extern template class InputInstanceNumerical<Math::Vector2<float>>;
extern template class InputInstanceNumerical<Math::Vector3<float>>;
extern template class InputInstanceNumerical<Math::Vector4<float>>;

} // namespace Nimbra
