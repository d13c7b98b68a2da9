#version 330 core
#include "missing.glsl"
void main() {}
