/*
 * Keeps executed commands in an undo list and a redo list and folds grouped commands into single
 * steps. Commands come in through add(), which sends them to the innermost open group or through
 * push() to the undo list. Closing a group hands its commands to the enclosing group, or makes a
 * step of them when it was the outermost. undo() and redo() move the last step from one list to
 * the other, but only if the command succeeds. Since add() rejects commands that are not undoable,
 * the other methods use the result of undoable() without a null check.
 */
#include "data/modifications/ModificationHistory.h"

#include <utility>

namespace Tev::Data {

namespace {

Tev::Core::IUndoableCommand* undoable(const Tev::Core::ICommand::SPtr& command)
{
    return dynamic_cast<Tev::Core::IUndoableCommand*>(command.data());
}

// The commands of one group as one step: undone newest first, redone in
// their order. Already executed when it is made.
class GroupStep : public Tev::Core::IUndoableCommand {
public:
    GroupStep(const QString& name, QList<Tev::Core::ICommand::SPtr> commands)
        : m_name(name), m_commands(std::move(commands))
    {
    }
    // The commands ran before the group was closed, so running them here would apply them twice.
    bool execute() override { return true; }
    QString name() const override { return m_name; }
    bool undo() override
    {
        // With commands A, B, C the order is C, B, A. If A fails, B and then C are redone, which
        // restores the state from before the call.
        for (int index = m_commands.size() - 1; index >= 0; --index) {
            if (!undoable(m_commands.at(index))->undo()) {
                // Put back what was undone, so the step stays whole.
                for (int later = index + 1; later < m_commands.size(); ++later)
                    undoable(m_commands.at(later))->redo();
                return false;
            }
        }
        return true;
    }
    bool redo() override
    {
        for (int index = 0; index < m_commands.size(); ++index) {
            if (!undoable(m_commands.at(index))->redo()) {
                // The mirror case: if C fails, B and then A are undone again.
                for (int earlier = index - 1; earlier >= 0; --earlier)
                    undoable(m_commands.at(earlier))->undo();
                return false;
            }
        }
        return true;
    }
    // A closed group does not absorb later commands, so a command pushed after it becomes a step
    // of its own.
    bool canMergeWith(const Tev::Core::ICommand::SPtr&) const override { return false; }
    bool mergeWith(const Tev::Core::ICommand::SPtr&) override { return false; }

private:
    QString m_name;
    QList<Tev::Core::ICommand::SPtr> m_commands;
};

} // namespace

void ModificationHistory::add(const Tev::Core::ICommand::SPtr& command)
{
    if (!undoable(command))
        return;
    // One group that is not undoable, at any depth, is enough to drop the command, even when the
    // innermost group is undoable.
    for (const OpenGroup& group : m_open) {
        if (!group.undoable)
            return;
    }
    if (!m_open.isEmpty()) {
        m_open.last().commands.append(command);
        return;
    }
    push(command);
}

void ModificationHistory::beginGroup(const QString& name, bool undoable)
{
    m_open.append(OpenGroup{name, undoable, {}});
}

void ModificationHistory::endGroup()
{
    // An endGroup() without an open group is ignored, which also covers groups that clear() has
    // discarded.
    if (m_open.isEmpty())
        return;
    OpenGroup group = m_open.takeLast();
    if (!group.undoable || group.commands.isEmpty())
        return;
    // Nested groups are flattened: the commands move up in their order and the inner name is lost.
    if (!m_open.isEmpty()) {
        m_open.last().commands.append(group.commands);
        return;
    }
    // A lone command is pushed as itself, so it can still merge with the newest step; the group
    // name is not used then.
    if (group.commands.size() == 1) {
        push(group.commands.first());
        return;
    }
    const QString name = group.name.isEmpty() ? group.commands.first()->name() : group.name;
    m_redo.clear();
    m_undo.append(Tev::Core::ICommand::SPtr(new GroupStep(name, std::move(group.commands))));
}

void ModificationHistory::push(const Tev::Core::ICommand::SPtr& command)
{
    // Redo steps start from the state before this command, so they go even when the command is
    // merged.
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
    // The step is in neither list while it runs; on failure it returns to the end of the list, so
    // the order is unchanged.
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
    m_open.clear();
    m_undo.clear();
    m_redo.clear();
}

} // namespace Tev::Data
