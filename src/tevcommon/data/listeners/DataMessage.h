// The change message that a document object's listeners receive after a
// modification, with the elementary change records it refers to.
#pragma once

#include "data/listeners/ChangeSet.h"
#include "data/SecuredObject.h"

#include <QtGlobal>

#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Tev::Data {

class BaseObject;
class ListenerBase;
class ModificationContext;

// One elementary change; owned by the modification context that made it.
struct ChangeRecord {
    BaseObject* target = nullptr;
    int kind = 0;
    BaseObject* object = nullptr;
    quint64 from = 0;
    quint64 to = 0;
};

// The records of one context, shared with the messages that point into them.
using ChangeRecordBlock = std::deque<ChangeRecord>;

struct DataMessage {
    enum Kind : quint32 {
        ChildChanged = 1,
        ValueChanged = 2,
        Detached = 4,
        Inserted = 8,
        Removed = 16,
        Moved = 128,
    };
    static constexpr quint32 ownKinds = ValueChanged | Detached | Inserted | Removed | Moved;

    SecuredPtr<BaseObject> object;
    ModificationContext* context = nullptr;
    quint32 kinds = 0;
    ChangeSet changeSet;
    // Valid only while the handler runs.
    std::vector<ChangeRecord*> changes;
    // Keeps the records alive while the message is: a nested modification
    // merges its records into messages that an outer pass delivers after the
    // nested context has ended.
    std::vector<std::shared_ptr<const ChangeRecordBlock>> recordBlocks;

    // Adds a later message for the same object: a detach overrides every
    // other kind, change sets and records are appended.
    void merge(const DataMessage& later);
};

// The listeners of one delivery pass, by ascending priority.
using DeliveryQueue =
    std::map<int, std::vector<std::pair<SecuredPtr<ListenerBase>, std::shared_ptr<DataMessage>>>>;

} // namespace Tev::Data
