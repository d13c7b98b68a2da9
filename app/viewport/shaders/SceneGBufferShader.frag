#version 410 core

#pragma include inc/PBR_ContributionShader.glsl

uniform bool alpha_test = false;

layout(location = 0) out vec4 worldPosition;
layout(location = 1) out vec4 worldNormal;

void main()
{
    V2F v = setupInputs();
    applyParallax(v);
    if (alpha_test && fetchData(opacity_tex, v.tex_coord).r < 0.5)
        discard;
    worldPosition = vec4(v.position, 1.0);
    worldNormal = vec4(normalize(v.normal), 0.0);
}
