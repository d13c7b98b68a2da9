/*
 * Writes a bitmap as an 18-byte TGA header, its rows from the bottom up, and the 26-byte TGA 2.0
 * footer, through the caller's FreeImageIO. The save flags choose between raw rows and run-length
 * packets, which are built one row at a time in memory. The first short write stops the rest and
 * gives false, leaving what was already written in place.
 */
#include "image/codecs/decoders/tga/TGAGrayscaleCodec.h"

#include <array>
#include <cstring>
#include <vector>

namespace Tev::Image::Plugins {

using namespace Tev::Surfaces;

namespace {

// A packet's header byte keeps its pixel count less one in seven bits, so 127 + 1 is the most it
// can tell.
constexpr unsigned MaxPacketPixels = 128;

bool isEqualPixel(const uint8_t* a, const uint8_t* b, unsigned bytesPerPixel)
{
    // Pixels wider than 4 bytes are never merged into runs.
    return bytesPerPixel >= 1 && bytesPerPixel <= 4 && std::memcmp(a, b, bytesPerPixel) == 0;
}

void putLittle16(uint8_t* p, unsigned value)
{
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

} // namespace

ICustomFreeImageCodec::~ICustomFreeImageCodec() = default;

int32_t TGAGrayscaleCodec::exportType(const Surface*) const
{
    return FIT_BITMAP;
}

uint32_t TGAGrayscaleCodec::targetFormat(const Surface* surface) const
{
    // Grey of 16 bits or of floats is brought down to 8 bits, and so is the answer for no surface;
    // other formats stay as they are.
    if (!surface || surface->pixelFormat() == PF_LUM16 || surface->pixelFormat() == PF_LUM32F)
        return PF_LUM8;
    return surface->pixelFormat();
}

bool TGAGrayscaleCodec::save(FreeImageIO* io, FIBITMAP* bitmap, fi_handle handle, int, int flags, void*)
{
    if (!bitmap || !handle || !io)
        return false;
    const unsigned bitsPerPixel = FreeImage_GetBPP(bitmap);
    const unsigned width = FreeImage_GetWidth(bitmap);
    const unsigned height = FreeImage_GetHeight(bitmap);
    const bool rle = (flags & RleFlag) != 0;

    // Fields left at zero mean no image name, no colour map and an origin of 0, 0.
    std::array<uint8_t, 18> header{};
    header[2] = rle ? 11 : 3;
    putLittle16(&header[12], width & 0xFFFF);
    putLittle16(&header[14], height & 0xFFFF);
    header[16] = static_cast<uint8_t>(bitsPerPixel);
    // Bits 4 and 5 stay clear: left column first, bottom row first. That is FreeImage's own row
    // order, so the rows go out from y = 0 without flipping.
    header[17] = 8;
    bool ok = io->write_proc(header.data(), 18, 1, handle) == 1;

    if (rle) {
        ok = ok && writeRLEScanlines(bitmap, io, handle);
    } else {
        const unsigned bytesPerPixel = bitsPerPixel / 8;
        // Rows are written one by one, as the bitmap may pad each to a wider pitch that must not
        // reach the file.
        for (unsigned y = 0; ok && y < height; ++y)
            ok = io->write_proc(FreeImage_GetScanLine(bitmap, static_cast<int>(y)), bytesPerPixel, width, handle)
                 == width;
    }

    std::array<uint8_t, 26> footer{};
    // The eight zero bytes before the signature say there is no extension or developer area. The
    // 18 bytes copied are its 17 characters and the closing zero.
    std::memcpy(&footer[8], "TRUEVISION-XFILE.", 18);
    ok = ok && io->write_proc(footer.data(), 26, 1, handle) == 1;
    return ok;
}

bool TGAGrayscaleCodec::writeRLEScanlines(FIBITMAP* bitmap, FreeImageIO* io, fi_handle handle)
{
    const unsigned bytesPerPixel = FreeImage_GetBPP(bitmap) / 8;
    const unsigned width = FreeImage_GetWidth(bitmap);
    const unsigned height = FreeImage_GetHeight(bitmap);
    if (bytesPerPixel == 0)
        return false;
    const size_t lineLength = static_cast<size_t>(width) * bytesPerPixel;

    std::vector<uint8_t> packet(static_cast<size_t>(MaxPacketPixels) * bytesPerPixel);
    std::vector<uint8_t> line;
    // Room for the worst growth of one-byte pixels: a single pixel and then a run of two take 2 +
    // 2 bytes for three pixels.
    line.reserve(lineLength + (width + 2) / 3);
    unsigned count = 0;
    bool inRun = false;
    size_t packetBytes = 0;

    auto appendToPacket = [&](const uint8_t* pixel) {
        std::memcpy(packet.data() + packetBytes, pixel, bytesPerPixel);
        packetBytes += bytesPerPixel;
    };
    auto flush = [&]() {
        if (count != 0) {
            // A run of 5 equal pixels gives 0x84 and one pixel; 5 differing ones give 0x04 and all
            // five.
            line.push_back(static_cast<uint8_t>((count - 1) | (inRun ? 0x80 : 0x00)));
            line.insert(line.end(), packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(packetBytes));
        }
        count = 0;
        inRun = false;
        packetBytes = 0;
    };

    for (unsigned y = 0; y < height; ++y) {
        // Packet state starts afresh here, so no packet crosses from one row into the next.
        line.clear();
        count = 0;
        inRun = false;
        packetBytes = 0;
        const uint8_t* scanline = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
        for (size_t offset = 0; offset < lineLength; offset += bytesPerPixel) {
            const uint8_t* current = scanline + offset;
            // The last pixel has no neighbour to compare. Inside a run it equals the pixel already
            // kept, so it is only counted.
            if (offset + bytesPerPixel >= lineLength) {
                if (!inRun)
                    appendToPacket(current);
                ++count;
                flush();
                break;
            }
            const uint8_t* next = current + bytesPerPixel;
            if (isEqualPixel(current, next, bytesPerPixel)) {
                if (!inRun) {
                    // Pending differing pixels go out first. flush clears inRun, so it must come
                    // before the flag is set. The row A A A B becomes 0x82 A, 0x00 B.
                    flush();
                    inRun = true;
                    appendToPacket(current);
                }
            } else if (inRun) {
                ++count;
                flush();
                continue;
            } else {
                appendToPacket(current);
            }
            ++count;
            if (count == MaxPacketPixels)
                flush();
        }
        if (!line.empty()
            && io->write_proc(line.data(), 1, static_cast<unsigned>(line.size()), handle) != line.size())
            return false;
    }
    return true;
}

} // namespace Tev::Image::Plugins
