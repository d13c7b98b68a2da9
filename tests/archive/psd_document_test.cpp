// The layered PSD document: layer ids, group order, the document description,
// the merged image, failure reporting, and files read back by an independent
// PSD reader.
#include "psd/PsdDocument.h"

#include "image/core/Half.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace Tev::Archive;
using namespace Tev::Surfaces;

namespace {

// The spaces let expected bytes be grouped by field in the tests and are dropped before decoding.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The same big-endian read serves header fields and section lengths. Without the uint8_t cast, a
// length byte of 0x80 or more would turn negative where char is signed and spoil the sum.
uint32_t be32(const QByteArray& bytes, int offset)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

uint16_t be16(const QByteArray& bytes, int offset)
{
    return static_cast<uint16_t>((static_cast<uint8_t>(bytes[offset]) << 8) | static_cast<uint8_t>(bytes[offset + 1]));
}

// The five parts of a PSD file, split by their length fields.
struct PsdFile {
    QByteArray header;
    QByteArray resources;
    // Held without its own 4-byte length, so the layer info length is at offset 0 and the record
    // count at offset 4.
    QByteArray layers;
    QByteArray imageData;
    // Image resources by their id. The tests look them up with at(), which throws when a block is
    // absent, so a missing resource fails the test and does not compare as empty.
    std::map<uint16_t, QByteArray> blocks;

    uint16_t channels() const { return be16(header, 12); }
    uint32_t height() const { return be32(header, 14); }
    uint32_t width() const { return be32(header, 18); }
    uint16_t depth() const { return be16(header, 22); }
    uint16_t mode() const { return be16(header, 24); }
};

// Walks the file by its length fields, so one wrong length shifts whatever follows and the tests
// notice. The header is a fixed 26 bytes and the merged image, having no length, takes the rest.
PsdFile split(const QByteArray& bytes)
{
    PsdFile file;
    file.header = bytes.left(26);
    int offset = 26;
    // Colour mode data is stepped over and not kept.
    offset += 4 + static_cast<int>(be32(bytes, offset));
    const int resourcesLength = static_cast<int>(be32(bytes, offset));
    file.resources = bytes.mid(offset + 4, resourcesLength);
    offset += 4 + resourcesLength;
    const int layersLength = static_cast<int>(be32(bytes, offset));
    file.layers = bytes.mid(offset + 4, layersLength);
    offset += 4 + layersLength;
    file.imageData = bytes.mid(offset);
    // A block is a 4-byte signature, a 2-byte id, a 2-byte empty name and a 4-byte size, 12 bytes
    // before its data. The walk relies on names being empty and sizes even, since it adds no
    // padding; block 1044 with 4 data bytes takes 16 in all.
    for (int at = 0; at + 12 <= file.resources.size();) {
        const int size = static_cast<int>(be32(file.resources, at + 8));
        file.blocks[be16(file.resources, at + 4)] = file.resources.mid(at + 12, size);
        at += 12 + size;
    }
    return file;
}

QByteArray writeDocument(PsdDocument& document)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    EXPECT_TRUE(document.write(buffer));
    return buffer.data();
}

// The alpha format goes into the description before allocation, so the surface carries it from the
// start. The colour is given as floats and stored in whatever format was asked for.
SurfaceSPtr filled(uint32_t width, uint32_t height, uint32_t format, float r, float g, float b, float a,
                   uint32_t alpha = AF_STRAIGHT)
{
    SurfaceDescription description(width, height, format);
    description.alphaFormat = alpha;
    Surface surface;
    surface.allocate(description);
    surface.fill(r, g, b, a);
    return makeSurfaceSPtr(surface);
}

// Fails every write that would reach past `limit` bytes.
class LimitedBuffer : public QBuffer {
public:
    explicit LimitedBuffer(qint64 limit) : m_limit(limit) {}

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        // Tests the end position of the write and not the total written, so going back to
        // overwrite earlier bytes still works on a full device. A write that crosses the limit
        // stores nothing and reports -1: with a limit of 26, 26 bytes at position 0 pass and the
        // next byte fails.
        if (pos() + length > m_limit)
            return -1;
        return QBuffer::writeData(data, length);
    }

private:
    qint64 m_limit;
};

// Stores data like any buffer but reports itself as sequential, the way a socket or pipe does, to
// stand for a device without random access.
class SequentialBuffer : public QBuffer {
public:
    bool isSequential() const override { return true; }
};

} // namespace

