// Surfaces into textures and back on a real context (llvmpipe): every
// uploadable format at odd widths comes back with its values, half floats as
// floats, BGR orders as RGB; the formats GL cannot take give texture 0.
#include "oglbase/OGLBaseLogger.h"
#include "oglbase/TextureUtils.h"

#include "support/LogCapture.h"
#include "support/QtGlContext.h"

#include "image/core/Half.h"
#include "image/core/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Tev::Surfaces;
using Tev::OGLBase::createTextureFromSurface;
using Tev::OGLBase::readTextureIntoSurface;

// Each test gets a new fixture object and with it a context of its own, so textures and
// pixel-store state do not carry over between tests.
class TextureUtils : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use gl()
    // without checking the context again.
    void SetUp() override { ASSERT_EQ(m_context.error(), ""); }
    QOpenGLFunctions_3_3_Core* gl() { return m_context.gl(); }

    Tev::Test::QtGlContext m_context;
};

// Random pixels that survive the trip: floats and halves are finite values.
Surface randomSurface(uint32_t width, uint32_t height, uint32_t format, unsigned seed)
{
    Surface surface;
    surface.allocate(SurfaceDescription(width, height, format));
    // The engine starts from the given seed, so the same arguments give the same pixels in each
    // run and a failure can be repeated.
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = surface.row(y);
        const size_t components = size_t(width) * channelCount(format);
        // Integer formats may take random bytes, since each bit pattern is a valid value. Floats
        // and halves are built from numbers instead, because random bits could form a NaN, which
        // compares unequal even to itself.
        switch (componentType(format)) {
        case CT_FLOAT:
            for (size_t i = 0; i < components; ++i) {
                // The remainder runs from 0 to 20000, so values go from -10 to 10 in steps of
                // 0.001 and cover negative numbers and numbers above 1.
                const float value = float(random() % 20001) / 1000.0f - 10.0f;
                std::memcpy(row + i * 4, &value, 4);
            }
            break;
        case CT_HALF:
            for (size_t i = 0; i < components; ++i) {
                // Rounding to half happens here, before the upload, so the stored half is itself
                // the reference value and the trip through GL adds no rounding that the comparison
                // would have to allow for.
                const uint16_t value = floatToHalf(float(random() % 2001) / 1000.0f - 1.0f);
                std::memcpy(row + i * 2, &value, 2);
            }
            break;
        default:
            // Only the pixel bytes of the row are filled; padding up to the pitch is left alone.
            for (size_t i = 0; i < surface.rowBytes(); ++i)
                row[i] = uint8_t(random());
        }
    }
    return surface;
}

