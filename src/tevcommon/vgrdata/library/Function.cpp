/*
 * Stores the constructor arguments in the description and makes its connector items.
 */
#include "vgrdata/library/Function.h"

#include <utility>

namespace Tev::VGRData::Desc {

Function::Function(QString identifier_, uint32_t type_, uint32_t outputType_, QString label_, QString help_,
                   uint32_t templateSet, uint32_t dataType_, Items inputs_, Attributes attributes_, uint32_t flags_)
    : identifier(std::move(identifier_))
    , type(type_)
    , outputType(outputType_)
    , flags(flags_)
    , inputs(std::move(inputs_))
    , dataType(dataType_)
    , label(std::move(label_))
    , help(std::move(help_))
    , attributes(std::move(attributes_))
{
    // A whole set becomes one element: INTEGER1 | FLOAT1 adds one mask, not two types.
    if (templateSet != 0)
        templateTypes.push_back(templateSet);
}

Item Function::input(const QString& identifier, uint32_t acceptedTypes, int32_t flags, const QString& label)
{
    // Brace initialisation rejects an implicit narrowing from uint32_t to int32_t, hence the cast.
    return Item{identifier, static_cast<int32_t>(acceptedTypes), flags, label, QString()};
}

} // namespace Tev::VGRData::Desc
