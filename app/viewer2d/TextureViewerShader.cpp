#include "viewer2d/TextureViewerShader.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QSGTexture>

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

namespace Tev::CrucGUI {

namespace {

const char* const kVertexShader = R"(#version 410 core
in highp vec4 vertex;
in highp vec2 texCoord;
out vec2 vertexTexCoord;
uniform highp mat4 qt_Matrix;
uniform highp vec2 scale;
uniform lowp vec2 offset;
void main()
{
    gl_Position = qt_Matrix * vertex;
    vertexTexCoord = (texCoord - offset) / scale;
}
)";

const char* const kFragmentShader = R"(#version 410 core
uniform lowp float qt_Opacity;
uniform lowp bool repeat;
uniform lowp sampler2D texture_sampler;
in vec2 vertexTexCoord;
out vec4 fragColor;
void main()
{
    fragColor = texture(texture_sampler, vertexTexCoord);
    if (!repeat && (abs(vertexTexCoord.x - 0.5) > 0.5 || abs(vertexTexCoord.y - 0.5) > 0.5))
        fragColor = vec4(0.0, 0.0, 0.0, 0.0);
    fragColor.a *= qt_Opacity;
}
)";

} // namespace

TextureViewerMaterial::TextureViewerMaterial()
{
    setFlag(Blending, true);
}

TextureViewerMaterial::~TextureViewerMaterial() = default;

QSGMaterialType* TextureViewerMaterial::type() const
{
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader* TextureViewerMaterial::createShader() const
{
    return new TextureViewerShader();
}

int TextureViewerMaterial::compare(const QSGMaterial* other) const
{
    // Every viewer draws its own texture with its own uniforms.
    return this == other ? 0 : (this < other ? -1 : 1);
}

TextureViewerShader::TextureViewerShader() = default;

const char* const* TextureViewerShader::attributeNames() const
{
    static const char* const names[] = {"vertex", "texCoord", nullptr};
    return names;
}

const char* TextureViewerShader::vertexShader() const
{
    return kVertexShader;
}

const char* TextureViewerShader::fragmentShader() const
{
    return kFragmentShader;
}

void TextureViewerShader::initialize()
{
    QOpenGLShaderProgram* shader = program();
    m_matrix = shader->uniformLocation("qt_Matrix");
    m_opacity = shader->uniformLocation("qt_Opacity");
    m_repeat = shader->uniformLocation("repeat");
    m_scale = shader->uniformLocation("scale");
    m_offset = shader->uniformLocation("offset");
    m_sampler = shader->uniformLocation("texture_sampler");
}

void TextureViewerShader::updateState(const RenderState& renderState, QSGMaterial* newMaterial, QSGMaterial*)
{
    QOpenGLShaderProgram* shader = program();
    if (renderState.isMatrixDirty())
        shader->setUniformValue(m_matrix, renderState.combinedMatrix());
    if (renderState.isOpacityDirty())
        shader->setUniformValue(m_opacity, renderState.opacity());

    auto* gl = QOpenGLContext::currentContext()->versionFunctions<QOpenGLFunctions_3_3_Core>();
    if (!gl)
        return;
    const TextureViewerShaderParameters& state = *static_cast<TextureViewerMaterial*>(newMaterial)->state();
    // The surface may still be rendering: the GPU waits, not the CPU.
    gl->glFlush();
    if (state.fence && gl->glIsSync(state.fence))
        gl->glWaitSync(state.fence, 0, GL_TIMEOUT_IGNORED);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, state.textureName);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // A texture without mip levels (one made from pixels or a colour) is
    // incomplete under a mipmapped filter and would draw black.
    GLint levelOneWidth = 0;
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &levelOneWidth);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levelOneWidth > 0 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The texture is the 3D view's too: the software rasteriser's anisotropic
    // filter has no bound on the texels it reads for a pixel (a mip-less map
    // seen at a grazing angle in the 3D view took hours a frame), and the flat
    // view gains nothing by it.
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
    if (state.grayscale) {
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_RED);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
    shader->setUniformValue(m_repeat, state.repeat);
    shader->setUniformValue(m_scale, state.scale);
    shader->setUniformValue(m_offset, state.offset);
    shader->setUniformValue(m_sampler, 0);
}

} // namespace Tev::CrucGUI
