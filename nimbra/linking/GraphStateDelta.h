// The difference between a renderer's graph state and a graph instance, with
// the old and the new value of every change, so that a change can be undone
// or carried forward. Images and strings a change refers to are kept in the
// delta's own lists (shared, append-only), so a delta stands on its own once
// built.
//
// Built and merged on the thread that drives the renderer; read by the render
// thread once its job is queued.
#pragma once

#include "nimbra/linking/EngineInputValue.h"
#include "nimbra/Memory.h"
#include "nimbra/linking/OutputFormatOverride.h"

#include <cstdint>

namespace Nimbra {

class GraphInstance;

namespace Details {

class GraphState;

class GraphStateDelta {
public:
    struct InputChange {
        std::uint64_t inputIndex = 0;
        EngineInputValue oldValue;
        EngineInputValue newValue;
    };

    struct OutputFormatChange {
        std::uint64_t outputIndex = 0;
        OutputFormatOverride oldFormat;
        OutputFormatOverride newFormat;
    };

    enum MergeMode {
        // A union where this delta's records win.
        Merge_Keep = 0,
        // This delta followed by the other one; changes that cancel out go.
        Merge_Follow = 1,
        // The other delta's undoing added to this undoing delta.
        Merge_Undo = 2,
    };

    // Fills an empty delta with what the instance changed against the state
    // (modified or forced inputs, changed output overrides). Reading the
    // instance clears the change marks of its image and string inputs.
    void build(const GraphState& state, GraphInstance& instance);
    void merge(const GraphStateDelta& other, MergeMode mode);
    // No change (the image and string lists do not count).
    bool empty() const { return inputChanges.empty() && outputChanges.empty(); }

    // Whether `a` (with its delta) and `b` (with its) are the same value of
    // one input.
    static bool sameValue(const EngineInputValue& a, const GraphStateDelta& ownerA, const EngineInputValue& b,
                          const GraphStateDelta& ownerB);

    Vector<InputChange> inputChanges;    // ascending input index
    Vector<InputImageSPtr> images;       // referred to by image values
    Vector<StringValueSPtr> strings;     // referred to by string values
    Vector<OutputFormatChange> outputChanges; // ascending output index

private:
    // The value with its image or string taken over from `from` into this
    // delta's lists.
    EngineInputValue repoint(const EngineInputValue& value, const GraphStateDelta& from);
};

} // namespace Details

} // namespace Nimbra
