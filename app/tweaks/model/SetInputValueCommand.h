// One committed parameter value as an undo step: redo writes the new value
// into the preset and records it as committed, undo does the same with the
// old one. Never merges.
#pragma once

#include <QPointer>
#include <QUndoCommand>
#include <QVariant>

namespace Tev::RenderableBase {
class RenderablePreset;
}

namespace Tev::Sorbex {

class SetInputValueCommand : public QUndoCommand {
public:
    SetInputValueCommand(Tev::RenderableBase::RenderablePreset* preset, unsigned int uid, QVariant oldValue,
                         QVariant newValue);
    ~SetInputValueCommand() override;

    void redo() override;
    void undo() override;

private:
    void apply(const QVariant& value);

    // A guarded pointer: the preset may be gone by the time the step is undone.
    QPointer<Tev::RenderableBase::RenderablePreset> m_preset;
    unsigned int m_uid;
    QVariant m_oldValue;
    QVariant m_newValue;
};

} // namespace Tev::Sorbex
