// The controller of one preset of a compositing graph: one preset-input
// handle per preset input in list order, removals and moves of that list
// and changes of the label and user tags as signals, and three undoable
// edits (add a preset input, set the label, set the user tags). Created and
// owned by the compositing graph controller; main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Preset.h"
#include "vgrdatacontrol/controllers/interface/PresetInputController.h"

#include <boost/any.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <cstddef>
#include <list>
#include <memory>
#include <string>

namespace Tev::VGRDataControl {

class PresetController : public boost::signals2::trackable {
public:
    explicit PresetController(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Preset>& preset);
    virtual ~PresetController();
    PresetController(const PresetController&) = delete;
    PresetController& operator=(const PresetController&) = delete;

    std::string label() const;
    std::string usertags() const;
    const Tev::Data::SecuredPtr<Tev::VGRData::Content::Preset>& preset() const { return m_preset; }

    std::size_t presetInputCount() const { return m_entries.size(); }
    PresetInputController* presetInputAt(unsigned int index) const;
    // The last handle of that uid, or null.
    PresetInputController* findPresetInputByUid(int uid) const;

    // "Add PresetInput": the uid and identifier are taken as given. The new
    // handle; null when the value does not fit the type or the step failed.
    PresetInputController* addPresetInput(int uid, const std::string& identifier, const boost::any& value, int type);
    // Each one undoable step, also for the stored text; whether it succeeded.
    bool setLabel(const std::string& label);
    bool setUsertags(const std::string& usertags);

    // The position the preset input had before the move.
    boost::signals2::signal<void(std::size_t)> presetInputMoved;
    boost::signals2::signal<void(std::size_t)> presetInputRemoved;
    boost::signals2::signal<void()> presetChanged;

private:
    void onListMessage(const Tev::Data::DataMessage& message);
    void replay(const std::vector<Tev::Data::ChangeSet::Run>& changes);

    Tev::Data::ListenerBridge<5, 152> m_listBridge;
    Tev::Data::ListenerBridge<5, 2> m_labelBridge;
    Tev::Data::ListenerBridge<5, 2> m_usertagsBridge;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Preset> m_preset;
    std::list<std::unique_ptr<PresetInputController>> m_entries;
};

} // namespace Tev::VGRDataControl
