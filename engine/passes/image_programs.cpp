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

// Blend programs: in0 is the foreground, in1 the background, in2 the mask
// (read when flags0.y is set); flags0.x is the opacity. With flags0.w the
// foreground's alpha also weights the mix; with flags0.z the background's
// alpha is kept.
#define SORBEX_BLEND_HEAD(members)                                                                                    \
    "#version 330 core\n"                                                                                             \
    "layout(std140) uniform block0 { vec4 in0m; vec4 in1m; vec4 in2m; " members " };\n"                               \
    "uniform sampler2D in0;\n"                                                                                        \
    "uniform sampler2D in1;\n"                                                                                        \
    "uniform sampler2D in2;\n"                                                                                        \
    "in vec2 uv;\n"                                                                                                   \
    "out vec4 colour;\n" SORBEX_INPUT_RULE                                                                            \
    "float weight()\n"                                                                                                \
    "{\n"                                                                                                             \
    "    float mask = flags0.y > 0.5 ? read_input(texture(in2, uv), in2m).r : 1.0;\n"                                 \
    "    return flags0.x * mask;\n"                                                                                   \
    "}\n"

#define SORBEX_BLEND_COMPOSE                                                                                          \
    "vec4 compose(vec4 fg, vec4 bg, vec4 f)\n"                                                                        \
    "{\n"                                                                                                             \
    "    float w = flags0.w > 0.5 ? weight() * fg.a : weight();\n"                                                    \
    "    vec4 o = mix(bg, f, w);\n"                                                                                   \
    "    if (flags0.z > 0.5) o.a = bg.a;\n"                                                                           \
    "    return o;\n"                                                                                                 \
    "}\n"

#define SORBEX_BLEND_MAIN(formula)                                                                                    \
    "void main()\n"                                                                                                   \
    "{\n"                                                                                                             \
    "    vec4 fg = read_input(texture(in0, uv), in0m);\n"                                                             \
    "    vec4 bg = read_input(texture(in1, uv), in1m);\n"                                                             \
    "    colour = compose(fg, bg, " formula ");\n"                                                                    \
    "}\n"

// Replace: a cross-fade to the foreground; with flags1 set the foreground is
// laid over the background by its alpha.
const char* const fragment_blend_replace = SORBEX_BLEND_HEAD("vec2 flags0; float flags1;")
    "void main()\n"
    "{\n"
    "    vec4 fg = read_input(texture(in0, uv), in0m);\n"
    "    vec4 bg = read_input(texture(in1, uv), in1m);\n"
    "    float k = weight();\n"
    "    if (flags1 > 0.5) {\n"
    "        float a = k * fg.a;\n"
    "        colour = vec4(mix(bg.rgb, fg.rgb, a), a + bg.a * (1.0 - a));\n"
    "    } else {\n"
    "        colour = mix(bg, fg, k);\n"
    "    }\n"
    "}\n";

// c0 fg + c1 bg + c2 fg bg + c3: normal, add, subtract, multiply, linear
// light and screen.
const char* const fragment_blend_linear = SORBEX_BLEND_HEAD("vec4 flags0; vec4 flags1;") SORBEX_BLEND_COMPOSE
    SORBEX_BLEND_MAIN("flags1.x * fg + flags1.y * bg + flags1.z * fg * bg + flags1.w");

// The linear modes without a mask, for inputs of the target's size: each
// pixel fetches its own texel of both inputs, with no coordinates to scale
// and no filtering, which is most of the draw's cost where the driver
// rasterises on the processor. The arithmetic is that of compose() with a
// mask of one, in its order, so that both programs round alike.
const char* const fragment_blend_linear_texels =
    "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; vec4 in1m; vec4 flags0; vec4 flags1; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler2D in1;\n"
    "out vec4 colour;\n" SORBEX_INPUT_RULE
    "void main()\n"
    "{\n"
    "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
    "    vec4 fg = read_input(texelFetch(in0, p, 0), in0m);\n"
    "    vec4 bg = read_input(texelFetch(in1, p, 0), in1m);\n"
    "    vec4 f = flags1.x * fg + flags1.y * bg + flags1.z * fg * bg + flags1.w;\n"
    "    float w = flags0.w > 0.5 ? flags0.x * fg.a : flags0.x;\n"
    "    vec4 o = mix(bg, f, w);\n"
    "    if (flags0.z > 0.5) o.a = bg.a;\n"
    "    colour = o;\n"
    "}\n";

