// Turns the encoded bytes of one bitmap resource into the pixels a bitmap node
// record stores: decoded, placed on a canvas when asked, converted into the
// engine's default colour space, reduced to the stored precision and channels,
// resized to the node's output size, and kept raw or JPEG-compressed.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tev::ColorManagement {
class ColorManagementEngine;
}

namespace Tev::Cooker::Detail {

struct BitmapEncodeJob {
    const uint8_t* data = nullptr;
    int64_t size = 0;
    int32_t log2Width = 0;
    int32_t log2Height = 0;
    // The node outputs colour (else grayscale).
    bool color = true;
    // Bilinear resampling; box otherwise.
    bool resizeMode = false;
    // 4: JPEG; any other value: raw pixels.
    int32_t cookedFormat = 0;
    float cookedQuality = 0.0f;
    // Requested precision: 0 8-bit, 1 16-bit, 2 half float, 3 float.
    int32_t precision = 0;
    // Invalid unless the image is placed on a canvas of that size.
    QSize supportSize;
    QPoint offset;
    bool clearColorBlack = false;
    std::shared_ptr<const Tev::ColorManagement::ColorManagementEngine> colorEngine;
    // Empty: no conversion.
    std::string colorSpace;
    bool premultipliedAlpha = false;
    QByteArray formatHint;
};

struct BitmapEncodeResult {
    // Raw: channel code (1 one, 2 three, 3 four channels) | precision bits
    // (0, 4, 16, 32); 8 one JPEG stream; 9 a JPEG stream plus an alpha one.
    uint32_t code = 0;
    uint32_t storedPrecision = 0;
    std::vector<uint8_t> data;
    std::vector<uint8_t> alphaData;
};

// False when the bytes could not be decoded (or compressed); `result` is then
// left as it was.
bool prepareBitmapResource(BitmapEncodeResult& result, const BitmapEncodeJob& job);

// Stored precision index for a source pixel format and a requested index.
uint32_t storedPrecisionFor(uint32_t pixelFormat, uint32_t requested);
// 75 for a quality of 0 or less, else min(quality, 1) x 100 rounded.
uint8_t jpegQualityFor(float cookedQuality);

} // namespace Tev::Cooker::Detail
