#include "link/LinkIndexRing.h"

#include "link/LinkAllocator.h"

#include <new>

namespace SorbexLink {

// Counters run free and never wrap in practice (64 bits), so "position modulo
// slot count" stays consistent for the life of the process.
struct IndexRing {
    std::atomic<std::uint64_t> reserve{0};
    std::atomic<std::uint64_t> read{0};
    std::atomic<std::uint64_t> commit{0};
    std::uint32_t slotCount = 0;
    std::atomic<std::uint32_t>* slots = nullptr;
};

IndexRing* createIndexRing(std::uint32_t capacity)
{
    std::uint32_t slotCount = capacity + 1;
    slotCount += slotCount % 2;
    void* ringMemory = allocate(sizeof(IndexRing));
    void* slotMemory = allocate(sizeof(std::atomic<std::uint32_t>) * slotCount);
    if (!ringMemory || !slotMemory) {
        release(ringMemory);
        release(slotMemory);
        return nullptr;
    }
    auto* ring = new (ringMemory) IndexRing;
    ring->slotCount = slotCount;
    ring->slots = static_cast<std::atomic<std::uint32_t>*>(slotMemory);
    for (std::uint32_t i = 0; i < slotCount; ++i)
        new (&ring->slots[i]) std::atomic<std::uint32_t>(0);
    return ring;
}

void releaseIndexRing(IndexRing* ring)
{
    if (!ring)
        return;
    release(ring->slots);
    ring->~IndexRing();
    release(ring);
}

int pushIndex(IndexRing* ring, std::uint32_t value)
{
    if (!ring)
        return 7;
    std::uint64_t position = ring->reserve.load();
    for (;;) {
        if (position + 1 - ring->read.load() >= ring->slotCount)
            return 1;
        if (ring->reserve.compare_exchange_weak(position, position + 1))
            break;
    }
    ring->slots[position % ring->slotCount].store(value);
    // Earlier reservations publish first, so a consumer never sees a slot
    // whose value is still being written.
    std::uint64_t expected = position;
    while (!ring->commit.compare_exchange_weak(expected, position + 1))
        expected = position;
    return 0;
}

int popIndex(IndexRing* ring, std::uint32_t* value)
{
    if (!ring)
        return 1;
    std::uint64_t position = ring->read.load();
    for (;;) {
        if (position == ring->commit.load())
            return 1;
        const std::uint32_t candidate = ring->slots[position % ring->slotCount].load();
        if (ring->read.compare_exchange_weak(position, position + 1)) {
            *value = candidate;
            return 0;
        }
    }
}

} // namespace SorbexLink
