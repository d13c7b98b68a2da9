/*
 * Maps a material channel's usage to one of twelve tiny textures and creates that texture on first
 * request. A usage selects a row of kTexels, which supplies both the description and the bytes for
 * createTexture; the resulting name is cached by row, so usages that share a row share a texture.
 */
#include "oglbase/DefaultTextures.h"

#include "oglbase/OGLBaseLogger.h"

#include "core/Exception.h"

#include <QOpenGLFunctions_3_3_Core>

#include <map>

namespace Tev::OGLBase {

namespace {

// The texture is side by side texels, all with the same value; a one-channel format uses just the
// first entry.
struct DefaultTexel {
    int32_t internalFormat;
    int32_t format;
    int32_t side;
    uint8_t value[3];
};

// Rows by texture type.
const DefaultTexel kTexels[12] = {
    {GL_RGBA8, GL_RGBA, 2, {0, 0, 0}},  {GL_R8, GL_RED, 1, {80, 0, 0}},     {GL_RGB8, GL_RGB, 1, {80, 80, 80}},
    {GL_R8, GL_RED, 1, {128, 0, 0}},    {GL_RGB8, GL_RGB, 1, {128, 128, 128}}, {GL_R8, GL_RED, 1, {175, 0, 0}},
    {GL_RGB8, GL_RGB, 1, {175, 175, 175}}, {GL_R8, GL_RED, 1, {0, 0, 0}},   {GL_RGB8, GL_RGB, 1, {0, 0, 0}},
    {GL_R8, GL_RED, 1, {255, 0, 0}},    {GL_RGB8, GL_RGB, 1, {255, 255, 255}}, {GL_RGB8, GL_RGB, 1, {128, 128, 255}},
};

const DefaultTexel& texelOf(int textureType)
{
    // The range check comes before the index, so negative types and 12 or above throw instead of
    // reading outside the table.
    if (textureType < 0 || textureType >= 12)
        Tev::Exception::throwParameterException<1>(oglBaseLogger(), "Texture",
                                                   "Can convert the given texture usage to texture type");
    return kTexels[textureType];
}

int channelCountOf(int32_t format)
{
    return format == GL_RGBA ? 4 : format == GL_RGB ? 3 : 1;
}

std::map<int, unsigned>& cache()
{
    static std::map<int, unsigned> textures;
    return textures;
}

} // namespace

int defaultTextureType(int baseUsage)
{
    switch (baseUsage) {
    case 0: // diffuse
    case 1: // baseColor
        return 0;
    case 14: // roughness
        return 1;
    case 11: // specular
        return 2;
    case 9:  // height
    case 12: // specularLevel
        return 3;
    case 13: // glossiness
        return 5;
    case 32: // metallic
        return 7;
    case 3: // emissive
        return 8;
    case 2: // opacity
    case 5: // ambientOcclusion
        return 9;
    case 7: // normal
        return 11;
    default:
        Tev::Exception::throwParameterException<1>(oglBaseLogger(), "Texture",
                                                   "Can convert the given texture usage to texture type");
    }
}

TextureDescription getDefaultTextureDescription(int textureType)
{
    const DefaultTexel& texel = texelOf(textureType);
    return {texel.internalFormat, texel.side, texel.side, texel.format, GL_UNSIGNED_BYTE, GL_NEAREST, GL_NEAREST};
}

std::vector<uint8_t> getDefaultTextureData(int textureType)
{
    const DefaultTexel& texel = texelOf(textureType);
    const int channels = channelCountOf(texel.format);
    std::vector<uint8_t> data;
    // Type 11 gives the three bytes 128, 128, 255; type 0 gives 2 x 2 texels of four channels, 16
    // zero bytes. The table has no fourth channel, so alpha is filled with 0.
    for (int i = 0; i < texel.side * texel.side; ++i)
        for (int c = 0; c < channels; ++c)
            data.push_back(c < 3 ? texel.value[c] : 0);
    return data;
}

unsigned getDefaultTexture(int baseUsage)
{
    const int type = defaultTextureType(baseUsage);
    // Usages 0 and 1 both map to type 0, so a request for one finds the texture made for the
    // other.
    auto found = cache().find(type);
    if (found != cache().end())
        return found->second;
    const std::vector<uint8_t> data = getDefaultTextureData(type);
    const unsigned texture = createTexture(getDefaultTextureDescription(type), data.data());
    // A zero name is not cached, so the next request tries the creation again.
    if (texture != 0)
        cache()[type] = texture;
    return texture;
}

void clearDefaultTextures()
{
    cache().clear();
}

} // namespace Tev::OGLBase
