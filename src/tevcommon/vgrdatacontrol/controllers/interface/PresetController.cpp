/*
 * Keeps one PresetInputController per preset input, in list order, and updates that set only by
 * replaying list changes. Adding an input therefore takes two paths: a command changes the data,
 * the list message makes replay build the controller, and addPresetInput then finds it by uid.
 * Label and user tag edits also run as commands, and their listeners both lead to presetChanged.
 * The constructor fills the entries by replaying the list as it stands.
 */
#include "vgrdatacontrol/controllers/interface/PresetController.h"

#include "vgrdatacontrol/utilities/ChangeListReplay.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"

#include <QCoreApplication>
#include <QObject>

#include <iterator>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

// Carries the request into the callback and the result back out: the callback overwrites the
// fields with what was really created, and addPresetInput reads them back from the command.
struct AddPresetInputInfo {
    int uid = 0;
    std::string identifier;
    boost::any value;
    int type = 0;
};

// Returning false makes the whole step fail, so the new input does not remain. The info argument
// is taken by reference because its final contents are the reply.
bool addPresetInputCallback(Content::Preset& preset, Tev::Data::ModificationContext& context,
                            AddPresetInputInfo& info)
{
    Content::PresetInput* created =
        createPresetInput(context, preset, unsigned(info.uid), QString::fromStdString(info.identifier), info.value,
                          unsigned(info.type));
    // A value that does not fit the type would leave a preset input without
    // a value: the step is refused and rolled back.
    if (!created->paramValue.held())
        return false;
    // A short-lived controller reads the new input back, so the reply has the same form as the
    // values that callers get from the lasting controllers.
    const PresetInputController reader{Tev::Data::SecuredPtr<Content::PresetInput>(created)};
    info.uid = reader.uid();
    info.identifier = reader.identifier();
    info.value = reader.value();
    info.type = reader.type();
    return true;
}

} // namespace

PresetController::PresetController(const Tev::Data::SecuredPtr<Content::Preset>& preset) : m_preset(preset)
{
    m_listBridge.signal.connect([this](const Tev::Data::DataMessage& message) { onListMessage(message); });
    m_labelBridge.signal.connect([this](const Tev::Data::DataMessage&) { presetChanged(); });
    m_usertagsBridge.signal.connect([this](const Tev::Data::DataMessage&) { presetChanged(); });
    // Without a preset no listener is attached and no entry is made; the text getters then return
    // empty strings.
    Content::Preset* watched = m_preset.get();
    if (!watched)
        return;
    watched->presetinputs.addListener(&m_listBridge);
    watched->label.addListener(&m_labelBridge);
    watched->usertags.addListener(&m_usertagsBridge);
    replay(initialChangeList(int(watched->presetinputs.count())));
}

PresetController::~PresetController()
{
    // The slots capture this and reach m_entries through replay, so they are cut before the
    // entries are cleared.
    m_listBridge.signal.disconnect_all_slots();
    m_labelBridge.signal.disconnect_all_slots();
    m_usertagsBridge.signal.disconnect_all_slots();
    m_entries.clear();
}

std::string PresetController::label() const
{
    const Content::Preset* preset = m_preset.get();
    return preset ? preset->label.value() : std::string();
}

std::string PresetController::usertags() const
{
    const Content::Preset* preset = m_preset.get();
    return preset ? preset->usertags.value() : std::string();
}

// The index must be below the number of entries, because the iterator is stepped that far and
// dereferenced directly.
PresetInputController* PresetController::presetInputAt(unsigned int index) const
{
    return std::next(m_entries.begin(), std::ptrdiff_t(index))->get();
}

PresetInputController* PresetController::findPresetInputByUid(int uid) const
{
    PresetInputController* found = nullptr;
    for (const auto& entry : m_entries) {
        // Entries whose preset input is gone are skipped before their uid is compared. The loop
        // runs to the end, so the last entry wins if two share a uid; without a match the result
        // is null.
        if (entry->presetInput() && entry->uid() == uid)
            found = entry.get();
    }
    return found;
}

PresetInputController* PresetController::addPresetInput(int uid, const std::string& identifier,
                                                        const boost::any& value, int type)
{
    // The label and the values travel with the command, and the result is null if the command is
    // refused, for example for a value that does not fit the type.
    const auto command = executeControllerModification<Content::Preset>(
        &addPresetInputCallback, m_preset, AddPresetInputInfo{uid, identifier, value, type},
        QCoreApplication::translate("Tev::VGRDataControl::PresetController", "Add PresetInput"), QString());
    AddPresetInputInfo info;
    // The reply is read only after success. The callback type named here must be the one the
    // command was made with, as it determines the type of the argument read back.
    if (!commandSucceeded(command) ||
        !Tev::Data::DataModifierAsync::readBackArgument<Content::Preset, decltype(&addPresetInputCallback)>(command,
                                                                                                             info))
        return nullptr;
    // The search uses the uid from the reply, not the requested one, since the created input may
    // have been given another.
    return findPresetInputByUid(info.uid);
}

bool PresetController::setLabel(const std::string& label)
{
    Content::Preset* preset = m_preset.get();
    // The result tells whether the command succeeded. Listeners hear of the new label through the
    // label bridge, not from this method.
    return preset && commandSucceeded(executeSetStringAttribute(
                         &assignAttributeCallback, Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>(&preset->label),
                         label, QObject::tr("Set preset label"), QString()));
}

bool PresetController::setUsertags(const std::string& usertags)
{
    Content::Preset* preset = m_preset.get();
    return preset &&
           commandSucceeded(executeSetStringAttribute(
               &assignAttributeCallback, Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>(&preset->usertags),
               usertags, QObject::tr("Set preset usertags"), QString()));
}

void PresetController::onListMessage(const Tev::Data::DataMessage& message)
{
    replay(message.changeSet.runs());
}

// Applies the changes to m_entries so that entry i keeps standing for preset input i, which
// presetInputAt relies on.
void PresetController::replay(const std::vector<Tev::Data::ChangeSet::Run>& changes)
{
    Content::Preset* preset = m_preset.get();
    if (!preset)
        return;
    using Element = std::unique_ptr<PresetInputController>;
    ReplayHooks<Element, Content::PresetInput*> hooks;
    // Builds the controller for an inserted input and emits no signal, unlike the two hooks below.
    hooks.create = [](Content::PresetInput* presetInput, int) {
        return std::make_unique<PresetInputController>(Tev::Data::SecuredPtr<Content::PresetInput>(presetInput));
    };
    hooks.remove = [this](Element&, int index) { presetInputRemoved(std::size_t(index)); };
    // A move passes on only the old position, and the hook is handed the existing controller, so
    // none is built for it here.
    hooks.moved = [this](Content::PresetInput*, Element&, int from, int) { presetInputMoved(std::size_t(from)); };
    Content::PresetInputList& list = preset->presetinputs;
    replayChangeList<Element, Content::PresetInput*>(
        changes, [&list](int index) { return list.elementAt(std::size_t(index)); }, 0, m_entries, hooks);
}

} // namespace Tev::VGRDataControl
