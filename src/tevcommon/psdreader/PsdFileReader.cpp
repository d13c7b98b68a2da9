/*
 * The constructor parses the whole structure once and decodes no pixels: readPsdHeader supplies
 * the section offsets, then readLayerSection fills m_layers and gives each channel its place in
 * m_file. layerPlanes, maskPlane and compositePlanes later decode from those places through
 * decodePlanes and cache nothing, so a repeated call decodes again. Parsing goes through nested
 * Cursor ranges, each checked against its parent before it is made, so a wrong length inside a
 * record ends in PsdFormatError and not in a read outside that record.
 */
#include "psdreader/PsdFileReader.h"

#include "psdreader/PsdChannelDecoder.h"

#include <QBuffer>

#include <string>

namespace PsdParse {

namespace {

// Reads big-endian fields from a bounded range, refusing every read past it.
class Cursor {
public:
    // Keeps a raw pointer into the array, which must outlive the cursor and stay unmodified.
    // Callers establish begin <= end <= the array's size, by need() on the enclosing range or by
    // the header's walk.
    Cursor(const QByteArray& bytes, uint64_t begin, uint64_t end)
        : m_data(reinterpret_cast<const uint8_t*>(bytes.constData())), m_position(begin), m_end(end)
    {
    }

    uint64_t position() const { return m_position; }
    // Cannot wrap below zero, because the position moves only after need() has passed.
    uint64_t remaining() const { return m_end - m_position; }

