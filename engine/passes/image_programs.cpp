#include "engine/passes/image_programs.h"

namespace sorbex {

namespace {

// An input of one channel (vector other than (0, 0, 0, 1)) is read as that
// channel in all four components.
#define SORBEX_INPUT_RULE                                                                                             \
    "vec4 read_input(vec4 t, vec4 m)\n"                                                                               \
    "{\n"                                                                                                             \
    "    return m == vec4(0.0, 0.0, 0.0, 1.0) ? t : vec4(dot(t, m));\n"                                               \
    "}\n"

// Channel mix: every output channel is one channel of one of the inputs,
// picked by the two selection matrices.
const char* const fragment_channel_mix = "#version 330 core\n"
                                         "layout(std140) uniform block0 { vec4 in0m; vec4 in1m; mat4 mux0; mat4 mux1; };\n"
                                         "uniform sampler2D in0;\n"
                                         "uniform sampler2D in1;\n"
                                         "in vec2 uv;\n"
                                         "out vec4 colour;\n" SORBEX_INPUT_RULE
                                         "void main()\n"
                                         "{\n"
                                         "    vec4 a = read_input(texture(in0, uv), in0m);\n"
                                         "    vec4 b = read_input(texture(in1, uv), in1m);\n"
                                         "    colour = mux0 * a + mux1 * b;\n"
                                         "}\n";

// Grey-scale: the weighted sum of the channels, scaled by m when b is set.
const char* const fragment_grayscale = "#version 330 core\n"
                                       "layout(std140) uniform block0 { vec4 in0m; vec4 f; float m; float b; };\n"
                                       "uniform sampler2D in0;\n"
                                       "in vec2 uv;\n"
                                       "out vec4 colour;\n" SORBEX_INPUT_RULE
                                       "void main()\n"
                                       "{\n"
                                       "    vec4 t = read_input(texture(in0, uv), in0m);\n"
                                       "    colour = vec4(dot(t, f) * mix(1.0, m, b));\n"
                                       "}\n";

// Hue, saturation and lightness: hsls.x shifts the hue by that many sixths
// of a turn; y and z move saturation and lightness towards 1 (positive) or
// scale them towards 0 (negative). Alpha is kept.
const char* const fragment_hsl = "#version 330 core\n"
                                 "layout(std140) uniform block0 { vec4 in0m; vec3 hsls; };\n"
                                 "uniform sampler2D in0;\n"
                                 "in vec2 uv;\n"
                                 "out vec4 colour;\n" SORBEX_INPUT_RULE
                                 "float adjust(float v, float a)\n"
                                 "{\n"
                                 "    return a < 0.0 ? v * (1.0 + a) : v + (1.0 - v) * a;\n"
                                 "}\n"
                                 "float hue_channel(float p, float q, float h)\n"
                                 "{\n"
                                 "    h = h - floor(h);\n"
                                 "    if (h < 1.0 / 6.0) return p + (q - p) * 6.0 * h;\n"
                                 "    if (h < 0.5) return q;\n"
                                 "    if (h < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - h) * 6.0;\n"
                                 "    return p;\n"
                                 "}\n"
                                 "void main()\n"
                                 "{\n"
                                 "    vec4 t = read_input(texture(in0, uv), in0m);\n"
                                 "    float hi = max(t.r, max(t.g, t.b));\n"
                                 "    float lo = min(t.r, min(t.g, t.b));\n"
                                 "    float l = (hi + lo) * 0.5;\n"
                                 "    float d = hi - lo;\n"
                                 "    float s = 0.0;\n"
                                 "    float h = 0.0;\n"
                                 "    if (d > 0.0) {\n"
                                 "        s = l < 0.5 ? d / (hi + lo) : d / (2.0 - hi - lo);\n"
                                 "        if (hi == t.r) h = (t.g - t.b) / d;\n"
                                 "        else if (hi == t.g) h = (t.b - t.r) / d + 2.0;\n"
                                 "        else h = (t.r - t.g) / d + 4.0;\n"
                                 "        h /= 6.0;\n"
                                 "    }\n"
                                 "    h += hsls.x / 6.0;\n"
                                 "    s = clamp(adjust(s, hsls.y), 0.0, 1.0);\n"
                                 "    l = clamp(adjust(l, hsls.z), 0.0, 1.0);\n"
                                 "    float q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;\n"
                                 "    float p = 2.0 * l - q;\n"
                                 "    colour = vec4(hue_channel(p, q, h + 1.0 / 3.0), hue_channel(p, q, h),\n"
                                 "                  hue_channel(p, q, h - 1.0 / 3.0), t.a);\n"
                                 "}\n";

// Levels per channel: the input range mapped to [0, 1] (limited to
// clamprng), bent by the mid exponent, then mapped to the output range.
const char* const fragment_levels = "#version 330 core\n"
                                    "layout(std140) uniform block0 { vec4 in0m; vec4 lvil; vec4 lvim; vec4 lvir;\n"
                                    "                                vec4 lvol; vec4 lvoh; vec2 clamprng; };\n"
                                    "uniform sampler2D in0;\n"
                                    "in vec2 uv;\n"
                                    "out vec4 colour;\n" SORBEX_INPUT_RULE
                                    "void main()\n"
                                    "{\n"
                                    "    vec4 t = read_input(texture(in0, uv), in0m);\n"
                                    "    vec4 x = clamp((t - lvil) * lvir, clamprng.x, clamprng.y);\n"
                                    "    x = sign(x) * pow(abs(x), lvim);\n"
                                    "    colour = lvol + (lvoh - lvol) * x;\n"
                                    "}\n";

} // namespace

const char* image_pass_program_text(unsigned program)
{
    switch (program) {
    case 15: return fragment_channel_mix;
    case 28: return fragment_grayscale;
    case 29: return fragment_hsl;
    case 30: return fragment_levels;
    default: return nullptr;
    }
}

} // namespace sorbex
