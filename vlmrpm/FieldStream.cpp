/*
 * Stores the matches of a field as raw bytes and brings them back checked. writeField puts a
 * FieldHeader and then the entries on the stream; readField takes them in the same order and
 * throws at the first check that fails. The checks build on one another: magic and version, header
 * checksum, header ranges, entry checksum, then each entry's values against the source size the
 * header gives. Numbers are stored in the machine's own byte order, so writer and reader must
 * agree on it.
 */
#include "vlmrpm/FieldStream.h"

#include "vlmrpm/PMException.h"

#include <array>
#include <cmath>
#include <cstring>

namespace Velmora::PM {

namespace {

constexpr char Magic[8] = {'V', 'P', 'M', 'F', 'I', 'E', 'L', 'D'};
constexpr std::uint32_t Version = 1;
constexpr std::uint32_t MaxPatchRadius = 8;
constexpr float MaxScale = 8.0f;
constexpr float MaxGain = 64.0f;

// The sizes add up without padding, 8 + 24 + 32 + 24 = 88, so each byte written and summed belongs
// to a field. Moving or adding a field changes the stored form and calls for another Version.
struct FieldHeader {
    char magic[8];
    std::uint32_t version;
    std::uint32_t headerBytes;
    std::uint32_t targetWidth;
    std::uint32_t targetHeight;
    std::uint32_t sourceWidth;
    std::uint32_t sourceHeight;
    KIR::Rect box;
    KIR::Rect crop;
    std::uint32_t patchRadius;
    std::int32_t compareMethod;
    std::uint32_t entryBytes;
    std::uint32_t entryCount;
    std::uint32_t entriesCrc;
    std::uint32_t headerCrc; // of every byte before it
};
static_assert(sizeof(FieldHeader) == 88, "the header is stored as it is in memory");

// Made on the first call; the language initialises a local static once even when several threads
// arrive together.
const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> made{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t value = i;
            for (int k = 0; k < 8; ++k)
                value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
            made[i] = value;
        }
        return made;
    }();
    return table;
}

[[noreturn]] void refuse(const char* text)
{
    throw Exception(text);
}

// Tells whether the solver can sample through this entry. The finite test has to come first: a NaN
// would pass comparisons such as distance < 0, which are false for it.
bool entryIsSound(const FieldEntry& entry, const FieldHeader& header)
{
    const float values[] = {entry.sourceX, entry.sourceY, entry.angle, entry.scale,
                            entry.gain,    entry.bias,    entry.distance};
    for (float value : values)
        if (!std::isfinite(value))
            return false;
    if ((entry.flags & ~(FieldEntry::Mirrored | FieldEntry::Active)) != 0)
        return false;
    if (!entry.active())
        return true; // never read
    if (!(entry.scale >= 1.0f / MaxScale && entry.scale <= MaxScale) || std::fabs(entry.angle) > 7.0f
        || !(entry.gain >= 1.0f / MaxGain && entry.gain <= MaxGain) || std::fabs(entry.bias) > MaxGain
        || entry.distance < 0.0f)
        return false;
    // Every sample the entry's patch reads, bilinear neighbours included.
    const bool identity = entry.angle == 0.0f && entry.scale == 1.0f && !entry.mirrored();
    // With radius 3 and scale 1 the reach is 3 for an identity entry and 7 for a rotated one, so
    // in a source 100 wide the centre may lie in 3 ... 96 or in 7 ... 92.
    const float reach = identity ? float(header.patchRadius) : float(patchReach(int(header.patchRadius), entry.scale));
    // The solver's own rule: the rounded centre with the reach around it
    // (the reach keeps half a pixel more than bilinear sampling needs).
    const float x = std::nearbyint(entry.sourceX), y = std::nearbyint(entry.sourceY);
    return x - reach >= 0.0f && y - reach >= 0.0f && x + reach <= float(header.sourceWidth) - 1.0f
        && y + reach <= float(header.sourceHeight) - 1.0f;
}

} // namespace

// The corner of a rotated patch lies farthest out, at the radius times the square root of 2;
// scales under 1 count as 1. The 2 on top covers the rounding of the centre and the bilinear
// neighbour. Radius 3 at scale 2 gives 8.49, rounded up to 9, plus 2 = 11.
int patchReach(int radius, float scale)
{
    return int(std::ceil(float(radius) * std::max(scale, 1.0f) * 1.4142136f)) + 2;
}

