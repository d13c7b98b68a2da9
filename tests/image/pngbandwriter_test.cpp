/*
 * Writes bitmaps through PngBandWriter into a string and checks the result in three ways:
 * FreeImage decodes it to the same pixels, its chunks and zlib stream are whole, and it is hardly
 * larger than the file FreeImage writes with the same flags. One photograph, loaded and enlarged
 * once for the suite, feeds the tests, which work on conversions and copies so that the shared
 * bitmap stays unchanged. The remaining tests cover metadata and the bitmaps that canWrite turns
 * down.
 */
#include "image/codecs/freeimage/PngBandWriter.h"

#include <gtest/gtest.h>

#include <FreeImage.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using Tev::Image::Plugins::PngBandWriter;

const char* const photograph = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// unique_ptr does not call its deleter for null, so a failed load or conversion can be held in a
// Bitmap and tested like a pointer.
struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// A FreeImage output handle over a string.
unsigned writeToString(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    // Item size and item count arrive apart, as with fwrite: the bytes are their product, and
    // returning count reports all items as written.
    static_cast<std::string*>(handle)->append(static_cast<const char*>(buffer), std::size_t(size) * count);
    return count;
}

FreeImageIO stringIO()
{
    // The read, seek and tell callbacks stay null, so the writer has to produce its file front to
    // back and cannot return to patch a length.
    FreeImageIO io{};
    io.write_proc = &writeToString;
    return io;
}

std::string bandWritten(FIBITMAP* bitmap, int flags)
{
    std::string bytes;
    FreeImageIO io = stringIO();
    // An ASSERT returns without a value and does not compile in a function that returns a string.
    // A failed write is therefore recorded, and the bytes so far still go to the caller.
    EXPECT_TRUE(PngBandWriter::write(bitmap, flags, &io, &bytes));
    return bytes;
}

std::string freeImageWritten(FIBITMAP* bitmap, int flags)
{
    FIMEMORY* memory = FreeImage_OpenMemory();
    EXPECT_TRUE(FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, flags));
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    // The data pointer leads into the memory stream's own buffer, so the bytes are copied before
    // the stream is closed.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FreeImage_CloseMemory(memory);
    return bytes;
}

// Decoded by libpng through FreeImage, which checks every chunk's CRC and the
// zlib stream's checksum.
Bitmap decoded(const std::string& bytes)
{
    // The stream wraps the string's bytes without copying them, so the string must outlive it. The
    // const_cast only satisfies the signature; the bytes are just read.
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), DWORD(bytes.size()));
    // Without PNG_IGNOREGAMMA a gamma correction could change samples that are later compared byte
    // for byte.
    Bitmap bitmap(FreeImage_LoadFromMemory(FIF_PNG, memory, PNG_IGNOREGAMMA));
    FreeImage_CloseMemory(memory);
    return bitmap;
}

uint32_t bigEndian(const std::string& bytes, std::size_t at)
{
    // Goes through uint8_t because char may be signed: 0xE1 would otherwise widen to 0xFFFFFFE1
    // and spoil the other bytes in the OR.
    const auto byte = [&](std::size_t i) { return uint32_t(uint8_t(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// Every chunk's CRC holds and the IDAT chunks make one whole zlib stream
// (its checksum included, which a decoder that stops at the last row never
// reads) of the given size.
void expectWholeStream(const std::string& bytes, std::size_t inflatedSize)
{
    ASSERT_GT(bytes.size(), 8u);
    std::string stream;
    // The chunks begin after the 8 bytes of the PNG signature.
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        // A chunk is 4 bytes of length, 4 of type, its data and 4 of CRC, which is 12 more than
        // the data. An IEND chunk with length 0 thus moves the position by 12.
        const uint32_t length = bigEndian(bytes, at);
        ASSERT_LE(at + 12 + length, bytes.size());
        const std::string type = bytes.substr(at + 4, 4);
        // The CRC covers type and data but not the length field, hence the start at offset 4 and
        // the length + 4 bytes.
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), uInt(length + 4));
        EXPECT_EQ(crc, bigEndian(bytes, at + 8 + length)) << type;
        if (type == "IDAT")
            stream += bytes.substr(at + 8, length);
        at += 12 + length;
    }
    // Stray bytes too few to form a chunk end the loop early and show up here.
    EXPECT_EQ(at, bytes.size());
    // One byte of room to spare lets a stream that is a byte too long inflate and be caught by the
    // size check below.
    std::string inflated(inflatedSize + 1, '\0');
    uLongf size = uLongf(inflated.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(&inflated[0]), &size,
                         reinterpret_cast<const Bytef*>(stream.data()), uLong(stream.size())),
              Z_OK);
    EXPECT_EQ(size, inflatedSize);
}

