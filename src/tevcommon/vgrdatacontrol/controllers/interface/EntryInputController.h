// The controller of one entry: a connectable graph input, which a
// connection feeds. Adds to the input controller the usages controller of
// the input and its own undoable type change. Created and owned by the
// inputs controller; main thread only.
#pragma once

#include "vgrdatacontrol/controllers/interface/InputController.h"
#include "vgrdatacontrol/controllers/interface/UsagesController.h"

#include <boost/signals2/trackable.hpp>

#include <memory>

namespace Tev::VGRDataControl {

class EntryInputController : public InputController, public boost::signals2::trackable {
public:
    explicit EntryInputController(Tev::VGRData::Content::ParamInput* input);
    ~EntryInputController() override;

    // Recorded also when the code is the stored one.
    bool setType(unsigned int type) override;

    UsagesController* usagesController() const { return m_usages.get(); }

private:
    std::unique_ptr<UsagesController> m_usages;
};

} // namespace Tev::VGRDataControl
