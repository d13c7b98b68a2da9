#include "vgrdatacontrol/reading/LzmaBuffers.h"

#include "archive/Lzma.h"

#include <limits>
#include <mutex>
#include <vector>

namespace Tev::Lzma {

void initialize()
{
    static std::once_flag once;
    // The first checksum builds the shared tables before any coder runs.
    std::call_once(once, [] { Tev::Archive::crc32("", 0); });
}

bool compressBuffers(StringSink& sink, uint8_t properties[5], const BufferRef* buffers, size_t count,
                     const EncoderSettings& settings)
{
    initialize();
    if (count > 0 && buffers == nullptr)
        return false;
    if (settings.dictionarySize > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return false;

    std::vector<Tev::Archive::LzmaInputBuffer> inputs;
    inputs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (buffers[i].size == 0)
            continue;
        if (buffers[i].data == nullptr || buffers[i].size > std::numeric_limits<size_t>::max())
            return false;
        inputs.emplace_back(buffers[i].data, static_cast<size_t>(buffers[i].size));
    }

    Tev::Archive::LzmaEncoderSettings coder;
    coder.level = settings.level;
    coder.dictionarySize = static_cast<int32_t>(settings.dictionarySize);
    coder.literalContextBits = settings.literalContextBits;
    coder.literalPositionBits = settings.literalPositionBits;
    coder.positionBits = settings.positionBits;
    coder.fastBytes = settings.fastBytes;
    coder.threadCount = settings.threads;
    return Tev::Archive::lzmaCompressBuffers(0, sink.target(), properties, inputs, coder);
}

bool compress(StringSink& sink, uint8_t properties[5], const void* data, uint64_t size,
              const EncoderSettings& settings)
{
    const BufferRef buffer{data, size};
    return compressBuffers(sink, properties, &buffer, 1, settings);
}

} // namespace Tev::Lzma
