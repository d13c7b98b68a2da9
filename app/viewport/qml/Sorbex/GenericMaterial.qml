import QtQml 2.15
import Qt3D.Core 2.15
import Qt3D.Render 2.15

// The material of the viewport's mesh: the channels' GL textures set by the
// viewport item, and the opaque or transparent set of passes of the
// image-based shading.
Material {
    id: material

    property QtObject renderingParams
    // While the camera moves, the specular term takes at most this many
    // samples of the environment; the resting image takes them all.
    property bool moving: false
    readonly property int movingSpecularSamples: 4
    // The most samples the view affords the resting image (it may take fewer
    // than the settings ask to keep its frames within their budget).
    property int specularSampleLimit: 64

    property int baseColorTextureId: -1
    property int diffuseTextureId: -1
    property int specularTextureId: -1
    property int roughnessTextureId: -1
    property int glossinessTextureId: -1
    property int normalTextureId: -1
    property int metallicTextureId: -1
    property int specularLevelTextureId: -1
    property int emissiveTextureId: -1
    property int aoTextureId: -1
    property int heightTextureId: -1
    property int opacityTextureId: -1
    property int baseColorTextureId_isSRGB: 0
    property int diffuseTextureId_isSRGB: 0
    property int specularTextureId_isSRGB: 0
    property int emissiveTextureId_isSRGB: 0

    readonly property url shadingShader: {
        var path = renderingParams && renderingParams.workflowInfo ? renderingParams.workflowInfo.fragmentShaderPath
                                                                   : "";
        return String(path) !== "" ? path : "qrc:/shaders/PBRShaderMetalRough.frag";
    }

    // Common to every pass: the channels, the texture and camera matrices,
    // the shadow flag and the displacement.
    parameters: [
        Parameter { name: "basecolor_tex"; value: Texture2DFilteredRepeat { textureId: material.baseColorTextureId } },
        Parameter { name: "diffuse_tex"; value: Texture2DFilteredRepeat { textureId: material.diffuseTextureId } },
        Parameter { name: "specular_tex"; value: Texture2DFilteredRepeat { textureId: material.specularTextureId } },
        Parameter { name: "roughness_tex"; value: Texture2DFilteredRepeat { textureId: material.roughnessTextureId } },
        Parameter { name: "glossiness_tex"; value: Texture2DFilteredRepeat { textureId: material.glossinessTextureId } },
        Parameter { name: "normal_texture"; value: Texture2DFilteredRepeat { textureId: material.normalTextureId } },
        Parameter { name: "metallic_tex"; value: Texture2DFilteredRepeat { textureId: material.metallicTextureId } },
        Parameter {
            name: "specularlevel_tex"
            value: Texture2DFilteredRepeat { textureId: material.specularLevelTextureId }
        },
        Parameter { name: "emissive_tex"; value: Texture2DFilteredRepeat { textureId: material.emissiveTextureId } },
        Parameter { name: "ao_tex"; value: Texture2DFilteredRepeat { textureId: material.aoTextureId } },
        Parameter { name: "height_texture"; value: Texture2DFilteredRepeat { textureId: material.heightTextureId } },
        Parameter {
            name: "opacity_tex"
            value: Texture2DFilteredRepeat {
                textureId: material.opacityTextureId
                mipmapped: material.renderingParams.useMipmapsForOpacity
            }
        },
        Parameter { name: "basecolor_isSRGB"; value: material.baseColorTextureId_isSRGB ? true : false },
        Parameter { name: "diffuse_isSRGB"; value: material.diffuseTextureId_isSRGB ? true : false },
        Parameter { name: "specular_isSRGB"; value: material.specularTextureId_isSRGB ? true : false },
        Parameter { name: "emissive_isSRGB"; value: material.emissiveTextureId_isSRGB ? true : false },
        Parameter {
            name: "environment_texture"
            value: SharedGLTexture {
                textureId: material.renderingParams.environmentTextureId
                minificationFilter: Texture.LinearMipMapLinear
                magnificationFilter: Texture.Linear
                wrapMode {
                    x: WrapMode.Repeat
                    y: WrapMode.ClampToEdge
                }
            }
        },
        Parameter {
            name: "base_ao_tex"
            value: TextureLoaderFilteredRepeat {
                source: material.renderingParams.meshAOPath !== "" ? material.renderingParams.meshAOPath
                                                                    : "qrc:/shaders/EmptyTexture.png"
            }
        },
        Parameter {
            name: "base_ao_tex_is_set"
            value: material.renderingParams.aoMixingMode !== 0 && material.renderingParams.meshAOPath !== ""
        },
        Parameter {
            name: "base_normal_texture"
            value: TextureLoaderFilteredRepeat {
                source: material.renderingParams.meshNormalPath !== "" ? material.renderingParams.meshNormalPath
                                                                        : "qrc:/shaders/EmptyTexture.png"
            }
        },
        Parameter {
            name: "base_normal_texture_is_set"
            value: material.renderingParams.normalMixingMode !== 0 && material.renderingParams.meshNormalPath !== ""
        },
        Parameter { name: "base_normal_y_coeff"; value: material.renderingParams.baseNormalYCoeff },
        Parameter { name: "irrad_mat_red"; value: material.renderingParams.irradianceMatrixRed },
        Parameter { name: "irrad_mat_green"; value: material.renderingParams.irradianceMatrixGreen },
        Parameter { name: "irrad_mat_blue"; value: material.renderingParams.irradianceMatrixBlue },
        Parameter { name: "environment_rotation"; value: material.renderingParams.environmentRotation },
        Parameter { name: "environment_exposure"; value: material.renderingParams.environmentExposure },
        Parameter { name: "maxLod"; value: material.renderingParams.environmentMaxLod },
        Parameter { name: "camera_pos"; value: material.renderingParams.cameraPosition },
        Parameter { name: "camera_dir"; value: material.renderingParams.cameraDirection },
        Parameter { name: "is_perspective"; value: material.renderingParams.cameraPerspective },
        Parameter {
            name: "nbSamples"
            value: Math.min(material.renderingParams.specularSamples,
                            material.moving ? material.movingSpecularSamples : material.specularSampleLimit)
        },
        Parameter { name: "normal_y_coeff"; value: material.renderingParams.normalYCoeff },
        Parameter { name: "shadow_mask_texture"; value: material.renderingParams.shadowMaskTexture },
        Parameter { name: "sm_opacity"; value: material.renderingParams.shadowsOpacity },
        Parameter { name: "textureMatrix"; value: material.renderingParams.textureMatrix },
        Parameter { name: "cameraMatrix"; value: material.renderingParams.cameraMatrix },
        Parameter { name: "viewportSize"; value: material.renderingParams.viewportSize },
        Parameter { name: "sm_enabled"; value: material.renderingParams.shadowsEnabled },
        Parameter { name: "displacement_method"; value: material.renderingParams.displacementMethod },
        Parameter { name: "displacement_quality"; value: material.renderingParams.drawnDisplacementQuality },
        Parameter { name: "displacement_strength"; value: 0.2 * material.renderingParams.displacementStrength }
    ]

    ShaderProgram {
        id: gbufferProgram
        vertexShaderCode: loadSource("qrc:/shaders/PBRShader.vert")
        tessellationControlShaderCode: loadSource("qrc:/shaders/PBRShader.cont")
        tessellationEvaluationShaderCode: loadSource("qrc:/shaders/PBRShader.eval")
        fragmentShaderCode: loadSource("qrc:/shaders/SceneGBufferShader.frag")
    }
    ShaderProgram {
        id: shadowProgram
        vertexShaderCode: loadSource("qrc:/shaders/PBRShader.vert")
        tessellationControlShaderCode: loadSource("qrc:/shaders/PBRShader.cont")
        tessellationEvaluationShaderCode: loadSource("qrc:/shaders/PBRShader.eval")
        fragmentShaderCode: loadSource("qrc:/shaders/ShadowShader.frag")
    }
    ShaderProgram {
        id: shadingProgram
        vertexShaderCode: loadSource("qrc:/shaders/PBRShader.vert")
        tessellationControlShaderCode: loadSource("qrc:/shaders/PBRShader.cont")
        tessellationEvaluationShaderCode: loadSource("qrc:/shaders/PBRShader.eval")
        fragmentShaderCode: loadSource(material.shadingShader)
    }

    CullFace { id: cullBack; mode: material.renderingParams.doubleSidedEnabled ? CullFace.NoCulling : CullFace.Back }
    DepthTest { id: depthLess; depthFunction: DepthTest.LessOrEqual }
    BlendEquation { id: blendAdd; blendFunction: BlendEquation.Add }
    BlendEquationArguments {
        id: blendReplace
        sourceRgb: BlendEquationArguments.One
        destinationRgb: BlendEquationArguments.Zero
        sourceAlpha: BlendEquationArguments.One
        destinationAlpha: BlendEquationArguments.Zero
    }
    BlendEquationArguments {
        id: blendOver
        sourceRgb: BlendEquationArguments.SourceAlpha
        destinationRgb: BlendEquationArguments.OneMinusSourceAlpha
        sourceAlpha: BlendEquationArguments.OneMinusDestinationAlpha
        destinationAlpha: BlendEquationArguments.One
    }

    Effect {
        id: opaqueEffect
        techniques: Technique {
            graphicsApiFilter {
                api: GraphicsApiFilter.OpenGL
                profile: GraphicsApiFilter.CoreProfile
                majorVersion: 4
                minorVersion: 1
            }
            renderPasses: [
        RenderPass {
            filterKeys: FilterKey { name: "pass"; value: "scenePosition" }
            shaderProgram: gbufferProgram
            parameters: Parameter { name: "alpha_test"; value: false }
            renderStates: [cullBack, depthLess]
        },
        RenderPass {
            filterKeys: FilterKey { name: "pass"; value: "shadow" }
            shaderProgram: shadowProgram
            parameters: Parameter { name: "alpha_test"; value: false }
            renderStates: [cullBack, depthLess]
        },
        RenderPass {
            filterKeys: FilterKey { name: "pass"; value: "shading" }
            shaderProgram: shadingProgram
            parameters: [
                Parameter { name: "alpha_test"; value: false },
                Parameter { name: "alpha_blend"; value: false }
            ]
            renderStates: [cullBack, depthLess, blendAdd, blendReplace]
        }
    ]
        }
    }

    Effect {
        id: transparentEffect
        techniques: Technique {
            graphicsApiFilter {
                api: GraphicsApiFilter.OpenGL
                profile: GraphicsApiFilter.CoreProfile
                majorVersion: 4
                minorVersion: 1
            }
            renderPasses: [
        RenderPass {
            filterKeys: FilterKey { name: "pass"; value: "scenePosition" }
            shaderProgram: gbufferProgram
            parameters: Parameter { name: "alpha_test"; value: true }
            renderStates: [CullFace { mode: CullFace.NoCulling }, DepthTest { depthFunction: DepthTest.LessOrEqual }]
        },
        RenderPass {
            filterKeys: FilterKey { name: "pass"; value: "shadow" }
            shaderProgram: shadowProgram
            parameters: Parameter { name: "alpha_test"; value: true }
            renderStates: [CullFace { mode: CullFace.NoCulling }, DepthTest { depthFunction: DepthTest.LessOrEqual }]
        },
        RenderPass {
            filterKeys: FilterKey { name: "pass"; value: "shading" }
            shaderProgram: shadingProgram
            parameters: [
                Parameter { name: "alpha_test"; value: true },
                Parameter { name: "alpha_blend"; value: false }
            ]
            renderStates: [
                CullFace { mode: CullFace.NoCulling },
                DepthTest { depthFunction: DepthTest.LessOrEqual },
                BlendEquation { blendFunction: BlendEquation.Add },
                BlendEquationArguments {
                    sourceRgb: BlendEquationArguments.One
                    destinationRgb: BlendEquationArguments.Zero
                    sourceAlpha: BlendEquationArguments.One
                    destinationAlpha: BlendEquationArguments.Zero
                }
            ]
        },
        RenderPass {
            filterKeys: FilterKey { name: "pass"; value: "shading" }
            shaderProgram: shadingProgram
            parameters: [
                Parameter { name: "alpha_test"; value: false },
                Parameter { name: "alpha_blend"; value: true }
            ]
            renderStates: [
                CullFace { mode: CullFace.Front },
                DepthTest { depthFunction: DepthTest.LessOrEqual },
                NoDepthMask {},
                BlendEquation { blendFunction: BlendEquation.Add },
                BlendEquationArguments {
                    sourceRgb: BlendEquationArguments.SourceAlpha
                    destinationRgb: BlendEquationArguments.OneMinusSourceAlpha
                    sourceAlpha: BlendEquationArguments.OneMinusDestinationAlpha
                    destinationAlpha: BlendEquationArguments.One
                }
            ]
        },
        RenderPass {
            filterKeys: FilterKey { name: "pass"; value: "shading" }
            shaderProgram: shadingProgram
            parameters: [
                Parameter { name: "alpha_test"; value: false },
                Parameter { name: "alpha_blend"; value: true }
            ]
            renderStates: [
                CullFace { mode: CullFace.Back },
                DepthTest { depthFunction: DepthTest.LessOrEqual },
                NoDepthMask {},
                BlendEquation { blendFunction: BlendEquation.Add },
                BlendEquationArguments {
                    sourceRgb: BlendEquationArguments.SourceAlpha
                    destinationRgb: BlendEquationArguments.OneMinusSourceAlpha
                    sourceAlpha: BlendEquationArguments.OneMinusDestinationAlpha
                    destinationAlpha: BlendEquationArguments.One
                }
            ]
        }
    ]

        }
    }

    effect: material.renderingParams.transparencyEnabled ? transparentEffect : opaqueEffect
}