TEST(PsdDocument, EmptyDocument)
{
    auto document = PsdDocument::create();
    const PsdFile file = split(writeDocument(*document));
    // Signature, version 1, six reserved bytes, then zero channels, height, width and depth. With
    // no surface to take a colour mode from, the mode field is FFFF.
    EXPECT_EQ(file.header, hex("38425053 0001 000000000000 0000 00000000 00000000 0000 FFFF"));
    // A layer info length of 2 covering just the zero record count, followed by an empty global
    // mask section.
    EXPECT_EQ(file.layers, hex("00000002 0000 00000000"));
    EXPECT_EQ(file.imageData, hex("0000"));
}

TEST(PsdDocument, LayerIdsAndGroupOrder)
{
    auto document = PsdDocument::create();
    // 0 is the failure value, given here for an empty name. Id 1 belongs to the merged image, so
    // the first real record gets 2, and the rejected call uses up no id.
    EXPECT_EQ(document->addLayer(QString()), 0u);
    EXPECT_EQ(document->addGroup(QStringLiteral("Group")), 2u);
    EXPECT_EQ(document->addLayer(QStringLiteral("Member")), 3u);
    EXPECT_TRUE(document->setLayerParent(3, 2));
    // No record has id 9, so the call is refused and leaves the document as it was.
    EXPECT_FALSE(document->setLayerParent(9, 2));
    EXPECT_FALSE(document->setLayerSurface(1, nullptr)) << "the merged image is not a layer";

    // File order (bottom first): closing record 4, the member 3, the group 2.
    const PsdFile file = split(writeDocument(*document));
    // One group id per record in file order: the closing record 0, the member 2, the group itself
    // 0.
    EXPECT_EQ(file.blocks.at(1026), hex("0000 0002 0000"));
    // The next free id. The closing record took 4 when writing, so 5 follows.
    EXPECT_EQ(file.blocks.at(1044), hex("00000005"));
    // A count of one, then the id of the selected record, 2.
    EXPECT_EQ(file.blocks.at(1069), hex("0001 00000002"));
    EXPECT_EQ(be16(file.layers, 4), 3);
    // The closing record has the fixed name Photoshop uses for it, 14 characters behind a length
    // byte of 0x0E, 15 bytes together.
    EXPECT_TRUE(file.layers.contains(QByteArray("\x0E</Layer group>", 15)));
    // An "lsct" block in the "8BIM" form with 4 bytes of data: type 3 marks the hidden record that
    // closes a group, and type 1, checked next, marks an open group.
    EXPECT_TRUE(file.layers.contains(hex("3842494D 6C736374 00000004 00000003")));
    EXPECT_TRUE(file.layers.contains(hex("3842494D 6C736374 00000004 00000001")));
    EXPECT_LT(file.layers.indexOf(QByteArray("</Layer group>")), file.layers.indexOf(QByteArray("Member")));
    EXPECT_LT(file.layers.indexOf(QByteArray("Member")), file.layers.indexOf(QByteArray("\x05Group", 6)));
}

TEST(PsdDocument, ParentsAreFoundWhereverTheyStand)
{
    auto document = PsdDocument::create();
    const uint32_t early = document->addLayer(QStringLiteral("Early"));   // 2, in the group added later
    const uint32_t orphan = document->addLayer(QStringLiteral("Orphan")); // 3, names no record
    const uint32_t group = document->addGroup(QStringLiteral("G"));       // 4
    const uint32_t late = document->addLayer(QStringLiteral("Late"));     // 5, in the group
    const uint32_t self = document->addLayer(QStringLiteral("Self"));     // 6, names itself
    // The group was added after Early and has the higher id, so the writer cannot rely on a parent
    // coming before its members.
    document->setLayerParent(early, group);
    document->setLayerParent(orphan, 77);
    document->setLayerParent(late, group);
    document->setLayerParent(self, self);
    // Orphan at the top; then the group: closer 7, Early, Late, G; then Self.
    const PsdFile file = split(writeDocument(*document));
    // In file order: Orphan keeps its unmatched 77 (004D), the closer has 0, Early and Late have
    // 4, G has 0, and Self keeps its own id 6. Parents that lead nowhere are still recorded, but
    // those layers stand at the top level, and a layer naming itself must not send the ordering
    // round in circles.
    EXPECT_EQ(file.blocks.at(1026), hex("004D 0000 0004 0004 0000 0006"));
    EXPECT_EQ(file.blocks.at(1044), hex("00000008"));
}

