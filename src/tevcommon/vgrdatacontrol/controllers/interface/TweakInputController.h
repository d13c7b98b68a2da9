// The controller of one input tweak: a graph input that is not connectable
// and holds a value (boolean, integer, float or text). Adds to the input
// controller the value and its signal, the type change, the entries of a
// drop-down widget and the initialisation from a parameter description or
// a description record. Every edit carries the controller's history class,
// so successive edits merge while that class is set. Main thread only.
#pragma once

#include "vgrdatacontrol/controllers/interface/InputController.h"
#include "vgrdatacontrol/controllers/interface/ParamInputStruct.h"

#include "vgrdata/library/Parameter.h"

#include <boost/any.hpp>
#include <boost/signals2/trackable.hpp>

#include <vector>

namespace Tev::VGRDataControl {

struct DropdownEntry {
    int value = 0;
    std::string label;
};

class TweakInputController : public InputController, public boost::signals2::trackable {
public:
    explicit TweakInputController(Tev::VGRData::Content::ParamInput* input);
    ~TweakInputController() override;

    bool setType(unsigned int type) override;

    // The default value by the input's type (false for a type without a
    // value); empty when the held constant is of another class or the input
    // is gone or detached.
    boost::any value() const;
    // False, and the input unchanged, for a value of another type.
    bool setValue(const boost::any& value);
    void setHistoryClass(const QString& historyClass) { m_historyClass = historyClass; }
    const QString& historyClass() const { return m_historyClass; }

    // The "parameters" option of a "dropdownlist" widget: a leading field,
    // then value;label pairs whose value is an integer.
    std::vector<DropdownEntry> dropdownEntries() const;
    unsigned int dropdownEntryCount() const { return unsigned(dropdownEntries().size()); }

    ParamInputStruct description() const;

    bool initFromDescription(const Tev::VGRData::Desc::Parameter& description);
    bool initFromStruct(const ParamInputStruct& record);
    // "editorID" names the widget; other keys set widget options (an empty
    // text removes one).
    bool setWidgetAttributes(const AttributeMap& attributes);

    static bool applyWidgetAttributes(Tev::VGRData::Content::ParamInput& input,
                                      Tev::Data::ModificationContext& context, const AttributeMap& attributes);

    boost::signals2::signal<void(const boost::any&)> valueChanged;

private:
    QString m_historyClass;
    Tev::Data::ListenerBridge<7, 9> m_valueBridge;
};

} // namespace Tev::VGRDataControl