void expectSamePixels(FIBITMAP* expected, FIBITMAP* actual)
{
    ASSERT_NE(actual, nullptr);
    ASSERT_EQ(FreeImage_GetImageType(actual), FreeImage_GetImageType(expected));
    ASSERT_EQ(FreeImage_GetBPP(actual), FreeImage_GetBPP(expected));
    ASSERT_EQ(FreeImage_GetWidth(actual), FreeImage_GetWidth(expected));
    ASSERT_EQ(FreeImage_GetHeight(actual), FreeImage_GetHeight(expected));
    // FreeImage_GetLine leaves out the padding at the end of a scan line, whose content does not
    // matter.
    const unsigned lineBytes = FreeImage_GetLine(expected);
    for (unsigned y = 0; y < FreeImage_GetHeight(expected); ++y) {
        ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(actual, int(y)), FreeImage_GetScanLine(expected, int(y)), lineBytes), 0)
            << "row " << y;
    }
}

class PngBandWriterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Bitmap loaded(FreeImage_Load(FIF_PNG, photograph));
        ASSERT_NE(loaded, nullptr) << photograph;
        // 2048 wide, so that even a grey 8-bit image spans several bands.
        picture.reset(FreeImage_Rescale(loaded.get(), 2048, 1100, FILTER_BILINEAR));
        ASSERT_NE(picture, nullptr);
    }
    static void TearDownTestSuite() { picture.reset(); }

    static Bitmap picture; // 24-bit
};

Bitmap PngBandWriterTest::picture;

TEST_F(PngBandWriterTest, EveryLayoutDecodesToItsPixelsAndIsAsSmallAsFreeImagesFile)
{
    struct Case {
        const char* name;
        Bitmap bitmap;
    };
    Bitmap alpha(FreeImage_ConvertTo32Bits(picture.get()));
    // A gradient in the alpha samples, so that they are not all the same.
    for (unsigned y = 0; y < FreeImage_GetHeight(alpha.get()); ++y) {
        BYTE* row = FreeImage_GetScanLine(alpha.get(), int(y));
        for (unsigned x = 0; x < FreeImage_GetWidth(alpha.get()); ++x)
            row[4 * x + FI_RGBA_ALPHA] = BYTE((x + y) & 0xff);
    }
    // In the last entry the 3 x 2 bitmap is a temporary that lives until its case is initialised,
    // so the conversion reads it before it is unloaded.
    Case cases[] = {
        {"grey 8", Bitmap(FreeImage_ConvertToGreyscale(picture.get()))},
        {"rgb 8", Bitmap(FreeImage_Clone(picture.get()))},
        {"rgba 8", Bitmap(FreeImage_Clone(alpha.get()))},
        {"grey 16", Bitmap(FreeImage_ConvertToType(picture.get(), FIT_UINT16))},
        {"rgb 16", Bitmap(FreeImage_ConvertToType(picture.get(), FIT_RGB16))},
        {"rgba 16", Bitmap(FreeImage_ConvertToType(alpha.get(), FIT_RGBA16))},
        {"one pixel", Bitmap(FreeImage_Rescale(picture.get(), 1, 1, FILTER_BOX))},
        {"three by two", Bitmap(FreeImage_ConvertToType(Bitmap(FreeImage_Rescale(picture.get(), 3, 2, FILTER_BOX)).get(),
                                                        FIT_RGBA16))},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.bitmap, nullptr);
        // 16-bit conversions of 8-bit samples are multiples of 257: spread
        // them so that both bytes of a sample vary.
        if (FreeImage_GetImageType(c.bitmap.get()) != FIT_BITMAP) {
            for (unsigned y = 0; y < FreeImage_GetHeight(c.bitmap.get()); ++y) {
                auto* samples = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(c.bitmap.get(), int(y)));
                const unsigned count = FreeImage_GetLine(c.bitmap.get()) / 2;
                // A sample of 128 became 128 * 257 = 0x8080; at i = 1, y = 1 it gains 20 and is
                // 0x8094. Values near 65535 may wrap around, which does no harm because this
                // bitmap is itself the reference.
                for (unsigned i = 0; i < count; ++i)
                    samples[i] = uint16_t(samples[i] + ((i * 7 + y * 13) % 251));
            }
        }
        ASSERT_TRUE(PngBandWriter::canWrite(c.bitmap.get(), 1));
        for (int flags : {1, 6, 0x100}) {
            SCOPED_TRACE(flags);
            const std::string ours = bandWritten(c.bitmap.get(), flags);
            expectSamePixels(c.bitmap.get(), decoded(ours).get());
            // A row inflates to one filter byte and its packed samples. For rgb 8 that is 2048 *
            // 24 / 8 = 6144 bytes, so the stream holds 6145 * 1100 = 6,759,500.
            const std::size_t rowBytes = FreeImage_GetWidth(c.bitmap.get()) * FreeImage_GetBPP(c.bitmap.get()) / 8;
            expectWholeStream(ours, (rowBytes + 1) * FreeImage_GetHeight(c.bitmap.get()));
            const std::string theirs = freeImageWritten(c.bitmap.get(), flags);
            // The 64 bytes matter for tiny images, where a few bytes are a large share: against a
            // file of 100 bytes, 166 are allowed.
            EXPECT_LE(double(ours.size()), 1.02 * double(theirs.size()) + 64.0)
                << "ours " << ours.size() << " bytes, FreeImage's " << theirs.size();
        }
    }
}