TEST(PsdDocument, ResolutionFollowsThePhysicalSize)
{
    struct Case {
        float width;
        float height;
        const char* block;
    };
    // Resolutions are 16.16 fixed point in dots per inch, from sizes in centimetres. 1000 pixels
    // over 10 cm is 254 dpi, or 00FE0000, and the file holds one unit less. A zero width puts both
    // axes at 72 dpi, also one unit below, although the height is usable. A tiny size is held at
    // an upper bound just under 65535 instead of overflowing.
    const Case cases[] = {
        {10.0f, 5.0f, "00FDFFFF 0002 0002 00FDFFFF 0002 0002"},
        {0.0f, 5.0f, "0047FFFF 0002 0002 0047FFFF 0002 0002"},
        {1e-30f, 1e-30f, "FFFEFFFF 0002 0002 FFFEFFFF 0002 0002"},
    };
    for (const Case& c : cases) {
        auto document = PsdDocument::create();
        document->setMergedSurface(filled(1000, 500, PF_LUM8, 0, 0, 0, 1));
        document->setPhysicalSize(c.width, c.height);
        EXPECT_EQ(split(writeDocument(*document)).blocks.at(1005), hex(c.block)) << c.width;
    }
}

TEST(PsdDocument, RgbDocumentWithMergedImage)
{
    auto document = PsdDocument::create();
    const uint32_t layer = document->addLayer(QStringLiteral("Layer"));
    document->setLayerSurface(layer, filled(3, 2, PF_RGB8, 1, 0, 0, 1));
    // Red layer, green merged image: the two differ so that the output shows which was used. A
    // merged surface that was set is written as given, and its alpha makes four channels although
    // the layer has three.
    document->setMergedSurface(filled(3, 2, PF_RGBA8, 0, 1, 0, 0.2f));
    const PsdFile file = split(writeDocument(*document));
    EXPECT_EQ(file.mode(), 3);
    EXPECT_EQ(file.channels(), 4);
    EXPECT_EQ(file.depth(), 8);
    EXPECT_EQ(file.width(), 3u);
    EXPECT_EQ(file.height(), 2u);
    // Four planes of six bytes each: red 0, green 255, blue 0, and alpha 0.2 * 255 = 51, which is
    // 0x33.
    EXPECT_EQ(file.imageData, hex("0000") + QByteArray(6, '\0') + QByteArray(6, '\xFF') + QByteArray(6, '\0') +
                                  QByteArray(6, '\x33'));
}

TEST(PsdDocument, SixteenBitGreyMergedImage)
{
    auto document = PsdDocument::create();
    document->setMergedSurface(filled(2, 1, PF_LUM16, 0.5f, 0, 0, 1));
    const PsdFile file = split(writeDocument(*document));
    EXPECT_EQ(file.mode(), 1);
    EXPECT_EQ(file.channels(), 1);
    EXPECT_EQ(file.depth(), 16);
    // 0.5 * 65535 is 32767.5 and rounds up to 0x8000, stored high byte first.
    EXPECT_EQ(file.imageData, hex("0000 8000 8000"));
}

TEST(PsdDocument, SmallerLayersSitTopLeftOnWhite)
{
    auto document = PsdDocument::create();
    const uint32_t big = document->addLayer(QStringLiteral("Big"));
    const uint32_t small = document->addLayer(QStringLiteral("Small"));
    document->setLayerSurface(big, filled(2, 1, PF_LUM8, 0, 0, 0, 1));
    document->setLayerSurface(small, filled(1, 1, PF_LUM8, 0.2f, 0, 0, 1));
    document->setLayerSurface(document->addLayer(QStringLiteral("Tall")), filled(1, 3, PF_LUM8, 0.6f, 0, 0, 1));
    const PsdFile file = split(writeDocument(*document));
    // With no merged surface set, each side of the document is the largest among its layers: width
    // 2 from Big, height 3 from Tall.
    EXPECT_EQ(file.width(), 2u);
    EXPECT_EQ(file.height(), 3u);
    // Later layers replace earlier ones; what no layer covers stays white.
    EXPECT_EQ(file.imageData, hex("0000 9900 99FF 99FF"));
}

