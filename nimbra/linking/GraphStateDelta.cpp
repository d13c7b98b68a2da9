#include "nimbra/linking/GraphStateDelta.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/linking/GraphState.h"

#include <cstring>
#include <utility>

namespace Nimbra::Details {

namespace {

// Merges two index-ascending lists of change records; `onlyTheirs` and
// `both` append to the result what survives.
template <class Change, class IndexOf, class OnlyTheirs, class Both>
Vector<Change> mergeRecords(const Vector<Change>& mine, const Vector<Change>& theirs, IndexOf indexOf,
                            OnlyTheirs onlyTheirs, Both both)
{
    Vector<Change> merged;
    merged.reserve(mine.size() + theirs.size());
    auto a = mine.begin();
    auto b = theirs.begin();
    while (a != mine.end() || b != theirs.end()) {
        if (b == theirs.end() || (a != mine.end() && indexOf(*a) < indexOf(*b))) {
            merged.push_back(*a++);
        } else if (a == mine.end() || indexOf(*b) < indexOf(*a)) {
            onlyTheirs(merged, *b++);
        } else {
            both(merged, *a++, *b++);
        }
    }
    return merged;
}

} // namespace

void GraphStateDelta::build(const GraphState& state, GraphInstance& instance)
{
    const Vector<InputInstancePtr>& inputs = instance.inputs();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        InputInstanceBase& input = *inputs[i];
        const EngineInputValue& current = state.inputs().at(i);
        const bool modified = input.isModified(current.value);
        if (!modified && !input.force)
            continue;
        InputChange change;
        change.inputIndex = i;
        change.oldValue = current;
        change.newValue.typeWord = current.type();
        if (current.isIndexed() && current.index() != NoSlot) {
            if (current.type() == InputType_Image) {
                images.push_back(state.images().slots.at(current.index()));
                change.oldValue.setIndex(images.size() - 1);
            } else {
                strings.push_back(state.strings().slots.at(current.index()));
                change.oldValue.setIndex(strings.size() - 1);
            }
        }
        if (modified) {
            change.newValue.setFromInstance(input, images, strings);
        } else {
            std::memcpy(change.newValue.value, change.oldValue.value, sizeof(change.newValue.value));
            change.newValue.typeWord |= EngineInputValue::Unchanged;
        }
        if (!input.isSystem())
            change.newValue.typeWord |= EngineInputValue::Hint;
        inputChanges.push_back(change);
    }
    const Vector<OutputInstancePtr>& outputs = instance.outputs();
    for (std::size_t j = 0; j < outputs.size(); ++j) {
        const OutputFormatOverride& current = state.outputs().at(j);
        const OutputFormatOverride wanted = OutputFormatOverride::of(*outputs[j]);
        if (current == wanted)
            continue;
        OutputFormatChange change;
        change.outputIndex = j;
        change.oldFormat = current;
        if (wanted.enabled)
            change.newFormat = wanted;
        outputChanges.push_back(change);
    }
}

bool GraphStateDelta::sameValue(const EngineInputValue& a, const GraphStateDelta& ownerA, const EngineInputValue& b,
                                const GraphStateDelta& ownerB)
{
    switch (a.type()) {
    case InputType_Image:
    case InputType_String: {
        if (a.index() == NoSlot || b.index() == NoSlot)
            return a.index() == b.index();
        if (a.type() == InputType_Image)
            return ownerA.images.at(a.index()) == ownerB.images.at(b.index());
        return ownerA.strings.at(a.index()) == ownerB.strings.at(b.index());
    }
    default:
        return std::memcmp(a.value, b.value, componentCount(a.type()) * 4u) == 0;
    }
}

EngineInputValue GraphStateDelta::repoint(const EngineInputValue& value, const GraphStateDelta& from)
{
    EngineInputValue moved = value;
    if (!value.isIndexed() || value.index() == NoSlot)
        return moved;
    if (value.type() == InputType_Image) {
        InputImageSPtr image = from.images.at(value.index());
        images.push_back(std::move(image));
        moved.setIndex(images.size() - 1);
    } else {
        StringValueSPtr text = from.strings.at(value.index());
        strings.push_back(std::move(text));
        moved.setIndex(strings.size() - 1);
    }
    return moved;
}

void GraphStateDelta::merge(const GraphStateDelta& source, MergeMode mode)
{
    // A delta merged into itself reads a copy, since this one's lists grow.
    GraphStateDelta copy;
    const GraphStateDelta& other = &source == this ? (copy = source) : source;

    inputChanges = mergeRecords(
        inputChanges, other.inputChanges, [](const InputChange& change) { return change.inputIndex; },
        [&](Vector<InputChange>& merged, const InputChange& theirs) {
            InputChange added = theirs;
            if (mode == Merge_Undo)
                std::swap(added.oldValue, added.newValue);
            added.oldValue = repoint(added.oldValue, other);
            added.newValue = repoint(added.newValue, other);
            merged.push_back(added);
        },
        [&](Vector<InputChange>& merged, const InputChange& mine, const InputChange& theirs) {
            InputChange kept = mine;
            if (mode == Merge_Follow) {
                if (sameValue(mine.oldValue, *this, theirs.newValue, other))
                    return;
                kept.newValue = repoint(theirs.newValue, other);
            } else if (mode == Merge_Undo) {
                kept.oldValue = repoint(theirs.newValue, other);
            }
            merged.push_back(kept);
        });

    outputChanges = mergeRecords(
        outputChanges, other.outputChanges, [](const OutputFormatChange& change) { return change.outputIndex; },
        [&](Vector<OutputFormatChange>& merged, const OutputFormatChange& theirs) {
            OutputFormatChange added = theirs;
            if (mode == Merge_Undo)
                std::swap(added.oldFormat, added.newFormat);
            merged.push_back(added);
        },
        [&](Vector<OutputFormatChange>& merged, const OutputFormatChange& mine, const OutputFormatChange& theirs) {
            OutputFormatChange kept = mine;
            if (mode == Merge_Follow) {
                if (mine.oldFormat == theirs.newFormat)
                    return;
                kept.newFormat = theirs.newFormat;
            } else if (mode == Merge_Undo) {
                kept.oldFormat = theirs.newFormat;
            }
            merged.push_back(kept);
        });
}

} // namespace Nimbra::Details
