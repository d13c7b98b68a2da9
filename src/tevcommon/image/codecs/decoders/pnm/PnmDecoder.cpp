#include "image/codecs/decoders/pnm/PnmDecoder.h"

#include "image/codecs/header/DeclaredImageSize.h"
#include "image/codecs/header/PnmHeader.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace Tev::Image::Plugins {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The samples of a plain file, read through a buffer of its own: one
// QIODevice::getChar a character costs more than the rest of the decode.
class PlainSamples {
public:
    explicit PlainSamples(QIODevice& device) : m_device(device) {}

    // The next character past white space and comments (which the format
    // allows between samples, as between the header's numbers); false, and
    // `c` 0, at the end.
    bool character(char& c)
    {
        for (;;) {
            if (!next(c))
                return end(c);
            if (c == '#') {
                do {
                    if (!next(c))
                        return end(c);
                } while (c != '\n' && c != '\r');
                continue;
            }
            if (!isSpace(c))
                return true;
        }
    }

    // The next decimal number; false at the end or for another character,
    // which `c` then holds (0 at the end). Values above 65535 stay above it.
    bool number(uint32_t& value, char& c)
    {
        if (!character(c) || c < '0' || c > '9')
            return false;
        value = 0;
        for (;;) {
            value = std::min<uint32_t>(value * 10 + uint32_t(c - '0'), 65536);
            if (!peek(c) || c < '0' || c > '9')
                return true;
            next(c);
        }
    }

private:
    static bool end(char& c)
    {
        c = 0;
        return false;
    }

    bool fill()
    {
        if (m_at < m_buffer.size())
            return true;
        m_buffer = m_device.read(1 << 16);
        m_at = 0;
        return !m_buffer.isEmpty();
    }

    bool next(char& c)
    {
        if (!fill())
            return false;
        c = m_buffer[m_at++];
        return true;
    }

    bool peek(char& c)
    {
        if (!fill())
            return false;
        c = m_buffer[m_at];
        return true;
    }

    QIODevice& m_device;
    QByteArray m_buffer;
    int m_at = 0;
};

const QString& endsEarly()
{
    static const QString reason = QStringLiteral("the file ends before its image does");
    return reason;
}

// A sample scaled from 0..largest to 0..full, to the nearest level.
uint32_t scaled(uint32_t value, uint32_t largest, uint32_t full)
{
    return largest == full ? value : (value * full + largest / 2) / largest;
}

void setGreyPalette(FIBITMAP* bitmap)
{
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    for (int i = 0; i < 256; ++i) {
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
        palette[i].rgbReserved = 0;
    }
}

// Writes sample `index` of a row (channels interleaved, in R, G, B order for
// colour) into the bitmap's row.
void store(uint8_t* line, uint64_t index, uint32_t channels, bool wide, uint32_t value)
{
    if (wide) {
        const uint16_t sample = uint16_t(value);
        std::memcpy(line + 2 * index, &sample, 2);
    } else if (channels == 3) {
        static const int order[3] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE};
        line[index / 3 * 3 + uint64_t(order[index % 3])] = uint8_t(value);
    } else {
        line[index] = uint8_t(value);
    }
}

} // namespace

bool pnmDecoderTakes(QIODevice& device)
{
    const QByteArray head = device.peek(2);
    return head.size() == 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6';
}

FIBITMAP* decodePnm(QIODevice& device, QString& reason)
{
    // The header as the check before decoding judged it.
    const PnmHeader header = readPnmHeader(device);
    if (!header.read || !device.seek(device.pos() + header.samplesAt)) {
        reason = QStringLiteral("its header does not give the image's size as the PNM format does");
        return nullptr;
    }
    const uint64_t width = header.width;
    const uint64_t height = header.height;
    const bool bitmapKind = header.kind == 1 || header.kind == 4;
    const bool plain = header.kind <= 3;
    const uint32_t channels = header.kind == 3 || header.kind == 6 ? 3 : 1;
    const bool wide = header.largest > 255;
    const uint32_t largest = uint32_t(header.largest);
    const uint32_t full = wide ? 65535 : 255;
    // The bitmap, and the widened copy the codec makes of it (four samples
    // a pixel for colour).
    const uint64_t sampleBytes = wide ? 2 : 1;
    if (saturatingProduct({width, height, (channels + 4) * sampleBytes}) > decodedBytesBudget()) {
        reason = QStringLiteral("the image declares %1 x %2 pixels, more than this machine's memory allows an image")
                     .arg(width)
                     .arg(height);
        return nullptr;
    }
    FIBITMAP* bitmap = !wide ? FreeImage_Allocate(int(width), int(height), int(8 * channels))
        : channels == 3      ? FreeImage_AllocateT(FIT_RGB16, int(width), int(height))
                             : FreeImage_AllocateT(FIT_UINT16, int(width), int(height));
    if (!bitmap) {
        reason = QStringLiteral("not enough memory for the image");
        return nullptr;
    }
    if (channels == 1 && !wide)
        setGreyPalette(bitmap);
    const auto refuse = [&](const QString& why) {
        FreeImage_Unload(bitmap);
        reason = why;
        return nullptr;
    };
    const QString tooLarge = QStringLiteral("its pixels hold a sample above the largest value its header declares");
    const uint64_t rowSamples = width * channels;
    PlainSamples text(device);
    QByteArray row;
    for (uint64_t y = 0; y < height; ++y) {
        uint8_t* line = FreeImage_GetScanLine(bitmap, int(height - 1 - y));
        if (bitmapKind) {
            if (plain) {
                for (uint64_t x = 0; x < width; ++x) {
                    char c = 0;
                    if (!text.character(c) || (c != '0' && c != '1'))
                        return refuse(c == 0 ? endsEarly()
                                             : QStringLiteral("its pixels hold a character other than 0 and 1"));
                    line[x] = c == '1' ? 0 : 255;
                }
            } else {
                const qint64 rowBytes = qint64((width + 7) / 8);
                row = device.read(rowBytes);
                if (row.size() != rowBytes)
                    return refuse(endsEarly());
                for (uint64_t x = 0; x < width; ++x)
                    line[x] = (uint8_t(row[int(x / 8)]) >> (7 - x % 8)) & 1 ? 0 : 255;
            }
            continue;
        }
        if (plain) {
            for (uint64_t i = 0; i < rowSamples; ++i) {
                uint32_t value = 0;
                char c = 0;
                if (!text.number(value, c))
                    return refuse(c == 0 ? endsEarly()
                                         : QStringLiteral("its pixels hold a character that is no decimal digit"));
                if (value > largest)
                    return refuse(tooLarge);
                store(line, i, channels, wide, scaled(value, largest, full));
            }
            continue;
        }
        const qint64 rowBytes = qint64(rowSamples * sampleBytes);
        row = device.read(rowBytes);
        if (row.size() != rowBytes)
            return refuse(endsEarly());
        const auto* bytes = reinterpret_cast<const uint8_t*>(row.constData());
        for (uint64_t i = 0; i < rowSamples; ++i) {
            // Samples of two bytes are stored most significant byte first.
            const uint32_t value = wide ? uint32_t(bytes[2 * i]) << 8 | bytes[2 * i + 1] : bytes[i];
            if (value > largest)
                return refuse(tooLarge);
            store(line, i, channels, wide, scaled(value, largest, full));
        }
    }
    return bitmap;
}

} // namespace Tev::Image::Plugins