// Normal blending of inputs of the target's size, both read with all their
// channels, without a mask or the foreground's alpha in the weight: the
// linear program's result with its coefficients (1, 0, 0, 0), where every
// term but the foreground drops out, for a good part less of the software
// rasteriser's time.
const char* const fragment_blend_normal_texels =
    "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 flags0; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler2D in1;\n"
    "out vec4 colour;\n"
    "void main()\n"
    "{\n"
    "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
    "    vec4 fg = texelFetch(in0, p, 0);\n"
    "    vec4 bg = texelFetch(in1, p, 0);\n"
    "    vec4 o = mix(bg, fg, flags0.x);\n"
    "    if (flags0.z > 0.5) o.a = bg.a;\n"
    "    colour = o;\n"
    "}\n";

// Lighten (flags1 1), darken (flags1 -1) or divide (flags1 0): the
// background divided by the foreground, a zero foreground component giving
// zero as a division by zero does in function programs.
const char* const fragment_blend_extreme = SORBEX_BLEND_HEAD("vec4 flags0; float flags1;") SORBEX_BLEND_COMPOSE
    "vec4 divide(vec4 s, vec4 b)\n"
    "{\n"
    "    vec4 zero = vec4(equal(s, vec4(0.0)));\n"
    "    return (1.0 - zero) * (b / (s + zero));\n"
    "}\n"
    "vec4 extreme(vec4 s, vec4 b)\n"
    "{\n"
    "    return flags1 > 0.5 ? max(s, b) : flags1 < -0.5 ? min(s, b) : divide(s, b);\n"
    "}\n" SORBEX_BLEND_MAIN("extreme(fg, bg)");

// Overlay: multiply or screen by the background's side of one half.
const char* const fragment_blend_overlay = SORBEX_BLEND_HEAD("vec4 flags0;") SORBEX_BLEND_COMPOSE
    "vec4 overlay(vec4 s, vec4 b)\n"
    "{\n"
    "    return mix(2.0 * s * b, 1.0 - 2.0 * (1.0 - s) * (1.0 - b), step(0.5, b));\n"
    "}\n" SORBEX_BLEND_MAIN("overlay(fg, bg)");

// Soft light.
const char* const fragment_blend_soft = SORBEX_BLEND_HEAD("vec4 flags0;") SORBEX_BLEND_COMPOSE
    "vec4 soft(vec4 s, vec4 b)\n"
    "{\n"
    "    vec4 d = mix(((16.0 * b - 12.0) * b + 4.0) * b, sqrt(max(b, 0.0)), step(0.25, b));\n"
    "    vec4 dark = b - (1.0 - 2.0 * s) * b * (1.0 - b);\n"
    "    vec4 light = b + (2.0 * s - 1.0) * (d - b);\n"
    "    return mix(dark, light, 1.0 - step(s, vec4(0.5)));\n"
    "}\n" SORBEX_BLEND_MAIN("soft(fg, bg)");

// Difference.
const char* const fragment_blend_difference = SORBEX_BLEND_HEAD("vec4 flags0;") SORBEX_BLEND_COMPOSE
    SORBEX_BLEND_MAIN("abs(fg - bg)");

// Alpha merge: the blended colour (in3) laid over the background by the
// foreground's alpha, opacity and mask.
const char* const fragment_alpha_merge = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; vec4 in1m; vec4 in2m; vec4 in3m; vec2 flags0; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler2D in1;\n"
    "uniform sampler2D in2;\n"
    "uniform sampler2D in3;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_INPUT_RULE
    "void main()\n"
    "{\n"
    "    vec4 fg = read_input(texture(in0, uv), in0m);\n"
    "    vec4 bg = read_input(texture(in1, uv), in1m);\n"
    "    vec4 blended = read_input(texture(in3, uv), in3m);\n"
    "    float mask = flags0.y > 0.5 ? read_input(texture(in2, uv), in2m).r : 1.0;\n"
    "    float a = flags0.x * mask * fg.a;\n"
    "    colour = vec4(mix(bg.rgb, blended.rgb, a), a + bg.a * (1.0 - a));\n"
    "}\n";

// Mask from an input's channel, and a constant mask.
const char* const fragment_mask_input = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; };\n"
    "uniform sampler2D in0;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_INPUT_RULE
    "void main()\n"
    "{\n"
    "    colour = read_input(texture(in0, uv), in0m);\n"
    "}\n";