// Component c of pixel i of a surface as a float, in RGB(A) order.
float component(const Surface& surface, uint32_t x, uint32_t y, uint32_t c)
{
    const uint32_t format = surface.pixelFormat();
    // In BGR orders red and blue change places: component 0 is read from channel 2, 1 from 1 and 2
    // from 0. Alpha, component 3, stays where it is.
    uint32_t channel = c;
    if (isBGRFormat(format) && c < 3)
        channel = 2 - c;
    const uint8_t* at = surface.row(y) + size_t(x) * bytesPerPixel(format) + channel * bytesPerComponent(format);
    switch (componentType(format)) {
    // Integers are returned as stored, not scaled to 0..1. Values up to 65535 fit a float exactly,
    // so two surfaces can be compared with !=.
    case CT_U8: return *at;
    case CT_U16: {
        uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    // Each finite half has an exact float value, so a half source and its 32-bit float copy
    // compare equal.
    case CT_HALF: {
        uint16_t v;
        std::memcpy(&v, at, 2);
        return halfToFloat(v);
    }
    default: {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    }
}

// Compares by colour component rather than by byte, so that a BGR surface matches its RGB copy and
// a half surface its float copy. An ASSERT here leaves only this helper, and the calling test goes
// on.
void expectSameValues(const Surface& expected, const Surface& actual)
{
    ASSERT_EQ(actual.width(), expected.width());
    ASSERT_EQ(actual.height(), expected.height());
    // The formats themselves may differ, but the channel count must agree, or component would read
    // past a pixel of the smaller one.
    ASSERT_EQ(channelCount(actual.pixelFormat()), channelCount(expected.pixelFormat()));
    // The counter is raised only on a mismatch, because && stops earlier otherwise. The first
    // three are printed and the rest just counted, which keeps a wholly wrong surface from
    // flooding the log.
    int mismatches = 0;
    for (uint32_t y = 0; y < expected.height(); ++y)
        for (uint32_t x = 0; x < expected.width(); ++x)
            for (uint32_t c = 0; c < channelCount(expected.pixelFormat()); ++c)
                if (component(expected, x, y, c) != component(actual, x, y, c) && ++mismatches < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": "
                                  << component(expected, x, y, c) << " != " << component(actual, x, y, c);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(TextureUtils, EveryUploadableFormatComesBackWithItsValues)
{
    // The format read back differs from the uploaded one in two ways: BGR orders return as RGB
    // orders, and halves return as 32-bit floats.
    struct Case {
        uint32_t format;
        uint32_t readBackFormat;
    };
    const Case cases[] = {
        {PF_LUM8, PF_LUM8},     {PF_RGB8, PF_RGB8},       {PF_BGR8, PF_RGB8},       {PF_RGBA8, PF_RGBA8},
        {PF_BGRA8, PF_RGBA8},   {PF_LUM16, PF_LUM16},     {PF_RGB16, PF_RGB16},     {PF_RGBA16, PF_RGBA16},
        {PF_LUM16F, PF_LUM32F}, {PF_RGB16F, PF_RGB32F},   {PF_RGBA16F, PF_RGBA32F}, {PF_LUM32F, PF_LUM32F},
        {PF_RGB32F, PF_RGB32F}, {PF_RGBA32F, PF_RGBA32F},
    };
    // Odd widths make rows whose length is no multiple of 4 for the one- and
    // three-channel formats.
    for (const Case& test : cases)
        for (uint32_t width : {1u, 5u, 7u, 16u}) {
            SCOPED_TRACE(std::string(pixelFormatName(test.format)) + " width " + std::to_string(width));
            // Three rows are needed to see row alignment errors: at width 5 an RGB8 row has 15
            // bytes, and with an alignment of 4 the second row would be taken from byte 16. The
            // seed changes with width and format, so a texture left from another case does not
            // match.
            const Surface source = randomSurface(width, 3, test.format, width * 31 + test.format);
            const unsigned texture = createTextureFromSurface(source, gl());
            ASSERT_NE(texture, 0u);
            EXPECT_TRUE(gl()->glIsTexture(texture));
            const Surface back = readTextureIntoSurface(texture, gl());
            EXPECT_EQ(back.pixelFormat(), test.readBackFormat);
            // The surface read back has tightly packed rows in logical order, without padding and
            // with a positive pitch.
            EXPECT_EQ(back.pitch(), int64_t(back.rowBytes()));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(back.data()) % SurfaceAlignment, 0u);
            expectSameValues(source, back);
            gl()->glDeleteTextures(1, &texture);
        }
    // GL keeps an error flag until it is queried, so one check after the loops covers the calls of
    // all cases.
    EXPECT_EQ(gl()->glGetError(), GLenum(GL_NO_ERROR));
}

// Level `level` of the texture bound to GL_TEXTURE_2D as floats of the
// surface format's channels, with its size.
std::vector<float> readLevel(QOpenGLFunctions_3_3_Core* gl, GLint level, uint32_t channels, GLint& width,
                             GLint& height)
{
    // The caller must have the texture bound. A level that does not exist reports size 0, which
    // leads to an empty vector below and a failed size check in the caller.
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    std::vector<float> texels(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * channels);
    // The channel count must be 1, 3 or 4, as the vector was sized by it and GL writes as many
    // floats per texel as the format chosen here has.
    const GLenum format = channels == 1 ? GL_RED : channels == 3 ? GL_RGB : GL_RGBA;
    // Rows of floats are multiples of 4 bytes long, so this alignment adds no padding and the rows
    // lie directly after each other.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (!texels.empty())
        gl->glGetTexImage(GL_TEXTURE_2D, level, format, GL_FLOAT, texels.data());
    return texels;
}

// How much of texel `texel` (an interval of length 1) the box [from, to) covers.
double overlap(double from, double to, uint32_t texel)
{
    // For the box from 2.333 to 4.667, texel 2 gives 0.667, texel 3 gives 1 and texel 4 gives
    // 0.667. A texel outside would give a negative length, which the outer max turns into 0.
    return std::max(0.0, std::min(to, double(texel + 1)) - std::max(from, double(texel)));
}

// The mip chain is made on the processor: every level down to 1 x 1 is there,
// each texel the average of the texels of the level above that its box
// covers (a third of the texels across an odd size), within the rounding of
// the format; a surface of one value keeps it exactly at every level, which
// the opacity check reads in the last level.
TEST_F(TextureUtils, EveryMipLevelAveragesTheBoxItCoversInTheLevelAbove)
{
    // The tolerance is in the units GL_FLOAT reads back, where integer formats run from 0 to 1.
    // One step of an 8-bit format is 1/255, so correct rounding is off by at most 0.5/255, and
    // 0.6/255 leaves a little room.
    struct Case {
        uint32_t format;
        uint32_t width;
        uint32_t height;
        float tolerance;
    };
    const Case cases[] = {
        {PF_RGBA8, 16, 8, 0.6f / 255},  {PF_BGR8, 7, 5, 0.6f / 255},       {PF_LUM8, 1, 6, 0.6f / 255},
        {PF_RGB16, 9, 2, 0.6f / 65535}, {PF_RGBA16, 32, 32, 0.6f / 65535}, {PF_LUM16, 6, 7, 0.6f / 65535},
        {PF_LUM16F, 5, 11, 2e-3f},      {PF_RGBA16F, 12, 3, 2e-3f},        {PF_RGB32F, 3, 3, 1e-5f},
        {PF_LUM32F, 13, 1, 1e-5f},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(pixelFormatName(test.format)) + " " + std::to_string(test.width) + " x " +
                     std::to_string(test.height));
        const uint32_t channels = channelCount(test.format);
        // BGR orders go up as RGB: the values read back compare with each other.
        const Surface source = randomSurface(test.width, test.height, test.format, test.width * 7 + test.height);
        const unsigned texture = createTextureFromSurface(source, gl());
        ASSERT_NE(texture, 0u);
        gl()->glBindTexture(GL_TEXTURE_2D, texture);
        // The walk starts from level 0 as GL returns it, not from the source, so both sides of
        // each comparison have the same scale and channel order.
        GLint aboveWidth = 0, aboveHeight = 0;
        std::vector<float> above = readLevel(gl(), 0, channels, aboveWidth, aboveHeight);
        GLint level = 1;
        // Goes on until both sides are 1, since the shorter side may get there first: 16 x 8
        // passes 2 x 1 before it ends at 1 x 1.
        for (; aboveWidth > 1 || aboveHeight > 1; ++level) {
            GLint width = 0, height = 0;
            const std::vector<float> texels = readLevel(gl(), level, channels, width, height);
            // Each side is halved and rounded down but never falls below 1: 7 x 5 becomes 3 x 2
            // and then 1 x 1.
            ASSERT_EQ(width, std::max(aboveWidth / 2, 1)) << "level " << level;
            ASSERT_EQ(height, std::max(aboveHeight / 2, 1)) << "level " << level;
            // The box is fractional when the size above is odd: 7 texels over 3 make boxes 2.333
            // wide, and an even size gives exactly 2.
            const double boxWidth = double(aboveWidth) / width;
            const double boxHeight = double(aboveHeight) / height;
            int mismatches = 0;
            for (GLint y = 0; y < height; ++y)
                for (GLint x = 0; x < width; ++x)
                    for (uint32_t c = 0; c < channels; ++c) {
                        // The sum visits the whole level above and lets overlap return 0 outside
                        // the box. That is slow but plain, and it shares no shortcut with the code
                        // under test; the largest level is just 32 x 32.
                        double sum = 0.0;
                        for (GLint v = 0; v < aboveHeight; ++v)
                            for (GLint u = 0; u < aboveWidth; ++u)
                                sum += overlap(x * boxWidth, (x + 1) * boxWidth, uint32_t(u)) *
                                       overlap(y * boxHeight, (y + 1) * boxHeight, uint32_t(v)) *
                                       above[(size_t(v) * aboveWidth + u) * channels + c];
                        // The weights of a box add up to its area, so dividing by the area gives
                        // the mean.
                        const double expected = sum / (boxWidth * boxHeight);
                        const float actual = texels[(size_t(y) * width + x) * channels + c];
                        // The tolerance is absolute for values up to 1 and grows with the value
                        // beyond that, as the 32-bit float cases hold numbers up to 10 in size.
                        const double bound = test.tolerance * std::max(1.0, std::abs(expected)) + 1e-7;
                        if (std::abs(actual - expected) > bound && ++mismatches < 4)
                            ADD_FAILURE() << "level " << level << " texel " << x << "," << y << " channel " << c
                                          << ": " << actual << " != " << expected;
                    }
            EXPECT_EQ(mismatches, 0) << "level " << level;
            // The next level is checked against this one as stored, so the rounding of earlier
            // levels does not add up in the comparison.
            above = texels;
            aboveWidth = width;
            aboveHeight = height;
        }
        // The loop ends one past the last level. A 13 x 1 texture goes 13, 6, 3, 1, which is three
        // levels below the base, and log2(13) = 3.7 is cut to 3.
        EXPECT_EQ(level - 1, GLint(std::log2(std::max(test.width, test.height))));
        gl()->glBindTexture(GL_TEXTURE_2D, 0);
        gl()->glDeleteTextures(1, &texture);
    }

    Surface opaque;
    // An odd size is used so that fractional box weights are involved; they must still average
    // ones to exactly 1.
    opaque.allocate(SurfaceDescription(7, 5, PF_LUM32F));
    opaque.fill(1.0f, 1.0f, 1.0f, 1.0f);
    const unsigned texture = createTextureFromSurface(opaque, gl());
    EXPECT_TRUE(Tev::OGLBase::firstChannelIsOneEverywhere(texture, gl()));
    gl()->glDeleteTextures(1, &texture);
    EXPECT_EQ(gl()->glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureUtils, BottomUpAndWidePitchesUploadInTheirLogicalRowOrder)
{
    const Surface packed = randomSurface(5, 4, PF_RGB8, 9);
    Surface bottomUp;
    SurfaceDescription flipped(5, 4, PF_RGB8);
    // With a negative pitch of -15 bytes, logical row 0 lies last in memory and each next row 15
    // bytes lower, so an upload that simply starts at the lowest address would come out upside
    // down.
    flipped.pitch = -int64_t(packed.rowBytes());
    bottomUp.allocate(flipped);
    packed.copyPixelsTo(bottomUp);
    Surface wide;
    SurfaceDescription padded(5, 4, PF_RGB8);
    // A row takes 15 bytes and the pitch of 24 is exactly 8 pixels, a row length GL can be told in
    // pixels.
    padded.pitch = 24; // eight pixels' room per row
    wide.allocate(padded);
    packed.copyPixelsTo(wide);
    Surface odd;
    SurfaceDescription oddPitch(5, 4, PF_RGB8);
    // 17 is not a multiple of the 3 bytes of a pixel, so this pitch cannot be given to GL as a row
    // length in pixels.
    oddPitch.pitch = 17; // no whole number of pixels
    odd.allocate(oddPitch);
    packed.copyPixelsTo(odd);
    // All three layouts hold the same logical picture, so each is compared with the one packed
    // original.
    for (const Surface* source : {&bottomUp, &wide, &odd}) {
        const unsigned texture = createTextureFromSurface(*source, gl());
        ASSERT_NE(texture, 0u);
        expectSameValues(packed, readTextureIntoSurface(texture, gl()));
        gl()->glDeleteTextures(1, &texture);
    }
    // 4 is GL's initial value, and this context is new for the test, so any other value would be
    // left over from the uploads.
    GLint alignment = 0;
    gl()->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4) << "the pixel-store state is put back";
}

TEST_F(TextureUtils, TwoChannelFormatsAreRefusedWithTheirNumber)
{
    Tev::Test::LogCapture log(Tev::OGLBase::oglBaseLogger());
    // PF_UNKNOWN is tried with a surface that was never allocated, so the refusal must also work
    // without pixels.
    for (uint32_t format : {PF_UNKNOWN, PF_LUMALPHA8, PF_LUMALPHA16, PF_LUMALPHA16F, PF_LUMALPHA32F}) {
        Surface surface;
        if (format != PF_UNKNOWN)
            surface.allocate(SurfaceDescription(3, 3, format));
        EXPECT_EQ(createTextureFromSurface(surface, gl()), 0u);
        // back() on an empty list is undefined, so this check has to stop the test first.
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back().tag, "OGLBase");
        EXPECT_EQ(log.lines().back().message,
                  "Cannot upload surface to GPU : unhandled surface format " + std::to_string(format));
    }
    // Each of the five refusals logs exactly one line.
    EXPECT_EQ(log.lines().size(), 5u);
}

TEST_F(TextureUtils, AnUnknownInternalFormatReadsBackAsFormatZeroWithoutPixels)
{
    GLuint texture = 0;
    gl()->glGenTextures(1, &texture);
    gl()->glBindTexture(GL_TEXTURE_2D, texture);
    // The null pointer reserves storage without filling it, which is enough because no pixels are
    // expected back. GL_RG8 has two channels and so no matching entry among the uploadable
    // formats.
    gl()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, 6, 2, 0, GL_RG, GL_UNSIGNED_BYTE, nullptr);
    gl()->glBindTexture(GL_TEXTURE_2D, 0);
    const Surface back = readTextureIntoSurface(texture, gl());
    EXPECT_EQ(back.pixelFormat(), uint32_t(PF_UNKNOWN));
    EXPECT_FALSE(back.hasPixels());
    // The size is still reported although the format is not recognised, so a caller must test
    // hasPixels and not the width.
    EXPECT_EQ(back.width(), 6u);
    EXPECT_EQ(back.height(), 2u);
    gl()->glDeleteTextures(1, &texture);
}

