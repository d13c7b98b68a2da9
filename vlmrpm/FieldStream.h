// The nearest-neighbour field of the finest level as a byte stream: a header
// of our own (sizes, the field's box, the patch radius, checksums) and one
// entry per pixel of the box. Written by a run in stream mode 1, read back by
// a run in mode 0, which fills its hole from the stored matches.
#pragma once

#include "vlmrpm/ClientInterfaces.h"
#include "vlmrpm/Library.h"

#include "kir/Geometry.h"

#include <cstdint>
#include <vector>

namespace Velmora::PM {

// Where the patch centred on one target pixel takes its source: the centre
// of the source patch, its rotation, scale and mirroring, the colour gain and
// bias, and the mean squared difference of the match.
struct FieldEntry {
    float sourceX = 0.0f;
    float sourceY = 0.0f;
    float angle = 0.0f;
    float scale = 1.0f;
    float gain = 1.0f;
    float bias = 0.0f;
    float distance = 0.0f;
    std::uint32_t flags = 0;

    static constexpr std::uint32_t Mirrored = 1;
    static constexpr std::uint32_t Active = 2; // the patch touches the hole

    bool mirrored() const { return (flags & Mirrored) != 0; }
    bool active() const { return (flags & Active) != 0; }
};
static_assert(sizeof(FieldEntry) == 32, "entries are stored as they are in memory");

struct FieldGeometry {
    std::uint32_t targetWidth = 0;
    std::uint32_t targetHeight = 0;
    std::uint32_t sourceWidth = 0;
    std::uint32_t sourceHeight = 0;
    KIR::Rect box;  // the target pixels that have an entry
    KIR::Rect crop; // where the target lies in the client's full image
    std::uint32_t patchRadius = 0;
    std::int32_t compareMethod = 0;

    std::size_t entryCount() const
    {
        return std::size_t(box.x1 - box.x0) * std::size_t(box.y1 - box.y0);
    }
};

using FieldEntries = std::vector<FieldEntry, BlockAllocator<FieldEntry>>;

// Exception when the stream takes fewer bytes than given.
void writeField(InputOutputStreamBase& stream, const FieldGeometry& geometry, const FieldEntry* entries);
// Reads and checks a field: Exception with a text for a truncated, foreign
// or damaged stream, and for entries whose source patch would reach outside
// the source image.
FieldGeometry readField(InputOutputStreamBase& stream, FieldEntries& entries);

// The farthest a source sample of a patch of `radius` lies from its centre.
int patchReach(int radius, float scale);

std::uint32_t crc32(const void* data, std::size_t bytes, std::uint32_t crc = 0);

} // namespace Velmora::PM
