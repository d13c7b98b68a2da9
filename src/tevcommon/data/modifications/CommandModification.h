// The undoable commands that run a change of a graph document: execute opens
// a modification context over a fresh history scratch, undo and redo replay
// the recorded items, and steps of one non-empty merge class merge.
#pragma once

#include "core/commands/Command.h"
#include "data/modifications/DataModification.h"

#include <QString>

#include <functional>
#include <memory>

namespace Tev::Data {

class HistoryScratch;

class ModificationCommandBase : public Tev::Core::UndoableCommand {
public:
    ModificationCommandBase(QString historyDesc, QString historyClass);
    ~ModificationCommandBase() override;

    // The context is rolled back when the modification fails or throws;
    // a throw then passes on.
    bool execute() override;
    QString name() const override { return m_historyDesc; }
    bool undo() override;
    bool redo() override;
    bool canMergeWith(const Tev::Core::ICommand::SPtr& other) const override;
    bool mergeWith(const Tev::Core::ICommand::SPtr& other) override;

    const QString& historyClass() const { return m_historyClass; }
    bool hasUndo() const { return m_undo != nullptr; }
    bool hasRedo() const { return m_redo != nullptr; }

protected:
    virtual bool runModification(ModificationContext& context) = 0;

private:
    static bool replay(std::shared_ptr<HistoryScratch>& from, std::shared_ptr<HistoryScratch>& to);

    std::shared_ptr<HistoryScratch> m_undo;
    std::shared_ptr<HistoryScratch> m_redo;
    QString m_historyDesc;
    QString m_historyClass;
};

class CommandModification : public ModificationCommandBase {
public:
    CommandModification(std::unique_ptr<DataModificationBase> modification, QString historyDesc,
                        QString historyClass);

    DataModificationBase* modification() const { return m_modification.get(); }

protected:
    bool runModification(ModificationContext& context) override;

private:
    std::unique_ptr<DataModificationBase> m_modification;
};

class CommandDataModification : public ModificationCommandBase {
public:
    CommandDataModification(std::function<bool(ModificationContext&)> modification, QString historyDesc,
                            QString historyClass);

protected:
    bool runModification(ModificationContext& context) override;

private:
    std::function<bool(ModificationContext&)> m_modification;
};

} // namespace Tev::Data
