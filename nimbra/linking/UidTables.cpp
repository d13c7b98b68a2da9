/*
 * Builds the uid tables of one graph and puts them in the state each phase of linking expects.
 * Entries stay in instance order while separate pointer vectors, sorted by description uid, serve
 * the lookups. reset() comes before a push and detach() after a link that refused the graph. Both
 * change only the linked uid and engine index, never the uid used as sort key, so the sorted views
 * stay correct.
 */
#include "nimbra/linking/UidTables.h"

#include "nimbra/instances/GraphInstance.h"

#include <algorithm>

namespace Nimbra::Details {

namespace {

template <class Entry>
Entry* findByUid(const Vector<Entry*>& sorted, std::uint32_t uid)
{
    // The search stops at the first entry not below the uid, which may be a larger one: among 3,
    // 7, 7 a search for 5 lands on 7, hence the equality test.
    const auto found = std::lower_bound(sorted.begin(), sorted.end(), uid,
                                        [](const Entry* entry, std::uint32_t value) { return entry->uid < value; });
    return found != sorted.end() && (*found)->uid == uid ? *found : nullptr;
}

template <class Entry>
void sortByUid(Vector<Entry>& entries, Vector<Entry*>& sorted)
{
    sorted.reserve(entries.size());
    for (Entry& entry : entries)
        sorted.push_back(&entry);
    // Stable: of equal uids the first in instance order is the one found.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return a->uid < b->uid; });
}

} // namespace

UidTables::UidTables(const GraphInstance& instance)
{
    m_inputs.reserve(instance.inputs().size());
    for (const InputInstancePtr& input : instance.inputs()) {
        InputEntry entry;
        entry.uid = entry.linkedUid = input->desc()->uid;
        m_inputs.push_back(entry);
    }
    m_outputs.reserve(instance.outputs().size());
    for (const OutputInstancePtr& output : instance.outputs()) {
        const OutputDesc& desc = *output->desc();
        OutputEntry entry;
        entry.uid = entry.linkedUid = desc.uid;
        entry.descFormat = desc.format;
        entry.descMipmaps = static_cast<std::int32_t>(desc.mipmaps);
        entry.descFormatChanged = desc.formatOverridden;
        m_outputs.push_back(entry);
    }
    // Sorting waits until both entry vectors are full, since the sorted vectors hold addresses of
    // their elements and a later growth would leave those dangling.
    sortByUid(m_inputs, m_inputsByUid);
    sortByUid(m_outputs, m_outputsByUid);
}

void UidTables::reset()
{
    for (InputEntry& entry : m_inputs) {
        entry.linkedUid = entry.uid;
        entry.engineIndex = -1;
    }
    for (OutputEntry& entry : m_outputs) {
        entry.linkedUid = entry.uid;
        entry.engineIndex = -1;
    }
}

void UidTables::detach()
{
    for (InputEntry& entry : m_inputs) {
        entry.linkedUid = 0;
        entry.engineIndex = -1;
    }
    for (OutputEntry& entry : m_outputs) {
        entry.linkedUid = 0;
        entry.engineIndex = -1;
    }
}

void UidTables::clearMarks()
{
    linked = false;
    for (OutputEntry& entry : m_outputs)
        entry.passMark = false;
}

UidTables::InputEntry* UidTables::findInput(std::uint32_t uid)
{
    return findByUid(m_inputsByUid, uid);
}

UidTables::OutputEntry* UidTables::findOutput(std::uint32_t uid)
{
    return findByUid(m_outputsByUid, uid);
}

} // namespace Nimbra::Details
