// A bounded lock-free ring of 32-bit indices shared by any number of producer
// and consumer threads (the free-slot ring and the adoption ring).
#pragma once

#include <atomic>
#include <cstdint>

namespace SorbexLink {

struct IndexRing;

// Null when memory runs out. Holds up to `capacity` values.
IndexRing* createIndexRing(std::uint32_t capacity);
void releaseIndexRing(IndexRing* ring);

// 0 when stored, 1 when the ring is full, 7 when there is no ring.
int pushIndex(IndexRing* ring, std::uint32_t value);
// 0 and the oldest value, or 1 when the ring is empty (or missing).
int popIndex(IndexRing* ring, std::uint32_t* value);

} // namespace SorbexLink
