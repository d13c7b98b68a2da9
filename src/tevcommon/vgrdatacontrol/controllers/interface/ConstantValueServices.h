// Reading and writing the constant that a graph input holds as its default
// or a preset input as its value, exchanged as typed values; and replacing
// the usage list of an output or input in one modification step.
#pragma once

#include "data/tree/BaseObject.h"
#include "vgrdata/content/ParamInput.h"
#include "vgrdata/content/Preset.h"

#include <QList>

#include <boost/any.hpp>

#include <memory>
#include <string>

namespace Tev::Data {
class ModificationContext;
}

namespace Tev::VGRDataControl {

// One usage entry: name, components, colour space.
struct UsageEntry {
    std::string name;
    std::string components;
    std::string colorSpace;
};

// A new constant object of the type's class holding `value`; null for a
// type without a constant or a value of another held type.
std::unique_ptr<Tev::Data::BaseObject> constantForValue(unsigned int valueType, const boost::any& value);

// False for a type without a constant (colour, grayscale) and an empty value
// when the held constant is not of the type's class.
boost::any parameterConstantValue(const Tev::VGRData::Content::ParamInput& input);
// Empty for a type without a constant.
boost::any presetInputValue(const Tev::VGRData::Content::PresetInput& presetInput);
// Records nothing when the default already equals the value.
bool setParameterConstantValue(Tev::Data::ModificationContext& context, Tev::VGRData::Content::ParamInput& input,
                               const boost::any* value);
// For a preset input still being built: no history.
bool setPresetInputValue(Tev::VGRData::Content::PresetInput& presetInput, const boost::any* value);
bool replaceUsageList(Tev::Data::ModificationContext& context,
                      Tev::Data::ContainerList<Tev::VGRData::Content::Usage>& usages, const QList<UsageEntry>& entries);

} // namespace Tev::VGRDataControl
