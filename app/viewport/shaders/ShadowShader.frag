#version 410 core

#pragma include inc/PBR_ContributionShader.glsl

uniform bool alpha_test = false;

void main()
{
    V2F v = setupInputs();
    applyParallax(v);
    if (alpha_test && fetchData(opacity_tex, v.tex_coord).r < 0.5)
        discard;
}
