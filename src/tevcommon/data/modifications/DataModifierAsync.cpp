/*
 * Runs each edit at once through the command manager and adds it to the history if it succeeded.
 * Group boundaries arrive another way: the constructor listens for the begin and end commands that
 * the manager reports as succeeded. Edits pass through run, which refuses them while m_blocked is
 * above zero and keeps m_depth raised while the command executes.
 */
#include "data/modifications/DataModifierAsync.h"

#include "core/components/ComponentsTable.h"
#include "data/DataLogger.h"

namespace Tev::Data {

DataModifierAsync::DataModifierAsync(QSharedPointer<Tev::Core::ICommandManager> commandManager, QObject* parent)
    : QObject(parent), m_commandManager(std::move(commandManager))
{
    // Transactions bracket the commands of one user edit: the history makes
    // them one step, or keeps nothing of a group that is not undoable.
    if (m_commandManager) {
        connect(m_commandManager.data(), &Tev::Core::ICommandManager::commandSucceedSignal, this,
                [this](const Tev::Core::ICommand::SPtr& command) {
                    if (auto* begin = dynamic_cast<Tev::Core::BeginGroupCommand*>(command.data())) {
                        const Tev::Core::ICommandGroupSPtr& group = begin->group();
                        // A null group opens an undoable group with an empty name: casting a null
                        // pointer gives null, and its negation is true.
                        m_history.beginGroup(group ? group->name() : QString(),
                                             !group.dynamicCast<Tev::Core::NotUndoableCommandGroup>());
                    } else if (dynamic_cast<Tev::Core::EndGroupCommand*>(command.data())) {
                        m_history.endGroup();
                    }
                },
                Qt::DirectConnection);
    }
}

DataModifierAsync::~DataModifierAsync() = default;

QSharedPointer<DataModifierAsync> DataModifierAsync::instance()
{
    return Tev::Core::firstComponent<DataModifierAsync>();
}

Tev::Core::ICommand::SPtr DataModifierAsync::executeDataModification(std::function<bool(ModificationContext&)> function,
                                                                     const QString& historyDesc,
                                                                     const QString& historyClass)
{
    // Returned even when run refuses it or it fails, so a non-null result does not mean that the
    // edit took place.
    Tev::Core::ICommand::SPtr command(new CommandDataModification(std::move(function), historyDesc, historyClass));
    run(command, historyDesc, historyClass);
    return command;
}

void DataModifierAsync::enterModification(const QString&, const QString&)
{
    // A modification started from a listener's handler nests in the running one.
    ++m_depth;
}

void DataModifierAsync::leaveModification()
{
    // An unmatched call is ignored, so the depth cannot drop below zero.
    if (m_depth > 0)
        --m_depth;
}

void DataModifierAsync::run(const Tev::Core::ICommand::SPtr& command, const QString& historyDesc,
                            const QString& historyClass)
{
    // Checked before the depth is raised, so a refused edit leaves m_depth alone; its command is
    // neither executed nor added to the history.
    if (m_blocked > 0) {
        dataLogger().error("DataModifierAsync")
            << "Tev::Data::DataModifierAsync::run(): '" << historyDesc << "' refused while a question is open";
        return;
    }
    enterModification(historyDesc, historyClass);
    // Lowers the depth on every way out, including the early return below and an exception from
    // execute.
    struct Leave {
        DataModifierAsync* modifier;
        ~Leave() { modifier->leaveModification(); }
    } leave{this};
    if (!m_commandManager) {
        dataLogger().error("DataModifierAsync")
            << "Tev::Data::DataModifierAsync::run(): no command manager for '" << historyDesc << "'";
        return;
    }
    if (m_commandManager->execute(command))
        m_history.add(command);
}

} // namespace Tev::Data
