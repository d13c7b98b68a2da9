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

    vec3 specColor = fetchColor(specular_tex, v.tex_coord, specular_isSRGB);
    vec3 diffColor = fetchColor(diffuse_tex, v.tex_coord, diffuse_isSRGB) * (vec3(1.0) - specColor);
    float roughness = 1.0 - fetchData(glossiness_tex, v.tex_coord).r;
    vec3 emissive = fetchColor(emissive_tex, v.tex_coord, emissive_isSRGB);
    float occlusion = getAO(v.tex_coord, v.base_tex_coord) * getShadowFactor();

    LocalVectors vectors = computeLocalFrame(v, getTSNormal(v.tex_coord, v.base_tex_coord));
    vec3 color = pbrComputeEmissive(emissive)
        + pbrComputeDiffuse(vectors.normal, diffColor, occlusion)
        + pbrComputeSpecular(vectors, specColor, roughness, occlusion);
    fragColor = vec4(linearToSrgb(color), alpha);
}
