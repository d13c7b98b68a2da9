// Compresses data held in memory (one buffer, or several read as one stream)
// into a raw LZMA stream appended to a caller's string; safe to call from
// several threads at once as long as each call has its own string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tev::Lzma {

struct EncoderSettings {
    int level = 5;
    uint32_t dictionarySize = 16777216;
    int literalContextBits = 3;
    int literalPositionBits = 0;
    int positionBits = 2;
    int fastBytes = 32;
    int threads = 2;
};

struct BufferRef {
    const void* data = nullptr;
    uint64_t size = 0;
};

// Appends each block of the compressed stream to a string owned by the caller.
class StringSink {
public:
    explicit StringSink(std::string& target) : m_target(target) {}
    std::string& target() const { return m_target; }

private:
    std::string& m_target;
};

// Prepares the checksum tables of the coder once per process; later calls do
// nothing.
void initialize();

// Compresses the concatenation of `buffers[0..count)` as one stream. The five
// property bytes go to `properties`, only the stream to the sink. False when
// the encoder fails; bytes appended until then stay in the sink's string.
bool compressBuffers(StringSink& sink, uint8_t properties[5], const BufferRef* buffers, size_t count,
                     const EncoderSettings& settings);
bool compress(StringSink& sink, uint8_t properties[5], const void* data, uint64_t size,
              const EncoderSettings& settings);

} // namespace Tev::Lzma
