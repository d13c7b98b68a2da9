import Qt3D.Render 2.15

// An image file of the mesh (ambient occlusion, normal map) with generated
// mip-maps and repeat wrapping.
TextureLoader {
    generateMipMaps: true
    mirrored: false
    minificationFilter: Texture.LinearMipMapLinear
    magnificationFilter: Texture.Linear
    // The software rasteriser's anisotropic filter reads every texel under a
    // pixel's footprint, with no bound: a grazing angle costs a frame hours.
    maximumAnisotropy: 1
    wrapMode {
        x: WrapMode.Repeat
        y: WrapMode.Repeat
    }
}
