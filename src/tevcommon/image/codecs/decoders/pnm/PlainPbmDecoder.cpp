/*
 * Turns the text of a PBM into an 8-bit grey bitmap, one character a pixel. The decode reads the
 * header, seeks to the first sample, holds the declared size against the bytes left and then
 * against the memory budget, and only after that allocates and fills the rows. A refusal after the
 * allocation has to free the bitmap, as the caller gets it on success alone.
 */
#include "image/codecs/decoders/pnm/PlainPbmDecoder.h"

#include "image/codecs/header/DeclaredImageSize.h"
#include "image/codecs/header/PnmHeader.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>

namespace Tev::Image::Plugins {

namespace {

// Reads the next character past white space and comments; false at the end.
bool nextCharacter(QIODevice& device, char& c)
{
    for (;;) {
        if (!device.getChar(&c))
            return false;
        if (c == '#') {
            do {
                if (!device.getChar(&c))
                    return false;
            } while (c != '\n' && c != '\r');
            // The line end that closed the comment is white space too, so it is dropped with it.
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c)))
            return true;
    }
}

} // namespace

bool plainPbmDecoderTakes(QIODevice& device)
{
    const QByteArray head = device.peek(3);
    return head.size() == 3 && head.startsWith("P1") && std::isspace(static_cast<unsigned char>(head[2]));
}

FIBITMAP* decodePlainPbm(QIODevice& device, QString& reason)
{
    // The header as the check before decoding judged it.
    const PnmHeader header = readPnmHeader(device);
    // samplesAt is added to the device's position, so nothing may move the device between reading
    // the header and this seek.
    if (!header.read || header.kind != 1 || !device.seek(device.pos() + header.samplesAt)) {
        reason = QStringLiteral("its header does not give the image's size");
        return nullptr;
    }
    const uint64_t width = header.width;
    const uint64_t height = header.height;
    // Each pixel takes a character at least.
    const qint64 left = device.size() - device.pos();
    // A 3 x 2 image needs 6 bytes at least. A negative rest would turn into a huge unsigned number
    // and pass, so it counts as 0.
    if (saturatingProduct({width, height}) > uint64_t(std::max<qint64>(0, left))) {
        reason = QStringLiteral("the file ends before its image does");
        return nullptr;
    }
    // The bitmap, and the four bytes a pixel the codec widens it to.
    if (saturatingProduct({width, height, 5}) > decodedBytesBudget()) {
        reason = QStringLiteral("the image declares %1 x %2 pixels, more than this machine's memory allows an image")
                     .arg(width)
                     .arg(height);
        return nullptr;
    }
    FIBITMAP* bitmap = FreeImage_Allocate(int(width), int(height), 8);
    if (!bitmap) {
        reason = QStringLiteral("not enough memory for the image");
        return nullptr;
    }
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    for (int i = 0; i < 256; ++i)
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    for (uint64_t y = 0; y < height; ++y) {
        uint8_t* line = FreeImage_GetScanLine(bitmap, int(height - 1 - y));
        for (uint64_t x = 0; x < width; ++x) {
            char c = 0;
            if (!nextCharacter(device, c) || (c != '0' && c != '1')) {
                FreeImage_Unload(bitmap);
                reason = c == 0 ? QStringLiteral("the file ends before its image does")
                                : QStringLiteral("its pixels hold a character other than 0 and 1");
                return nullptr;
            }
            line[x] = c == '1' ? 0 : 255;
        }
    }
    return bitmap;
}

} // namespace Tev::Image::Plugins
