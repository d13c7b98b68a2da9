#version 410 core

#pragma include inc/PBR_ContributionShader.glsl

uniform bool alpha_test = false;
uniform bool alpha_blend = false;

out vec4 fragColor;

void main()
{
    V2F v = setupInputs();
    applyParallax(v);

    float alpha = 1.0;
    if (alpha_test || alpha_blend)
        alpha = fetchData(opacity_tex, v.tex_coord).r;
    if (alpha_test && alpha < 1.0)
        discard;

    vec3 baseColor = fetchColor(basecolor_tex, v.tex_coord, basecolor_isSRGB);
    float metallic = fetchData(metallic_tex, v.tex_coord).r;
    float specularLevel = fetchData(specularlevel_tex, v.tex_coord).r;
    float roughness = fetchData(roughness_tex, v.tex_coord).r;
    vec3 emissive = fetchColor(emissive_tex, v.tex_coord, emissive_isSRGB);
    float occlusion = getAO(v.tex_coord, v.base_tex_coord) * getShadowFactor();

    vec3 diffColor = baseColor * (1.0 - metallic);
    vec3 specColor = mix(vec3(0.08 * specularLevel), baseColor, metallic);

    LocalVectors vectors = computeLocalFrame(v, getTSNormal(v.tex_coord, v.base_tex_coord));
    vec3 color = pbrComputeEmissive(emissive)
        + pbrComputeDiffuse(vectors.normal, diffColor, occlusion)
        + pbrComputeSpecular(vectors, specColor, roughness, occlusion);
    fragColor = vec4(linearToSrgb(color), alpha);
}
