#include "data/modifications/ModificationHistory.h"

namespace Tev::Data {

namespace {

Tev::Core::IUndoableCommand* undoable(const Tev::Core::ICommand::SPtr& command)
{
    return dynamic_cast<Tev::Core::IUndoableCommand*>(command.data());
}

} // namespace

void ModificationHistory::add(const Tev::Core::ICommand::SPtr& command)
{
    if (!undoable(command))
        return;
    m_redo.clear();
    if (!m_undo.isEmpty()) {
        Tev::Core::IUndoableCommand* newest = undoable(m_undo.last());
        if (newest->canMergeWith(command) && newest->mergeWith(command))
            return;
    }
    m_undo.append(command);
}

bool ModificationHistory::undo()
{
    if (m_undo.isEmpty())
        return false;
    Tev::Core::ICommand::SPtr command = m_undo.takeLast();
    if (!undoable(command)->undo()) {
        m_undo.append(command);
        return false;
    }
    m_redo.append(command);
    return true;
}

bool ModificationHistory::redo()
{
    if (m_redo.isEmpty())
        return false;
    Tev::Core::ICommand::SPtr command = m_redo.takeLast();
    if (!undoable(command)->redo()) {
        m_redo.append(command);
        return false;
    }
    m_undo.append(command);
    return true;
}

QString ModificationHistory::undoText() const
{
    return m_undo.isEmpty() ? QString() : m_undo.last()->name();
}

QString ModificationHistory::redoText() const
{
    return m_redo.isEmpty() ? QString() : m_redo.last()->name();
}

void ModificationHistory::clear()
{
    m_undo.clear();
    m_redo.clear();
}

} // namespace Tev::Data
