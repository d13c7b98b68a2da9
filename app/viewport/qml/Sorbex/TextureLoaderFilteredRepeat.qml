import Qt3D.Render 2.15

// An image file of the mesh (ambient occlusion, normal map) with generated
// mip-maps and repeat wrapping.
TextureLoader {
    generateMipMaps: true
    mirrored: false
    minificationFilter: Texture.LinearMipMapLinear
    magnificationFilter: Texture.Linear
    maximumAnisotropy: 16
    wrapMode {
        x: WrapMode.Repeat
        y: WrapMode.Repeat
    }
}
