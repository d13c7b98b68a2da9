/*
 * Holds GLSL fragment programs that compress an image into 4x4 blocks by drawing, and hands them
 * out by number. Colour blocks need program 56 and then 57, one-channel blocks 58 and then 59,
 * because the second program of each pair reads the endpoints the first one drew; program 60 works
 * alone. Program 61 comes last and interleaves their targets into whole blocks. The passes
 * exchange raw bytes through colour channels, so their targets must keep eight bits per channel
 * unchanged, without blending or colour-space conversion.
 */
#include "engine/gl/program_texts.h"

namespace sorbex {

namespace {

// Every encoding pass draws one texel per 4x4 block. A texel carries four
// bytes of block data that read back as B, G, R, A in memory, so byte 0
// goes to blue and byte 2 to red.
#define SORBEX_BLOCK_BYTES                                                                                            \
    "vec4 bytes_out(uint b0, uint b1, uint b2, uint b3)\n"                                                            \
    "{\n"                                                                                                             \
    "    return vec4(float(b2), float(b1), float(b0), float(b3)) / 255.0;\n"                                          \
    "}\n"                                                                                                             \
    "vec4 word_out(uint w)\n"                                                                                         \
    "{\n"                                                                                                             \
    "    return bytes_out(w & 255u, (w >> 8) & 255u, (w >> 16) & 255u, w >> 24);\n"                                   \
    "}\n"                                                                                                             \
    "uvec4 bytes_in(vec4 t)\n"                                                                                        \
    "{\n"                                                                                                             \
    "    uvec4 v = uvec4(round(clamp(t, 0.0, 1.0) * 255.0));\n"                                                       \
    "    return uvec4(v.b, v.g, v.r, v.a);\n"                                                                         \
    "}\n"

// Pixel i (row by row) of the block this fragment encodes. An image
// narrower or lower than a block repeats across it, so that the pixels a
// decoder reads from the block's first rows and columns are the image's.
#define SORBEX_BLOCK_TEXEL                                                                                            \
    "vec4 block_texel(int i)\n"                                                                                       \
    "{\n"                                                                                                             \
    "    vec4 pair = uvs[i >> 1];\n"                                                                                  \
    "    vec2 at = floor(gl_FragCoord.xy) * blksz.xy + ((i & 1) == 0 ? pair.xy : pair.zw);\n"                        \
    "    ivec2 size = textureSize(in0, 0);\n"                                                                         \
    "    if (size.x < 4)\n"                                                                                           \
    "        at.x = (float(i & 3) + 0.5) / float(size.x);\n"                                                          \
    "    if (size.y < 4)\n"                                                                                           \
    "        at.y = (float(i >> 2) + 0.5) / float(size.y);\n"                                                         \
    "    return texture(in0, at);\n"                                                                                  \
    "}\n"

// Colour blocks: two RGB 5:6:5 endpoints, colour0 above colour1 so that
// every decoder takes the four-colour palette; equal endpoints leave every
// index 0, which reads as colour0 under either palette. blksz.z set asks
// for colour premultiplied by alpha.
#define SORBEX_COLOUR_BLOCK                                                                                           \
    "vec3 colour_of(int i)\n"                                                                                         \
    "{\n"                                                                                                             \
    "    vec4 t = clamp(block_texel(i), 0.0, 1.0);\n"                                                                 \
    "    return blksz.z > 0.5 ? t.rgb * t.a : t.rgb;\n"                                                               \
    "}\n"                                                                                                             \
    "uint pack565(vec3 c)\n"                                                                                          \
    "{\n"                                                                                                             \
    "    uvec3 q = uvec3(round(clamp(c, 0.0, 1.0) * vec3(31.0, 63.0, 31.0)));\n"                                     \
    "    return (q.r << 11) | (q.g << 5) | q.b;\n"                                                                    \
    "}\n"                                                                                                             \
    "vec3 unpack565(uint c)\n"                                                                                        \
    "{\n"                                                                                                             \
    "    uint r = (c >> 11) & 31u;\n"                                                                                 \
    "    uint g = (c >> 5) & 63u;\n"                                                                                  \
    "    uint b = c & 31u;\n"                                                                                         \
    "    return vec3(float((r << 3) | (r >> 2)), float((g << 2) | (g >> 4)), float((b << 3) | (b >> 2))) / 255.0;\n" \
    "}\n"                                                                                                             \
    "vec3 palette[4];\n"                                                                                              \
    "void make_palette(uint c0, uint c1)\n"                                                                           \
    "{\n"                                                                                                             \
    "    palette[0] = unpack565(c0);\n"                                                                               \
    "    palette[1] = unpack565(c1);\n"                                                                               \
    "    palette[2] = (2.0 * palette[0] + palette[1]) / 3.0;\n"                                                       \
    "    palette[3] = (palette[0] + 2.0 * palette[1]) / 3.0;\n"                                                       \
    "}\n"                                                                                                             \
    "uint nearest_entry(vec3 c, out float error)\n"                                                                   \
    "{\n"                                                                                                             \
    "    uint best = 0u;\n"                                                                                           \
    "    error = dot(c - palette[0], c - palette[0]);\n"                                                              \
    "    for (uint k = 1u; k < 4u; ++k) {\n"                                                                          \
    "        vec3 d = c - palette[k];\n"                                                                              \
    "        float e = dot(d, d);\n"                                                                                  \
    "        if (e < error) {\n"                                                                                      \
    "            error = e;\n"                                                                                        \
    "            best = k;\n"                                                                                         \
    "        }\n"                                                                                                     \
    "    }\n"                                                                                                         \
    "    return best;\n"                                                                                              \
    "}\n"

// Shared by programs 56 to 60; each adds its own uniform block, and the std140 layouts differ. In
// 56, 58 and 59 uvs starts at byte 0 and blksz at 128, with chnsel at 144 where present, while in
// 57 blksz comes first and uvs starts at 16. Filling one layout for the other moves every sample
// position. uvs packs two offsets per vector, so pixel 5 uses uvs[2].zw. For an image 64 pixels
// wide blksz.x is 4/64, which puts fragment column 3 at pixel 12.
#define SORBEX_BLOCK_HEADER                                                                                           \
    "#version 330 core\n"                                                                                             \
    "uniform sampler2D in0;\n"                                                                                        \
    "in vec2 uv;\n"                                                                                                   \
    "out vec4 colour;\n"

// Program 56: colour endpoints. The principal axis of the block's colours
// gives a first pair; a least-squares fit for the indices that pair implies
// gives a second; the pair with the smaller palette error wins.
const char* const colour_endpoints =
    SORBEX_BLOCK_HEADER
    "layout(std140) uniform block0 { vec4 uvs[8]; vec4 blksz; };\n" SORBEX_BLOCK_BYTES SORBEX_BLOCK_TEXEL
        SORBEX_COLOUR_BLOCK
    "vec3 p[16];\n"
    "float pair_error(uint c0, uint c1)\n"
    "{\n"
    "    make_palette(c0, c1);\n"
    "    float total = 0.0;\n"
    "    for (int i = 0; i < 16; ++i) {\n"
    "        float e;\n"
    "        nearest_entry(p[i], e);\n"
    "        total += e;\n"
    "    }\n"
    "    return total;\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec3 mean = vec3(0.0);\n"
    "    vec3 lo = vec3(1.0);\n"
    "    vec3 hi = vec3(0.0);\n"
    "    for (int i = 0; i < 16; ++i) {\n"
    "        p[i] = colour_of(i);\n"
    "        mean += p[i];\n"
    "        lo = min(lo, p[i]);\n"
    "        hi = max(hi, p[i]);\n"
    "    }\n"
    "    mean /= 16.0;\n"
    "    vec3 axis = hi - lo;\n"
    "    if (dot(axis, axis) < 1e-10) {\n"
    "        uint c = pack565(mean);\n"
    "        colour = bytes_out(c & 255u, c >> 8, c & 255u, c >> 8);\n"
    "        return;\n"
    "    }\n"
    "    vec3 d0 = vec3(0.0), d1 = vec3(0.0);\n"
    "    for (int i = 0; i < 16; ++i) {\n"
    "        vec3 d = p[i] - mean;\n"
    "        d0 += d.x * d;\n"
    "        d1 += vec3(d.y * d.y, d.y * d.z, d.z * d.z);\n"
    "    }\n"
    "    mat3 covariance = mat3(d0.x, d0.y, d0.z, d0.y, d1.x, d1.y, d0.z, d1.y, d1.z);\n"
    "    axis = normalize(axis);\n"
    "    for (int k = 0; k < 8; ++k) {\n"
    "        vec3 next = covariance * axis;\n"
    "        float l = length(next);\n"
    "        if (l < 1e-12)\n"
    "            break;\n"
    "        axis = next / l;\n"
    "    }\n"
    "    float tmin = 1e9, tmax = -1e9;\n"
    "    for (int i = 0; i < 16; ++i) {\n"
    "        float t = dot(p[i] - mean, axis);\n"
    "        tmin = min(tmin, t);\n"
    "        tmax = max(tmax, t);\n"
    "    }\n"
    "    vec3 e0 = mean + axis * tmax;\n"
    "    vec3 e1 = mean + axis * tmin;\n"
    "    uint c0 = pack565(e0), c1 = pack565(e1);\n"
    "    if (tmax - tmin > 1e-6) {\n"
    "        float aa = 0.0, ab = 0.0, bb = 0.0;\n"
    "        vec3 ax = vec3(0.0), bx = vec3(0.0);\n"
    "        for (int i = 0; i < 16; ++i) {\n"
    "            float w = round((tmax - dot(p[i] - mean, axis)) / (tmax - tmin) * 3.0) / 3.0;\n"
    "            aa += (1.0 - w) * (1.0 - w);\n"
    "            ab += (1.0 - w) * w;\n"
    "            bb += w * w;\n"
    "            ax += (1.0 - w) * p[i];\n"
    "            bx += w * p[i];\n"
    "        }\n"
    "        float det = aa * bb - ab * ab;\n"
    "        if (abs(det) > 1e-6) {\n"
    "            uint f0 = pack565((bb * ax - ab * bx) / det);\n"
    "            uint f1 = pack565((aa * bx - ab * ax) / det);\n"
    "            if (f0 != f1 && pair_error(max(f0, f1), min(f0, f1)) < pair_error(max(c0, c1), min(c0, c1))) {\n"
    "                c0 = f0;\n"
    "                c1 = f1;\n"
    "            }\n"
    "        }\n"
    "    }\n"
    "    uint high = max(c0, c1), low = min(c0, c1);\n"
    "    colour = bytes_out(high & 255u, high >> 8, low & 255u, low >> 8);\n"
    "}\n";

// Program 57: two-bit colour indices for the endpoints of program 56.
const char* const colour_indices =
    SORBEX_BLOCK_HEADER
    "uniform sampler2D cval;\n"
    "layout(std140) uniform block0 { vec4 blksz; vec4 uvs[8]; };\n" SORBEX_BLOCK_BYTES SORBEX_BLOCK_TEXEL
        SORBEX_COLOUR_BLOCK
    "void main()\n"
    "{\n"
    "    uvec4 e = bytes_in(texelFetch(cval, ivec2(gl_FragCoord.xy), 0));\n"
    "    uint c0 = e.x | (e.y << 8);\n"
    "    uint c1 = e.z | (e.w << 8);\n"
    "    uint bits = 0u;\n"
    "    if (c0 != c1) {\n"
    "        make_palette(c0, c1);\n"
    "        for (int i = 0; i < 16; ++i) {\n"
    "            float error;\n"
    "            bits |= nearest_entry(colour_of(i), error) << uint(2 * i);\n"
    "        }\n"
    "    }\n"
    "    colour = word_out(bits);\n"
    "}\n";

// One-channel blocks (the interpolated alpha of BC3 and both halves of
// BC4 and BC5): endpoints r0 = maximum above r1 = minimum select the
// eight-value palette; 3-bit indices, pixel i at bit 3i of 48 bits.
#define SORBEX_VALUE_BLOCK                                                                                            \
    "float value_of(int i)\n"                                                                                         \
    "{\n"                                                                                                             \
    "    return clamp(dot(block_texel(i), chnsel), 0.0, 1.0);\n"                                                      \
    "}\n"                                                                                                             \
    "uint value_index(float v, uint r0, uint r1)\n"                                                                   \
    "{\n"                                                                                                             \
    "    if (r0 <= r1)\n"                                                                                             \
    "        return 0u;\n"                                                                                            \
    "    float t = (float(r0) - v * 255.0) / float(r0 - r1) * 7.0;\n"                                                 \
    "    int k = int(round(clamp(t, 0.0, 7.0)));\n"                                                                   \
    "    return k == 0 ? 0u : (k == 7 ? 1u : uint(k + 1));\n"                                                         \
    "}\n"

// Program 58: the two endpoints and index bits 0 to 15.
const char* const value_endpoints =
    SORBEX_BLOCK_HEADER
    "layout(std140) uniform block0 { vec4 uvs[8]; vec4 blksz; vec4 chnsel; };\n" SORBEX_BLOCK_BYTES
        SORBEX_BLOCK_TEXEL SORBEX_VALUE_BLOCK
    "void main()\n"
    "{\n"
    "    float v[16];\n"
    "    float lo = 1.0, hi = 0.0;\n"
    "    for (int i = 0; i < 16; ++i) {\n"
    "        v[i] = value_of(i);\n"
    "        lo = min(lo, v[i]);\n"
    "        hi = max(hi, v[i]);\n"
    "    }\n"
    "    uint r0 = uint(round(hi * 255.0));\n"
    "    uint r1 = uint(round(lo * 255.0));\n"
    "    uint bits = 0u;\n"
    "    for (int i = 0; i < 6; ++i)\n"
    "        bits |= value_index(v[i], r0, r1) << uint(3 * i);\n"
    "    colour = bytes_out(r0, r1, bits & 255u, (bits >> 8) & 255u);\n"
    "}\n";

// Program 59: index bits 16 to 47 for the endpoints of program 58.
const char* const value_indices =
    SORBEX_BLOCK_HEADER
    "uniform sampler2D aval;\n"
    "layout(std140) uniform block0 { vec4 uvs[8]; vec4 blksz; vec4 chnsel; };\n" SORBEX_BLOCK_BYTES
        SORBEX_BLOCK_TEXEL SORBEX_VALUE_BLOCK
    "void main()\n"
    "{\n"
    "    uvec4 e = bytes_in(texelFetch(aval, ivec2(gl_FragCoord.xy), 0));\n"
    "    uint bits = value_index(value_of(5), e.x, e.y) >> 1;\n"
    "    for (int i = 6; i < 16; ++i)\n"
    "        bits |= value_index(value_of(i), e.x, e.y) << uint(3 * i - 16);\n"
    "    colour = word_out(bits);\n"
    "}\n";

// Program 60: explicit 4-bit alpha. The target is twice the block grid
// wide: the even texel of a block holds rows 0 and 1, the odd one rows 2
// and 3. texsz is the block-aligned size of the image in pixels.
const char* const explicit_alpha =
    SORBEX_BLOCK_HEADER
    "layout(std140) uniform block0 { vec4 texsz; };\n" SORBEX_BLOCK_BYTES
    "void main()\n"
    "{\n"
    "    ivec2 cell = ivec2(gl_FragCoord.xy);\n"
    "    int part = cell.x & 1;\n"
    "    ivec2 size = textureSize(in0, 0);\n"
    "    uint bits = 0u;\n"
    "    for (int r = 0; r < 2; ++r) {\n"
    "        for (int x = 0; x < 4; ++x) {\n"
    "            int row = part * 2 + r;\n"
    "            vec2 at = (vec2(float((cell.x >> 1) * 4 + x), float(cell.y * 4 + row)) + 0.5) / texsz.xy;\n"
    "            if (size.x < 4)\n"
    "                at.x = (float(x) + 0.5) / float(size.x);\n"
    "            if (size.y < 4)\n"
    "                at.y = (float(row) + 0.5) / float(size.y);\n"
    "            uint q = uint(round(clamp(texture(in0, at).a, 0.0, 1.0) * 15.0));\n"
    "            bits |= q << uint(4 * (r * 4 + x));\n"
    "        }\n"
    "    }\n"
    "    colour = word_out(bits);\n"
    "}\n";

// Program 61: packing. The target holds 4 * outw texels per row; texel x
// takes its bytes from input x mod 4 at the same block, so 8-byte blocks
// list their two inputs twice. in1offs moves input 1 to the second texel
// of a two-texel-wide input.
const char* const pack_blocks = "#version 330 core\n"
                                "layout(std140) uniform block0 { float outw; float in1offs; };\n"
                                "uniform sampler2D in0;\n"
                                "uniform sampler2D in1;\n"
                                "uniform sampler2D in2;\n"
                                "uniform sampler2D in3;\n"
                                "in vec2 uv;\n"
                                "out vec4 colour;\n"
                                "void main()\n"
                                "{\n"
                                "    int part = int(floor(fract(uv.x * outw) * 4.0));\n"
                                "    if (part == 0)\n"
                                "        colour = texture(in0, uv);\n"
                                "    else if (part == 1)\n"
                                "        colour = texture(in1, uv + vec2(in1offs, 0.0));\n"
                                "    else if (part == 2)\n"
                                "        colour = texture(in2, uv);\n"
                                "    else\n"
                                "        colour = texture(in3, uv);\n"
                                "}\n";

} // namespace

// The texts are string literals, so the pointer stays valid for the whole run and is not to be
// freed. Each is a complete fragment shader that expects a vertex stage passing uv. Images
// narrower or lower than four pixels get coordinates beyond 1: column 3 of a two-pixel image is
// 3.5 / 2 = 1.75. in0 therefore needs repeat wrapping in programs 56 to 60, which turns that into
// 0.75, the second column; clamping would smear the edge instead of repeating the image.
const char* output_program_text(unsigned program)
{
    // The numbers also tell which targets belong together. A 16-byte block with interpolated alpha
    // is packed from the targets of 58, 59, 56 and 57, in that order, since alpha precedes colour
    // in the block. With explicit alpha, program 60's target takes the first two places. A block
    // of colour alone uses 56 and 57, and a two-channel block runs 58 and 59 once for each channel
    // with a different chnsel.
    switch (program) {
    // The covariance is left undivided because only its direction matters; eight multiplications
    // turn the bounding-box diagonal towards the main axis, stopping before a zero vector would be
    // normalised. The fit solves a 2x2 system: with eight pixels at weight 0 and eight at 1, aa =
    // bb = 8, ab = 0 and det = 64, so each endpoint becomes the mean of its half. Errors are
    // compared after 5:6:5 packing, so rounding counts too. Endpoints go out low byte first:
    // 0xF800 above 0x001F gives bytes 00 F8 1F 00.
    case 56: return colour_endpoints;
    // Bind program 56's target as cval, with the same block grid, because the endpoints are
    // fetched at this fragment's own position. in0, the sample offsets and blksz.z must match that
    // pass too, or indices are chosen for other colours than the endpoints were fitted to. Pixel i
    // takes bits 2i and 2i + 1. Between white and black, a grey of 0.3 is nearest to entry 3 (one
    // third), and at pixel 5 that adds 3 << 10. On a tie the lower index stays.
    case 57: return colour_indices;
    // chnsel picks the channel by a dot product, so (0, 0, 0, 1) encodes alpha. Palette order is
    // not brightness order: the maximum is index 0, the minimum 1, and the steps between them 2 to
    // 7. With endpoints 200 and 60, a value of 140 lies 60 / 140 * 7 = 3 steps down and gets index
    // 4. Equal endpoints return 0 before the division. Six pixels are gathered because pixel 5
    // starts at bit 15: its lowest bit belongs here and the other two are left for program 59.
    case 58: return value_endpoints;
    // Takes up the index stream at bit 16, with program 58's target bound as aval. Pixel 5 is
    // worked out again and shifted right by one, as its lowest bit is already stored: index 5,
    // binary 101, left a 1 there and puts binary 10 here. Pixel 6 follows at bit 2 and pixel 15
    // ends at bit 31. in0 and the whole uniform block must be the same in both passes, otherwise
    // the two parts of pixel 5 could come from different indices.
    case 59: return value_indices;
    // The only encoder whose fragments do not match blocks one to one, so its viewport must be two
    // texels wide per block. Fragment (5, 2) is the odd half of block 2 and covers columns 8 to 11
    // of rows 10 and 11. Each alpha is rounded to 0..15 and stored from the low bits upwards, row
    // by row: 0.2 becomes 3, and in the second column of the second row it is shifted by 4 * 5 =
    // 20 bits.
    case 60: return explicit_alpha;
    // uv must run from 0 to 1 across the target, and the inputs need nearest filtering, since uv
    // misses their texel centres and blending would mix bytes of neighbouring blocks. For sixteen
    // 8-byte blocks outw is 8 and the target 32 texels wide: texel 3 has uv.x = 3.5 / 32, which
    // selects part 3 and falls on input texel 1, the second block. For a double-width input,
    // in1offs is one of its texels, 1 / (2 * outw), so that part 1 reads the odd half.
    case 61: return pack_blocks;
    // Any other number gives null, so a caller must test the result before passing it on as shader
    // source. A new program needs a case here as well as its text above.
    default: return nullptr;
    }
}

} // namespace sorbex
