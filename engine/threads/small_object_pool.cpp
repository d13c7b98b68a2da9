/*
 * Hands out fixed-size slots from a linked list of blocks, each with its own free list threaded
 * through the slot headers. Allocation takes from the first block with a free slot and asks the
 * callbacks for a new block when there is none; release finds the owning block by address. The
 * callbacks must be set first, as allocate returns null without them.
 */
#include "engine/threads/small_object_pool.h"

#include <cstring>
#include <new>

namespace sorbex {

namespace {

struct slot_header {
    slot_header* next_free;
    uint32_t in_use;
    uint32_t reserved;
};
static_assert(sizeof(slot_header) == small_object_pool::header_bytes, "slot header is 16 bytes");

constexpr size_t stride = small_object_pool::header_bytes + small_object_pool::slot_bytes;

} // namespace

struct small_object_pool::block {
    block* next;
    slot_header* free_list;
    unsigned free_count;
    unsigned reserved;
    alignas(16) unsigned char slots[slots_per_block * stride];
};

// Blocks are given back through the callbacks set last, so change them only while the pool holds
// no block.
void small_object_pool::set_allocator(allocate_fn allocate, release_fn release, void* owner)
{
    m_allocate = allocate;
    m_release = release;
    m_owner = owner;
}

void* small_object_pool::allocate()
{
    block* b = m_blocks;
    while (b && b->free_count == 0)
        b = b->next;
    if (!b) {
        if (!m_allocate)
            return nullptr;
        void* memory = m_allocate(m_owner, sizeof(block), 16);
        if (!memory)
            return nullptr;
        b = new (memory) block();
        b->free_list = nullptr;
        // Filling from the last slot down leaves slot 0 at the head, so a new block is handed out
        // in ascending address order.
        for (unsigned i = slots_per_block; i-- > 0;) {
            auto* header = reinterpret_cast<slot_header*>(b->slots + i * stride);
            header->in_use = 0;
            header->next_free = b->free_list;
            b->free_list = header;
        }
        b->free_count = slots_per_block;
        b->next = m_blocks;
        m_blocks = b;
    }
    slot_header* header = b->free_list;
    b->free_list = header->next_free;
    --b->free_count;
    header->next_free = nullptr;
    header->in_use = 1;
    return reinterpret_cast<unsigned char*>(header) + header_bytes;
}

small_object_pool::block* small_object_pool::find_block(const void* slot) const
{
    const auto* p = static_cast<const unsigned char*>(slot);
    for (block* b = m_blocks; b; b = b->next) {
        const unsigned char* first = b->slots + header_bytes;
        // Slots are 16 + 96 = 112 bytes apart: offset 224 from the first is slot 2, while offset
        // 100 points inside a slot and is rejected.
        if (p >= first && p < b->slots + sizeof b->slots && size_t(p - first) % stride == 0)
            return b;
    }
    return nullptr;
}

void small_object_pool::release(void* slot)
{
    block* b = slot ? find_block(slot) : nullptr;
    if (!b)
        return;
    auto* header = reinterpret_cast<slot_header*>(static_cast<unsigned char*>(slot) - header_bytes);
    // A second release of a free slot stops here; it would otherwise enter the free list twice and
    // be handed out to two callers.
    if (!header->in_use)
        return;
    header->in_use = 0;
    header->next_free = b->free_list;
    b->free_list = header;
    ++b->free_count;
    // Keeping a lone block avoids a new block allocation each time a single object comes and goes.
    // An emptied block is unlinked before its memory is returned.
    if (b->free_count == slots_per_block && !(m_blocks == b && !b->next)) {
        block** link = &m_blocks;
        while (*link != b)
            link = &(*link)->next;
        *link = b->next;
        b->~block();
        m_release(m_owner, b);
    }
}

void small_object_pool::release_all()
{
    // Slots still in use go away with their blocks, so pointers from allocate dangle afterwards.
    // The next link is read before the block is released.
    while (m_blocks) {
        block* b = m_blocks;
        m_blocks = b->next;
        b->~block();
        m_release(m_owner, b);
    }
}

unsigned small_object_pool::block_count() const
{
    unsigned n = 0;
    for (block* b = m_blocks; b; b = b->next)
        ++n;
    return n;
}

} // namespace sorbex