TEST_F(PngBandWriterTest, KeepsTheResolutionCommentsAndXmpPacket)
{
    Bitmap bitmap(FreeImage_ConvertToType(picture.get(), FIT_UINT16));
    // Two different values, so that swapped axes would be noticed.
    FreeImage_SetDotsPerMeterX(bitmap.get(), 1000);
    FreeImage_SetDotsPerMeterY(bitmap.get(), 2000);
    const auto attach = [&bitmap](FREE_IMAGE_MDMODEL model, const char* key, const std::string& text) {
        FITAG* tag = FreeImage_CreateTag();
        FreeImage_SetTagKey(tag, key);
        FreeImage_SetTagType(tag, FIDT_ASCII);
        // Type, count and length have to be set before the value, since FreeImage copies as many
        // bytes as they say. SetMetadata stores a copy of the tag, so this one is deleted
        // afterwards.
        FreeImage_SetTagCount(tag, DWORD(text.size()));
        FreeImage_SetTagLength(tag, DWORD(text.size()));
        FreeImage_SetTagValue(tag, text.data());
        FreeImage_SetMetadata(model, bitmap.get(), key, tag);
        FreeImage_DeleteTag(tag);
    };
    attach(FIMD_XMP, "XMLPacket", "<x:xmpmeta><tiff:XResolution>25</tiff:XResolution></x:xmpmeta>");
    attach(FIMD_COMMENTS, "Description", "Brick wall \xC3\xA9");

    const Bitmap back = decoded(bandWritten(bitmap.get(), 1));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(back.get()), 1000u);
    EXPECT_EQ(FreeImage_GetDotsPerMeterY(back.get()), 2000u);
    // The tag found belongs to the bitmap and must not be deleted here.
    FITAG* tag = nullptr;
    ASSERT_TRUE(FreeImage_GetMetadata(FIMD_XMP, back.get(), "XMLPacket", &tag));
    EXPECT_NE(std::string(static_cast<const char*>(FreeImage_GetTagValue(tag))).find("<tiff:XResolution>25"),
              std::string::npos);
    ASSERT_TRUE(FreeImage_GetMetadata(FIMD_COMMENTS, back.get(), "Description", &tag));
    EXPECT_EQ(std::string(static_cast<const char*>(FreeImage_GetTagValue(tag))), "Brick wall \xC3\xA9");
}

TEST_F(PngBandWriterTest, LeavesToFreeImageWhatItDoesNotWrite)
{
    Bitmap grey(FreeImage_ConvertToGreyscale(picture.get()));
    // The first test writes this same grey layout, so the interlace flag alone causes the refusal.
    EXPECT_FALSE(PngBandWriter::canWrite(grey.get(), 1 | PNG_INTERLACED));
    // A quantised bitmap has 8 bits per pixel like the grey one, but its samples are palette
    // indices.
    Bitmap palette(FreeImage_ColorQuantize(picture.get(), FIQ_WUQUANT));
    EXPECT_FALSE(PngBandWriter::canWrite(palette.get(), 1));
    Bitmap transparent(FreeImage_Clone(grey.get()));
    BYTE table[256];
    std::memset(table, 255, sizeof table);
    table[0] = 0;
    FreeImage_SetTransparencyTable(transparent.get(), table, 256);
    EXPECT_FALSE(PngBandWriter::canWrite(transparent.get(), 1));
    Bitmap floats(FreeImage_ConvertToType(picture.get(), FIT_RGBF));
    EXPECT_FALSE(PngBandWriter::canWrite(floats.get(), 1));
    EXPECT_FALSE(PngBandWriter::canWrite(nullptr, 1));
    // write is called without asking canWrite first. It has to refuse on its own and before its
    // first output, or the caller would be left with part of a file.
    std::string bytes;
    FreeImageIO io = stringIO();
    EXPECT_FALSE(PngBandWriter::write(palette.get(), 1, &io, &bytes));
    EXPECT_TRUE(bytes.empty());
}

} // namespace
