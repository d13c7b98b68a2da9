// The scene-graph material of the texture viewer: the state it draws with
// (texture, tile scale and offset in texture-coordinate units, grayscale and
// repeat flags, the surface's fence) and the shader that places, clips or
// repeats the tile. Render thread.
#pragma once

#include <QSGMaterial>
#include <QSGMaterialShader>
#include <QVector2D>
#include <qopengl.h>

#include <memory>

class QSGTexture;

namespace Tev::CrucGUI {

struct TextureViewerShaderParameters {
    // Owned; wraps the GL texture `textureName` without owning it.
    std::unique_ptr<QSGTexture> texture;
    unsigned textureName = 0;
    QVector2D scale;
    bool grayscale = false;
    bool repeat = false;
    QVector2D offset;
    GLsync fence = nullptr;
};

class TextureViewerMaterial : public QSGMaterial {
public:
    TextureViewerMaterial();
    ~TextureViewerMaterial() override;

    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader() const override;
    int compare(const QSGMaterial* other) const override;

    TextureViewerShaderParameters* state() { return &m_state; }

private:
    TextureViewerShaderParameters m_state;
};

class TextureViewerShader : public QSGMaterialShader {
public:
    TextureViewerShader();

    // "vertex" then "texCoord": the textured 2D point layout.
    const char* const* attributeNames() const override;
    void updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override;

protected:
    const char* vertexShader() const override;
    const char* fragmentShader() const override;
    void initialize() override;

private:
    int m_matrix = -1;
    int m_opacity = -1;
    int m_repeat = -1;
    int m_scale = -1;
    int m_offset = -1;
    int m_sampler = -1;
};

} // namespace Tev::CrucGUI
