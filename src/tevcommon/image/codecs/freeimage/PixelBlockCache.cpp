/*
 * Hands out pixel memory as shared pointers whose deleter offers large blocks to a one-slot cache
 * instead of freeing them. A request tries that slot first and turns to malloc when the kept block
 * does not fit; a released block takes the slot and pushes out the one before it. A mutex guards
 * the slot, so blocks may be taken and released on different threads.
 */
#include "image/codecs/freeimage/PixelBlockCache.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

namespace Tev::Image::Plugins {

namespace {

struct KeptBlock {
    uint8_t* data = nullptr;
    size_t capacity = 0;
};

// Set once the process's statics are being destroyed: a surface released
// after that frees its block instead of reaching the gone cache.
std::atomic<bool> s_closed{false};

class Cache {
public:
    ~Cache()
    {
        s_closed = true;
        std::free(m_kept.data);
    }

    // A kept block of `bytes` up to a quarter more, else none.
    uint8_t* take(size_t bytes, size_t& capacity)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The block must be large enough without wasting much: one of 100 MiB serves requests from
        // 80 to 100 MiB, since 100 - 80 = 20 is just a quarter of 80.
        if (!m_kept.data || m_kept.capacity < bytes || m_kept.capacity - bytes > bytes / 4)
            return nullptr;
        uint8_t* data = m_kept.data;
        capacity = m_kept.capacity;
        m_kept = KeptBlock();
        return data;
    }

    void keep(uint8_t* data, size_t capacity)
    {
        KeptBlock previous;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            previous = m_kept;
            m_kept = KeptBlock{data, capacity};
        }
        // Freed after the lock is let go, so other threads do not wait for the system to take a
        // large block back.
        std::free(previous.data);
    }

    void clear() { keep(nullptr, 0); }

    size_t keptBytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_kept.capacity;
    }

private:
    std::mutex m_mutex;
    KeptBlock m_kept;
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

bool keptSize(size_t bytes) { return bytes >= PixelBlockCache::SmallestKept && bytes <= PixelBlockCache::LargestKept; }

void release(uint8_t* data, size_t capacity)
{
    if (s_closed || !keptSize(capacity))
        std::free(data);
    else
        cache().keep(data, capacity);
}

} // namespace

std::shared_ptr<uint8_t> PixelBlockCache::acquire(size_t bytes)
{
    // malloc may answer a request for 0 bytes with null, which would look like a failure below, so
    // at least one byte is asked for.
    size_t capacity = bytes == 0 ? 1 : bytes;
    uint8_t* data = keptSize(bytes) ? cache().take(bytes, capacity) : nullptr;
    if (!data) {
        capacity = bytes == 0 ? 1 : bytes;
        data = static_cast<uint8_t*>(std::malloc(capacity));
        if (!data)
            throw std::bad_alloc();
    }
    try {
        return std::shared_ptr<uint8_t>(data, [capacity](uint8_t* block) { release(block, capacity); });
    } catch (...) {
        std::free(data);
        throw;
    }
}

void PixelBlockCache::clear() { cache().clear(); }

size_t PixelBlockCache::keptBytes() { return cache().keptBytes(); }

} // namespace Tev::Image::Plugins
