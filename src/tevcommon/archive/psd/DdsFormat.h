// The uncompressed DDS layouts the DDS codec reads and writes: header
// parsing and building, the pixel-type table, and one-level reads and writes
// of surfaces.
#pragma once

#include "image/core/Surface.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

class QIODevice;

namespace Tev::Archive::Dds {

// Bit set naming a pixel layout.
enum DdsPixelType : uint32_t {
    DdsAlpha = 0x01,
    DdsBGR = 0x02,
    DdsLuminance = 0x04,
    DdsBlockCompressed = 0x08,
    Dds16Bit = 0x10,
    Dds32Bit = 0x20,
    DdsFloat = 0x40,
    Dds24Bit = 0x80,

    DdsRGBX8 = 0,
    DdsRGBA8 = DdsAlpha,
    DdsBGRX8 = DdsBGR,
    DdsBGRA8 = DdsBGR | DdsAlpha,
    DdsLum8 = DdsLuminance,
    DdsLum16 = DdsLuminance | Dds16Bit,
    DdsRGB8 = Dds24Bit,
    DdsBGR8 = Dds24Bit | DdsBGR,
    DdsRGBA16 = Dds16Bit | DdsAlpha,
    DdsRGBA16F = DdsFloat | Dds16Bit | DdsAlpha,
    DdsLum16F = DdsFloat | Dds16Bit | DdsLuminance,
    DdsRGBA32F = DdsFloat | Dds32Bit | DdsAlpha,
    DdsLum32F = DdsFloat | Dds32Bit | DdsLuminance,
    DdsDXT = DdsBlockCompressed
};

constexpr int DdsHeaderSize = 128;

struct DdsHeaderInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    uint32_t levelCount = 1;
    uint32_t type = 0;
};

// Empty when the header is not one of the accepted layouts.
std::optional<DdsHeaderInfo> parseDdsHeader(const QByteArray& header);
QByteArray buildDdsHeader(uint32_t width, uint32_t height, uint32_t rowSize, uint32_t levelCount, uint32_t type);

// PF_UNKNOWN for types without a surface format.
uint32_t surfaceFormatForDdsType(uint32_t type);
// Empty for surface formats without a DDS layout.
std::optional<uint32_t> ddsTypeForSurfaceFormat(uint32_t format);

// What in a header that starts as a DDS file's does is of no layout the codec
// reads (block compression, a DX10 header, 16-bit colour masks...), in words
// for the user; empty when the header is one it reads.
QString ddsRefusal(const QByteArray& header);

// Capability flags (1 read, 2 write) for a device and format name; the device
// is left where it was, and closed again when this opened it. Every DDS file
// is claimed for reading, those of a layout the codec does not read too, so
// that their reading can say what is not read in them.
uint32_t ddsCapabilities(QIODevice* device, const QByteArray& format);

// What readDds reads of the device's file, told from its header alone: the
// header's fields and the surface format, or why it refuses the file in words
// for the user (a layout it does not read, an empty or impossible size, fewer
// bytes after the header than the levels it declares: a file of 192 bytes may
// declare 65535 x 65535 pixels). The device is left where it was.
struct DdsLayout {
    DdsHeaderInfo info;
    uint32_t format = 0; // PF_UNKNOWN when refused
    QString refusal;
};
DdsLayout readDdsLayout(QIODevice& device);

// `surface` is only replaced when a whole image was read; `refusal`, when
// given, receives readDdsLayout's words for a file it refuses.
bool readDds(QIODevice& device, Tev::Surfaces::SurfaceSPtr& surface, QString* refusal = nullptr);
// False for an empty pointer, a format without a layout, or any failed write.
bool writeDds(QIODevice& device, const Tev::Surfaces::SurfaceSPtr& surface);

} // namespace Tev::Archive::Dds
