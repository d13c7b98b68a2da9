import Qt3D.Render 2.15

// A GL texture made elsewhere (a surface, a default texture, the environment)
// sampled with mip-maps and repeat wrapping.
SharedGLTexture {
    property bool mipmapped: true
    minificationFilter: mipmapped ? Texture.LinearMipMapLinear : Texture.Linear
    magnificationFilter: Texture.Linear
    maximumAnisotropy: 16
    wrapMode {
        x: WrapMode.Repeat
        y: WrapMode.Repeat
    }
}
