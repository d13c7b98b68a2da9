/*
 * Writes surfaces to memory buffers and reads them back to pin down the stream format and its
 * handling of bad input. Two helpers wrap writeSurface and readSurface, and the tests work on the
 * byte arrays that pass between them. One test fixes the exact bytes and others cover null
 * pointers, negative pitches and the detection of a stream. The last group damages good streams
 * and expects a clean refusal or a surface no larger than the data behind it.
 */
#include "image/core/SurfaceStream.h"

#include "ImageTestSupport.h"

#include <QBuffer>
#include <QByteArray>

#include <gtest/gtest.h>

#include <random>

using namespace Tev::Surfaces;

namespace {

QByteArray streamOf(const SurfaceSPtr& surface)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writeSurface(buffer, surface));
    return buffer.data();
}

// The bytes are taken by value because QBuffer wants a pointer to an array it may modify. The copy
// outlives the buffer declared after it.
bool readFrom(QByteArray bytes, SurfaceSPtr& surface)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readSurface(buffer, surface);
}

TEST(SurfaceStream, HeaderIsBigEndianAndPixelsKeepTheirPadding)
{
    SurfaceDescription description(2, 1, PF_RGB8);
    // Two RGB pixels take 6 bytes, so a pitch of 8 leaves two bytes of padding. They are given the
    // values 7 and 8 to show that they are written as well.
    description.pitch = 8;
    auto surface = SurfaceSPtr::create();
    surface->allocate(description);
    const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(surface->data(), row, 8);
    const QByteArray bytes = streamOf(surface);
    // The fields take 5 + 5 * 4 + 8 + 4 = 37 bytes before the first pixel byte. The corruption
    // test below relies on this size and on the offsets of height (21) and pitch (25).
    const QByteArray expected = QByteArray::fromHex("a134568a01"
                                                    "00000001" // alpha format: straight
                                                    "00000000" // colour space
                                                    "00000000" // flags
                                                    "00000003" // rgb8
                                                    "00000001" // height
                                                    "0000000000000008" // pitch
                                                    "00000002" // width
                                                    "0102030405060708");
    EXPECT_EQ(bytes.toHex(), expected.toHex());
}

TEST(SurfaceStream, NullPointerIsFiveBytesAndReadsBackAsNull)
{
    const QByteArray bytes = streamOf(SurfaceSPtr());
    EXPECT_EQ(bytes.size(), 5);
    // Starting from a surface that exists shows that reading a null one resets the pointer.
    SurfaceSPtr surface = SurfaceSPtr::create();
    EXPECT_TRUE(readFrom(bytes, surface));
    EXPECT_TRUE(surface.isNull());
}

TEST(SurfaceStream, BottomUpSurfacesRoundTripBottomUp)
{
    Surface photo = Tev::Test::landscapeRgba8();
    SurfaceDescription description = photo.description();
    // The cast to a signed type comes before the minus sign, as negating an unsigned row size
    // would wrap around. The extra 16 bytes are padding.
    description.pitch = -static_cast<int64_t>(photo.rowBytes()) - 16;
    auto bottomUp = SurfaceSPtr::create();
    bottomUp->allocate(description);
    photo.copyPixelsTo(*bottomUp);

    SurfaceSPtr read;
    ASSERT_TRUE(readFrom(streamOf(bottomUp), read));
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read->description(), bottomUp->description());
    EXPECT_LT(read->pitch(), 0);
    // Rows are compared by their number, since they lie in opposite orders in memory, and only
    // over the pixel bytes, leaving the padding out.
    for (uint32_t y = 0; y < photo.height(); ++y)
        ASSERT_EQ(0, std::memcmp(read->row(y), photo.row(y), photo.rowBytes())) << y;
}

TEST(SurfaceStream, RejectsWrongMagicNewerVersionAndShortPixels)
{
    auto surface = SurfaceSPtr::create();
    surface->allocate(SurfaceDescription(4, 4, PF_RGBA8));
    surface->fill(0.5f, 0.5f, 0.5f, 1);
    const QByteArray good = streamOf(surface);
    SurfaceSPtr previous = SurfaceSPtr::create();

    QByteArray magic = good;
    magic[0] = 0;
    QByteArray version = good;
    version[4] = 2;
    QByteArray negativeVersion = good;
    // This byte is -1 when read as signed and 255 when read as unsigned, and must be refused
    // either way.
    negativeVersion[4] = static_cast<char>(0xFF);
    for (const QByteArray& bad : {magic, version, negativeVersion, good.left(good.size() - 1)}) {
        SurfaceSPtr kept = previous;
        EXPECT_FALSE(readFrom(bad, kept));
        // A failed read must leave the caller's pointer as it was, not null or half filled.
        EXPECT_EQ(kept, previous);
    }
}

TEST(SurfaceStream, IsSurfaceStreamPeeksWithoutMoving)
{
    QByteArray bytes = streamOf(SurfaceSPtr());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_TRUE(isSurfaceStream(buffer));
    EXPECT_EQ(buffer.pos(), 0);
    // This is five bytes long, as many as the null stream above, so it is refused for its content
    // and not for its length.
    QByteArray other("PNG\x0d\x0a");
    QBuffer otherBuffer(&other);
    otherBuffer.open(QIODevice::ReadOnly);
    EXPECT_FALSE(isSurfaceStream(otherBuffer));
}

// Corrupted cache files: hundreds of truncations and mutations, each either
// rejected or read as a surface whose block matches its header.
TEST(SurfaceStream, CorruptedStreamsFailCleanly)
{
    auto surface = SurfaceSPtr::create();
    surface->allocate(SurfaceDescription(7, 5, PF_RGB16));
    surface->fill(0.1f, 0.2f, 0.3f, 0);
    const QByteArray good = streamOf(surface);
    // The fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (int i = 0; i < 600; ++i) {
        QByteArray bytes = good;
        if (i < 100) {
            // The remainder is at most size - 1, so at least one byte is cut off.
            bytes.truncate(static_cast<int>(random() % static_cast<uint32_t>(good.size())));
        } else {
            const int mutations = 1 + static_cast<int>(random() % 4);
            for (int m = 0; m < mutations; ++m) {
                // Most mutations hit the header, where sizes live.
                const int at = static_cast<int>(random() % (m == 0 ? 37u : static_cast<uint32_t>(bytes.size())));
                bytes[at] = static_cast<char>(random());
            }
        }
        SurfaceSPtr read;
        // Success is allowed, because a change may hit a pixel or write the value already there. A
        // null surface has no block to measure.
        if (readFrom(bytes, read) && read) {
            EXPECT_LE(read->byteSize(), static_cast<size_t>(bytes.size() - 37));
        }
    }
    // A header that claims a huge block: rejected before any allocation.
    QByteArray huge = good;
    // Height and pitch both become 2147483647. Their product is about 4.6e18, which still fits a
    // signed 64-bit number, so a check for overflow alone would not catch it.
    huge.replace(21, 4, QByteArray::fromHex("7fffffff"));
    huge.replace(25, 8, QByteArray::fromHex("000000007fffffff"));
    SurfaceSPtr read;
    EXPECT_FALSE(readFrom(huge, read));
}

} // namespace
