// The fixed header of a PSD (or large-document PSB) file and where its
// sections lie, read from a device by walking the section lengths alone: the
// whole-file reader starts from it, and the check before decoding weighs
// the merged image it declares against the bytes the file holds.
#pragma once

#include "psdreader/PsdChannelDecoder.h"
#include "psdreader/PsdFormatError.h"

#include <QByteArray>

#include <cstdint>

class QIODevice;

namespace PsdParse {

enum ColorMode : uint16_t {
    ModeBitmap = 0,
    ModeGrayscale = 1,
    ModeIndexed = 2,
    ModeRgb = 3,
    ModeCmyk = 4,
    ModeMultichannel = 7,
    ModeDuotone = 8,
    ModeLab = 9
};

// The largest width or height a PSD file may declare, of the document and of
// its layers and masks.
constexpr uint32_t MaximumDimension = 30000;

struct PsdHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint16_t colorMode = 0;
    uint32_t channelCount = 0;
    bool largeDocument = false; // version 2 (PSB)
    // Indexed colour's table: 256 red values, then 256 green, then 256 blue.
    QByteArray palette;
    uint64_t layerAndMaskBegin = 0;
    uint64_t layerAndMaskLength = 0;
    // Of the merged image's compression field, counted from the file's start.
    uint64_t compositeOffset = 0;
    // The merged image's compression; false when the file ends before it.
    bool compositeCompressionRead = false;
    uint16_t compositeCompression = 0;
    // The file's bytes.
    uint64_t fileSize = 0;

    // 3 for RGB, 4 for CMYK, 1 for grey and for the indexes of indexed colour.
    uint32_t colorChannels() const;
    bool compositeHasAlpha() const { return channelCount > colorChannels(); }
    // The planes the merged image is decoded into at once: raw planes may
    // stop after the ones used; compressed ones are decoded whole, their row
    // lengths covering every channel.
    PlaneGeometry compositeGeometry() const;
    // The fewest bytes, from the file's start, that hold the merged image the
    // header declares, through its compression's densest coding; 0 for a
    // compression the channel decoder does not know (it names it).
    uint64_t compositeMinimumFileBytes() const;
};

// Reads from the device's position, which is left after the merged image's
// compression field. Throws PsdFormatError when the header is damaged or of
// an unread kind (a colour mode, a depth), in words for the user.
PsdHeader readPsdHeader(QIODevice& device);

} // namespace PsdParse
