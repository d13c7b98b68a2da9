/*
 * Holds the GLSL of two fragment programs that mix a foreground colour over a background by the
 * glyph coverage at each pixel. Both paste in the same coverage function through a macro, which
 * therefore has to follow the declarations of uv, tx0 and txroi. The uniform names must match
 * those text_pass sets: fcol and txroi for both programs, bcol for program 35 alone.
 */
#include "engine/gl/program_texts.h"

namespace sorbex {

namespace {

// Glyph coverage at this pixel: the glyph image sits at txroi.xy (negated,
// in target uv) and is txroi.zw times smaller than the target; outside it
// there is no text, whatever the edge texels hold.
#define SORBEX_TEXT_COVERAGE                                                                                          \
    "float coverage()\n"                                                                                              \
    "{\n"                                                                                                             \
    "    vec2 at = (uv + txroi.xy) * txroi.zw;\n"                                                                     \
    "    if (any(lessThan(at, vec2(0.0))) || any(greaterThanEqual(at, vec2(1.0))))\n"                                 \
    "        return 0.0;\n"                                                                                           \
    "    return texture(tx0, at).r;\n"                                                                                \
    "}\n"

// Program 34: the text over input 0, whose channels in0m selects.
const char* const text_over_input = "#version 330 core\n"
                                    "layout(std140) uniform block0 { vec4 in0m; vec4 fcol; vec4 txroi; };\n"
                                    "uniform sampler2D in0;\n"
                                    "uniform sampler2D tx0;\n"
                                    "in vec2 uv;\n"
                                    "out vec4 colour;\n" SORBEX_TEXT_COVERAGE
                                    "vec4 background()\n"
                                    "{\n"
                                    "    vec4 t = texture(in0, uv);\n"
                                    "    return in0m == vec4(0.0, 0.0, 0.0, 1.0) ? t : vec4(dot(t, in0m));\n"
                                    "}\n"
                                    "void main()\n"
                                    "{\n"
                                    "    colour = mix(background(), fcol, coverage());\n"
                                    "}\n";

// Program 35: the text over a background colour.
const char* const text_over_colour = "#version 330 core\n"
                                     "layout(std140) uniform block0 { vec4 bcol; vec4 fcol; vec4 txroi; };\n"
                                     "uniform sampler2D tx0;\n"
                                     "in vec2 uv;\n"
                                     "out vec4 colour;\n" SORBEX_TEXT_COVERAGE
                                     "void main()\n"
                                     "{\n"
                                     "    colour = mix(bcol, fcol, coverage());\n"
                                     "}\n";

#undef SORBEX_TEXT_COVERAGE

} // namespace

// Returns a string literal, which lives as long as the process and must not be freed; numbers
// other than 34 and 35 give null.
const char* text_program_text(unsigned program)
{
    switch (program) {
    // A mask of (0, 0, 0, 1) passes the texel through whole, so it cannot select alpha alone.
    // Other masks give a dot product spread over all channels: (1, 0, 0, 0) turns (0.2, 0.5, 0.7,
    // 1) into 0.2 four times.
    case 34: return text_over_input;
    // Coverage 0.25 gives three quarters of bcol and one quarter of fcol, alpha included.
    case 35: return text_over_colour;
    default: return nullptr;
    }
}

} // namespace sorbex