TEST(PsdDocument, GreyWithAlphaKeepsItsAlphaAsTheSecondPlane)
{
    auto document = PsdDocument::create();
    // A two-channel fill takes its alpha from the second value.
    document->setMergedSurface(filled(2, 1, PF_LUMALPHA8, 0.2f, 0.6f, 0, 0));
    const PsdFile file = split(writeDocument(*document));
    EXPECT_EQ(file.mode(), 1);
    EXPECT_EQ(file.channels(), 2);
    // Planes and not pixel pairs: two greys of 0x33, then two alphas of 0x99.
    EXPECT_EQ(file.imageData, hex("0000 3333 9999"));
}

TEST(PsdDocument, WriteFailuresAreReported)
{
    // Returns a new document for each attempt, so a failed write cannot influence the next. It has
    // a group, a layer with alpha and a mask, so the failure point moves through all of these
    // records.
    auto build = [] {
        auto document = PsdDocument::create();
        const uint32_t group = document->addGroup(QStringLiteral("G"));
        const uint32_t layer = document->addLayer(QStringLiteral("L"));
        document->setLayerParent(layer, group);
        document->setLayerSurface(layer, filled(5, 4, PF_RGBA8, 0.1f, 0.5f, 0.9f, 0.5f));
        document->setLayerMask(layer, filled(5, 4, PF_LUM8, 0.3f, 0, 0, 1), 0);
        return document;
    };
    QBuffer complete;
    complete.open(QIODevice::ReadWrite);
    ASSERT_TRUE(build()->write(complete));
    const qint64 size = complete.size();
    // Tries each capacity from none up to one byte short of the full file. Every one must end in
    // false, so no write result may be dropped, not even that of the last byte.
    for (qint64 limit = 0; limit < size; ++limit) {
        LimitedBuffer device(limit);
        device.open(QIODevice::ReadWrite);
        EXPECT_FALSE(build()->write(device)) << "device full after " << limit << " of " << size << " bytes";
    }

    SequentialBuffer sequential;
    sequential.open(QIODevice::WriteOnly);
    // The same document writes without trouble to the random-access buffer above, so being
    // sequential is what gets it refused.
    EXPECT_FALSE(build()->write(sequential));
}

TEST(PsdDocument, RunsOutOfLayerIdsCleanly)
{
    auto document = PsdDocument::create();
    // Ids run from 2 to 65535, which makes 65534 layers. After that both add calls return 0 and do
    // not wrap round to ids already in use.
    for (uint32_t id = 2; id <= 0xFFFF; ++id)
        ASSERT_EQ(document->addLayer(QStringLiteral("L")), id);
    EXPECT_EQ(document->addLayer(QStringLiteral("one too many")), 0u);
    EXPECT_EQ(document->addGroup(QStringLiteral("one too many")), 0u);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // The record count in the file is a signed 16-bit number whose sign has a meaning of its own,
    // so it ends at 32767, far below the 65534 layers here.
    EXPECT_FALSE(document->write(buffer)) << "more records than a layer count can state";
}

// ---------------------------------------------------------------------------
// Files read back by psd-tools.

