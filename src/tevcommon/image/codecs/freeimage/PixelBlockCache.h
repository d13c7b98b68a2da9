// Memory for the pixels of the codecs' conversions. Every image converted on
// its way to or from a file takes a fresh block the size of the image, and
// getting such a block from the system (each page faulted in and cleared,
// then unmapped with every thread that touched it told) costs as much as the
// conversion itself. The most recently released large block is therefore kept
// for the next one of about its size: images are mostly read and written in
// runs of one resolution. At most one block, of a bounded size, is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tev::Image::Plugins {

class PixelBlockCache {
public:
    // Blocks outside this range are always taken from and given back to the system.
    static constexpr size_t SmallestKept = size_t(8) << 20;
    static constexpr size_t LargestKept = size_t(256) << 20;

    // At least `bytes` of uninitialised memory, at least 16-byte aligned; the
    // block goes back to the cache when the last owner lets it go. Throws
    // std::bad_alloc.
    static std::shared_ptr<uint8_t> acquire(size_t bytes);

    // Gives the kept block back to the system.
    static void clear();
    // The size of the kept block, 0 without one.
    static size_t keptBytes();
};

} // namespace Tev::Image::Plugins
