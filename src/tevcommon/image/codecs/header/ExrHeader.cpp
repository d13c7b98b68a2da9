#include "image/codecs/header/ExrHeader.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <iterator>
#include <utility>

namespace Tev::Image::Plugins {

namespace {

constexpr uint32_t Magic = 20000630u;
constexpr uint32_t TiledFlag = 0x200;
constexpr uint32_t DeepFlag = 0x800;
constexpr uint32_t MultiPartFlag = 0x1000;
constexpr int MaximumHeaders = 1024;
// The reader takes names of up to 255 bytes whatever the long-names flag says.
constexpr int NameLength = 255;

// The bytes the reader takes for a value of a fixed-size type; 0 for the
// other types.
int fixedSize(const QByteArray& type)
{
    struct Fixed {
        const char* type;
        int size;
    };
    static const Fixed fixed[] = {
        {"box2i", 16}, {"box2f", 16}, {"compression", 1}, {"lineOrder", 1}, {"envmap", 1},
        {"deepImageState", 1}, {"int", 4}, {"float", 4}, {"double", 8}, {"v2i", 8}, {"v2f", 8},
        {"v2d", 16}, {"v3i", 12}, {"v3f", 12}, {"v3d", 24}, {"m33f", 36}, {"m33d", 72}, {"m44f", 64},
        {"m44d", 128}, {"rational", 8}, {"timecode", 8}, {"keycode", 28}, {"chromaticities", 32},
        {"tiledesc", 9},
    };
    for (const Fixed& f : fixed)
        if (type == f.type)
            return f.size;
    return 0;
}

// Reads the device in blocks of its own: a walk of the device a byte at a
// time made the check of a list of 40,000 channels cost several times
// OpenEXR's reading of the header.
class Walk {
public:
    explicit Walk(QIODevice& device) : m_device(device), m_size(device.size()), m_blockStart(device.pos()) {}

    // A name ended by a zero byte.
    bool name(QByteArray& out)
    {
        out.clear();
        for (;;) {
            if (m_next == m_block.size() && !refill())
                return false;
            const int end = m_block.indexOf('\0', m_next);
            const int taken = (end < 0 ? m_block.size() : end) - m_next;
            if (out.size() + taken > NameLength)
                return false;
            out.append(m_block.constData() + m_next, taken);
            m_next += taken;
            if (end >= 0) {
                ++m_next;
                return true;
            }
        }
    }

    bool int32(int32_t& out)
    {
        uint32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            unsigned b = 0;
            if (!byte(b))
                return false;
            value |= uint32_t(b) << (8 * k);
        }
        out = int32_t(value);
        return true;
    }

    bool byte(unsigned& out)
    {
        if (m_next == m_block.size() && !refill())
            return false;
        out = uint8_t(m_block[m_next++]);
        return true;
    }

    // Moves past `count` bytes, which the file must hold.
    bool skip(int64_t count)
    {
        if (count < 0 || count > remaining())
            return false;
        if (count <= m_block.size() - m_next) {
            m_next += int(count);
            return true;
        }
        m_blockStart = position() + count;
        m_block.clear();
        m_next = 0;
        return true;
    }

    int64_t remaining() const { return m_size - position(); }
    int64_t position() const { return m_blockStart + m_next; }

private:
    bool refill()
    {
        m_blockStart += m_block.size();
        m_next = 0;
        m_block.clear();
        if (!m_device.seek(m_blockStart))
            return false;
        m_block = m_device.read(64 * 1024);
        return !m_block.isEmpty();
    }

