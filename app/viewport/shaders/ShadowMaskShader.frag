#version 410 core

uniform sampler2D position_texture;
uniform sampler2D normal_texture;
uniform int nbShadows;
uniform sampler2D shadow_texture1;
uniform sampler2D shadow_texture2;
uniform sampler2D shadow_texture3;
uniform sampler2D shadow_texture4;
uniform vec3 dir1;
uniform vec3 dir2;
uniform vec3 dir3;
uniform vec3 dir4;
uniform float weight1;
uniform float weight2;
uniform float weight3;
uniform float weight4;
uniform mat4 shadowMatrix1;
uniform mat4 shadowMatrix2;
uniform mat4 shadowMatrix3;
uniform mat4 shadowMatrix4;

in vec2 texCoord;

out vec4 fragColor;

vec2 contribution(vec4 P, vec3 N, sampler2D shadowTexture, vec3 dir, float weight, mat4 shadowMatrix)
{
    vec3 c = 0.5 * (shadowMatrix * P).xyz + 0.5;
    float edge = smoothstep(0.0, 0.2, dot(dir, N));
    float lit = smoothstep(-2.0 * 0.001, -0.001, texture(shadowTexture, c.xy).r - c.z);
    return vec2(weight * edge * lit, weight);
}

void main()
{
    vec4 P = vec4(texture(position_texture, texCoord).xyz, 1.0);
    vec3 N = texture(normal_texture, texCoord).xyz;
    vec2 sum = vec2(0.0);
    if (nbShadows > 0)
        sum += contribution(P, N, shadow_texture1, dir1, weight1, shadowMatrix1);
    if (nbShadows > 1)
        sum += contribution(P, N, shadow_texture2, dir2, weight2, shadowMatrix2);
    if (nbShadows > 2)
        sum += contribution(P, N, shadow_texture3, dir3, weight3, shadowMatrix3);
    if (nbShadows > 3)
        sum += contribution(P, N, shadow_texture4, dir4, weight4, shadowMatrix4);
    fragColor = vec4(sum, 0.0, 0.0);
}
