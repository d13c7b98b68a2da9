#version 410 core

#pragma include inc/base.glsl
#pragma include inc/colorspacesConversions.glsl
#pragma include inc/environment.glsl

uniform bool environment_visible = true;

in vec3 eyeDirection;
in vec3 gradientColor;

out vec4 fragColor;

void main()
{
    vec3 color = environment_visible ? linearToSrgb(envSampleLOD(normalize(eyeDirection), 0.0)) : gradientColor;
    fragColor = vec4(color, 1.0);
}