    QIODevice& m_device;
    const int64_t m_size;
    QByteArray m_block;
    int64_t m_blockStart; // the device position of the block's first byte
    int m_next = 0;
};

bool walkChannels(Walk& walk, std::vector<ExrChannel>* channels)
{
    for (;;) {
        QByteArray name;
        if (!walk.name(name))
            return false;
        if (name.isEmpty())
            return true;
        ExrChannel channel;
        channel.name = name;
        int32_t linearAndReserved = 0;
        if (!walk.int32(channel.pixelType) || !walk.int32(linearAndReserved) || !walk.int32(channel.xSampling)
            || !walk.int32(channel.ySampling))
            return false;
        if (channels)
            channels->push_back(std::move(channel));
    }
}

// The reader's one list of the entries of every list, by name, a later
// entry of a name replacing the earlier one: sorted once, where inserting
// each into a sorted list took 2.5 s for 40,000 names listed in descending
// order.
void mergeChannels(std::vector<ExrChannel>& channels)
{
    std::stable_sort(channels.begin(), channels.end(),
                     [](const ExrChannel& a, const ExrChannel& b) { return a.name < b.name; });
    // Of each run of one name, its last entry.
    auto kept = channels.begin();
    for (auto at = channels.begin(); at != channels.end(); ++at) {
        if (std::next(at) != channels.end() && std::next(at)->name == at->name)
            continue;
        if (kept != at)
            *kept = std::move(*at);
        ++kept;
    }
    channels.erase(kept, channels.end());
}

// One attribute's value; false when it does not fit the file or the walk
// cannot go on.
bool walkValue(Walk& walk, const QByteArray& name, const QByteArray& type, int32_t size, ExrHeader& header,
               bool first)
{
    if (const int fixed = fixedSize(type)) {
        if (first && name == "dataWindow" && type == "box2i") {
            return walk.int32(header.box[0]) && walk.int32(header.box[1]) && walk.int32(header.box[2])
                && walk.int32(header.box[3]);
        }
        if (first && name == "tiles" && type == "tiledesc") {
            int32_t x = 0, y = 0;
            header.hasTiles = walk.int32(x) && walk.int32(y) && walk.skip(1);
            header.tileSize[0] = uint32_t(x);
            header.tileSize[1] = uint32_t(y);
            return header.hasTiles;
        }
        if (first && name == "compression" && type == "compression") {
            return walk.byte(header.compression);
        }
        return walk.skip(fixed);
    }
    if (type == "chlist") {
        // A second list adds to the first, as the reader reads it.
        const bool kept = first && name == "channels";
        return walkChannels(walk, kept ? &header.channels : nullptr);
    }
    if (type == "preview") {
        int32_t width = 0;
        int32_t height = 0;
        return walk.int32(width) && walk.int32(height)
            && walk.skip(int64_t(uint32_t(width)) * int64_t(uint32_t(height)) * 4);
    }
    // Strings, vectors, manifests and types the reader does not know.
    if (size > walk.remaining())
        return false;
    if (type == "stringvector") {
        const int64_t end = walk.position() + size;
        while (walk.position() < end) {
            int32_t length = 0;
            if (!walk.int32(length) || !walk.skip(length))
                return false;
        }
        return true;
    }
    return walk.skip(size);
}

ExrHeader walkHeaders(QIODevice& device, qint64 start)
{
    ExrHeader header;
    Walk walk(device);
    int32_t magic = 0;
    int32_t version = 0;
    if (!walk.int32(magic) || uint32_t(magic) != Magic || !walk.int32(version))
        return header;
    header.singleScanLineImage = (uint32_t(version) & (TiledFlag | DeepFlag | MultiPartFlag)) == 0;
    header.tiled = (uint32_t(version) & (TiledFlag | DeepFlag | MultiPartFlag)) == TiledFlag;
    const bool multiPart = uint32_t(version) & MultiPartFlag;
    for (int part = 0; part < MaximumHeaders; ++part) {
        bool empty = true;
        for (;;) {
            QByteArray name;
            if (!walk.name(name))
                return header;
            if (name.isEmpty())
                break;
            empty = false;
            QByteArray type;
            int32_t size = 0;
            if (!walk.name(type) || !walk.int32(size) || size < 0
                || !walkValue(walk, name, type, size, header, part == 0))
                return header;
        }
        // A multi-part file's headers end with an empty one.
        if (!multiPart || empty) {
            header.fits = true;
            header.end = walk.position() - start;
            return header;
        }
    }
    return header;
}

} // namespace

ExrHeader readExrHeader(QIODevice& device)
{
    const qint64 start = device.pos();
    ExrHeader header = walkHeaders(device, start);
    mergeChannels(header.channels);
    device.seek(start);
    return header;
}

} // namespace Tev::Image::Plugins
