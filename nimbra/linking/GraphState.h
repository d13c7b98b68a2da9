// A renderer's render state of one graph instance: what its engine holds for
// that instance once everything queued so far has been sent. It records the
// input values in engine form with the images and strings they refer to, the
// output format overrides, the graph's link data and its uid tables. Jobs
// compare an instance against it (GraphStateDelta) and apply the difference
// at once.
//
// Held by shared ownership with atomic counts by the renderer's registry and
// by every job that was given it, so a job on the render thread keeps it
// alive after the registry let it go.
#pragma once

#include "nimbra/linking/EngineInputValue.h"
#include "nimbra/linking/LinkData.h"
#include "nimbra/Memory.h"
#include "nimbra/linking/OutputFormatOverride.h"
#include "nimbra/linking/UidTables.h"

#include <cstdint>
#include <memory>

namespace Nimbra {

class GraphDesc;
class GraphInstance;

namespace Details {

class GraphStateDelta;

// Shared values in slots; an empty slot is free. Every slot below
// `lowestFree` is occupied, and `lowestFree` never exceeds the size.
template <class T>
struct SlotVector {
    Vector<std::shared_ptr<T>> slots;
    std::uint64_t lowestFree = 0;
};

// The input values the render thread has sent to the engine for one graph
// state, so that a new engine handle that could not take them over from the
// old one gets them again. Touched only on the render thread.
struct SentInputs {
    Vector<EngineInputValue> values;
    Vector<InputImageSPtr> images;   // per input, image inputs only
    Vector<StringValueSPtr> strings; // per input, string inputs only
    Vector<bool> sent;               // the input was sent at least once
};

class GraphState {
public:
    // Reads the instance; touches neither it nor any registry afterwards.
    explicit GraphState(const GraphInstance& instance);
    GraphState(const GraphState&) = delete;
    GraphState& operator=(const GraphState&) = delete;
    ~GraphState();

    // Makes the state hold the delta's new values. The delta was built
    // against this state.
    void apply(const GraphStateDelta& delta);

    template <class T>
    static std::uint64_t storeSlot(SlotVector<T>& slots, std::shared_ptr<T> value);
    template <class T>
    static void releaseSlot(SlotVector<T>& slots, std::uint64_t index);

    // Process-wide and increasing (unsigned order), bit 31 set; the linker
    // knows the graph by it.
    std::uint32_t uid() const { return m_uid; }
    std::uint32_t graphInstanceUid() const { return m_graphInstanceUid; }
    const GraphDesc* graphDesc() const { return m_graphDesc; }
    // The graph's label, kept: the description may go before the state.
    const String& label() const { return m_label; }
    std::uint64_t inputCount() const { return m_inputs.size(); }
    std::uint64_t outputCount() const { return m_outputs.size(); }

    const LinkDataSPtr& linkData() const { return m_linkData; }
    const Vector<EngineInputValue>& inputs() const { return m_inputs; }
    const SlotVector<InputImage>& images() const { return m_images; }
    const SlotVector<const CodePoints>& strings() const { return m_strings; }
    const Vector<OutputFormatOverride>& outputs() const { return m_outputs; }
    UidTables& uidTables() const { return *m_uidTables; }
    SentInputs& sentInputs() const { return m_sentInputs; }

private:
    std::uint32_t m_uid;
    LinkDataSPtr m_linkData;
    Vector<EngineInputValue> m_inputs;
    SlotVector<InputImage> m_images;
    SlotVector<const CodePoints> m_strings;
    Vector<OutputFormatOverride> m_outputs;
    UidTablesPtr m_uidTables;
    mutable SentInputs m_sentInputs;
    std::uint32_t m_graphInstanceUid;
    const GraphDesc* m_graphDesc;
    String m_label;
};

using GraphStateSPtr = std::shared_ptr<GraphState>;

inline bool operator<(const GraphState& a, const GraphState& b)
{
    return a.uid() < b.uid();
}

// In one block of framework memory with its counts.
GraphStateSPtr makeGraphState(const GraphInstance& instance);

template <class T>
std::uint64_t GraphState::storeSlot(SlotVector<T>& slots, std::shared_ptr<T> value)
{
    const std::uint64_t index = slots.lowestFree;
    if (index < slots.slots.size()) {
        slots.slots[index] = std::move(value);
        std::uint64_t next = index + 1;
        while (next < slots.slots.size() && slots.slots[next])
            ++next;
        slots.lowestFree = next;
    } else {
        slots.slots.push_back(std::move(value));
        slots.lowestFree = slots.slots.size();
    }
    return index;
}

template <class T>
void GraphState::releaseSlot(SlotVector<T>& slots, std::uint64_t index)
{
    slots.slots.at(index).reset();
    if (index < slots.lowestFree)
        slots.lowestFree = index;
}

} // namespace Details

} // namespace Nimbra
