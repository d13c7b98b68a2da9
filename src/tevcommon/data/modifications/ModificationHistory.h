// The undo history of graph edits: executed modification commands, newest
// last, with undo, redo and merging of successive steps of one non-empty
// merge class. Used on the thread that runs the modifications.
#pragma once

#include "core/commands/Command.h"

#include <QList>
#include <QString>

namespace Tev::Data {

class ModificationHistory {
public:
    // Takes an executed command: merged into the newest step when that step
    // accepts it, else pushed as a new step. Either way the redo steps go.
    // Inside an open group the command joins the group instead; inside a
    // group that is not undoable it is not kept at all.
    void add(const Tev::Core::ICommand::SPtr& command);
    // Groups nest; the commands of an outermost undoable group become one
    // step, named after the group (or its first command when it has no name).
    void beginGroup(const QString& name, bool undoable);
    void endGroup();
    bool undo();
    bool redo();

    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    int undoCount() const { return m_undo.size(); }
    int redoCount() const { return m_redo.size(); }
    QString undoText() const;
    QString redoText() const;
    void clear();

private:
    struct OpenGroup {
        QString name;
        bool undoable = true;
        QList<Tev::Core::ICommand::SPtr> commands;
    };
    void push(const Tev::Core::ICommand::SPtr& command);

    QList<OpenGroup> m_open;
    QList<Tev::Core::ICommand::SPtr> m_undo;
    QList<Tev::Core::ICommand::SPtr> m_redo;
};

} // namespace Tev::Data