const char* const fragment_mask_constant = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 col0; };\n"
    "out vec4 colour;\n"
    "void main()\n"
    "{\n"
    "    colour = col0;\n"
    "}\n";

// Neighbourhood programs: heights are the mean of an input's colour
// channels; gradients are central differences over one texel (d) each way.
#define SORBEX_NEIGHBOURHOOD                                                                                          \
    SORBEX_INPUT_RULE                                                                                                 \
    "float height(sampler2D s, vec2 p, vec4 m)\n"                                                                     \
    "{\n"                                                                                                             \
    "    return dot(read_input(texture(s, p), m).rgb, vec3(1.0 / 3.0));\n"                                            \
    "}\n"                                                                                                             \
    "vec2 gradient(sampler2D s, vec4 m, vec2 step)\n"                                                                 \
    "{\n"                                                                                                             \
    "    return vec2(height(s, uv + vec2(step.x, 0.0), m) - height(s, uv - vec2(step.x, 0.0), m),\n"                 \
    "                height(s, uv + vec2(0.0, step.y), m) - height(s, uv - vec2(0.0, step.y), m)) * 0.5;\n"           \
    "}\n"

// Warp: input 0 read at an offset along input 1's slope.
const char* const fragment_slope_warp = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; vec4 in1m; vec2 a; vec2 d; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler2D in1;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_NEIGHBOURHOOD
    "void main()\n"
    "{\n"
    "    colour = read_input(texture(in0, uv + a * d * gradient(in1, in1m, d)), in0m);\n"
    "}\n";

// Warp along input 1's slope turned by the angle (s = cosine, sine).
const char* const fragment_turned_slope_warp = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; vec4 in1m; vec2 a; vec2 d; vec2 s; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler2D in1;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_NEIGHBOURHOOD
    "void main()\n"
    "{\n"
    "    vec2 g = gradient(in1, in1m, d);\n"
    "    vec2 turned = vec2(g.x * s.x - g.y * s.y, g.x * s.y + g.y * s.x);\n"
    "    colour = read_input(texture(in0, uv + a * d * turned), in0m);\n"
    "}\n";

// Directional offset: input 0 read at a displaced by input 1's height.
const char* const fragment_height_offset = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; vec4 in1m; vec2 a; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler2D in1;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_NEIGHBOURHOOD
    "void main()\n"
    "{\n"
    "    colour = read_input(texture(in0, uv + a * height(in1, uv, in1m)), in0m);\n"
    "}\n";

// Sharpen: the difference from the mean of the two neighbours on each axis,
// added with the axis's amount.
const char* const fragment_sharpen = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; vec2 a; vec2 d; };\n"
    "uniform sampler2D in0;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_INPUT_RULE
    "vec4 at(vec2 o) { return read_input(texture(in0, uv + o), in0m); }\n"
    "void main()\n"
    "{\n"
    "    vec4 t = at(vec2(0.0));\n"
    "    vec4 across = t - 0.5 * (at(vec2(d.x, 0.0)) + at(vec2(-d.x, 0.0)));\n"
    "    vec4 along = t - 0.5 * (at(vec2(0.0, d.y)) + at(vec2(0.0, -d.y)));\n"
    "    colour = t + a.x * across + a.y * along;\n"
    "}\n";

// Normal map of input 0's height; the height goes to alpha on request.
const char* const fragment_normal_map = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; vec2 a; vec2 d; float input2alpha; };\n"
    "uniform sampler2D in0;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_NEIGHBOURHOOD
    "void main()\n"
    "{\n"
    "    vec2 g = gradient(in0, in0m, d);\n"
    "    vec3 n = normalize(vec3(-g.x * a.x, -g.y * a.y, 1.0));\n"
    "    colour = vec4(n * 0.5 + 0.5, input2alpha > 0.5 ? height(in0, uv, in0m) : 1.0);\n"
    "}\n";

