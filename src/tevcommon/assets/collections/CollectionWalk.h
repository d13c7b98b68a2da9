// The walk over the members of a collection and of every collection among
// them, which the collection edits, the collection tree model and the exports
// of collections share, so that a library damaged by hand or by an older
// version (a collection listing itself, collections listing each other, a
// chain nested thousands deep) is walked by the same rules everywhere:
// depth first in member order, without recursion, each collection entered at
// most once, a member that leads back to a collection on the way in not
// entered again, and nothing entered below `depthLimit` levels. The
// collections met are told to a visitor, together with the member that led
// there. Main thread only.
#pragma once

#include <QSet>

#include <climits>
#include <functional>
#include <string>

namespace Tev::Assets {

class Asset;
class AssetDatabaseService;
class AssetReference;
class CollectionAsset;

class CollectionWalk {
public:
    // Deeper nesting is not entered: beyond it no user sorts materials, and
    // views and exports of a deeper chain cost in proportion to its square.
    static constexpr int maximumDepth = 256;
    static constexpr int unlimited = INT_MAX;

    enum class Kind {
        Missing,    // a null member, or one the database does not hold
        Leaf,       // a member that is not a collection
        Collection, // a collection met the first time: the visitor decides whether it is entered
        Cycle,      // a collection on the way to this member: the collection contains itself
        Again,      // a collection entered before through another member
        TooDeep,    // a collection below the depth limit
    };

    struct Step {
        Kind kind;
        const AssetReference* member;
        // The member's asset; null when missing. `collection` is it as a
        // collection, for every kind but Missing and Leaf.
        Asset* asset;
        CollectionAsset* collection;
        CollectionAsset* parent;
        int position; // of the member among the parent's members
        int depth;    // the parent's depth plus one
    };

    // True on a Collection step enters the collection's members.
    using Visitor = std::function<bool(const Step&)>;

    // `operation` names the caller in the warnings; `service` resolves the
    // members (when null, the database owning the start collection, else the
    // process-wide one).
    explicit CollectionWalk(std::string operation, const AssetDatabaseService* service = nullptr,
                            int depthLimit = maximumDepth);

    // Walks the members of `start`, which counts as entered at `startDepth`.
    // Walks of the same object share what was entered: a collection entered
    // by an earlier walk is met as Again.
    void walk(CollectionAsset* start, const Visitor& visit, int startDepth = 0);
    // Ends the walk under way after the current step.
    void stop() { m_stopped = true; }
    bool hasEntered(const CollectionAsset* collection) const { return m_entered.contains(collection); }

private:
    std::string m_operation;
    const AssetDatabaseService* m_service;
    int m_depthLimit;
    bool m_stopped = false;
    QSet<const CollectionAsset*> m_entered;
};

} // namespace Tev::Assets
