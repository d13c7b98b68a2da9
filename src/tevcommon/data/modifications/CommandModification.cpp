/*
 * Runs a change inside a ModificationContext that records into a HistoryScratch, and keeps that
 * scratch as the undo state when the change succeeds. Undo and redo share replay, which reverts
 * one scratch while recording the inverse into another, so m_undo and m_redo take turns. The
 * subclasses supply only runModification.
 */
#include "data/modifications/CommandModification.h"

#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"

#include <typeinfo>

namespace Tev::Data {

ModificationCommandBase::ModificationCommandBase(QString historyDesc, QString historyClass)
    : m_historyDesc(std::move(historyDesc)), m_historyClass(std::move(historyClass))
{
}

ModificationCommandBase::~ModificationCommandBase() = default;

bool ModificationCommandBase::execute()
{
    auto scratch = std::make_shared<HistoryScratch>();
    bool succeeded = false;
    {
        ModificationContext context(scratch);
        try {
            succeeded = runModification(context);
        } catch (...) {
            // No half edit may stay in the document without an undo step.
            context.setRolledBack(true);
            throw;
        }
        // Must be set while the context is still open, because the choice between rollback and
        // commit takes effect when it ends.
        context.setRolledBack(!succeeded);
    }
    if (succeeded) {
        m_undo = std::move(scratch);
        m_redo.reset();
    }
    return succeeded;
}

// Returns false and changes nothing when `from` is null, so a second undo in a row fails until a
// redo has refilled m_undo.
bool ModificationCommandBase::replay(std::shared_ptr<HistoryScratch>& from, std::shared_ptr<HistoryScratch>& to)
{
    if (!from)
        return false;
    auto inverse = std::make_shared<HistoryScratch>();
    {
        ModificationContext context(inverse);
        context.setReplay(true);
        from->revertAll(context);
        from.reset();
    }
    // Handed over only after the context has ended, so `to` never holds a half-recorded scratch.
    to = std::move(inverse);
    return true;
}

bool ModificationCommandBase::undo()
{
    return replay(m_undo, m_redo);
}

bool ModificationCommandBase::redo()
{
    return replay(m_redo, m_undo);
}

bool ModificationCommandBase::canMergeWith(const Tev::Core::ICommand::SPtr& other) const
{
    if (!other || m_historyClass.isEmpty())
        return false;
    const Tev::Core::ICommand& command = *other;
    // Compares exact dynamic types, which makes the static_cast below valid; a CommandModification
    // and a CommandDataModification do not merge, even with equal merge classes.
    if (typeid(command) != typeid(*this))
        return false;
    return static_cast<const ModificationCommandBase&>(command).m_historyClass == m_historyClass;
}

bool ModificationCommandBase::mergeWith(const Tev::Core::ICommand::SPtr& other)
{
    if (!canMergeWith(other))
        return false;
    auto* newer = static_cast<ModificationCommandBase*>(other.data());
    if (!newer->m_undo || !m_undo)
        return false;
    // One undo now reverts both edits, the newer first; `other` is left with an empty scratch.
    m_undo->append(*newer->m_undo);
    return true;
}

CommandModification::CommandModification(std::unique_ptr<DataModificationBase> modification, QString historyDesc,
                                         QString historyClass)
    : ModificationCommandBase(std::move(historyDesc), std::move(historyClass)), m_modification(std::move(modification))
{
}

bool CommandModification::runModification(ModificationContext& context)
{
    if (!m_modification)
        return false;
    return m_modification->apply(context);
}

CommandDataModification::CommandDataModification(std::function<bool(ModificationContext&)> modification,
                                                 QString historyDesc, QString historyClass)
    : ModificationCommandBase(std::move(historyDesc), std::move(historyClass)), m_modification(std::move(modification))
{
}

bool CommandDataModification::runModification(ModificationContext& context)
{
    return m_modification(context);
}

} // namespace Tev::Data
