// Shared helpers of the graph content classes: element descriptions built
// once per class or member, and in-place value setting for detached records.
#pragma once

#include "data/tree/Attribute.h"
#include "data/tree/BaseObject.h"
#include "data/tree/Containers.h"

#include <QString>

#include <memory>
#include <string>

namespace Tev::VGRData::Content {

// Declares a meta class whose description names the element and says whether
// the member is optional. The description is a function-local static, so it
// is built once on first use from any thread.
#define TEV_CONTENT_META(Meta, text, isOptional)                                 \
    struct Meta {                                                                \
        static const ::Tev::Data::MemberMeta& staticMeta()                       \
        {                                                                        \
            static const ::Tev::Data::MemberMeta meta(QStringLiteral(text), isOptional); \
            return meta;                                                         \
        }                                                                        \
    }

// Gives a class its own element description and answers meta() with it.
#define TEV_CONTENT_ELEMENT(text, isOptional)                                    \
    static const ::Tev::Data::MemberMeta& staticMeta()                           \
    {                                                                            \
        static const ::Tev::Data::MemberMeta meta(QStringLiteral(text), isOptional); \
        return meta;                                                             \
    }                                                                            \
    const ::Tev::Data::MemberMeta& meta() const override { return staticMeta(); }

// Sets the value of an attribute of a record that belongs to no attached tree
// (a record being built by a creator): no history and no message. The text
// form is exact for the strings, unsigned numbers and flags set this way.
template <class T>
void assignDetached(Tev::Data::Attribute<T>& attribute, const T& value)
{
    if constexpr (std::is_same_v<T, std::string>)
        attribute.fromString(value);
    else if constexpr (std::is_same_v<T, bool>)
        attribute.fromString(value ? "1" : "0");
    else
        attribute.fromString(std::to_string(value));
}

// A list whose element class and element name are fixed by its own class.
template <class T, class Meta>
class NamedList : public Tev::Data::ContainerList<T> {
public:
    static const Tev::Data::MemberMeta& staticMeta() { return Meta::staticMeta(); }
    const Tev::Data::MemberMeta& meta() const override { return Meta::staticMeta(); }
};

} // namespace Tev::VGRData::Content
