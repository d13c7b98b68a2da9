// Numbers and property ids of the 7z container layout, shared by our writer and reader.
#pragma once

#include <cstdint>
#include <string>

namespace Tev::Archive::SevenZip {

enum PropertyId : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCRC = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kAnti = 0x10,
    kName = 0x11,
    kCTime = 0x12,
    kATime = 0x13,
    kMTime = 0x14,
    kWinAttributes = 0x15,
    kComment = 0x16,
    kEncodedHeader = 0x17,
    kStartPos = 0x18,
    kDummy = 0x19,
};

inline constexpr uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
inline constexpr int kStartHeaderSize = 32;
inline constexpr uint8_t kLzmaMethodId[3] = {0x03, 0x01, 0x01};
inline constexpr uint8_t kLzma2MethodId = 0x21;

// Appends `value` in the variable-length number form of the format.
void appendNumber(std::string& output, uint64_t value);
void appendLittleEndian(std::string& output, uint64_t value, int bytes);

} // namespace Tev::Archive::SevenZip
