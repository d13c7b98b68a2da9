// Fixed-size slots for the context's small records (cached-result
// descriptors, generated-program entries): blocks of 128 slots of 96 bytes,
// each behind a 16-byte header. Not thread-safe: only the rendering thread
// and the context's init and release use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorbex {

class small_object_pool {
public:
    static constexpr size_t slot_bytes = 96;
    static constexpr size_t header_bytes = 16;
    static constexpr unsigned slots_per_block = 128;

    using allocate_fn = void* (*)(void* owner, size_t size, size_t alignment);
    using release_fn = void (*)(void* owner, void* block);

    small_object_pool() = default;
    ~small_object_pool() { release_all(); }
    small_object_pool(const small_object_pool&) = delete;
    small_object_pool& operator=(const small_object_pool&) = delete;

    void set_allocator(allocate_fn allocate, release_fn release, void* owner);

    // A 16-byte aligned slot of 96 bytes, or null when no block can be had.
    void* allocate();
    // Returns a slot; a block whose slots are all free again is released
    // unless it is the only one. Pointers that are not in-use slots of this
    // pool are ignored.
    void release(void* slot);
    void release_all();

    unsigned block_count() const;

private:
    struct block;
    block* find_block(const void* slot) const;

    block* m_blocks = nullptr;
    allocate_fn m_allocate = nullptr;
    release_fn m_release = nullptr;
    void* m_owner = nullptr;
};

} // namespace sorbex
