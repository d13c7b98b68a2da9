/*
 * Tracks how uids change while graphs are pushed to the linker. A StackingUids registers itself on
 * the context for its lifetime, with tables that start by mapping each uid to itself. Reported
 * re-assignments go through find, which walks the stackings from newest to oldest and then the
 * graph's uid tables, and overwrite the slot it returns. Translation takes the same walk, so it
 * reads the slot a re-assignment wrote.
 */
#include "nimbra/linking/LinkContext.h"

#include "nimbra/linking/LinkData.h"
#include "nimbra/linking/UidTables.h"

#include <algorithm>

namespace Nimbra::Details {

namespace {

StackingUids::UidPair* findPair(StackingUids::Table& table, std::uint32_t uid)
{
    const auto found = std::lower_bound(table.begin(), table.end(), uid,
                                        [](const StackingUids::UidPair& pair, std::uint32_t value) {
                                            return pair.uid < value;
                                        });
    return found != table.end() && found->uid == uid ? &*found : nullptr;
}

std::uint32_t remapped(const Vector<LinkDataStacking::UidPair>& remaps, std::uint32_t uid)
{
    const auto found = std::lower_bound(remaps.begin(), remaps.end(), uid,
                                        [](const LinkDataStacking::UidPair& pair, std::uint32_t value) {
                                            return pair.first < value;
                                        });
    // A uid without a remap passes through unchanged. The binary search needs the remaps sorted by
    // their first uid.
    return found != remaps.end() && found->first == uid ? found->second : uid;
}

void sortTable(StackingUids::Table& table)
{
    std::stable_sort(table.begin(), table.end(),
                     [](const StackingUids::UidPair& a, const StackingUids::UidPair& b) { return a.uid < b.uid; });
}

} // namespace

LinkContext::LinkContext(const LinkerApi& linker, SorbexLinkerHandle* linkerHandle, UidTables& uidTables,
                         std::uint32_t graphStateId)
    : m_linker(linker)
    , m_linkerHandle(linkerHandle)
    , m_uidTables(uidTables)
    , m_graphStateId(graphStateId)
{
}

std::uint32_t* LinkContext::find(UidKind kind, std::uint32_t uid, bool wantSlot)
{
    const bool input = kind == UidKind::Input;
    for (auto record = m_stackings.rbegin(); record != m_stackings.rend(); ++record) {
        StackingUids& stacking = **record;
        // Outputs belong to the lower graph, pushed first; inputs to the upper.
        if (stacking.firstPushed() != input)
            continue;
        if (StackingUids::UidPair* pair = findPair(input ? stacking.upper() : stacking.lower(), uid))
            return wantSlot ? &pair->translated : nullptr;
        const LinkDataStacking& data = stacking.stacking();
        // The next older stacking is asked for the renamed uid. With an upper remap {7, 12}, input
        // 7 that misses here is searched as 12 from then on, in the uid tables too.
        uid = remapped(input ? data.upperRemaps : data.lowerRemaps, uid);
    }
    if (input) {
        UidTables::InputEntry* entry = m_uidTables.findInput(uid);
        return entry ? &entry->linkedUid : nullptr;
    }
    UidTables::OutputEntry* entry = m_uidTables.findOutput(uid);
    return entry ? &entry->linkedUid : nullptr;
}

void LinkContext::reassigned(std::uint32_t linkerKind, std::uint32_t oldUid, std::uint32_t newUid)
{
    if (linkerKind > 1)
        return;
    // In a stacking's table only the translated half changes and the key stays. After a report 5
    // to 20 the pair is {5, 20}, so a further report reaches it under 5, not 20.
    if (std::uint32_t* slot = find(linkerKind == 0 ? UidKind::Output : UidKind::Input, oldUid, true))
        *slot = newUid;
}

std::pair<std::uint32_t, bool> LinkContext::translate(UidKind kind, std::uint32_t uid)
{
    if (const std::uint32_t* slot = find(kind, uid, true))
        return {*slot, true};
    // find remaps its own copy, so a miss gives back the uid as it was asked for.
    return {uid, false};
}

StackingUids::StackingUids(LinkContext& context, const LinkDataStacking& stacking)
    : m_context(context)
    , m_stacking(stacking)
{
    m_upper.reserve(stacking.connections.size() + stacking.fusions.size());
    for (const auto& connection : stacking.connections)
        m_upper.push_back({connection.second, connection.second});
    for (const auto& fusion : stacking.fusions)
        m_upper.push_back({fusion.second, fusion.second});
    m_lower.reserve(stacking.connections.size() + stacking.trackedLowerUids.size());
    for (const auto& connection : stacking.connections)
        m_lower.push_back({connection.first, connection.first});
    for (std::uint32_t uid : stacking.trackedLowerUids)
        m_lower.push_back({uid, uid});
    // Both searches are binary and need this order. Duplicates are kept: output 5 feeding inputs 8
    // and 9 gives {5, 5} twice. findPair and lookup both stop at the first pair of a run, so a
    // re-assignment to 20 written there is what both connections read.
    sortTable(m_upper);
    sortTable(m_lower);
    m_context.m_stackings.push_back(this);
}

StackingUids::~StackingUids()
{
    // Removes the last record without checking that it is this one, so stackings must be destroyed
    // in reverse order of construction.
    m_context.m_stackings.pop_back();
}

std::pair<std::uint32_t, bool> StackingUids::lookup(const Table& table, std::uint32_t uid)
{
    const auto found = std::lower_bound(table.begin(), table.end(), uid,
                                        [](const UidPair& pair, std::uint32_t value) { return pair.uid < value; });
    if (found != table.end() && found->uid == uid)
        return {found->translated, true};
    return {uid, false};
}

} // namespace Nimbra::Details
