// Encodes one 8-bit grayscale or RGB image into a compressed image block of
// the assembly: a 32-bit little-endian length followed by a baseline JPEG
// stream. A codec failure comes back as a false result with its message; the
// codec never ends the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tev::Cooker::Detail {

struct JpegEncoderSettings {
    // Non-zero: one channel; else three (R, G, B).
    int32_t grayscale = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    // Distance between the starts of two rows, in bytes.
    uint64_t pitch = 0;
    // 1-100.
    uint8_t quality = 75;
};

class JpegBlockEncoder {
public:
    explicit JpegBlockEncoder(const JpegEncoderSettings& settings) : m_settings(settings) {}

    // Replaces `buffer` by the block; afterwards its size is exactly the JPEG
    // length + 4. False (buffer emptied, lastError() set) when the codec
    // refused the image.
    bool encode(std::vector<uint8_t>& buffer, const uint8_t* pixels);
    const std::string& lastError() const { return m_lastError; }

private:
    JpegEncoderSettings m_settings;
    std::string m_lastError;
};

} // namespace Tev::Cooker::Detail
