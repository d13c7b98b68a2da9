#version 330 core
#include "common.glsl"
#include"tone-map_2.glsl"
out vec4 colour;
#include "common.glsl"
void main()
{
    colour = vec4(1.0);
}
