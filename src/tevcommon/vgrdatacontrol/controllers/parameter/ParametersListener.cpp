/*
 * Turns a list's change messages into parameterInserted signals and looks parameters up by name.
 * handle() walks the runs of the change set with a cursor into the list, gathers the inserted
 * parameters and signals them afterwards. The list is held through a SecuredPtr that is read anew
 * on each call, so lookup and handling do nothing when it yields null.
 */
#include "vgrdatacontrol/controllers/parameter/ParametersListener.h"

#include "data/listeners/ChangeSet.h"

namespace Tev::VGRDataControl {

using Tev::Data::ChangeSet;

ParametersListener::ParametersListener(ParameterList& list) : m_list(&list) {}

ParametersListener::~ParametersListener()
{
    parameterInserted.disconnect_all_slots();
}

ParametersListener* ParametersListener::getOrCreate(ParameterList& list)
{
    for (const Tev::Data::BaseObject::ListenerEntry& entry : list.listenerEntries()) {
        if (auto* existing = dynamic_cast<ParametersListener*>(entry.listener.get()))
            return existing;
    }
    auto* listener = new ParametersListener(list); // owned by the list from here on
    list.addListener(listener);
    return listener;
}

ParametersListener::ParameterBox ParametersListener::findParameter(const std::string& name) const
{
    ParameterList* list = m_list.get();
    if (!list)
        return {};
    for (std::size_t index = 0; index < list->count(); ++index) {
        Tev::VGRData::Content::Parameter* parameter = list->elementAt(index);
        if (parameter->name.value() == name)
            return ParameterBox(parameter);
    }
    return {};
}

void ParametersListener::handle(const Tev::Data::DataMessage& message)
{
    ParameterList* list = m_list.get();
    if (!list)
        return;
    // Collected first: a slot may edit the list while it is told.
    std::vector<ParameterBox> inserted;
    // Index into the list as it stands after the change. Kept 2 followed by Inserted 1 puts the
    // cursor at 2, so elementAt(2) is the new parameter. Kinds that fall to the default case take
    // no place in the list and leave the cursor alone.
    std::size_t cursor = 0;
    for (const ChangeSet::Run& run : message.changeSet.runs()) {
        switch (run.kind) {
        case ChangeSet::Kept:
        case ChangeSet::Changed:
            if (run.count > 0)
                cursor += std::size_t(run.count);
            break;
        case ChangeSet::Inserted:
            for (int i = 0; i < run.count && cursor < list->count(); ++i, ++cursor)
                inserted.emplace_back(list->elementAt(cursor));
            break;
        case ChangeSet::MovedTo:
            ++cursor;
            break;
        default:
            break;
        }
    }
    // Each box is tested again right before its signal, because a slot called for an earlier
    // parameter may have removed this one.
    for (const ParameterBox& parameter : inserted) {
        if (parameter)
            parameterInserted(parameter, parameter->name.value());
    }
}

} // namespace Tev::VGRDataControl
