// Default channel textures: one per texture type, cached, with the texels of
// the table; usages without a default are refused.
#include "oglbase/DefaultTextures.h"
#include "oglbase/OGLBaseLogger.h"

#include "support/LogCapture.h"
#include "support/QtGlContext.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

namespace {

using namespace Tev::OGLBase;
using ParameterError = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;

// Reads level 0 of a texture as bytes. The count must be the number of texels in that level, since
// GL writes the whole level into a buffer sized from it: four RGBA texels need 16 bytes.
std::vector<uint8_t> texels(QOpenGLFunctions_3_3_Core* gl, unsigned texture, GLenum format, int count)
{
    std::vector<uint8_t> data(size_t(count) * (format == GL_RGBA ? 4 : format == GL_RGB ? 3 : 1));
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // Rows must be packed tightly to match the buffer; the default alignment of 4 would pad rows
    // of one-byte or three-byte texels. The default is put back afterwards because it is context
    // state.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, data.data());
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return data;
}

// Several usages may share a type: 0 and 1 both give 0, 9 and 12 give 3, and 2 and 5 give 9.
TEST(DefaultTextures, UsagesMapToTheTableOfTypes)
{
    struct Case {
        int usage;
        int type;
    };
    // diffuse, baseColor, roughness, specular, height, specularLevel,
    // glossiness, metallic, emissive, opacity, ambientOcclusion, normal
    const Case cases[] = {{0, 0}, {1, 0}, {14, 1}, {11, 2}, {9, 3},  {12, 3},
                          {13, 5}, {32, 7}, {3, 8},  {2, 9},  {5, 9}, {7, 11}};
    for (const Case& test : cases)
        EXPECT_EQ(defaultTextureType(test.usage), test.type) << "usage " << test.usage;

    // Capturing starts after the accepted usages, so the four lines counted below come from the
    // four refusals, one each.
    Tev::Test::LogCapture log(oglBaseLogger());
    for (int refused : {6, 4, 35, 36}) {
        EXPECT_THROW(defaultTextureType(refused), ParameterError);
    }
    ASSERT_EQ(log.lines().size(), 4u);
    EXPECT_EQ(log.lines()[0].tag, "Texture");
    EXPECT_EQ(log.lines()[0].message, "Exception thrown: Can convert the given texture usage to texture type");
}

TEST(DefaultTextures, DescriptionsAndTexelsOfEveryType)
{
    struct Case {
        int type;
        int32_t internalFormat;
        int side;
        std::vector<uint8_t> data;
    };
    // Types 1 to 10 come in pairs of one shade, first as one channel and then as three. Types 4, 6
    // and 10 are reached by no usage in the test above, so only this table covers them. Type 0 is
    // 2 by 2 RGBA, hence 16 bytes. Type 11 is a flat normal: 128 maps to about 0 and 255 to 1,
    // which points along z.
    const Case cases[] = {
        {0, GL_RGBA8, 2, std::vector<uint8_t>(16, 0)}, {1, GL_R8, 1, {80}},      {2, GL_RGB8, 1, {80, 80, 80}},
        {3, GL_R8, 1, {128}},  {4, GL_RGB8, 1, {128, 128, 128}}, {5, GL_R8, 1, {175}},
        {6, GL_RGB8, 1, {175, 175, 175}}, {7, GL_R8, 1, {0}}, {8, GL_RGB8, 1, {0, 0, 0}},
        {9, GL_R8, 1, {255}},  {10, GL_RGB8, 1, {255, 255, 255}}, {11, GL_RGB8, 1, {128, 128, 255}},
    };
    for (const Case& test : cases) {
        const TextureDescription description = getDefaultTextureDescription(test.type);
        EXPECT_EQ(description.internalFormat, test.internalFormat) << test.type;
        EXPECT_EQ(description.width, test.side);
        EXPECT_EQ(description.height, test.side);
        EXPECT_EQ(description.pixelType, GL_UNSIGNED_BYTE);
        EXPECT_EQ(description.minFilter, GL_NEAREST);
        EXPECT_EQ(description.magFilter, GL_NEAREST);
        EXPECT_EQ(getDefaultTextureData(test.type), test.data) << test.type;
    }
}

TEST(DefaultTextures, TexturesAreMadeOnceAndHoldTheirTexels)
{
    Tev::Test::QtGlContext context;
    ASSERT_EQ(context.error(), "");
    // The cache outlives a test and its context, and names from another context would mean nothing
    // in this one.
    clearDefaultTextures();
    const unsigned roughness = getDefaultTexture(14);
    ASSERT_NE(roughness, 0u);
    EXPECT_EQ(getDefaultTexture(14), roughness);
    EXPECT_EQ(texels(context.gl(), roughness, GL_RED, 1), std::vector<uint8_t>{80});

    const unsigned normal = getDefaultTexture(7);
    EXPECT_NE(normal, roughness);
    EXPECT_EQ(texels(context.gl(), normal, GL_RGB, 1), (std::vector<uint8_t>{128, 128, 255}));
    // Height and specular level share the grey texture.
    EXPECT_EQ(getDefaultTexture(9), getDefaultTexture(12));
    // The only default with more than one texel: 2 by 2 texels of four bytes are read.
    EXPECT_EQ(texels(context.gl(), getDefaultTexture(1), GL_RGBA, 4), std::vector<uint8_t>(16, 0));

    GLint wrap = 0, filter = 0;
    context.gl()->glBindTexture(GL_TEXTURE_2D, normal);
    context.gl()->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    context.gl()->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    context.gl()->glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(wrap, GL_REPEAT);
    EXPECT_EQ(filter, GL_NEAREST);

    EXPECT_THROW(getDefaultTexture(6), std::exception) << "the mask usage has no default";
    clearDefaultTextures();
    EXPECT_TRUE(context.gl()->glIsTexture(roughness)) << "clearing forgets, it does not delete";
    const unsigned again = getDefaultTexture(14);
    // The old texture still exists, so GL cannot hand out its name again and a new texture must
    // differ.
    EXPECT_NE(again, roughness);
    // Once forgotten by the cache, these names are known only to the test, which has to delete
    // them itself.
    context.gl()->glDeleteTextures(1, &roughness);
    context.gl()->glDeleteTextures(1, &again);
    context.gl()->glDeleteTextures(1, &normal);
    // The cache still holds the name just deleted and would otherwise return it to the next
    // caller.
    clearDefaultTextures();
}

} // namespace