TEST_F(TextureUtils, TextureSizeAndTheBoundTextureAsAnImage)
{
    Surface surface = randomSurface(3, 2, PF_RGBA8, 4);
    const unsigned texture = createTextureFromSurface(surface, gl());
    int width = 0, height = 0;
    Tev::OGLBase::getTextureSize(texture, width, height);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);

    gl()->glBindTexture(GL_TEXTURE_2D, texture);
    // This call takes no texture name and reads whatever is bound to GL_TEXTURE_2D, so the bind
    // has to come first.
    const std::unique_ptr<QImage> image = Tev::OGLBase::getCurrentTexture2D(gl());
    gl()->glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Row 0 of the surface must be row 0 of the image: no vertical flip takes place, and
            // the bytes go in RGBA order into the QRgb value.
            const uint8_t* p = surface.row(uint32_t(y)) + x * 4;
            EXPECT_EQ(image->pixel(x, y), qRgba(p[0], p[1], p[2], p[3]));
        }
    gl()->glDeleteTextures(1, &texture);

    // Without a current context the size is read through a borrowed one.
    const unsigned kept = createTextureFromSurface(randomSurface(9, 4, PF_LUM8, 1), gl());
    // A borrowed context refuses to stack on a current one, so this one is released first. The
    // texture stays visible because both belong to the same share group.
    m_context.doneCurrent();
    // Cleared so that the sizes of the first query cannot pass for the result of the second.
    width = height = 0;
    Tev::OGLBase::getTextureSize(kept, width, height);
    EXPECT_EQ(width, 9);
    EXPECT_EQ(height, 4);
    // GL calls need a current context, so it must be back before the texture is deleted.
    m_context.makeCurrent();
    gl()->glDeleteTextures(1, &kept);
}

