#include "cooker/blocks/AsmBuffer.h"

#include <cstring>
#include <ios>
#include <limits>
#include <stdexcept>

namespace Tev::Cooker::Detail {

namespace {

// Writes into a window of the output string. The string is looked up on every
// write, so the window stays right when the output is reallocated.
class FixedBlockSink : public std::streambuf {
public:
    FixedBlockSink(std::string& output, uint32_t offset, uint32_t size)
        : m_output(output), m_offset(offset), m_size(size)
    {
    }

protected:
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        xsputn(&c, 1);
        return ch;
    }

    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        if (count < 0 || static_cast<uint64_t>(count) > uint64_t(m_size) - m_written)
            throw std::ios_base::failure("write area exhausted");
        if (count > 0)
            std::memcpy(&m_output[m_offset + m_written], data, static_cast<size_t>(count));
        m_written += static_cast<uint32_t>(count);
        return count;
    }

private:
    std::string& m_output;
    uint32_t m_offset;
    uint32_t m_size;
    uint32_t m_written = 0;
};

void storeLittleEndian(char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t checkedLength(uint64_t length)
{
    if (length > std::numeric_limits<uint32_t>::max())
        throw std::length_error("Assembly larger than 4 GiB");
    return static_cast<uint32_t>(length);
}

} // namespace

AsmStream::AsmStream(AsmBuffer& buffer, const AsmBlock& block)
    : m_ownedSink(std::make_unique<FixedBlockSink>(buffer.output(), buffer.blockOffset(block.id), block.size)),
      m_ownedTarget(std::make_unique<std::ostream>(m_ownedSink.get())),
      m_target(m_ownedTarget.get()),
      m_fixups(&buffer.fixups()),
      m_fixupOrigin(buffer.blockOffset(block.id))
{
    // The sink's error must reach the caller, not only set the stream's state.
    m_ownedTarget->exceptions(std::ios_base::badbit);
}

StringAppendSink::int_type StringAppendSink::overflow(int_type ch)
{
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
        m_bytes.push_back(traits_type::to_char_type(ch));
    return traits_type::not_eof(ch);
}

std::streamsize StringAppendSink::xsputn(const char* data, std::streamsize count)
{
    m_bytes.append(data, static_cast<size_t>(count));
    return count;
}

AsmStreamBlock::AsmStreamBlock(uint32_t id)
    : m_id(id), m_sink(m_bytes), m_out(&m_sink), m_stream(m_out, m_fixups, 0)
{
}

void AsmStreamBlock::append(AsmStreamBlock& other)
{
    m_out.flush();
    other.m_out.flush();
    const uint32_t length = other.length();
    if (length == 0)
        return;
    if (length == 2)
        m_stream.pad(2);
    else if (length >= 4)
        m_stream.pad(4);
    const uint32_t landedAt = m_stream.position();
    m_stream.writeBytes(other.m_bytes.data(), other.m_bytes.size());
    for (const AsmFixup& fixup : other.m_fixups)
        m_fixups.push_back({fixup.position + landedAt, fixup.target});
    other.m_fixups.clear();
}

void AsmBuffer::clear()
{
    m_active = false;
    m_fixups.clear();
    m_output = nullptr;
    m_offsets.clear();
    m_pending.clear();
}

void AsmBuffer::start(std::string& output)
{
    clear();
    output.clear();
    m_output = &output;
    m_active = true;
}

uint32_t AsmBuffer::outputLength() const
{
    return checkedLength(m_output->size());
}

void AsmBuffer::padOutput()
{
    while (m_output->size() % 4 != 0)
        m_output->push_back('\0');
}

AsmBlock AsmBuffer::reserveBlock(uint32_t size)
{
    if (m_output == nullptr)
        throw std::logic_error("Assembly buffer used before start");
    AsmBlock block;
    block.id = static_cast<uint32_t>(m_offsets.size());
    block.buffer = this;
    block.size = size;
    checkedLength(uint64_t(m_output->size()) + size + 3);
    m_offsets.push_back(outputLength());
    m_output->append(size, '\0');
    padOutput();
    return block;
}

AsmStreamBlock& AsmBuffer::openStreamBlock()
{
    const auto id = static_cast<uint32_t>(m_offsets.size());
    m_offsets.push_back(kUnplaced);
    m_pending.push_back(std::make_unique<AsmStreamBlock>(id));
    return *m_pending.back();
}

char* AsmBuffer::blockData(const AsmBlock& block)
{
    return &(*m_output)[blockOffset(block.id)];
}

uint32_t AsmBuffer::blockOffset(uint32_t id) const
{
    return m_offsets.at(id);
}

void AsmBuffer::finalize(uint32_t base)
{
    if (m_output == nullptr)
        throw std::logic_error("Assembly buffer used before start");
    uint64_t total = 0;
    for (const auto& block : m_pending) {
        block->m_stream.pad(4);
        block->m_out.flush();
        total += block->length();
    }
    m_output->reserve(checkedLength(m_output->size() + total));

    for (const auto& block : m_pending) {
        if (block->length() == 0) {
            m_offsets[block->id()] = base;
            continue;
        }
        const uint32_t offset = outputLength();
        m_offsets[block->id()] = offset;
        m_output->append(block->m_bytes);
        for (const AsmFixup& fixup : block->m_fixups)
            m_fixups.push_back({fixup.position + offset, fixup.target});
    }
    m_pending.clear();

    for (const AsmFixup& fixup : m_fixups) {
        const uint32_t target = m_offsets.at(fixup.target);
        if (target == kUnplaced || uint64_t(fixup.position) + 4 > m_output->size())
            throw std::logic_error("Assembly reference to a block that was never placed");
        storeLittleEndian(&(*m_output)[fixup.position], target - base);
    }
    m_fixups.clear();
}

} // namespace Tev::Cooker::Detail
