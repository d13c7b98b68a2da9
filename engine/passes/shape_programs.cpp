#include "engine/gl/program_texts.h"

namespace sorbex {

namespace {

// Vertex shader 1: shape coordinates are fractions of the target's width and
// height, the space the uv of every full-screen pass runs in, so (0, 0) is
// the corner of the first pixel row and (1, 1) the opposite one.
const char* const vertex_shape = R"(#version 330 core
in vec2 pos;
out vec2 uv;
void main()
{
    uv = pos;
    gl_Position = vec4(pos * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Program 4, gradient fill: the position along the gradient is
// dot(grtr0, (x, y, 1)) in shape coordinates; grpad0 says what lies beyond
// [0, 1] (0 the end colours, -1 the gradient repeated, 1 the gradient
// mirrored); positions address texel centres of the table; gselr takes all
// four channels of the table or its first.
const char* const fragment_shape_gradient = R"(#version 330 core
layout(std140) uniform block0 { vec3 grtr0; float grpad0; vec2 gselr; };
uniform sampler1D gr0;
in vec2 uv;
out vec4 colour;
float spread(float t, float pad)
{
    if (pad < -0.5)
        return fract(t);
    if (pad > 0.5)
        return 1.0 - abs(mod(t, 2.0) - 1.0);
    return clamp(t, 0.0, 1.0);
}
void main()
{
    float t = spread(dot(grtr0, vec3(uv, 1.0)), grpad0);
    float n = float(textureSize(gr0, 0));
    vec4 g = texture(gr0, (t * (n - 1.0) + 0.5) / n);
    colour = gselr.x * g + gselr.y * vec4(g.r);
}
)";

// Program 5, solid fill.
const char* const fragment_shape_solid = R"(#version 330 core
layout(std140) uniform block0 { vec4 col0; };
out vec4 colour;
void main()
{
    colour = col0;
}
)";

} // namespace

const char* shape_program_text(unsigned program)
{
    switch (program) {
    case 4: return fragment_shape_gradient;
    case 5: return fragment_shape_solid;
    default: return nullptr;
    }
}

const char* shape_vertex_text()
{
    return vertex_shape;
}

} // namespace sorbex
