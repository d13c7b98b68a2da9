#include "nested.glsl"
vec3 toneMap(vec3 c)
{
    return c / (c + vec3(1.0));
}