// Emboss: where input 1's slope faces away from the light (a) input 0 is
// multiplied towards the shadow colour (shdw holds one minus it), and where
// it faces the light it is screened with the highlight colour, each by the
// slope's strength clamped to [0, 1]. The two are duals, so a white
// highlight lifts to white as a black shadow darkens to black, and a black
// highlight draws none; alpha is kept. The highlight's alpha plays no part:
// the colour kind's record always holds 0 there.
const char* const fragment_emboss = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; vec4 in1m; vec2 a; vec2 d; vec4 shdw; vec4 hglt; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler2D in1;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_NEIGHBOURHOOD
    "void main()\n"
    "{\n"
    "    vec2 g = gradient(in1, in1m, d);\n"
    "    float e = g.x * a.x + g.y * a.y;\n"
    "    vec4 t = read_input(texture(in0, uv), in0m);\n"
    "    vec3 rgb = t.rgb * (1.0 - shdw.rgb * clamp(-e, 0.0, 1.0));\n"
    "    rgb = 1.0 - (1.0 - rgb) * (1.0 - hglt.rgb * clamp(e, 0.0, 1.0));\n"
    "    colour = vec4(rgb, t.a);\n"
    "}\n";

// Gradient map: the mean of the input's colour channels picks a texel of
// the gradient table; gselr takes all four of its channels or its first.
const char* const fragment_gradient_map = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; vec2 grm; vec2 gselr; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler1D gr0;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_INPUT_RULE
    "void main()\n"
    "{\n"
    "    float v = dot(read_input(texture(in0, uv), in0m).rgb, vec3(1.0 / 3.0));\n"
    "    vec4 g = texture(gr0, v * grm.x + grm.y);\n"
    "    colour = gselr.x * g + gselr.y * vec4(g.r);\n"
    "}\n";

// Gradient from an image: the input's value runs along one axis of input 1
// at a fixed position on the other (grm.xy scale, grm.zw offset).
const char* const fragment_image_gradient = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; vec4 in1m; vec4 grm; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler2D in1;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_INPUT_RULE
    "void main()\n"
    "{\n"
    "    float v = dot(read_input(texture(in0, uv), in0m).rgb, vec3(1.0 / 3.0));\n"
    "    colour = read_input(texture(in1, v * grm.xy + grm.zw), in1m);\n"
    "}\n";

// Curves: each channel looked up in its own column of the table (col 1),
// or every channel in the first column (col 0).
const char* const fragment_curve = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; vec2 cRm; float col; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler1D curve0;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_INPUT_RULE
    "void main()\n"
    "{\n"
    "    vec4 t = read_input(texture(in0, uv), in0m) * cRm.x + cRm.y;\n"
    "    if (col > 0.5)\n"
    "        colour = vec4(texture(curve0, t.r).r, texture(curve0, t.g).g, texture(curve0, t.b).b,\n"
    "                      texture(curve0, t.a).a);\n"
    "    else\n"
    "        colour = vec4(texture(curve0, t.r).r, texture(curve0, t.g).r, texture(curve0, t.b).r,\n"
    "                      texture(curve0, t.a).r);\n"
    "}\n";

// One colour over the whole target, from the block.
const char* const fragment_colour_value = "#version 330 core\n"
                                          "layout(std140) uniform block0 { vec4 colorValue; };\n"
                                          "out vec4 colour;\n"
                                          "void main()\n"
                                          "{\n"
                                          "    colour = colorValue;\n"
                                          "}\n";

} // namespace

const char* image_pass_program_text(unsigned program)
{
    switch (program) {
    case 2: return fragment_mask_input;
    case 3: return fragment_mask_constant;
    case 6: return fragment_blend_replace;
    case 7: return fragment_blend_linear;
    case 62: return fragment_blend_linear_texels;
    case 63: return fragment_blend_normal_texels;
    case 8: return fragment_blend_extreme;
    case 9: return fragment_blend_overlay;
    case 10: return fragment_blend_soft;
    case 11: return fragment_blend_difference;
    case 12: return fragment_alpha_merge;
    case 15: return fragment_channel_mix;
    case 16: return fragment_curve;
    case 25: return fragment_image_gradient;
    case 27: return fragment_gradient_map;
    case 17: return fragment_height_offset;
    case 26: return fragment_emboss;
    case 31: return fragment_turned_slope_warp;
    case 32: return fragment_normal_map;
    case 33: return fragment_sharpen;
    case 38: return fragment_slope_warp;
    case 28: return fragment_grayscale;
    case 29: return fragment_hsl;
    case 30: return fragment_levels;
    case 37: return fragment_colour_value;
    default: return nullptr;
    }
}

} // namespace sorbex