// The value is inverted on the way in and out, so an earlier result passed as crc is carried on:
// two blocks summed in turn give the same number as both in one call.
std::uint32_t crc32(const void* data, std::size_t bytes, std::uint32_t crc)
{
    const auto& table = crcTable();
    const auto* at = static_cast<const std::uint8_t*>(data);
    crc = ~crc;
    for (std::size_t i = 0; i < bytes; ++i)
        crc = table[(crc ^ at[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void writeField(InputOutputStreamBase& stream, const FieldGeometry& geometry, const FieldEntry* entries)
{
    FieldHeader header{};
    std::memcpy(header.magic, Magic, sizeof Magic);
    header.version = Version;
    header.headerBytes = sizeof(FieldHeader);
    header.targetWidth = geometry.targetWidth;
    header.targetHeight = geometry.targetHeight;
    header.sourceWidth = geometry.sourceWidth;
    header.sourceHeight = geometry.sourceHeight;
    header.box = geometry.box;
    header.crop = geometry.crop;
    header.patchRadius = geometry.patchRadius;
    header.compareMethod = geometry.compareMethod;
    header.entryBytes = sizeof(FieldEntry);
    header.entryCount = std::uint32_t(geometry.entryCount());
    header.entriesCrc = crc32(entries, geometry.entryCount() * sizeof(FieldEntry));
    // Comes last because it also covers entriesCrc and the other fields set above.
    header.headerCrc = crc32(&header, offsetof(FieldHeader, headerCrc));
    if (stream.write(&header, sizeof header, 1) != 1
        || stream.write(entries, sizeof(FieldEntry), geometry.entryCount()) != geometry.entryCount())
        refuse("ERROR: Could not write the nearest-neighbour field.\n");
}

// If a check fails after the resize, entries keeps what was read, so a caller must not use it
// after an Exception.
FieldGeometry readField(InputOutputStreamBase& stream, FieldEntries& entries)
{
    FieldHeader header{};
    if (stream.read(&header, sizeof header, 1) != 1)
        refuse("ERROR: The nearest-neighbour field is truncated.\n");
    if (std::memcmp(header.magic, Magic, sizeof Magic) != 0)
        refuse("ERROR: The stream does not hold a nearest-neighbour field.\n");
    if (header.version != Version || header.headerBytes != sizeof(FieldHeader)
        || header.entryBytes != sizeof(FieldEntry))
        refuse("ERROR: The nearest-neighbour field has an unknown version.\n");
    if (header.headerCrc != crc32(&header, offsetof(FieldHeader, headerCrc)))
        refuse("ERROR: The nearest-neighbour field header is damaged.\n");
    const KIR::Rect& box = header.box;
    // Signs are tested before the casts to unsigned, which would turn -1 into a huge number. The
    // area is worked out in 64 bits and must equal entryCount: a box of 7 ... 23 by 0 ... 10 needs
    // 160 entries.
    if (header.patchRadius < 1 || header.patchRadius > MaxPatchRadius || header.compareMethod < 0
        || header.compareMethod > 3 || header.targetWidth == 0 || header.targetHeight == 0 || header.sourceWidth == 0
        || header.sourceHeight == 0 || box.x0 < 0 || box.y0 < 0 || box.x1 <= box.x0 || box.y1 <= box.y0
        || std::uint32_t(box.x1) > header.targetWidth || std::uint32_t(box.y1) > header.targetHeight
        || std::uint64_t(box.x1 - box.x0) * std::uint64_t(box.y1 - box.y0) != header.entryCount)
        refuse("ERROR: The nearest-neighbour field header is inconsistent.\n");

    entries.clear();
    entries.resize(header.entryCount);
    if (stream.read(entries.data(), sizeof(FieldEntry), entries.size()) != entries.size())
        refuse("ERROR: The nearest-neighbour field is truncated.\n");
    if (header.entriesCrc != crc32(entries.data(), entries.size() * sizeof(FieldEntry)))
        refuse("ERROR: The nearest-neighbour field entries are damaged.\n");
    // A matching checksum only shows that the bytes are those the writer summed; the positions
    // must still fit the source.
    for (const FieldEntry& entry : entries)
        if (!entryIsSound(entry, header))
            refuse("ERROR: The nearest-neighbour field holds a match outside the source.\n");

    FieldGeometry geometry;
    geometry.targetWidth = header.targetWidth;
    geometry.targetHeight = header.targetHeight;
    geometry.sourceWidth = header.sourceWidth;
    geometry.sourceHeight = header.sourceHeight;
    geometry.box = header.box;
    geometry.crop = header.crop;
    geometry.patchRadius = header.patchRadius;
    geometry.compareMethod = header.compareMethod;
    return geometry;
}

} // namespace Velmora::PM
