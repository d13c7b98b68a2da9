// Typed leaf values of graph documents with their text form. A value changes
// only inside a modification (setValue) or, while a document is read,
// through fromString.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/tree/Vec.h"

#include <string>

namespace Tev::Data {

class AttributeBase : public Leaf {
public:
    // UTF-8 text of the value.
    virtual std::string toString() const = 0;
    // Throws boost::bad_lexical_cast on invalid text; the value is then kept.
    virtual void fromString(const std::string& text) = 0;
};

template <class T>
class Attribute : public AttributeBase {
public:
    using ValueType = T;

    const T& value() const { return m_value; }
    virtual T defaultValue() const { return T(); }
    bool hasContent() const override { return !(m_value == defaultValue()); }

    std::string toString() const override;
    void fromString(const std::string& text) override;
    // Setting an equal value is still recorded and reported as a change.
    void setValue(ModificationContext& context, const T& value);

protected:
    T m_value{};
};

template <class T, T D>
class AttributeWithDefault : public Attribute<T> {
public:
    AttributeWithDefault() { this->m_value = D; }
    T defaultValue() const override { return D; }
};

// Holds a URL; callers recognise it by its type.
class UrlAttribute : public Attribute<std::string> {
};

extern template class Attribute<unsigned int>;
extern template class Attribute<float>;
extern template class Attribute<Vec<int, 1>>;
extern template class Attribute<Vec<int, 2>>;
extern template class Attribute<Vec<int, 3>>;
extern template class Attribute<Vec<int, 4>>;
extern template class Attribute<Vec<float, 1>>;
extern template class Attribute<Vec<float, 2>>;
extern template class Attribute<Vec<float, 3>>;
extern template class Attribute<Vec<float, 4>>;
extern template class Attribute<bool>;
extern template class Attribute<std::string>;

} // namespace Tev::Data
