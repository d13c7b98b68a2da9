#include "image/codecs/header/ExrHeader.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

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

class Walk {
public:
    explicit Walk(QIODevice& device) : m_device(device) {}

    // A name ended by a zero byte.
    bool name(QByteArray& out)
    {
        out.clear();
        char c = 0;
        while (m_device.getChar(&c)) {
            if (c == 0)
                return true;
            if (out.size() == NameLength)
                return false;
            out.append(c);
        }
        return false;
    }

    bool int32(int32_t& out)
    {
        char bytes[4];
        if (m_device.read(bytes, 4) != 4)
            return false;
        uint32_t value = 0;
        for (int k = 3; k >= 0; --k)
            value = value << 8 | uint8_t(bytes[k]);
        out = int32_t(value);
        return true;
    }

    bool byte(unsigned& out)
    {
        char c = 0;
        if (!m_device.getChar(&c))
            return false;
        out = uint8_t(c);
        return true;
    }

    // Moves past `count` bytes, which the file must hold.
    bool skip(int64_t count) { return count >= 0 && count <= remaining() && m_device.seek(m_device.pos() + count); }

    int64_t remaining() const { return m_device.size() - m_device.pos(); }
    int64_t position() const { return m_device.pos(); }

private:
    QIODevice& m_device;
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
        if (!channels)
            continue;
        const auto at = std::lower_bound(
            channels->begin(), channels->end(), name,
            [](const ExrChannel& kept, const QByteArray& wanted) { return kept.name < wanted; });
        if (at != channels->end() && at->name == name)
            *at = channel;
        else
            channels->insert(at, channel);
    }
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
    device.seek(start);
    return header;
}

} // namespace Tev::Image::Plugins
