#version 410 core

#pragma include inc/colorspacesConversions.glsl

uniform sampler2DMS msaa_texture;
uniform int nbSamples = 1;
// The shading target's size over the window's (below 1 while the camera moves).
uniform float targetScale = 1.0;

out vec4 fragColor;

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy * targetScale);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < nbSamples; ++i)
        sum += srgbToLinear(texelFetch(msaa_texture, pixel, i));
    fragColor = linearToSrgb(sum / float(max(nbSamples, 1)));
}
