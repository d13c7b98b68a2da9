#include "archive/LzmaReadAhead.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace Tev::Archive {

namespace {

// Decoded bytes travel in pieces of this size.
constexpr size_t kPiece = size_t(1) << 20;
// How far a worker may run ahead of the consumer within the block the
// consumer reads, and within a later block. A later block must hold most of
// itself to decode side by side with the current one (the reference tool
// buffers whole blocks too); the current block only needs enough to keep the
// consumer from waiting.
constexpr uint64_t kCurrentAllowance = uint64_t(8) << 20;
constexpr uint64_t kLaterAllowance = uint64_t(128) << 20;

struct BlockSource {
    PackedReader reader;
    void* context;
    uint64_t offset;
    uint64_t remaining;
};

int64_t readBlockBytes(void* context, uint8_t* buffer, size_t capacity)
{
    auto* source = static_cast<BlockSource*>(context);
    const size_t wanted = size_t(std::min<uint64_t>(capacity, source->remaining));
    if (wanted == 0)
        return 0;
    const int64_t got = source->reader(source->context, source->offset, buffer, wanted);
    if (got <= 0)
        return -1;
    source->offset += uint64_t(got);
    source->remaining -= uint64_t(got);
    return got;
}

// Reads exactly `size` bytes at `offset`, or fewer only at the end.
size_t readFully(PackedReader reader, void* context, uint64_t offset, uint8_t* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const int64_t got = reader(context, offset + done, buffer + done, size - done);
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

} // namespace

std::vector<Lzma2Block> lzma2Blocks(PackedReader reader, void* context, uint64_t packSize, uint64_t unpackSize,
                                    uint64_t minimumUnpacked)
{
    const std::vector<Lzma2Block> whole{{0, packSize, 0, unpackSize}};
    std::vector<Lzma2Block> blocks;
    uint64_t position = 0;
    uint64_t unpacked = 0;
    while (position < packSize && unpacked < unpackSize) {
        uint8_t header[6];
        const size_t got = readFully(reader, context, position, header, std::min<uint64_t>(6, packSize - position));
        if (got == 0)
            return whole;
        const uint8_t control = header[0];
        size_t headerSize = 0;
        uint64_t packed = 0, chunkUnpacked = 0;
        if (control == 1 || control == 2) {
            headerSize = 3;
            if (got < headerSize)
                return whole;
            chunkUnpacked = ((uint64_t(header[1]) << 8) | header[2]) + 1;
            packed = chunkUnpacked;
        } else if (control >= 0x80) {
            headerSize = control >= 0xC0 ? 6 : 5;
            if (got < headerSize)
                return whole;
            chunkUnpacked = ((uint64_t(control & 0x1F) << 16) | (uint64_t(header[1]) << 8) | header[2]) + 1;
            packed = ((uint64_t(header[3]) << 8) | header[4]) + 1;
        } else {
            return whole; // the end marker before the declared size, or not LZMA2
        }
        // Only a chunk that resets dictionary, state and properties starts
        // a run that a fresh decoder can take; the stream's first chunk
        // starts the first run whatever it is.
        const bool restarts = control >= 0xE0;
        if (blocks.empty() || (restarts && unpacked - blocks.back().unpackOffset >= minimumUnpacked))
            blocks.push_back({position, 0, unpacked, 0});
        position += headerSize + packed;
        unpacked += chunkUnpacked;
    }
    if (blocks.empty() || unpacked != unpackSize || position > packSize)
        return whole;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const bool last = i + 1 == blocks.size();
        blocks[i].packSize = (last ? packSize : blocks[i + 1].packOffset) - blocks[i].packOffset;
        blocks[i].unpackSize = (last ? unpackSize : blocks[i + 1].unpackOffset) - blocks[i].unpackOffset;
    }
    return blocks;
}

LzmaReadAhead::LzmaReadAhead(QIODevice* device, LzmaMethod method, std::vector<uint8_t> properties,
                             uint64_t packOffset, std::vector<Lzma2Block> blocks, unsigned threads)
    : m_device{device, {}}
    , m_method(method)
    , m_properties(std::move(properties))
    , m_packOffset(packOffset)
    , m_blocks(std::move(blocks))
    , m_threads(std::max(1u, std::min<unsigned>(threads, unsigned(std::max<size_t>(1, m_blocks.size())))))
    , m_states(m_blocks.size())
{
    claimForConsumer();
    try {
        for (unsigned i = 0; i < m_threads; ++i)
            m_workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer workers than asked for still decode everything; none at all
        // leaves nothing to read.
        if (m_workers.empty())
            m_broken = true;
    }
}

LzmaReadAhead::~LzmaReadAhead()
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

int64_t LzmaReadAhead::readDevice(void* context, uint64_t offset, uint8_t* buffer, size_t capacity)
{
    auto* access = static_cast<DeviceAccess*>(context);
    const std::lock_guard<std::mutex> lock(access->lock);
    if (uint64_t(access->device->pos()) != offset && !access->device->seek(qint64(offset)))
        return -1;
    const qint64 got = access->device->read(reinterpret_cast<char*>(buffer), qint64(capacity));
    return got <= 0 ? -1 : got;
}

uint64_t LzmaReadAhead::allowance(size_t index) const
{
    return index == m_current ? kCurrentAllowance : kLaterAllowance;
}