TEST_F(TextureUtils, SurfaceDescriptionsBecomeTexturesOfTheirScaledSize)
{
    unsigned texture = 0;
    // The result comes in two parts, the surface as the return value and the texture name through
    // the last argument. Both sides are scaled: 8 x 4 times 0.5 is 4 x 2, and four pixels of 8
    // bytes make the pitch of 32.
    const Surface made =
        Tev::OGLBase::createTextureForSurfaceDescription(SurfaceDescription(8, 4, PF_RGBA16), 0.5f, gl(), texture);
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(made.width(), 4u);
    EXPECT_EQ(made.height(), 2u);
    EXPECT_EQ(made.pitch(), 32);
    int width = 0, height = 0;
    Tev::OGLBase::getTextureSize(texture, width, height);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 2);
    // A buffer name of 0 stands for no buffer, and the call still reports success.
    EXPECT_TRUE(Tev::OGLBase::CleanGLResources(texture, 0, gl()));
    EXPECT_FALSE(gl()->glIsTexture(texture));
}

TEST_F(TextureUtils, GrabReplacesATextureFromAPixelBuffer)
{
    Surface surface = randomSurface(4, 4, PF_RGBA8, 2);
    const unsigned texture = createTextureFromSurface(surface, gl());
    // Same size and format but another seed, so only a real replacement of the pixels can pass the
    // comparison.
    const Surface replacement = randomSurface(4, 4, PF_RGBA8, 3);
    GLuint buffer = 0;
    gl()->glGenBuffers(1, &buffer);
    gl()->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    gl()->glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(replacement.byteSize()), replacement.data(), GL_STATIC_DRAW);
    // While a buffer is bound to this target, GL takes the pixel pointer of an upload as an offset
    // into it. Unbinding also shows that GrabGLTexture binds the buffer it is given by itself.
    gl()->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    Tev::OGLBase::GrabGLTexture(texture, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, buffer, gl());
    expectSameValues(replacement, readTextureIntoSurface(texture, gl()));
    Tev::OGLBase::CleanGLResources(texture, buffer, gl());
}

} // namespace
