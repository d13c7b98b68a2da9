// Replays the change list of a content list's change message onto a mirror
// kept beside the list (one mirror element per content element, in list
// order): creates elements for inserted content, disposes of those of removed
// content and relinks moved ones, keeping their identity. The change list is
// trusted: counts and partner distances must fit the lists.
#pragma once

#include "data/listeners/ChangeSet.h"

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <vector>

namespace Tev::VGRDataControl {

// Indices are zero-based positions in the mirror. `inserted`, `moved` and
// `changed` may be left empty.
template <class Element, class Content>
struct ReplayHooks {
    std::function<Element(Content content, int index)> create;
    // Called before the element is dropped from the mirror.
    std::function<void(Element& element, int index)> remove;
    std::function<void(Content content, Element& element, int index)> inserted;
    std::function<void(Content content, Element& element, int fromIndex, int toIndex)> moved;
    // A content element that changed below itself (an attribute of it).
    std::function<void(Content content, Element& element, int index)> changed;
};

// The change list that fills an empty mirror from a list of `count` elements.
inline std::vector<Tev::Data::ChangeSet::Run> initialChangeList(int count)
{
    return {{Tev::Data::ChangeSet::Inserted, count, 0}};
}

// `contentAt` gives the content element at a position of the content list's
// current sequence; `sourcePosition` is where the change list starts there.
template <class Element, class Content>
void replayChangeList(const std::vector<Tev::Data::ChangeSet::Run>& changes,
                      const std::function<Content(int)>& contentAt, int sourcePosition, std::list<Element>& mirror,
                      const ReplayHooks<Element, Content>& hooks)
{
    using Run = Tev::Data::ChangeSet;
    using Iterator = typename std::list<Element>::iterator;
    struct Pending {
        std::size_t partner;
        Iterator position;
        int source;
    };
    std::vector<Pending> pendingSources;
    std::vector<Pending> pendingDestinations;
    const auto indexOf = [&mirror](Iterator position) {
        return static_cast<int>(std::distance(mirror.begin(), position));
    };
    const auto findPending = [](const std::vector<Pending>& pending, std::size_t entry) -> const Pending* {
        for (const Pending& candidate : pending) {
            if (candidate.partner == entry)
                return &candidate;
        }
        return nullptr;
    };

    Iterator position = mirror.begin();
    int source = sourcePosition;
    for (std::size_t entry = 0; entry < changes.size(); ++entry) {
        const Tev::Data::ChangeSet::Run& change = changes[entry];
        const std::size_t partner = entry + static_cast<std::size_t>(static_cast<std::ptrdiff_t>(change.link));
        switch (change.kind) {
        case Run::Kept:
            source += change.count;
            std::advance(position, change.count);
            break;
        case Run::Removed:
            for (int i = 0; i < change.count; ++i) {
                hooks.remove(*position, indexOf(position));
                position = mirror.erase(position);
            }
            break;
        case Run::Inserted:
            for (int i = 0; i < change.count; ++i) {
                Content content = contentAt(source);
                const int index = indexOf(position);
                Iterator created = mirror.insert(position, hooks.create(content, index));
                if (hooks.inserted)
                    hooks.inserted(content, *created, index);
                ++source;
            }
            break;
        case Run::Changed:
            for (int i = 0; i < change.count; ++i) {
                if (hooks.changed)
                    hooks.changed(contentAt(source), *position, indexOf(position));
                ++source;
                ++position;
            }
            break;
        case Run::MovedFrom: {
            pendingSources.push_back({partner, position, source});
            if (const Pending* destination = findPending(pendingDestinations, entry)) {
                const Iterator moving = position;
                const Iterator following = std::next(position);
                const int fromIndex = indexOf(moving);
                mirror.splice(destination->position, mirror, moving);
                if (hooks.moved)
                    hooks.moved(contentAt(destination->source), *moving, fromIndex, indexOf(moving));
                position = following;
            } else {
                ++position;
            }
            break;
        }
        case Run::MovedTo: {
            pendingDestinations.push_back({partner, position, source});
            if (const Pending* origin = findPending(pendingSources, entry)) {
                const Iterator moving = origin->position;
                const int fromIndex = indexOf(moving);
                mirror.splice(position, mirror, moving);
                if (hooks.moved)
                    hooks.moved(contentAt(source), *moving, fromIndex, indexOf(moving));
            }
            ++source;
            break;
        }
        default:
            break;
        }
    }
}

} // namespace Tev::VGRDataControl