namespace {

QJsonObject readWithPsdTools(const QString& path)
{
    QProcess process;
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                              : QStringLiteral("python3");
    process.start(python, {QStringLiteral(TEV_TEST_DATA_DIR "/archive/psd_dump.py"), path});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Checked separately so that output which is no JSON is reported as such, and not as a row of
    // missing values in the calling test.
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(process.readAllStandardOutput(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    return json.object();
}

QJsonObject writeAndRead(PsdDocument& document, const QTemporaryDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(document.write(file));
    // Closing flushes QFile's buffer; the Python process opens the path by itself and would
    // otherwise find an incomplete file.
    file.close();
    return readWithPsdTools(path);
}

// Right and bottom are exclusive, so a 4 x 3 layer at the origin is 0, 0, 4, 3.
QJsonArray bbox(int left, int top, int right, int bottom)
{
    return QJsonArray{left, top, right, bottom};
}

// The value of pixel (x, y), channel c, of an array dumped as rows of pixels.
double sample(const QJsonValue& array, int x, int y, int c = 0)
{
    return array.toArray()[y].toArray()[x].toArray()[c].toDouble();
}

} // namespace

TEST(PsdDocumentReadBack, LayersGroupsMasksAndDepths)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // One bit depth with its formats without and with alpha, so a document mixes both kinds of
    // layer at the same depth.
    struct Depth {
        uint32_t rgb;
        uint32_t rgba;
        uint32_t bits;
    };
    for (const Depth depth : {Depth{PF_RGB8, PF_RGBA8, 8}, Depth{PF_RGB16, PF_RGBA16, 16}, Depth{PF_RGB32F, PF_RGBA32F, 32}}) {
        SCOPED_TRACE(depth.bits);
        auto document = PsdDocument::create();
        const uint32_t background = document->addLayer(QStringLiteral("Background"));
        // The name has a character outside ASCII, written as its UTF-8 bytes, and must come back
        // unchanged.
        const uint32_t group = document->addGroup(QString::fromUtf8("Gr\xC3\xBCppe"));
        const uint32_t inner = document->addLayer(QStringLiteral("Inner"));
        const uint32_t masked = document->addLayer(QStringLiteral("Masked"));
        document->setLayerParent(inner, group);
        document->setLayerParent(masked, group);
        // The largest layer gives the document its size of 4 x 3; the smaller ones leave parts of
        // it visible for the merged image checks.
        document->setLayerSurface(background, filled(4, 3, depth.rgb, 0.2f, 0.4f, 0.6f, 1.0f));
        document->setLayerSurface(inner, filled(2, 2, depth.rgba, 1.0f, 0.0f, 0.0f, 0.6f));
        document->setLayerSurface(masked, filled(3, 1, depth.rgb, 0.0f, 0.0f, 1.0f, 1.0f));
        // The mask is 8-bit at every depth, so in the 16-bit and 32-bit documents it differs from
        // the format of its layer.
        document->setLayerMask(masked, filled(3, 1, PF_LUM8, 0.4f, 0, 0, 1), 0);
        document->setLayerOpacity(inner, 128);
        document->setLayerBlendMode(inner, BlendMultiply);
        // Sizes are in centimetres: four pixels at 300 dpi are 4 * 2.54 / 300 cm. Different values
        // for the two axes would expose a swap.
        document->setPhysicalSize(4 * 2.54f / 300.0f, 3 * 2.54f / 150.0f);

        const QJsonObject read = writeAndRead(*document, folder, QStringLiteral("layers%1.psd").arg(depth.bits));
        EXPECT_EQ(read[QStringLiteral("mode")].toInt(), 3);
        EXPECT_EQ(read[QStringLiteral("depth")].toInt(), int(depth.bits));
        EXPECT_EQ(read[QStringLiteral("width")].toInt(), 4);
        EXPECT_EQ(read[QStringLiteral("height")].toInt(), 3);
        // One unit of the fixed-point resolution is about 0.000015 dpi, so the tolerance lets a
        // value one unit below 300 pass.
        EXPECT_NEAR(read[QStringLiteral("dpi")].toArray()[0].toDouble(), 300.0, 1e-4);
        EXPECT_NEAR(read[QStringLiteral("dpi")].toArray()[1].toDouble(), 150.0, 1e-4);

        const QJsonArray layers = read[QStringLiteral("layers")].toArray();
        // The group counts as one entry beside Background. Its two layers are listed as its
        // children, and the closing record does not show up as a layer.
        ASSERT_EQ(layers.size(), 2);
        const QJsonObject bottom = layers[0].toObject();
        EXPECT_EQ(bottom[QStringLiteral("name")].toString(), QStringLiteral("Background"));
        EXPECT_EQ(bottom[QStringLiteral("bbox")].toArray(), bbox(0, 0, 4, 3));
        // The corner farthest from the origin, so a wrong row length or a truncated plane would
        // show. The tolerance is about half an 8-bit step.
        EXPECT_NEAR(sample(bottom[QStringLiteral("color")], 3, 2, 0), 0.2, 0.002);
        EXPECT_NEAR(sample(bottom[QStringLiteral("color")], 3, 2, 2), 0.6, 0.002);

        const QJsonObject folderLayer = layers[1].toObject();
        EXPECT_EQ(folderLayer[QStringLiteral("name")].toString(), QString::fromUtf8("Gr\xC3\xBCppe"));
        EXPECT_EQ(folderLayer[QStringLiteral("kind")].toString(), QStringLiteral("group"));
        const QJsonArray members = folderLayer[QStringLiteral("children")].toArray();
        ASSERT_EQ(members.size(), 2);

        const QJsonObject first = members[0].toObject();
        EXPECT_EQ(first[QStringLiteral("name")].toString(), QStringLiteral("Inner"));
        EXPECT_EQ(first[QStringLiteral("bbox")].toArray(), bbox(0, 0, 2, 2));
        EXPECT_EQ(first[QStringLiteral("opacity")].toInt(), 128);
        EXPECT_EQ(first[QStringLiteral("blend")].toString(), QStringLiteral("MULTIPLY"));
        EXPECT_NEAR(sample(first[QStringLiteral("color")], 1, 1, 0), 1.0, 0.002);
        EXPECT_NEAR(sample(first[QStringLiteral("color")], 1, 1, 1), 0.0, 0.002);
        // The pixel alpha stays 0.6; the layer opacity of 128 is kept as a separate property and
        // is not multiplied in.
        EXPECT_NEAR(sample(first[QStringLiteral("alpha")], 1, 1), 0.6, 0.002);

        const QJsonObject second = members[1].toObject();
        EXPECT_EQ(second[QStringLiteral("name")].toString(), QStringLiteral("Masked"));
        EXPECT_EQ(second[QStringLiteral("bbox")].toArray(), bbox(0, 0, 3, 1));
        EXPECT_EQ(second[QStringLiteral("mask_bbox")].toArray(), bbox(0, 0, 3, 1));
        EXPECT_NEAR(sample(second[QStringLiteral("mask")], 2, 0), 0.4, 0.002);
        EXPECT_NEAR(sample(second[QStringLiteral("color")], 2, 0, 2), 1.0, 0.002);

        // The merged image is the plain composite: the last layer covers its part.
        EXPECT_NEAR(sample(read[QStringLiteral("merged")], 0, 0, 2), 1.0, 0.002);
        // Pixel (0, 1) lies below the one-row Masked layer and shows Inner as pure red, although
        // Inner has alpha 0.6, opacity 128 and multiply blending. Masked's 0.4 mask is likewise
        // ignored at (0, 0). Pixel (3, 2) is outside both and keeps Background's green.
        EXPECT_NEAR(sample(read[QStringLiteral("merged")], 0, 1, 0), 1.0, 0.002);
        EXPECT_NEAR(sample(read[QStringLiteral("merged")], 3, 2, 1), 0.4, 0.002);
    }
}

TEST(PsdDocumentReadBack, GreyDocument)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto document = PsdDocument::create();
    const uint32_t plain = document->addLayer(QStringLiteral("Plain"));
    const uint32_t translucent = document->addLayer(QStringLiteral("Translucent"));
    document->setLayerSurface(plain, filled(3, 2, PF_LUM8, 0.8f, 0, 0, 1));
    // A two-channel fill reads its alpha from the second value, so this layer is grey 0.2 with
    // alpha 0.4, and the last two arguments play no part.
    document->setLayerSurface(translucent, filled(2, 2, PF_LUMALPHA8, 0.2f, 0.4f, 0, 0));
    const QJsonObject read = writeAndRead(*document, folder, QStringLiteral("grey.psd"));
    EXPECT_EQ(read[QStringLiteral("mode")].toInt(), 1);
    EXPECT_EQ(read[QStringLiteral("depth")].toInt(), 8);
    const QJsonArray layers = read[QStringLiteral("layers")].toArray();
    ASSERT_EQ(layers.size(), 2);
    EXPECT_EQ(layers[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Plain"));
    EXPECT_EQ(layers[0].toObject()[QStringLiteral("bbox")].toArray(), bbox(0, 0, 3, 2));
    EXPECT_NEAR(sample(layers[0].toObject()[QStringLiteral("color")], 2, 1), 0.8, 0.002);
    // A layer without alpha must read back as fully opaque even when another layer of the document
    // has an alpha channel.
    EXPECT_NEAR(sample(layers[0].toObject()[QStringLiteral("alpha")], 2, 1), 1.0, 0.002);
    EXPECT_NEAR(sample(layers[1].toObject()[QStringLiteral("color")], 1, 1), 0.2, 0.002);
    EXPECT_NEAR(sample(layers[1].toObject()[QStringLiteral("alpha")], 1, 1), 0.4, 0.002);
}
