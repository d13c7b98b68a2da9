/*
 * Lets libtiff parse a file's first directory and keeps a few of its numbers as plain 32-bit
 * values, so that they can be asked for after the libtiff handle is closed. read() fills the map
 * and the lowest offset; value(), holds() and lowest() only look these up, and before a successful
 * read() they find no tag.
 */
#include "image/codecs/header/TiffDirectory.h"

#include "image/codecs/decoders/tiff/TiffDevice.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <memory>

namespace Tev::Image::Plugins {

namespace {

// The non-zero return tells libtiff the message is dealt with, so its global handlers are not
// called as well.
int dropMessage(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// A plain cast would wrap: 2^32 + 8 would become 8, where this gives 4294967295.
uint32_t clamped(uint64_t offset)
{
    return uint32_t(std::min<uint64_t>(offset, UINT32_MAX));
}

} // namespace

TiffDirectory::TiffDirectory(QIODevice& device) : m_device(device), m_start(device.pos()) {}

bool TiffDirectory::read()
{
    // Cleared first, so a failed read leaves no values of an earlier one.
    m_values.clear();
    m_lowestOffset = 0;
    const qint64 position = m_device.pos();
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                              TIFFOpenOptionsFree);
    if (!options)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), dropMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), dropMessage, nullptr);
    TiffDevice file(m_device, m_start);
    // The mode of the decoders' own opening: the same directory, read by the
    // same rules (a tag held twice, its first; tags out of order, sorted).
    const TiffHandle tiff = file.open("rm", options.get());
    if (!tiff) {
        m_device.seek(position);
        return false;
    }
    TIFF* handle = tiff.get();
    // TIFFGetField writes through an untyped pointer, so the variable's width must match the tag:
    // 32 bits for these, 16 for the next list.
    for (const uint16_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP, TIFFTAG_TILEWIDTH,
                               TIFFTAG_TILELENGTH}) {
        uint32_t value = 0;
        if (TIFFGetField(handle, tag, &value))
            m_values[tag] = value;
    }
    for (const uint16_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_COMPRESSION, TIFFTAG_PHOTOMETRIC, TIFFTAG_ORIENTATION,
                               TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PLANARCONFIG, TIFFTAG_SAMPLEFORMAT}) {
        uint16_t value = 0;
        if (TIFFGetField(handle, tag, &value))
            m_values[tag] = value;
    }
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    // The list belongs to libtiff, so its first entry is copied while the handle is open.
    if (TIFFGetField(handle, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0 && extraKinds)
        m_values[TIFFTAG_EXTRASAMPLES] = extraKinds[0];
    // libtiff files the offsets of either tag as the image's strips, or its
    // tiles when it is tiled (it has a TileWidth).
    const uint32_t chunks = TIFFIsTiled(handle) ? TIFFNumberOfTiles(handle) : TIFFNumberOfStrips(handle);
    if (chunks > 0) {
        // Chunks may lie in any order: offsets 900 and 300 give 900 from value() and 300 from
        // lowest().
        uint64_t lowest = UINT64_MAX;
        for (uint32_t chunk = 0; chunk < chunks; ++chunk)
            lowest = std::min(lowest, TIFFGetStrileOffset(handle, chunk));
        m_values[TIFFIsTiled(handle) ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS] =
            clamped(TIFFGetStrileOffset(handle, 0));
        m_lowestOffset = clamped(lowest);
    }
    m_device.seek(position);
    return true;
}

uint32_t TiffDirectory::value(uint16_t tag, uint32_t fallback) const
{
    const auto found = m_values.find(tag);
    return found == m_values.end() ? fallback : found->second;
}

bool TiffDirectory::holds(uint16_t tag) const
{
    return m_values.count(tag) != 0;
}

uint32_t TiffDirectory::lowest(uint16_t tag, uint32_t fallback) const
{
    // m_lowestOffset serves both tags; holds() tells which of them the image has.
    return holds(tag) && (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS) ? m_lowestOffset : fallback;
}

} // namespace Tev::Image::Plugins
