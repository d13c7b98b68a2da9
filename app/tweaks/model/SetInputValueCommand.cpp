/*
 * Carries one committed value between the undo stack and the preset. Constructing the command
 * writes nothing; the first write comes with the first redo().
 */
#include "tweaks/model/SetInputValueCommand.h"

#include "tweaks/model/TweakListModel.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "sorbex/SorbexLogger.h"

#include <utility>

namespace Tev::Sorbex {

namespace {
const std::string kTag("SetInputValueCommand");
}

SetInputValueCommand::SetInputValueCommand(Tev::RenderableBase::RenderablePreset* preset, unsigned int uid,
                                           QVariant oldValue, QVariant newValue)
    : m_preset(preset)
    , m_uid(uid)
    , m_oldValue(std::move(oldValue))
    , m_newValue(std::move(newValue))
{
}

SetInputValueCommand::~SetInputValueCommand() = default;

void SetInputValueCommand::redo()
{
    apply(m_newValue);
}

void SetInputValueCommand::undo()
{
    apply(m_oldValue);
}

void SetInputValueCommand::apply(const QVariant& value)
{
    if (!m_preset) {
        // The document's preset was replaced since the value was committed.
        sorbexLogger().warning(kTag) << "Tev::Sorbex::SetInputValueCommand::apply(): the preset of parameter "
                                     << m_uid << " no longer exists; nothing to do.";
        return;
    }
    // After a live edit the preset already holds the value, so writeValue() changes nothing and
    // sends no signal. The committed value is still recorded below, after any valueChanged, whose
    // listeners therefore see the previous one.
    TweakListModel::writeValue(*m_preset, m_uid, value);
    m_preset->effectiveValues().insert(m_uid, value);
}

} // namespace Tev::Sorbex