    // Compares count with the bytes left instead of adding it to the position, so a 64-bit length
    // near the maximum cannot overflow its way past the test.
    void need(uint64_t count, const char* what) const
    {
        if (count > remaining())
            throw PsdFormatError(std::string("the file ends inside the ") + what);
    }
    void skip(uint64_t count, const char* what)
    {
        need(count, what);
        m_position += count;
    }
    uint8_t u8(const char* what)
    {
        need(1, what);
        return m_data[m_position++];
    }
    uint16_t u16(const char* what)
    {
        need(2, what);
        const uint16_t value = uint16_t((m_data[m_position] << 8) | m_data[m_position + 1]);
        m_position += 2;
        return value;
    }
    uint32_t u32(const char* what)
    {
        need(4, what);
        // Each byte is widened to uint32_t first: as int, a top byte of 0x80 or more shifted by 24
        // would run into the sign bit.
        const uint32_t value = (uint32_t(m_data[m_position]) << 24) | (uint32_t(m_data[m_position + 1]) << 16)
            | (uint32_t(m_data[m_position + 2]) << 8) | uint32_t(m_data[m_position + 3]);
        m_position += 4;
        return value;
    }
    int32_t i32(const char* what) { return static_cast<int32_t>(u32(what)); }
    uint64_t u64(const char* what)
    {
        // The high half is read in a statement of its own, because the operands of | have no fixed
        // order of evaluation and both reads move the position.
        const uint64_t high = u32(what);
        return (high << 32) | u32(what);
    }
    // A section or channel length: four bytes, or eight in a large document.
    uint64_t length(bool wide, const char* what) { return wide ? u64(what) : u32(what); }
    QByteArray bytes(uint64_t count, const char* what)
    {
        need(count, what);
        QByteArray result(reinterpret_cast<const char*>(m_data + m_position), static_cast<int>(count));
        m_position += count;
        return result;
    }

private:
    const uint8_t* m_data;
    uint64_t m_position;
    uint64_t m_end;
};

// Keys of additional layer information whose length takes eight bytes in a
// large document; every other key keeps a four-byte length there.
bool hasWideLength(const QByteArray& key)
{
    static const char* const keys[] = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                       "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
    for (const char* wide : keys)
        if (key == wide)
            return true;
    return false;
}

// Turns edges into a QRect, which takes a size: top 10, left 20, bottom 110, right 220 give
// QRect(20, 10, 200, 100). Throws when an edge pair is reversed or a side exceeds
// MaximumDimension.
QRect rectFromEdges(int32_t top, int32_t left, int32_t bottom, int32_t right, const char* what)
{
    // 64-bit, since edges at the two ends of the int32_t range differ by 4294967295.
    const int64_t width = int64_t(right) - left;
    const int64_t height = int64_t(bottom) - top;
    if (width < 0 || height < 0 || width > MaximumDimension || height > MaximumDimension)
        throw PsdFormatError(std::string("the ") + what + " has impossible bounds");
    // A rectangle empty in one direction becomes empty in both, so 0 by 50 is returned as 0 by 0
    // at the same corner.
    if (width == 0 || height == 0)
        return QRect(left, top, 0, 0);
    if (int64_t(left) + width > INT32_MAX || int64_t(top) + height > INT32_MAX)
        throw PsdFormatError(std::string("the ") + what + " has impossible bounds");
    return QRect(left, top, int(width), int(height));
}

} // namespace

// The first entry wins if an id occurs twice; nullptr means the layer has no such channel. The
// pointer goes into `channels` and dies when that vector is resized.
const PsdChannelInfo* PsdLayerInfo::channel(int16_t id) const
{
    for (const PsdChannelInfo& info : channels)
        if (info.id == id)
            return &info;
    return nullptr;
}

PsdFileReader::PsdFileReader(QByteArray file) : m_file(std::move(file))
{
    // The header is read as the check before decoding reads it from a file.
    QBuffer buffer(&m_file);
    // The buffer opens at position 0, so the offsets readPsdHeader counts from its start are also
    // indexes into m_file.
    buffer.open(QIODevice::ReadOnly);
    m_header = readPsdHeader(buffer);
    const PsdHeader& header = m_header;
    m_width = header.width;
    m_height = header.height;
    m_depth = header.depth;
    m_colorMode = header.colorMode;
    m_palette = header.palette;
    m_channelCount = header.channelCount;
    m_largeDocument = header.largeDocument;
    m_compositeOffset = header.compositeOffset;
    const uint64_t layerAndMaskBegin = header.layerAndMaskBegin;
    const uint64_t layerAndMaskLength = header.layerAndMaskLength;

    // A section too short for its own length field, such as an empty one, means a file without
    // layers and is no error.
    if (layerAndMaskLength >= (m_largeDocument ? 8u : 4u)) {
        Cursor section(m_file, layerAndMaskBegin, layerAndMaskBegin + layerAndMaskLength);
        const uint64_t layerInfoLength = section.length(m_largeDocument, "layer information");
        section.need(layerInfoLength, "layer information");
        if (layerInfoLength > 0)
            readLayerSection(section.position(), section.position() + layerInfoLength);
    }
}

// Works in two passes, because the file stores all layer records first and the channel data after
// them: the first pass learns the channel lengths, the second turns them into offsets.
void PsdFileReader::readLayerSection(uint64_t begin, uint64_t end)
{
    Cursor cursor(m_file, begin, end);
    // The count is stored signed and its magnitude is used: 0xFFFD reads as -3 and gives 3 layers.
    // Negating as int keeps -32768 representable.
    const int16_t signedCount = static_cast<int16_t>(cursor.u16("layer count"));
    const int count = signedCount < 0 ? -int(signedCount) : int(signedCount);
    // Every record takes at least 34 bytes, which bounds the count by the data.
    if (uint64_t(count) * 34 > cursor.remaining())
        throw PsdFormatError("more layers than the layer section can hold");
    m_layers.resize(size_t(count));
    for (PsdLayerInfo& layer : m_layers) {
        const int32_t top = cursor.i32("layer record");
        const int32_t left = cursor.i32("layer record");
        const int32_t bottom = cursor.i32("layer record");
        const int32_t right = cursor.i32("layer record");
        layer.rect = rectFromEdges(top, left, bottom, right, "layer");
        const uint16_t channelCount = cursor.u16("layer record");
        if (channelCount > 56)
            throw PsdFormatError("a layer has too many channels");
        layer.channels.resize(channelCount);
        for (PsdChannelInfo& channel : layer.channels) {
            channel.id = static_cast<int16_t>(cursor.u16("channel list"));
            channel.length = cursor.length(m_largeDocument, "channel list");
        }
        if (cursor.bytes(4, "layer record") != "8BIM")
            throw PsdFormatError("a layer record has no blend signature");
        cursor.skip(8, "layer record"); // blend key, opacity, clipping, flags, filler
        const uint32_t extraLength = cursor.u32("layer record");
        cursor.need(extraLength, "layer extra data");
        Cursor extra(m_file, cursor.position(), cursor.position() + extraLength);
        // The main cursor passes the extra data at once, so it stands at the next record however
        // much of `extra` is read below.
        cursor.skip(extraLength, "layer extra data");

        const uint32_t maskLength = extra.u32("layer mask data");
        extra.need(maskLength, "layer mask data");
        // Four edges and the default colour take 17 bytes, so a block of 18 holds them. With a
        // shorter one, often empty, hasMask stays false.
        if (maskLength >= 18) {
            Cursor mask(m_file, extra.position(), extra.position() + maskLength);
            const int32_t maskTop = mask.i32("layer mask data");
            const int32_t maskLeft = mask.i32("layer mask data");
            const int32_t maskBottom = mask.i32("layer mask data");
            const int32_t maskRight = mask.i32("layer mask data");
            layer.maskRect = rectFromEdges(maskTop, maskLeft, maskBottom, maskRight, "layer mask");
            layer.maskDefaultColor = mask.u8("layer mask data");
            layer.hasMask = true;
        }
        extra.skip(maskLength, "layer mask data");
        const uint32_t rangesLength = extra.u32("blending ranges");
        extra.skip(rangesLength, "blending ranges");
        const uint8_t nameLength = extra.u8("layer name");
        const QByteArray pascalName = extra.bytes(nameLength, "layer name");
        layer.name = QString::fromLatin1(pascalName);
        // The length byte and the name together are padded to a multiple of 4: a name of 5 takes 6
        // bytes and 2 of padding, a name of 3 takes 4 and none.
        const uint64_t padding = (4 - (uint64_t(nameLength) + 1) % 4) % 4;
        // Capped by what is left, so a record that ends right after its name without the padding
        // is accepted.
        extra.skip(std::min<uint64_t>(padding, extra.remaining()), "layer name");

        // Signature, key and a four-byte length make 12 bytes; fewer left over cannot be a block
        // and are ignored.
        while (extra.remaining() >= 12) {
            const QByteArray signature = extra.bytes(4, "additional layer information");
            if (signature != "8BIM" && signature != "8B64")
                break; // Unknown trailing bytes carry nothing we read.
            const QByteArray key = extra.bytes(4, "additional layer information");
            const uint64_t length = extra.length(m_largeDocument && hasWideLength(key), "additional layer information");
            extra.need(length, "additional layer information");
            Cursor block(m_file, extra.position(), extra.position() + length);
            if (key == "luni") {
                const uint32_t characters = block.u32("unicode layer name");
                // Checked before the reserve, so the allocation is bounded by the block. The
                // product is 64-bit: 0x80000000 characters would otherwise double to 0 and pass.
                block.need(uint64_t(characters) * 2, "unicode layer name");
                QString name;
                name.reserve(int(characters));
                for (uint32_t i = 0; i < characters; ++i)
                    name.append(QChar(block.u16("unicode layer name")));
                while (name.endsWith(QChar(0)))
                    name.chop(1);
                // Replaces the Latin-1 name read above, which cannot hold characters outside that
                // set.
                layer.name = name;
            } else if (key == "lsct" || key == "lsdk") {
                layer.sectionType = block.u32("section divider");
            }
            // Moves by the declared length and not by what `block` consumed, so unknown keys and
            // unread tails are passed over alike.
            extra.skip(length, "additional layer information");
        }
    }

    // Channel data follows the records, layer by layer, channel by channel.
    for (PsdLayerInfo& layer : m_layers) {
        for (PsdChannelInfo& channel : layer.channels) {
            // The skip below proves that the channel's bytes lie inside the section; channelPlane
            // relies on this and does not test the offset again.
            channel.offset = cursor.position();
            cursor.skip(channel.length, "layer channel data");
        }
    }
}

// The channel must come from this reader's layers. The size is the caller's to give, because a
// mask channel is measured by maskRect and the others by rect.
QByteArray PsdFileReader::channelPlane(const PsdChannelInfo& channel, uint32_t width, uint32_t height) const
{
    // Guards both the two bytes read below and the unsigned subtraction length - 2.
    if (channel.length < 2)
        throw PsdFormatError("a channel has no compression field");
    const auto* data = reinterpret_cast<const uint8_t*>(m_file.constData()) + channel.offset;
    const uint16_t compression = uint16_t((data[0] << 8) | data[1]);
    PlaneGeometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.depth = m_depth;
    geometry.rowLengthBytes = m_largeDocument ? 4 : 2;
    return decodePlanes(data + 2, channel.length - 2, compression, geometry);
}

std::vector<QByteArray> PsdFileReader::layerPlanes(const PsdLayerInfo& layer, bool& hasAlpha) const
{
    const uint32_t width = uint32_t(layer.rect.width());
    const uint32_t height = uint32_t(layer.rect.height());
    const int planeBytes = int(uint64_t(width) * height * (m_depth / 8));
    std::vector<QByteArray> planes;
    // Ids from 0 upwards are the colours, -1 is the alpha and -2 the mask, which is left to
    // maskPlane.
    for (uint32_t c = 0; c < colorChannels(); ++c) {
        const PsdChannelInfo* channel = layer.channel(int16_t(c));
        // A colour channel the file leaves out reads as black.
        planes.push_back(channel ? channelPlane(*channel, width, height) : QByteArray(planeBytes, '\0'));
    }
    const PsdChannelInfo* alpha = layer.channel(-1);
    hasAlpha = alpha != nullptr;
    if (alpha)
        planes.push_back(channelPlane(*alpha, width, height));
    return planes;
}

// Needs both the mask rectangle from the record and a channel with id -2; either one alone throws,
// so callers should test for them first.
QByteArray PsdFileReader::maskPlane(const PsdLayerInfo& layer) const
{
    const PsdChannelInfo* mask = layer.channel(-2);
    if (!layer.hasMask || !mask)
        throw PsdFormatError("the layer has no mask channel");
    return channelPlane(*mask, uint32_t(layer.maskRect.width()), uint32_t(layer.maskRect.height()));
}

std::vector<QByteArray> PsdFileReader::compositePlanes() const
{
    Cursor cursor(m_file, m_compositeOffset, uint64_t(m_file.size()));
    const uint16_t compression = cursor.u16("merged image data");
    const uint32_t planeCount = colorChannels() + (compositeHasAlpha() ? 1 : 0);
    // The header read the same compression field.
    const PlaneGeometry geometry = m_header.compositeGeometry();
    const auto* data = reinterpret_cast<const uint8_t*>(m_file.constData()) + cursor.position();
    const QByteArray all = decodePlanes(data, cursor.remaining(), compression, geometry);
    std::vector<QByteArray> planes;
    const int planeBytes = int(geometry.planeBytes());
    // The decoded data may hold more planes than are returned: a PackBits RGB image of 5 channels
    // decodes 5, of which the 3 colours and the first extra one, as alpha, are kept.
    for (uint32_t p = 0; p < planeCount; ++p)
        planes.push_back(all.mid(int(p) * planeBytes, planeBytes));
    return planes;
}

} // namespace PsdParse
