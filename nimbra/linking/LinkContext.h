// What one graph's push to the linker works with: the linker handle, the
// graph's uid tables and its id, and the translation records of the stacking
// link data being pushed. The linker's uid re-assignments reported during the
// push land here; the stacking link data asks here how a uid was renamed.
//
// Lives on the stack of the link step for one graph; single-threaded.
#pragma once

#include "nimbra/linking/LinkerApi.h"
#include "nimbra/Memory.h"

#include <cstdint>
#include <utility>

namespace Nimbra::Details {

class LinkDataStacking;
class StackingUids;
class UidTables;

enum class UidKind {
    Output = 0, // the linker's kind code 0
    Input = 1,  // the linker's kind code 1
};

class LinkContext {
public:
    LinkContext(const LinkerApi& linker, SorbexLinkerHandle* linkerHandle, UidTables& uidTables,
                std::uint32_t graphStateId);
    LinkContext(const LinkContext&) = delete;
    LinkContext& operator=(const LinkContext&) = delete;

    // The slot that holds the linked uid of `uid`: the newest stacking record
    // taking part for that kind first (following its remaps on a miss), then
    // the graph's tables. A stacking record's hit gives its slot only when
    // `wantSlot` is set.
    std::uint32_t* find(UidKind kind, std::uint32_t uid, bool wantSlot);
    // From the linker's re-assignment callback: `linkerKind` 0 output, 1
    // input. A uid that nothing knows is ignored.
    void reassigned(std::uint32_t linkerKind, std::uint32_t oldUid, std::uint32_t newUid);
    // The linked uid and true, or the uid itself and false.
    std::pair<std::uint32_t, bool> translate(UidKind kind, std::uint32_t uid);

    const LinkerApi& linker() const { return m_linker; }
    SorbexLinkerHandle* linkerHandle() const { return m_linkerHandle; }
    UidTables& uidTables() const { return m_uidTables; }
    std::uint32_t graphStateId() const { return m_graphStateId; }
    const Vector<StackingUids*>& stackings() const { return m_stackings; }

private:
    friend class StackingUids;

    const LinkerApi& m_linker;
    SorbexLinkerHandle* m_linkerHandle;
    UidTables& m_uidTables;
    std::uint32_t m_graphStateId;
    // Newest last; strictly nested.
    Vector<StackingUids*> m_stackings;
};

// A stacking's own translations while it is pushed: the lower graph's
// connected and tracked outputs, then the upper graph's connected and fused
// inputs. Registered on the context for its lifetime.
class StackingUids {
public:
    struct UidPair {
        std::uint32_t uid;
        std::uint32_t translated;
    };
    using Table = Vector<UidPair>;

    StackingUids(LinkContext& context, const LinkDataStacking& stacking);
    StackingUids(const StackingUids&) = delete;
    StackingUids& operator=(const StackingUids&) = delete;
    ~StackingUids();

    // After the lower graph was pushed: output re-assignments no longer come
    // here, input re-assignments do.
    void markFirstPushed() { m_firstPushed = true; }
    bool firstPushed() const { return m_firstPushed; }

    // The translated uid and true, or the uid itself and false.
    static std::pair<std::uint32_t, bool> lookup(const Table& table, std::uint32_t uid);

    const LinkDataStacking& stacking() const { return m_stacking; }
    Table& upper() { return m_upper; }
    Table& lower() { return m_lower; }
    const Table& upper() const { return m_upper; }
    const Table& lower() const { return m_lower; }

private:
    LinkContext& m_context;
    const LinkDataStacking& m_stacking;
    Table m_upper;
    Table m_lower;
    bool m_firstPushed = false;
};

} // namespace Nimbra::Details
