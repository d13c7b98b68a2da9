/*
 * Puts out a padded text, the file header and a fixed block at the device's current position.
 * Stream calls stand left of `&& ok`, so later fields are still attempted after a failure and only
 * the final result reports it. Length fields are patched by `end()`, which has to follow the
 * content they count.
 */
#include "psd/PsdSection.h"

#include "psd/PsdStream.h"

#include <QByteArray>
#include <QIODevice>

namespace Tev::Archive::Psd {

namespace {

// Cuts UTF-8 text to at most `limit` bytes without splitting a character, so
// the length byte always equals the bytes that follow it.
QByteArray utf8Prefix(const QByteArray& text, int limit)
{
    if (text.size() <= limit)
        return text;
    // With 254 one-byte characters and then a two-byte one, byte 255 is a continuation byte, so
    // the cut moves back to 254 and drops that character whole.
    int end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.left(end);
}

} // namespace

bool PascalString::write(QIODevice& device)
{
    // A UTF-16 unit never encodes to less than one byte, so units past 255 could not fit. The cut
    // may split a surrogate pair, whose lone first half must not reach the encoder.
    QString taken = mText.left(255);
    if (!taken.isEmpty() && taken.at(taken.size() - 1).isHighSurrogate())
        taken.chop(1);
    QByteArray text = taken.toUtf8();
    // `writeSignature()` stops at the first zero byte, so the text ends there too.
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    text = utf8Prefix(text, 255);

    const qint64 start = device.pos();
    PascalStringLength length(device);
    bool ok = writeSignature(device, text.constData());
    // Closed before padding, which keeps the zeros out of the length byte: "Layer" with padding 4
    // stores length 5, takes 6 bytes and gets two zeros.
    ok = length.end() && ok;
    if (mPadding > 0) {
        const qint64 remainder = (device.pos() - start) % mPadding;
        if (remainder != 0)
            ok = writeZeros(device, static_cast<size_t>(mPadding - remainder)) && ok;
    }
    return ok;
}

bool FileHeader::write(QIODevice& device)
{
    bool ok = writeSignature(device, "8BPS");
    ok = writeUInt16(device, 1) && ok;
    ok = writeZeros(device, 6) && ok;
    // Channel count, depth and colour mode are narrowed to 16 bits here, so their values must fit.
    ok = writeUInt16(device, static_cast<uint16_t>(mDocumentInfo.mChannelCount)) && ok;
    ok = writeUInt32(device, mDocumentInfo.mImageHeightInPixel) && ok;
    ok = writeUInt32(device, mDocumentInfo.mImageWidthInPixel) && ok;
    ok = writeUInt16(device, static_cast<uint16_t>(mDocumentInfo.mBitsPerChannel)) && ok;
    ok = writeUInt16(device, static_cast<uint16_t>(mDocumentInfo.mColorMode)) && ok;
    return ok;
}

ColorModeData::ColorModeData()
    : mColorModeData{
          0x68, 0x64, 0x72, 0x74, 0x00, 0x00, 0x00, 0x03, 0x3E, 0x6B, 0x85, 0x1F, 0x00, 0x00, 0x00, 0x02,
          0x00, 0x00, 0x00, 0x0B, 0x00, 0x50, 0x00, 0x61, 0x00, 0x72, 0x00, 0x20, 0x00, 0x64, 0x00, 0xE9,
          0x00, 0x66, 0x00, 0x61, 0x00, 0x75, 0x00, 0x74, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00,
          0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x41, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00,
          0x68, 0x64, 0x72, 0x61, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x41, 0xA0, 0x00, 0x00,
          0x41, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00}
{
}

bool ColorModeData::write(QIODevice& device)
{
    SectionSize size(device);
    const bool ok = writeBytes(device, mColorModeData);
    return size.end() && ok;
}

} // namespace Tev::Archive::Psd
