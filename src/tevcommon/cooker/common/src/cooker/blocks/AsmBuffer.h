// Lays out the blocks of one binary assembly: fixed-size blocks take their
// place in the output at once, stream blocks are collected and placed at the
// end, and every reference between blocks is patched once all places are known.
#pragma once

#include "cooker/blocks/AsmStream.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace Tev::Cooker::Detail {

class AsmBuffer;

// A fixed block: its place in the output is known from the start.
struct AsmBlock {
    uint32_t id = 0;
    AsmBuffer* buffer = nullptr;
    uint32_t size = 0;
};

// Appends everything written to it to a byte string, unbuffered, so the string
// always holds the bytes written so far.
class StringAppendSink : public std::streambuf {
public:
    explicit StringAppendSink(std::string& bytes) : m_bytes(bytes) {}

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;

private:
    std::string& m_bytes;
};

// A block whose size is not known while it is written; placed by finalize().
class AsmStreamBlock {
public:
    explicit AsmStreamBlock(uint32_t id);
    AsmStreamBlock(const AsmStreamBlock&) = delete;
    AsmStreamBlock& operator=(const AsmStreamBlock&) = delete;

    uint32_t id() const { return m_id; }
    AsmStream& stream() { return m_stream; }
    const std::string& bytes() const { return m_bytes; }
    // References relative to the block's start.
    const std::vector<AsmFixup>& fixups() const { return m_fixups; }
    uint32_t length() const { return static_cast<uint32_t>(m_bytes.size()); }

    // Appends `other`'s bytes, aligned as its first word needs (2 for a block
    // of 2 bytes, 4 for 4 bytes or more), and takes over its references.
    void append(AsmStreamBlock& other);

private:
    friend class AsmBuffer;

    uint32_t m_id;
    std::vector<AsmFixup> m_fixups;
    std::string m_bytes;
    StringAppendSink m_sink;
    std::ostream m_out;
    AsmStream m_stream;
};

class AsmBuffer {
public:
    static constexpr uint32_t kUnplaced = 0xFFFFFFFF;

    AsmBuffer() = default;
    AsmBuffer(const AsmBuffer&) = delete;
    AsmBuffer& operator=(const AsmBuffer&) = delete;

    // Forgets every block and the output; the buffer becomes inactive.
    void clear();
    // Clears and starts laying out into `output`, which is emptied.
    void start(std::string& output);
    bool isActive() const { return m_active; }

    AsmBlock reserveBlock(uint32_t size);
    AsmStreamBlock& openStreamBlock();

    // The bytes of a fixed block inside the output; valid until the output grows.
    char* blockData(const AsmBlock& block);
    uint32_t blockOffset(uint32_t id) const;

    // Places the stream blocks after the fixed ones and stores, at every
    // reference, the target's offset minus `base`.
    void finalize(uint32_t base);

    std::string& output() { return *m_output; }
    std::vector<AsmFixup>& fixups() { return m_fixups; }
    size_t blockCount() const { return m_offsets.size(); }

private:
    uint32_t outputLength() const;
    void padOutput();

    bool m_active = false;
    std::vector<AsmFixup> m_fixups;
    std::string* m_output = nullptr;
    std::vector<uint32_t> m_offsets;
    std::vector<std::unique_ptr<AsmStreamBlock>> m_pending;
};

} // namespace Tev::Cooker::Detail
