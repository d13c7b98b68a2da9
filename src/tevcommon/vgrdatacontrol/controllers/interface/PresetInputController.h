// The handle through which the layer reads one preset input (the uid and
// identifier of the graph input it sets, the value's type code and the
// value) and edits it undoably. Held by the preset controller, one per
// preset input; main thread only.
#pragma once

#include "data/SecuredObject.h"
#include "vgrdata/content/Preset.h"

#include <boost/any.hpp>

#include <string>

namespace Tev::VGRDataControl {

class PresetInputController {
public:
    explicit PresetInputController(const Tev::Data::SecuredPtr<Tev::VGRData::Content::PresetInput>& presetInput);

    // The readers need the preset input to exist.
    int uid() const;
    const std::string& identifier() const;
    int type() const;
    // The held constant as a typed value; empty for anything else.
    boost::any value() const;

    Tev::VGRData::Content::PresetInput* presetInput() const { return m_presetInput.get(); }

    // Each one undoable step, written as given; whether it succeeded.
    bool setIdentifier(const std::string& identifier);
    bool setType(unsigned int type);
    bool setUid(unsigned int uid);
    // A constant of the value's own type replaces what the preset input
    // holds (the type code stays). An unsigned number is taken as a single
    // integer; an empty value or a type without a constant is refused with
    // false and makes no step.
    bool setValue(const boost::any& value);

private:
    Tev::Data::SecuredPtr<Tev::VGRData::Content::PresetInput> m_presetInput;
};

} // namespace Tev::VGRDataControl
