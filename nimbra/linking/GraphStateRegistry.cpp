/*
 * Maps instance uids to shared render states and mirrors each listing on the instance through
 * addRenderer and removeRenderer. An entry is made the first time share sees an instance's uid,
 * and later calls return the same state. Clearing, which destruction also does, takes the registry
 * off the listed instances before the entries go. Entries hold plain instance pointers, so an
 * instance must stay alive while its entry is in the map.
 */
#include "nimbra/linking/GraphStateRegistry.h"

#include "nimbra/instances/GraphInstance.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace Nimbra::Details {

GraphStateRegistry::~GraphStateRegistry()
{
    clear();
}

const GraphStateSPtr& GraphStateRegistry::share(GraphInstance* instance)
{
    const auto found = m_entries.find(instance->uid());
    if (found != m_entries.end())
        return found->second.state;
    // Built before either side is touched, so a throw here leaves nothing to take back.
    Entry entry{instance->uid(), makeGraphState(*instance), instance};
    // Listed on the instance first and taken back when the map cannot grow,
    // so no failure leaves the two sides out of step.
    instance->addRenderer(this);
    try {
        return m_entries.emplace(entry.graphInstanceUid, std::move(entry)).first->second.state;
    } catch (...) {
        instance->removeRenderer(this);
        throw;
    }
}

void GraphStateRegistry::remove(std::uint32_t graphInstanceUid)
{
    // Erases the map side alone; the instance's renderer list is not changed here, and an unknown
    // uid does nothing.
    m_entries.erase(graphInstanceUid);
}

GraphInstance* GraphStateRegistry::findInstance(std::uint32_t graphInstanceUid) const
{
    const auto found = m_entries.find(graphInstanceUid);
    return found != m_entries.end() ? found->second.graphInstance : nullptr;
}

void GraphStateRegistry::collectStates(Vector<GraphStateSPtr>& states) const
{
    if (states.capacity() < m_entries.size()) {
        if (m_entries.size() > states.max_size())
            throw std::length_error("vector<T> too long");
        states.reserve(m_entries.size());
    }
    // Filters duplicates among this registry's entries; states already in the list are not checked
    // against.
    std::set<std::uint32_t, std::less<std::uint32_t>, aligned_allocator<std::uint32_t>> seen;
    for (const auto& item : m_entries) {
        if (seen.insert(item.second.state->uid()).second)
            states.push_back(item.second.state);
    }
    std::sort(states.begin(), states.end(),
              [](const GraphStateSPtr& a, const GraphStateSPtr& b) { return a->uid() < b->uid(); });
}

void GraphStateRegistry::releaseImageResults(std::uint32_t engineUid) const
{
    for (const auto& item : m_entries) {
        for (const OutputInstancePtr& output : item.second.graphInstance->outputs())
            output->releaseImageResults(engineUid);
    }
}

void GraphStateRegistry::clear()
{
    for (const auto& item : m_entries)
        item.second.graphInstance->removeRenderer(this);
    m_entries.clear();
}

} // namespace Nimbra::Details
