/*
 * Walks nested collections depth first on a stack of frames of its own, so deep nesting takes heap
 * memory and not call stack. Each member is resolved to an asset, classified and shown to the
 * visitor, whose answer counts only for a collection met the first time. Two sets steer the
 * classification: the collections on the current path, local to one walk, and those entered, which
 * the object keeps between walks.
 */
#include "assets/collections/CollectionWalk.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/AssetsLogger.h"
#include "assets/collections/CollectionAsset.h"

#include <utility>
#include <vector>

namespace Tev::Assets {

namespace {

const std::string& walkTag()
{
    static const std::string tag = "CollectionControl";
    return tag;
}

// A collection being walked: its members as they were when it was entered,
// so that a visitor may edit the lists without disturbing the walk.
struct Frame {
    CollectionAsset* collection;
    std::vector<AssetReference*> members;
    std::size_t next;
    int depth;
};

} // namespace

CollectionWalk::CollectionWalk(std::string operation, const AssetDatabaseService* service, int depthLimit)
    : m_operation(std::move(operation))
    , m_service(service)
    , m_depthLimit(depthLimit)
{
}

void CollectionWalk::walk(CollectionAsset* start, const Visitor& visit, int startDepth)
{
    if (!start)
        return;
    const AssetDatabaseService* service = m_service ? m_service : AssetDatabaseService::forAsset(start);
    m_stopped = false;
    bool toldTooDeep = false;
    // Holds the collections that have a frame on the stack. With A listing B and C, and B listing
    // C, the second C is Again, because its frame is gone by then; C listing A would be a Cycle.
    QSet<const CollectionAsset*> onPath{start};
    m_entered.insert(start);
    std::vector<Frame> frames;
    frames.push_back(Frame{start, start->collectionAssetAssets.values(), 0, startDepth});
    while (!frames.empty() && !m_stopped) {
        Frame& frame = frames.back();
        if (frame.next >= frame.members.size()) {
            onPath.remove(frame.collection);
            frames.pop_back();
            continue;
        }
        const int position = int(frame.next);
        const AssetReference* member = frame.members[frame.next++];
        CollectionAsset* parent = frame.collection;
        const int depth = frame.depth + 1;
        Asset* asset = member ? service->getAsset(member) : nullptr;
        auto* collection = qobject_cast<CollectionAsset*>(asset);
        Step step{Kind::Collection, member, asset, collection, parent, position, depth};
        if (!asset) {
            step.kind = Kind::Missing;
        } else if (!collection) {
            step.kind = Kind::Leaf;
        } else if (onPath.contains(collection)) {
            // Tested before Again: a collection on the path is in m_entered too and would
            // otherwise pass without the warning.
            step.kind = Kind::Cycle;
            assetsLogger().warning(walkTag())
                << m_operation << "(): the collection " << assetReferenceToStdString(collection->ownReference())
                << " contains itself, the walk does not enter it again";
        } else if (m_entered.contains(collection)) {
            step.kind = Kind::Again;
        } else if (depth > m_depthLimit) {
            // With a limit of 256 and a start at depth 0, a collection at depth 256 is entered and
            // one at 257 is not. It stays out of m_entered, so a shorter way met later can still
            // enter it.
            step.kind = Kind::TooDeep;
            if (!toldTooDeep) {
                toldTooDeep = true;
                assetsLogger().warning(walkTag())
                    << m_operation << "(): the collection " << assetReferenceToStdString(collection->ownReference())
                    << " lies more than " << m_depthLimit << " collections deep below "
                    << assetReferenceToStdString(start->ownReference())
                    << "; the collections nested deeper are left out";
            }
        }
        // `frame` may be gone once another frame is pushed.
        const bool enter = visit(step) && step.kind == Kind::Collection;
        // After stop() the collection is not entered, even if the visitor returned true for it.
        if (enter && !m_stopped) {
            m_entered.insert(collection);
            onPath.insert(collection);
            frames.push_back(Frame{collection, collection->collectionAssetAssets.values(), 0, depth});
        }
    }
}

} // namespace Tev::Assets
