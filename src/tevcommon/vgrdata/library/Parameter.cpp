/*
 * Builds parameter descriptions and answers two questions about them: which integer applies when a
 * node sets none, and which editor suits an interpretation hint. The constructors fill either a
 * default or an enumeration, while integerDefault() picks its source by the Enumerated flag alone,
 * so flags and data have to agree.
 */
#include "vgrdata/library/Parameter.h"

#include "data/tree/Vec.h"

#include <utility>

namespace Tev::VGRData::Desc {

Parameter::Parameter(QString identifier_, uint32_t type_, uint32_t flags_, std::any defaultValue_, QString label_,
                     QString description_, Attributes attributes_)
    : identifier(std::move(identifier_))
    , type(type_)
    , flags(flags_)
    , defaultValue(std::move(defaultValue_))
    , label(std::move(label_))
    , description(std::move(description_))
    , attributes(std::move(attributes_))
{
}

// Enumerated is not set here; the caller includes it in the flags. Without it integerDefault()
// skips the items, finds no default and returns 0.
Parameter::Parameter(QString identifier_, uint32_t type_, uint32_t flags_, Items enumeration_, QString label_,
                     QString description_, Attributes attributes_)
    : identifier(std::move(identifier_))
    , type(type_)
    , flags(flags_)
    , enumeration(std::move(enumeration_))
    , label(std::move(label_))
    , description(std::move(description_))
    , attributes(std::move(attributes_))
{
}

Parameter Parameter::input(QString identifier, uint32_t type, uint32_t flags, QString label, QString description,
                           Attributes attributes)
{
    Parameter entry(std::move(identifier), type, flags, std::any(), std::move(label), std::move(description),
                    std::move(attributes));
    entry.isInput = true;
    return entry;
}

uint32_t Parameter::integerDefault(int32_t itemFlags) const
{
    if (flags & Enumerated) {
        for (const Item& item : enumeration) {
            // The flags are compared whole, not as a bit test: an item with 3072 plus another bit
            // does not match. With flags 0 and 3072 on values 0 and 1, the result is 1.
            if (item.flags == itemFlags)
                return static_cast<uint32_t>(item.value);
        }
        return 0;
    }
    if (!defaultValue.has_value())
        return 0;
    // The pointer form of any_cast yields null on another type, which lets the unsigned case below
    // have its turn; that one casts by value and throws on a mismatch.
    if (const auto* vector = std::any_cast<Tev::Data::Vec<int, 1>>(&defaultValue))
        return static_cast<uint32_t>((*vector)[0]);
    return std::any_cast<uint32_t>(defaultValue);
}

std::optional<QString> editorForInterpretation(const QString& valueInterpretation)
{
    // Built once, on the first call. The match is exact and case-sensitive: "enum" gives
    // "dropdownlist", "Enum" gives nothing.
    static const QMap<QString, QString> editors{
        {QStringLiteral("angle"), QStringLiteral("angle")},
        {QStringLiteral("color"), QStringLiteral("color")},
        {QStringLiteral("enum"), QStringLiteral("dropdownlist")},
        {QStringLiteral("matrix"), QStringLiteral("transformation")},
        {QStringLiteral("sizepow2"), QStringLiteral("sizepow2")},
        {QStringLiteral("sampler"), QStringLiteral("text")},
    };
    const auto found = editors.constFind(valueInterpretation);
    if (found == editors.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace Tev::VGRData::Desc
