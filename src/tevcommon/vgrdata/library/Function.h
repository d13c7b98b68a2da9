// The static description of one function-graph node kind: keys, output and
// stored-value types, input connectors, template types, texts and GUI hints.
#pragma once

#include "vgrdata/library/Item.h"
#include "vgrdata/library/Parameter.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tev::VGRData::Desc {

struct Function {
    // Flag: the kind is not offered in the function catalogue.
    static constexpr uint32_t kHiddenFromCatalogue = 0x80000;
    // Input flag carried on the first input of the variadic kinds.
    static constexpr int32_t kChainedInput = 0x1000;

    // A template set of 0 leaves the kind non-generic.
    Function(QString identifier, uint32_t type, uint32_t outputType, QString label, QString help,
             uint32_t templateSet = 0, uint32_t dataType = 0, Items inputs = {}, Attributes attributes = {},
             uint32_t flags = 0);

    // An input connector: identifier, accepted type set, flags and label.
    static Item input(const QString& identifier, uint32_t acceptedTypes, int32_t flags = 0,
                      const QString& label = QString());

    QString identifier;
    uint32_t type = 0;
    uint32_t outputType = 0;
    uint32_t flags = 0;
    Items inputs;
    uint32_t dataType = 0;
    std::vector<uint32_t> templateTypes;
    QString label;
    QString help;
    Attributes attributes;
};

using FunctionSPtr = std::shared_ptr<const Function>;

} // namespace Tev::VGRData::Desc
