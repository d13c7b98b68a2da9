// The context of one running change of a graph document: it owns the change
// records, lists the objects that collected a message, feeds the undo
// scratch, and when it closes either delivers the messages and commits the
// history or rolls everything back. One thread, no locks.
#pragma once

#include "data/listeners/DataMessage.h"
#include "data/SecuredObject.h"

#include <memory>
#include <vector>

namespace Tev::Data {

class BaseObject;
class HistoryScratch;

class ModificationContext : public SecuredObject {
public:
    explicit ModificationContext(std::shared_ptr<HistoryScratch> scratch);
    ~ModificationContext() override;
    ModificationContext(const ModificationContext&) = delete;
    ModificationContext& operator=(const ModificationContext&) = delete;

    // The record stays at this address until the context ends.
    ChangeRecord* addChangeRecord(BaseObject* target, int kind, BaseObject* object, quint64 from, quint64 to);

    HistoryScratch& scratch() { return *m_scratch; }
    bool rolledBack() const { return m_rolledBack; }
    void setRolledBack(bool rolledBack) { m_rolledBack = rolledBack; }
    // An undo or redo: it restores every change of the recorded step, those
    // that listeners made in reaction included, so listeners make none of
    // their own.
    bool isReplay() const { return m_replay; }
    void setReplay(bool replay) { m_replay = replay; }

    void touch(BaseObject* object);
    std::size_t touchedCount() const { return m_touched.size(); }

    // Posts a message to the object and, as ChildChanged, to its ancestors.
    static void notifyContainerChange(BaseObject* object, ModificationContext* context, quint32 kinds,
                                      std::vector<ChangeRecord*> changes, const ChangeSet* changeSet);
    // Tells the object and its whole subtree that they left their container.
    static void notifyDetached(ModificationContext* context, BaseObject* object);

    void deliverMessages();
    void resetTouched();

private:
    // Watched, not owned: an object may die while the context runs.
    std::vector<SecuredPtr<BaseObject>> m_touched;
    std::shared_ptr<ChangeRecordBlock> m_changes = std::make_shared<ChangeRecordBlock>();
    std::shared_ptr<HistoryScratch> m_scratch;
    bool m_rolledBack = false;
    bool m_replay = false;
};

} // namespace Tev::Data
