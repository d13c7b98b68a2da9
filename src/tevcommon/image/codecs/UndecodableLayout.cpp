/*
 * Judges from a TIFF's directory whether the decoder can take its pixel layout. An empty answer
 * means no objection, which includes other formats and directories that could not be read.
 */
#include "image/codecs/UndecodableLayout.h"

#include "image/codecs/TiffDirectory.h"

#include <cstdint>

namespace Tev::Image::Plugins {

namespace {

constexpr uint16_t BitsPerSampleTag = 258;
constexpr uint16_t PhotometricTag = 262;
constexpr uint16_t SamplesPerPixelTag = 277;

QString tiffReason(QIODevice& device)
{
    TiffDirectory directory(device);
    if (!directory.read())
        return QString();
    const uint32_t bits = directory.value(BitsPerSampleTag, 1);
    const uint32_t samples = directory.value(SamplesPerPixelTag, 1);
    const uint32_t photometric = directory.value(PhotometricTag, 0);
    // Photometric values 0 and 1 are TIFF's two grey kinds; a missing tag counts as grey too.
    const bool grey = !directory.holds(PhotometricTag) || photometric <= 1;
    if (grey && bits == 1 && samples > 1)
        return QStringLiteral("its grey pixels have %1 one-bit samples each, a layout the TIFF decoder cannot take")
            .arg(samples);
    return QString();
}

} // namespace

QString undecodableLayoutReason(FREE_IMAGE_FORMAT format, QIODevice& device)
{
    // A sequential device could not be returned to its start after the directory is read.
    if (format != FIF_TIFF || device.isSequential())
        return QString();
    const qint64 start = device.pos();
    QString reason = tiffReason(device);
    device.seek(start);
    return reason;
}

} // namespace Tev::Image::Plugins
