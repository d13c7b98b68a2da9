// GLSL of the pattern generator: vertex shader 2, which turns one 48-byte
// element instance into a triangle covering the element's bounding box, the
// sixteen shape programs and the image sample program 53. Each shape is a
// function of the element's local coordinates q in [-0.5, 0.5]^2 (size 1,
// not rotated) and of its shape parameter k (slot 11, limited to [0, 1]);
// outside that square every element draws nothing.
#include "engine/gl/program_texts.h"
#include "engine/passes/pattern_pass.h"

#include <string>

namespace sorbex {

namespace {

const char* const vertex_instance = R"(#version 330 core
in vec4 pos; // slots 0-3: tint (r, g, b), opacity
in vec4 tx0; // slots 4-7: bounding extent (w, h), position (x, y)
in vec4 tx1; // slots 8-11: size (w, h), rotation in turns, shape parameter
uniform vec4 roi0;
uniform vec4 sz;
out vec2 local;
flat out vec4 tint;
flat out float param;
void main()
{
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vec2 p = tx0.zw + corner * 0.5 * tx0.xy;
    float a = 6.2831853 * tx1.z;
    vec2 d = p - tx0.zw;
    local = vec2(cos(a) * d.x + sin(a) * d.y, cos(a) * d.y - sin(a) * d.x) / tx1.xy;
    tint = pos;
    param = tx1.w;
    gl_Position = vec4((p - roi0.xy) * roi0.zw - 1.0, 0.0, 1.0);
}
)";

const char* const shape_head = R"(#version 330 core
in vec2 local;
flat in vec4 tint;
flat in float param;
uniform float gry;
out vec4 colour;
float shape(vec2 q, float k)
{
    float r = 2.0 * length(q);
    vec2 a = abs(2.0 * q);
)";

const char* const shape_tail = R"(}
void main()
{
    if (any(greaterThan(abs(local), vec2(0.5))))
        discard;
    float c = shape(local, clamp(param, 0.0, 1.0)) * tint.w;
    colour = gry != 0.0 ? vec4(tint.r * c) : vec4(tint.rgb * c, c);
}
)";

// Shape bodies by shape index; the test's CPU reference mirrors each line.
const char* const shape_bodies[16] = {
    /* 0 square */ "    return 1.0;\n",
    /* 1 disc */ "    return r <= 1.0 ? 1.0 : 0.0;\n",
    /* 2 paraboloid */ "    return max(0.0, 1.0 - r * r);\n",
    /* 3 cone */ "    return max(0.0, 1.0 - r);\n",
    /* 4 pyramid */ "    return 1.0 - max(a.x, a.y);\n",
    /* 5 bell */ "    return max(0.0, (exp(-4.0 * r * r) - exp(-4.0)) / (1.0 - exp(-4.0)));\n",
    /* 6 ring */
    "    float t = k > 0.0 ? k : 0.25;\n"
    "    return (r <= 1.0 && r >= 1.0 - t) ? 1.0 : 0.0;\n",
    /* 7 ramp along x */ "    return q.x + 0.5;\n",
    /* 8 ramp along y */ "    return q.y + 0.5;\n",
    /* 9 hemisphere */ "    return sqrt(max(0.0, 1.0 - r * r));\n",
    /* 10 plus */
    "    float t = k > 0.0 ? k : 1.0 / 3.0;\n"
    "    return (a.x <= t || a.y <= t) ? 1.0 : 0.0;\n",
    /* 11 diamond */ "    return a.x + a.y <= 1.0 ? 1.0 : 0.0;\n",
    /* 12 waves */ "    return 0.5 - 0.5 * cos(6.2831853 * (q.x + 0.5));\n",
    /* 13 bevelled square */
    "    float b = k > 0.0 ? k : 0.25;\n"
    "    return clamp((1.0 - max(a.x, a.y)) / b, 0.0, 1.0);\n",
    /* 14 triangle */ "    return a.x <= 0.5 - q.y ? 1.0 : 0.0;\n",
    /* 15 cylinder */ "    return sqrt(max(0.0, 1.0 - a.x * a.x));\n",
};

const char* const image_sample = R"(#version 330 core
in vec2 local;
flat in vec4 tint;
flat in float param;
layout(std140) uniform block0 { vec4 s; float premul; };
uniform sampler2D inp;
uniform float gry;
out vec4 colour;
void main()
{
    if (any(greaterThan(abs(local), vec2(0.5))))
        discard;
    vec4 t = texture(inp, local + 0.5);
    vec4 px = s == vec4(0.0, 0.0, 0.0, 1.0) ? t : vec4(vec3(dot(t, s)), 1.0);
    if (premul != 0.0)
        px.rgb *= px.a;
    px *= vec4(tint.rgb, 1.0) * tint.w;
    colour = gry != 0.0 ? vec4((px.r + px.g + px.b) / 3.0) : px;
}
)";

const std::string* shape_texts()
{
    static const std::string* texts = [] {
        static std::string built[16];
        for (unsigned i = 0; i < 16; ++i)
            built[i] = std::string(shape_head) + shape_bodies[i] + shape_tail;
        return built;
    }();
    return texts;
}

} // namespace

unsigned pattern_shape_program(unsigned shape)
{
    static const unsigned programs[16] = {52, 44, 49, 39, 45, 54, 50, 40, 46, 55, 48, 51, 43, 41, 42, 47};
    return shape < 16 ? programs[shape] : 0;
}

const char* pattern_program_text(unsigned program)
{
    if (program == 53)
        return image_sample;
    for (unsigned shape = 0; shape < 16; ++shape)
        if (pattern_shape_program(shape) == program)
            return shape_texts()[shape].c_str();
    return nullptr;
}

const char* pattern_vertex_text()
{
    return vertex_instance;
}

} // namespace sorbex
