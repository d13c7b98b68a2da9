// Decoding of one packed LZMA or LZMA2 stream on worker threads ahead of the
// thread that consumes it, so that decoding overlaps what the consumer does
// with the bytes (checksums, writing files). An LZMA2 stream that restarts
// its dictionary along the way is cut there into blocks that are decoded side
// by side; the consumer still receives the bytes in stream order. When more
// blocks are left than there are workers, the consumer decodes the block it
// reads itself, straight into its buffer, and the workers take the blocks
// after it: one worker then decodes a stream of two blocks on two threads.
//
// Threads: the workers and the consumer share the device under a lock of
// their own; while a read-ahead exists nobody else may use the device. read()
// is called by one consumer thread at a time.
#pragma once

#include "archive/Lzma.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class QIODevice;

namespace Tev::Archive {

// A run of an LZMA2 stream that decodes on its own: it starts at a chunk that
// resets the dictionary, state and properties. Offsets are relative to the
// start of the packed and of the unpacked stream.
struct Lzma2Block {
    uint64_t packOffset = 0;
    uint64_t packSize = 0;
    uint64_t unpackOffset = 0;
    uint64_t unpackSize = 0;
};

// Pulls up to `capacity` packed bytes starting at `offset` of the packed
// stream; returns the count, or -1 on a read error.
using PackedReader = int64_t (*)(void* context, uint64_t offset, uint8_t* buffer, size_t capacity);

// The blocks of an LZMA2 stream of `packSize` packed and `unpackSize`
// unpacked bytes, merged so that each holds at least `minimumUnpacked` bytes
// (the last may hold fewer). One block covering the whole stream when the
// stream never restarts, or when its chunk headers do not add up: the
// decoder then finds and reports the damage itself.
std::vector<Lzma2Block> lzma2Blocks(PackedReader reader, void* context, uint64_t packSize, uint64_t unpackSize,
                                    uint64_t minimumUnpacked);

class LzmaReadAhead {
public:
    // Decodes the stream at `packOffset` of `device` block by block, on
    // `threads` workers (at least one) and on the consumer's thread as said
    // above. `blocks` must tile the stream; an LZMA1 stream is one block.
    LzmaReadAhead(QIODevice* device, LzmaMethod method, std::vector<uint8_t> properties, uint64_t packOffset,
                  std::vector<Lzma2Block> blocks, unsigned threads);
    // Stops the workers and waits for them.
    ~LzmaReadAhead();
    LzmaReadAhead(const LzmaReadAhead&) = delete;
    LzmaReadAhead& operator=(const LzmaReadAhead&) = delete;

    // The next `size` bytes of the stream, in order; false when the stream
    // is corrupt or short there, or cannot be read (and from then on).
    bool read(uint8_t* buffer, size_t size);

    static int64_t readDevice(void* context, uint64_t offset, uint8_t* buffer, size_t capacity);

private:
    struct Piece {
        std::vector<uint8_t> bytes;
        size_t size = 0;
    };
    struct BlockState {
        std::deque<Piece> pieces;
        uint64_t buffered = 0;
        bool done = false;
        bool failed = false;
    };
    struct DeviceAccess {
        QIODevice* device;
        std::mutex lock;
    };

    void work();
    bool decodeBlock(size_t index, LzmaDecoder& decoder);
    uint64_t allowance(size_t index) const;
    // Takes the consumer's current block for the consumer when no worker has
    // it and workers are left for the blocks after it. Called under m_lock,
    // or before the workers start.
    void claimForConsumer();
    // Decodes the consumer's own block into `buffer`: the count, 0 once the
    // block is complete, -1 when it is corrupt or cannot be read.
    int64_t decodeOwnBlock(uint8_t* buffer, size_t size);

    DeviceAccess m_device;
    const LzmaMethod m_method;
    const std::vector<uint8_t> m_properties;
    const uint64_t m_packOffset;
    const std::vector<Lzma2Block> m_blocks;
    const unsigned m_threads;

    std::mutex m_lock; // guards everything below
    std::condition_variable m_changed;
    std::vector<BlockState> m_states;
    std::vector<std::vector<uint8_t>> m_spare;
    size_t m_nextBlock = 0; // the next block a worker takes
    size_t m_current = 0;   // the block the consumer reads
    bool m_stopping = false;

    // Set under m_lock when the consumer takes its current block; then read
    // by the consumer only.
    bool m_ownBlock = false;
    bool m_ownBlockStarted = false;

    // The consumer's piece in hand and its own decoder; touched by the
    // consumer only.
    Piece m_piece;
    size_t m_pieceOffset = 0;
    bool m_broken = false;
    LzmaDecoder m_ownDecoder;
    uint64_t m_ownPackPosition = 0; // in the device
    uint64_t m_ownPackRemaining = 0;

    std::vector<std::thread> m_workers;
};

} // namespace Tev::Archive
