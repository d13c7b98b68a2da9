/*
 * Turns the RIFF data of a WebP file into a FreeImage bitmap. The first 21 bytes, peeked so that
 * the position stays put, give the length of the data and whether it is an animation. That picks
 * one of two paths, the animation decoder's canvas or the plain decoder's buffer, and both check
 * the declared size before they decode and copy their rows through copyRows. The colour profile is
 * attached last, from the same bytes.
 */
#include "image/codecs/decoders/webp/WebpDecoder.h"

#include "image/codecs/header/DeclaredImageSize.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <QByteArray>

#include <cstring>
#include <memory>

namespace Tev::Image::Plugins {

namespace {

uint32_t little32(const QByteArray& bytes, int at)
{
    // The casts to uint8_t come first because char may be signed: a byte of 0x80 or more would
    // otherwise extend its sign over the higher bytes.
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8
        | uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// The bytes of the RIFF data, its header's eight included; 0 for bytes that
// are no WebP.
qint64 riffBytes(const QByteArray& head)
{
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WEBP")
        return 0;
    // The size field leaves out the tag and itself: a field of 36 means 44 bytes in all. The sum
    // is 64-bit because a field near the 32-bit limit would wrap.
    return 8 + qint64(little32(head, 4));
}

bool animated(const QByteArray& head)
{
    // The VP8X chunk's tag is at 12, its size at 16 and its flags at 20, where bit 0x02 marks an
    // animation. A head shorter than 21 bytes counts as a still image.
    return head.size() >= 21 && head.mid(12, 4) == "VP8X" && (uint8_t(head[20]) & 0x02) != 0;
}

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct DemuxDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

bool withinBudget(uint64_t width, uint64_t height, QString& reason)
{
    // Counts four bytes a pixel even for an image that will take three: 1000 x 500 is judged as
    // 2,000,000 bytes.
    if (saturatingProduct({width, height, 4}) <= decodedBytesBudget())
        return true;
    reason = QStringLiteral("the image declares %1 x %2 pixels, more than this machine's memory allows an image")
                 .arg(width)
                 .arg(height);
    return false;
}

// Rows of `rowBytes` each, top row first, into the bitmap's rows, which
// FreeImage keeps bottom up.
void copyRows(const uint8_t* rows, int stride, FIBITMAP* bitmap, size_t rowBytes)
{
    const unsigned height = FreeImage_GetHeight(bitmap);
    for (unsigned y = 0; y < height; ++y)
        std::memcpy(FreeImage_GetScanLine(bitmap, int(height - 1 - y)), rows + size_t(y) * size_t(stride), rowBytes);
}

// The first frame as the animation shows it: drawn on its canvas, cleared
// to transparent black where the frame does not reach.
FIBITMAP* firstFrameOnCanvas(const WebPData& data, QString& reason)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        reason = QStringLiteral("the WebP library does not match the program");
        return nullptr;
    }
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
        reason = QStringLiteral("its animation's chunks do not read");
        return nullptr;
    }
    if (!withinBudget(info.canvas_width, info.canvas_height, reason))
        return nullptr;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) {
        reason = QStringLiteral("its first frame does not decode");
        return nullptr;
    }
    FIBITMAP* bitmap = FreeImage_Allocate(int(info.canvas_width), int(info.canvas_height), 32, FI_RGBA_RED_MASK,
                                          FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    if (!bitmap) {
        reason = QStringLiteral("not enough memory to read the image");
        return nullptr;
    }
    // The canvas belongs to the decoder and goes with it on return, so the pixels are copied out
    // here. Its rows have no padding, hence a stride of width x 4.
    copyRows(canvas, int(info.canvas_width) * 4, bitmap, size_t(info.canvas_width) * 4);
    return bitmap;
}

FIBITMAP* stillImage(const WebPData& data, QString& reason)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        reason = QStringLiteral("the WebP library does not match the program");
        return nullptr;
    }
    if (WebPGetFeatures(data.bytes, data.size, &config.input) != VP8_STATUS_OK) {
        reason = QStringLiteral("its image's header does not read");
        return nullptr;
    }
    if (!withinBudget(uint64_t(config.input.width), uint64_t(config.input.height), reason))
        return nullptr;
    const bool alpha = config.input.has_alpha != 0;
    // Blue first is the order FreeImage keeps in memory on little-endian machines, so rows copy
    // without swapping channels.
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    // The decoder allocates the output buffer itself, so every path from here on has to free it;
    // the returns above have nothing to free.
    if (WebPDecode(data.bytes, data.size, &config) != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        reason = QStringLiteral("its image does not decode");
        return nullptr;
    }
    const int width = config.output.width;
    FIBITMAP* bitmap = FreeImage_Allocate(width, config.output.height, alpha ? 32 : 24, FI_RGBA_RED_MASK,
                                          FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    if (bitmap)
        copyRows(config.output.u.RGBA.rgba, config.output.u.RGBA.stride, bitmap, size_t(width) * (alpha ? 4 : 3));
    else
        reason = QStringLiteral("not enough memory to read the image");
    WebPFreeDecBuffer(&config.output);
    return bitmap;
}

} // namespace

bool webpDecoderTakes(QIODevice& device)
{
    const QByteArray head = device.peek(21);
    const qint64 riff = riffBytes(head);
    // With a RIFF length of 44, a still image is taken when 50 bytes remain from the position, but
    // not when exactly 44 do.
    return riff > 0 && (animated(head) || device.size() - device.pos() > riff);
}

FIBITMAP* decodeWebp(QIODevice& device, QString& reason)
{
    const QByteArray head = device.peek(21);
    const qint64 riff = riffBytes(head);
    if (riff == 0) {
        reason = QStringLiteral("it does not begin with a WebP file's RIFF header");
        return nullptr;
    }
    // What follows the RIFF data is no part of the image.
    const QByteArray bytes = device.read(riff);
    // A size field that promises more than the device holds ends here, before libwebp sees the
    // data.
    if (bytes.size() != riff) {
        reason = QStringLiteral("the file ends before its image does");
        return nullptr;
    }
    WebPData data;
    // WebPData only borrows the pointer: `bytes` must stay alive and unchanged until the decoders
    // and the demuxer below are done.
    data.bytes = reinterpret_cast<const uint8_t*>(bytes.constData());
    data.size = size_t(bytes.size());
    FIBITMAP* bitmap = animated(head) ? firstFrameOnCanvas(data, reason) : stillImage(data, reason);
    if (!bitmap)
        return nullptr;
    // The colour profile, which the codec applies as it does FreeImage's.
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demuxer(WebPDemux(&data));
    WebPChunkIterator profile;
    // Chunk numbers start at 1. The iterator points into `bytes`, and FreeImage copies the
    // profile, so the bitmap does not depend on either afterwards. An image without a profile is
    // returned as it is.
    if (demuxer && WebPDemuxGetChunk(demuxer.get(), "ICCP", 1, &profile)) {
        FreeImage_CreateICCProfile(bitmap, const_cast<uint8_t*>(profile.chunk.bytes), long(profile.chunk.size));
        WebPDemuxReleaseChunkIterator(&profile);
    }
    return bitmap;
}

} // namespace Tev::Image::Plugins
