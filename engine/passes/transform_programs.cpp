#include "engine/gl/program_texts.h"

namespace sorbex {

namespace {

// An input of one channel (vector other than (0, 0, 0, 1)) is read as that
// channel in all four components.
#define SORBEX_TRANSFORM_INPUT_RULE                                                                                   \
    "vec4 read_input(vec4 t, vec4 m)\n"                                                                               \
    "{\n"                                                                                                             \
    "    return m == vec4(0.0, 0.0, 0.0, 1.0) ? t : vec4(dot(t, m));\n"                                               \
    "}\n"

// Flood textures hold, per pixel, the texture position of the nearest seed
// found so far, or x < 0 when none is known. Distances are measured in
// pxsizetile.xy units per texture unit; an axis with pxsizetile.z or .w at
// 0.5 tiles, so differences along it wrap into [-0.5, 0.5].
#define SORBEX_SEED_DISTANCE                                                                                          \
    "float seed_distance(vec2 seed, vec2 p)\n"                                                                        \
    "{\n"                                                                                                             \
    "    vec2 d = seed - p;\n"                                                                                        \
    "    d -= 2.0 * pxsizetile.zw * floor(d + 0.5);\n"                                                                \
    "    return length(d * pxsizetile.xy);\n"                                                                         \
    "}\n"                                                                                                             \
    "vec2 nearest_seed(vec2 p, vec2 step, out float best)\n"                                                          \
    "{\n"                                                                                                             \
    "    vec2 found = vec2(-1.0);\n"                                                                                  \
    "    best = 1.0e30;\n"                                                                                            \
    "    for (int j = -1; j <= 1; ++j)\n"                                                                             \
    "        for (int i = -1; i <= 1; ++i) {\n"                                                                       \
    "            vec2 seed = texture(in0, p + vec2(float(i), float(j)) * step).xy;\n"                                 \
    "            if (seed.x < 0.0)\n"                                                                                 \
    "                continue;\n"                                                                                     \
    "            float d = seed_distance(seed, p);\n"                                                                 \
    "            if (d < best) {\n"                                                                                   \
    "                best = d;\n"                                                                                     \
    "                found = seed;\n"                                                                                 \
    "            }\n"                                                                                                 \
    "        }\n"                                                                                                     \
    "    return found;\n"                                                                                             \
    "}\n"

// Jump flood step: the nearest of the seeds known at the pixel and at the
// eight pixels uvstep away.
const char* const fragment_flood = "#version 330 core\n"
                                   "layout(std140) uniform block0 { vec2 uvstep; vec4 pxsizetile; };\n"
                                   "uniform sampler2D in0;\n"
                                   "in vec2 uv;\n"
                                   "out vec4 colour;\n" SORBEX_SEED_DISTANCE
                                   "void main()\n"
                                   "{\n"
                                   "    float best;\n"
                                   "    colour = vec4(nearest_seed(uv, uvstep, best), 0.0, 0.0);\n"
                                   "}\n";

// Last flood step, then the distance mapped through disttr: d x disttr.x +
// disttr.y (1 at a seed, 0 at the maximum distance).
const char* const fragment_distance = "#version 330 core\n"
                                      "layout(std140) uniform block0 { vec2 uvstep; vec2 disttr; vec4 pxsizetile; };\n"
                                      "uniform sampler2D in0;\n"
                                      "in vec2 uv;\n"
                                      "out vec4 colour;\n" SORBEX_SEED_DISTANCE
                                      "void main()\n"
                                      "{\n"
                                      "    float best;\n"
                                      "    nearest_seed(uv, uvstep, best);\n"
                                      "    colour = vec4(min(best, 1.0e6) * disttr.x + disttr.y);\n"
                                      "}\n";

// Last flood step, then the colour of input 1 at the nearest seed (zero where
// there is none); the channels in distmsk are scaled by the distance falloff
// clamped to [0, 1].
const char* const fragment_distance_colour =
    "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in1m; vec2 uvstep; vec2 disttr; vec4 pxsizetile; vec4 distmsk; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler2D in1;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_TRANSFORM_INPUT_RULE SORBEX_SEED_DISTANCE
    "void main()\n"
    "{\n"
    "    float best;\n"
    "    vec2 seed = nearest_seed(uv, uvstep, best);\n"
    "    vec4 c = seed.x < 0.0 ? vec4(0.0) : read_input(texture(in1, seed), in1m);\n"
    "    float falloff = clamp(min(best, 1.0e6) * disttr.x + disttr.y, 0.0, 1.0);\n"
    "    colour = c * mix(vec4(1.0), vec4(falloff), distmsk);\n"
    "}\n";

// Seeds: pixels whose value (one channel, or the mean of red, green and blue
// of a colour input) is above one half hold their own position.
const char* const fragment_seed = "#version 330 core\n"
                                  "layout(std140) uniform block0 { vec4 in0m; vec4 pxsizetile; };\n"
                                  "uniform sampler2D in0;\n"
                                  "in vec2 uv;\n"
                                  "out vec4 colour;\n"
                                  "void main()\n"
                                  "{\n"
                                  "    vec4 t = texture(in0, uv);\n"
                                  "    float value = in0m == vec4(0.0, 0.0, 0.0, 1.0) ? dot(t.rgb, vec3(1.0 / 3.0))\n"
                                  "                                                 : dot(t, in0m);\n"
                                  "    colour = value > 0.5 ? vec4(uv, 0.0, 0.0) : vec4(-1.0, -1.0, 0.0, 0.0);\n"
                                  "}\n";

// Angled blur composition, for images that do not tile across the blur.
// intr maps a target point into the sheared image anchored at its centre
// row; bk0.x is the shear f. in0 and in1 hold the blurs of the two
// re-anchored shears (weighted copies with bk0.y = +1 and -1), whose columns
// for that point lie |f|/2 to the right and to the left. Each pixel takes
// the blur whose column lies nearer the middle: as |f| <= 1 one of them is
// inside its image, and there both give the same sum. When bk0.y is 1 the
// image tiles along the blur and its blurs leave out the rows beyond their
// ends: in3 adds the rows that come round past the top edge and in2 those
// past the bottom edge, each made from the shear anchored at that edge
// (the first for the top when f > 0); one turn round moves the column by f.
// bk0.z and bk0.w (the blur image's width and orientation) are not needed:
// the composition works in the sheared image's own axes.
const char* const fragment_shear_compose =
    "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; vec4 in1m; vec4 in2m; vec4 in3m; mat3 intr; vec4 bk0; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler2D in1;\n"
    "uniform sampler2D in2;\n"
    "uniform sampler2D in3;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_TRANSFORM_INPUT_RULE
    "void main()\n"
    "{\n"
    "    vec2 at = (intr * vec3(uv, 1.0)).xy;\n"
    "    vec2 half_shift = vec2(abs(bk0.x) * 0.5, 0.0);\n"
    "    vec2 first = at + half_shift;\n"
    "    vec2 second = at - half_shift;\n"
    "    vec4 sum = abs(first.x - 0.5) <= abs(second.x - 0.5) ? read_input(texture(in0, first), in0m)\n"
    "                                                        : read_input(texture(in1, second), in1m);\n"
    "    if (bk0.y > 0.5) {\n"
    "        vec2 turn = vec2(bk0.x, 0.0);\n"
    "        sum += read_input(texture(in3, (bk0.x > 0.0 ? first : second) - turn), in3m);\n"
    "        sum += read_input(texture(in2, (bk0.x > 0.0 ? second : first) + turn), in2m);\n"
    "    }\n"
    "    colour = sum;\n"
    "}\n";

// Affine transform: rows (x', y', 1) = (u, v, 1) x t. With s.x > 0 the point
// snaps to the centre of its source texel (s = size and its inverse), so a
// linear sampler still returns single texels.
const char* const fragment_transform = "#version 330 core\n"
                                       "layout(std140) uniform block0 { vec4 in0m; vec4 s; mat3 t; };\n"
                                       "uniform sampler2D in0;\n"
                                       "in vec2 uv;\n"
                                       "out vec4 colour;\n" SORBEX_TRANSFORM_INPUT_RULE
                                       "void main()\n"
                                       "{\n"
                                       "    vec2 at = (t * vec3(uv, 1.0)).xy;\n"
                                       "    if (s.x > 0.0)\n"
                                       "        at = (floor(at * s.xy) + 0.5) * s.zw;\n"
                                       "    colour = read_input(texture(in0, at), in0m);\n"
                                       "}\n";

} // namespace

const char* transform_program_text(unsigned program)
{
    switch (program) {
    case 18: return fragment_flood;
    case 19: return fragment_distance;
    case 20: return fragment_distance_colour;
    case 21: return fragment_seed;
    case 22: return fragment_shear_compose;
    case 36: return fragment_transform;
    default: return nullptr;
    }
}

} // namespace sorbex
