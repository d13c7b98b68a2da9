import Qt3D.Render 2.15

// A GL texture made elsewhere (a surface, a default texture, the environment)
// sampled with mip-maps and repeat wrapping. Qt 3D applies none of these to a
// texture it did not make: the viewport item sets what the frame relies on
// (no anisotropic filtering, one-channel maps read as grey) before each frame.
SharedGLTexture {
    property bool mipmapped: true
    minificationFilter: mipmapped ? Texture.LinearMipMapLinear : Texture.Linear
    magnificationFilter: Texture.Linear
    maximumAnisotropy: 1
    wrapMode {
        x: WrapMode.Repeat
        y: WrapMode.Repeat
    }
}