void LzmaReadAhead::claimForConsumer()
{
    if (m_current >= m_blocks.size() || m_nextBlock != m_current || m_blocks.size() - m_current <= m_threads)
        return;
    ++m_nextBlock;
    m_ownBlock = true;
    m_ownBlockStarted = false;
}

int64_t LzmaReadAhead::decodeOwnBlock(uint8_t* buffer, size_t size)
{
    const Lzma2Block& block = m_blocks[m_current];
    if (!m_ownBlockStarted) {
        if (!m_ownDecoder.start(m_method, m_properties.data(), m_properties.size(), block.unpackSize))
            return -1;
        m_ownPackPosition = m_packOffset + block.packOffset;
        m_ownPackRemaining = block.packSize;
        m_ownBlockStarted = true;
    }
    BlockSource source{&LzmaReadAhead::readDevice, &m_device, m_ownPackPosition, m_ownPackRemaining};
    const int64_t got = m_ownDecoder.decode(buffer, size, &readBlockBytes, &source);
    m_ownPackPosition = source.offset;
    m_ownPackRemaining = source.remaining;
    return got;
}

void LzmaReadAhead::work()
{
    LzmaDecoder decoder;
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // Blocks are taken in order, at most one per worker past the
            // consumer's, so that memory stays bounded.
            m_changed.wait(lock, [&] {
                return m_stopping || m_nextBlock >= m_blocks.size() || m_nextBlock <= m_current + m_threads;
            });
            if (m_stopping || m_nextBlock >= m_blocks.size())
                return;
            index = m_nextBlock++;
        }
        bool decoded = false;
        try {
            decoded = decodeBlock(index, decoder);
        } catch (const std::bad_alloc&) {
            decoded = false;
        }
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopping)
                return;
            m_states[index].done = true;
            m_states[index].failed = !decoded;
        }
        m_changed.notify_all();
    }
}

bool LzmaReadAhead::decodeBlock(size_t index, LzmaDecoder& decoder)
{
    const Lzma2Block& block = m_blocks[index];
    if (!decoder.start(m_method, m_properties.data(), m_properties.size(), block.unpackSize))
        return false;
    BlockSource source{&LzmaReadAhead::readDevice, &m_device, m_packOffset + block.packOffset, block.packSize};
    BlockState& state = m_states[index];
    uint64_t left = block.unpackSize;
    while (left > 0) {
        Piece piece;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [&] { return m_stopping || state.buffered < allowance(index); });
            if (m_stopping)
                return false;
            if (!m_spare.empty()) {
                piece.bytes = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        if (piece.bytes.size() < kPiece)
            piece.bytes.resize(kPiece);
        const size_t step = size_t(std::min<uint64_t>(left, kPiece));
        while (piece.size < step) {
            const int64_t got = decoder.decode(piece.bytes.data() + piece.size, step - piece.size, &readBlockBytes, &source);
            if (got <= 0) {
                // The bytes before the damage go out, as they do without
                // read-ahead: entries that end there are whole.
                if (piece.size > 0) {
                    const std::lock_guard<std::mutex> lock(m_lock);
                    state.buffered += piece.size;
                    state.pieces.push_back(std::move(piece));
                }
                return false;
            }
            piece.size += size_t(got);
        }
        left -= step;
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            state.buffered += piece.size;
            state.pieces.push_back(std::move(piece));
        }
        m_changed.notify_all();
    }
    return true;
}

bool LzmaReadAhead::read(uint8_t* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        if (m_broken)
            return false;
        if (m_ownBlock) {
            const int64_t got = decodeOwnBlock(buffer + done, size - done);
            if (got < 0) {
                m_broken = true;
                return false;
            }
            done += size_t(got);
            // Passed on as soon as its last byte is out: the workers may then
            // take the blocks after it.
            if (m_ownDecoder.decodedSize() == m_blocks[m_current].unpackSize) {
                {
                    const std::lock_guard<std::mutex> lock(m_lock);
                    m_states[m_current].done = true;
                    m_ownBlock = false;
                    ++m_current;
                    claimForConsumer();
                }
                m_changed.notify_all();
            }
            continue;
        }
        if (m_pieceOffset < m_piece.size) {
            const size_t step = std::min(size - done, m_piece.size - m_pieceOffset);
            std::memcpy(buffer + done, m_piece.bytes.data() + m_pieceOffset, step);
            m_pieceOffset += step;
            done += step;
            continue;
        }
        // The piece in hand is used up: hand it back, take the next.
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_piece.bytes.empty()) {
            m_spare.push_back(std::move(m_piece.bytes));
            m_piece = Piece();
            m_pieceOffset = 0;
        }
        bool moved = false;
        while (!m_ownBlock) {
            if (m_current >= m_states.size()) {
                m_broken = true; // asked for more than the stream holds
                break;
            }
            BlockState& state = m_states[m_current];
            if (!state.pieces.empty()) {
                m_piece = std::move(state.pieces.front());
                state.pieces.pop_front();
                state.buffered -= m_piece.size;
                moved = true;
                break;
            }
            if (state.done && state.failed) {
                m_broken = true;
                break;
            }
            if (state.done) {
                ++m_current;
                claimForConsumer();
                moved = true;
                continue;
            }
            // A worker may be waiting for the consumer to move on.
            if (moved)
                m_changed.notify_all();
            m_changed.wait(lock);
        }
        lock.unlock();
        if (moved)
            m_changed.notify_all();
    }
    return true;
}

} // namespace Tev::Archive
