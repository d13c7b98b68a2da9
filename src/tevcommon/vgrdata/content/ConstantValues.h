// The twelve constant kinds of graph values, each a leaf attribute named by
// its own class, and the union of them that holds a default value.
#pragma once

#include "vgrdata/content/ContentSupport.h"

namespace Tev::VGRData::Content {

using ConstantFloat1 = Tev::Data::Vec<float, 1>;
using ConstantFloat2 = Tev::Data::Vec<float, 2>;
using ConstantFloat3 = Tev::Data::Vec<float, 3>;
using ConstantFloat4 = Tev::Data::Vec<float, 4>;
using ConstantInt1 = Tev::Data::Vec<int, 1>;
using ConstantInt2 = Tev::Data::Vec<int, 2>;
using ConstantInt3 = Tev::Data::Vec<int, 3>;
using ConstantInt4 = Tev::Data::Vec<int, 4>;

// A constant not yet in any tree takes its value without history (assign).
#define TEV_CONSTANT_KIND(Class, ValueType, text)                   \
    class Class : public Tev::Data::Attribute<ValueType> {          \
    public:                                                         \
        TEV_CONTENT_ELEMENT(text, false)                            \
        void assign(const ValueType& value) { m_value = value; }    \
    }

TEV_CONSTANT_KIND(ConstantValueString, std::string, "constantValueString");
TEV_CONSTANT_KIND(ConstantValueBool, bool, "constantValueBool");
TEV_CONSTANT_KIND(ConstantValueInt32, unsigned int, "constantValueInt32");
TEV_CONSTANT_KIND(ConstantValueFloat, float, "constantValueFloat");
TEV_CONSTANT_KIND(ConstantValueFloat1, ConstantFloat1, "constantValueFloat1");
TEV_CONSTANT_KIND(ConstantValueFloat2, ConstantFloat2, "constantValueFloat2");
TEV_CONSTANT_KIND(ConstantValueFloat3, ConstantFloat3, "constantValueFloat3");
TEV_CONSTANT_KIND(ConstantValueFloat4, ConstantFloat4, "constantValueFloat4");
TEV_CONSTANT_KIND(ConstantValueInt1, ConstantInt1, "constantValueInt1");
TEV_CONSTANT_KIND(ConstantValueInt2, ConstantInt2, "constantValueInt2");
TEV_CONSTANT_KIND(ConstantValueInt3, ConstantInt3, "constantValueInt3");
TEV_CONSTANT_KIND(ConstantValueInt4, ConstantInt4, "constantValueInt4");

#undef TEV_CONSTANT_KIND

#define TEV_CONSTANT_KINDS                                                                            \
    ConstantValueString, ConstantValueBool, ConstantValueInt32, ConstantValueFloat, ConstantValueFloat1, \
        ConstantValueFloat2, ConstantValueFloat3, ConstantValueFloat4, ConstantValueInt1, ConstantValueInt2, \
        ConstantValueInt3, ConstantValueInt4

// Held as "defaultValue" by graph inputs and, under the name "constantValue",
// by function-node data.
class DefaultValue : public Tev::Data::ContainerUnion<TEV_CONSTANT_KINDS> {
public:
    TEV_CONTENT_ELEMENT("defaultValue", true)
};

// The constant class that carries each value type of the parameter editors.
// A single integer is held as "constantValueInt32"; "constantValueInt1" and
// "constantValueFloat" are only ever read from packages.
template <class T>
struct ConstantValueOf;
template <>
struct ConstantValueOf<bool> {
    using Type = ConstantValueBool;
};
template <>
struct ConstantValueOf<unsigned int> {
    using Type = ConstantValueInt32;
};
template <>
struct ConstantValueOf<ConstantInt2> {
    using Type = ConstantValueInt2;
};
template <>
struct ConstantValueOf<ConstantInt3> {
    using Type = ConstantValueInt3;
};
template <>
struct ConstantValueOf<ConstantInt4> {
    using Type = ConstantValueInt4;
};
template <>
struct ConstantValueOf<ConstantFloat1> {
    using Type = ConstantValueFloat1;
};
template <>
struct ConstantValueOf<ConstantFloat2> {
    using Type = ConstantValueFloat2;
};
template <>
struct ConstantValueOf<ConstantFloat3> {
    using Type = ConstantValueFloat3;
};
template <>
struct ConstantValueOf<ConstantFloat4> {
    using Type = ConstantValueFloat4;
};
template <>
struct ConstantValueOf<std::string> {
    using Type = ConstantValueString;
};

// A new, unattached constant holding the value; nothing is recorded.
template <class T>
std::unique_ptr<typename ConstantValueOf<T>::Type> newConstantValue(const T& value)
{
    auto constant = std::make_unique<typename ConstantValueOf<T>::Type>();
    constant->assign(value);
    return constant;
}

} // namespace Tev::VGRData::Content
