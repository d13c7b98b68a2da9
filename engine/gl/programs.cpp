#include "engine/gl/programs.h"

#include "engine/gl/program_texts.h"
#include "engine/passes/image_programs.h"

#include <epoxy/gl.h>

#include <cstring>

namespace sorbex {

namespace {

const program_interface interfaces[builtin_program_count] = {
    /* 0 */ {{"inp", nullptr}, {nullptr}},
    /* 1 */ {{"in0", nullptr}, {"in0m", "in0tr", nullptr}},
    /* 2 */ {{"in0", nullptr}, {"in0m", nullptr}},
    /* 3 */ {{nullptr}, {"col0", nullptr}},
    /* 4 */ {{"gr0", nullptr}, {"grtr0", "grpad0", "gselr", nullptr}},
    /* 5 */ {{nullptr}, {"col0", nullptr}},
    /* 6 */ {{"in0", "in1", "in2", nullptr}, {"in0m", "in1m", "in2m", "flags0", "flags1", nullptr}},
    /* 7 */ {{"in0", "in1", "in2", nullptr}, {"in0m", "in1m", "in2m", "flags0", "flags1", nullptr}},
    /* 8 */ {{"in0", "in1", "in2", nullptr}, {"in0m", "in1m", "in2m", "flags0", "flags1", nullptr}},
    /* 9 */ {{"in0", "in1", "in2", nullptr}, {"in0m", "in1m", "in2m", "flags0", nullptr}},
    /* 10 */ {{"in0", "in1", "in2", nullptr}, {"in0m", "in1m", "in2m", "flags0", nullptr}},
    /* 11 */ {{"in0", "in1", "in2", nullptr}, {"in0m", "in1m", "in2m", "flags0", nullptr}},
    /* 12 */ {{"in0", "in1", "in2", "in3", nullptr}, {"in0m", "in1m", "in2m", "in3m", "flags0", nullptr}},
    /* 13 */ {{"in0", nullptr}, {"in0m", "in0tr", "wgh", "ofs", nullptr}},
    /* 14 */ {{"in0", "in1", nullptr}, {"in0m", "in0tr", "bk0", "bk1", nullptr}},
    /* 15 */ {{"in0", "in1", nullptr}, {"in0m", "in1m", "mux0", "mux1", nullptr}},
    /* 16 */ {{"in0", "curve0", nullptr}, {"in0m", "cRm", "col", nullptr}},
    /* 17 */ {{"in0", "in1", nullptr}, {"in0m", "in1m", "a", nullptr}},
    /* 18 */ {{"in0", nullptr}, {"uvstep", "pxsizetile", nullptr}},
    /* 19 */ {{"in0", nullptr}, {"uvstep", "disttr", "pxsizetile", nullptr}},
    /* 20 */ {{"in0", "in1", nullptr}, {"in1m", "uvstep", "disttr", "pxsizetile", "distmsk", nullptr}},
    /* 21 */ {{"in0", nullptr}, {"in0m", "pxsizetile", nullptr}},
    /* 22 */ {{"in0", "in1", "in2", "in3", nullptr}, {"in0m", "in1m", "in2m", "in3m", "intr", "bk0", nullptr}},
    /* 23 */ {{"in0", "in1", nullptr}, {"in0m", "bk0", "bk1", "bk2", nullptr}},
    /* 24 */ {{"in0", nullptr}, {"in0m", "in0tr", "bk0", nullptr}},
    /* 25 */ {{"in0", "in1", nullptr}, {"in0m", "in1m", "grm", nullptr}},
    /* 26 */ {{"in0", "in1", nullptr}, {"in0m", "in1m", "a", "d", "shdw", "hglt", nullptr}},
    /* 27 */ {{"in0", "gr0", nullptr}, {"in0m", "grm", "gselr", nullptr}},
    /* 28 */ {{"in0", nullptr}, {"in0m", "f", "m", "b", nullptr}},
    /* 29 */ {{"in0", nullptr}, {"in0m", "hsls", nullptr}},
    /* 30 */ {{"in0", nullptr}, {"in0m", "lvil", "lvim", "lvir", "lvol", "lvoh", "clamprng", nullptr}},
    /* 31 */ {{"in0", "in1", nullptr}, {"in0m", "in1m", "a", "d", "s", nullptr}},
    /* 32 */ {{"in0", nullptr}, {"in0m", "a", "d", "input2alpha", nullptr}},
    /* 33 */ {{"in0", nullptr}, {"in0m", "a", "d", nullptr}},
    /* 34 */ {{"in0", "tx0", nullptr}, {"in0m", "fcol", "txroi", nullptr}},
    /* 35 */ {{"tx0", nullptr}, {"bcol", "fcol", "txroi", nullptr}},
    /* 36 */ {{"in0", nullptr}, {"in0m", "s", "t", nullptr}},
    /* 37 */ {{nullptr}, {"colorValue", nullptr}},
    /* 38 */ {{"in0", "in1", nullptr}, {"in0m", "in1m", "a", "d", nullptr}},
    /* 39 */ {{nullptr}, {nullptr}},
    /* 40 */ {{nullptr}, {nullptr}},
    /* 41 */ {{nullptr}, {nullptr}},
    /* 42 */ {{nullptr}, {nullptr}},
    /* 43 */ {{nullptr}, {nullptr}},
    /* 44 */ {{nullptr}, {nullptr}},
    /* 45 */ {{nullptr}, {nullptr}},
    /* 46 */ {{nullptr}, {nullptr}},
    /* 47 */ {{nullptr}, {nullptr}},
    /* 48 */ {{nullptr}, {nullptr}},
    /* 49 */ {{nullptr}, {nullptr}},
    /* 50 */ {{nullptr}, {nullptr}},
    /* 51 */ {{nullptr}, {nullptr}},
    /* 52 */ {{nullptr}, {nullptr}},
    /* 53 */ {{"inp", nullptr}, {"s", "premul", nullptr}},
    /* 54 */ {{nullptr}, {nullptr}},
    /* 55 */ {{nullptr}, {nullptr}},
    /* 56 */ {{"in0", nullptr}, {"uvs", "blksz", nullptr}},
    /* 57 */ {{"in0", "cval", nullptr}, {"blksz", "uvs", nullptr}},
    /* 58 */ {{"in0", nullptr}, {"uvs", "blksz", "chnsel", nullptr}},
    /* 59 */ {{"in0", "aval", nullptr}, {"uvs", "blksz", "chnsel", nullptr}},
    /* 60 */ {{"in0", nullptr}, {"texsz", nullptr}},
    /* 61 */ {{"in0", "in1", "in2", "in3", nullptr}, {"outw", "in1offs", nullptr}},
    /* 62 */ {{"in0", "in1", nullptr}, {"in0m", "in1m", "flags0", "flags1", nullptr}},
    /* 63 */ {{"in0", "in1", nullptr}, {"flags0", nullptr}},
};

program_layout layouts[builtin_program_count];

// Vertex shader 0: one triangle that covers the viewport, from the vertex
// index alone; uv runs 0..1 across the viewport.
const char* const vertex_full_screen = R"(#version 330 core
out vec2 uv;
void main()
{
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The channel rule shared by the remapping programs: a vector of (0, 0, 0, 1)
// keeps all four channels, any other weights the channels into one value
// that every output channel receives (the colour mask picks the target's).
#define SORBEX_CHANNEL_RULE                                                                                           \
    "vec4 select_channels(vec4 t, vec4 m)\n"                                                                          \
    "{\n"                                                                                                             \
    "    return m == vec4(0.0, 0.0, 0.0, 1.0) ? t : vec4(dot(t, m));\n"                                               \
    "}\n"

const char* const fragment_copy = R"(#version 330 core
uniform sampler2D inp;
in vec2 uv;
out vec4 colour;
void main()
{
    colour = texture(inp, uv);
}
)";

const char* const fragment_remap = "#version 330 core\n"
                                   "layout(std140) uniform block0 { vec4 in0m; mat3 in0tr; };\n"
                                   "uniform sampler2D in0;\n"
                                   "in vec2 uv;\n"
                                   "out vec4 colour;\n" SORBEX_CHANNEL_RULE
                                   "void main()\n"
                                   "{\n"
                                   "    vec2 at = (vec3(uv, 1.0) * in0tr).xy;\n"
                                   "    colour = select_channels(texture(in0, at), in0m);\n"
                                   "}\n";

// Three taps along the target's v: the centre with weight wgh.x and one tap
// on each side with weight wgh.y, placed by ofs between the first and second
// neighbours. The taps move in target space before the transform, so a
// transform that turns the input also turns the blur direction.
const char* const fragment_small_blur = "#version 330 core\n"
                                        "layout(std140) uniform block0 { vec4 in0m; mat3 in0tr; vec2 wgh; vec2 ofs; };\n"
                                        "uniform sampler2D in0;\n"
                                        "in vec2 uv;\n"
                                        "out vec4 colour;\n" SORBEX_CHANNEL_RULE
                                        "void main()\n"
                                        "{\n"
                                        "    vec2 at = (vec3(uv, 1.0) * in0tr).xy;\n"
                                        "    vec4 sum = texture(in0, at) * wgh.x;\n"
                                        "    vec2 after = (vec3(uv + ofs, 1.0) * in0tr).xy;\n"
                                        "    vec2 before = (vec3(uv - ofs, 1.0) * in0tr).xy;\n"
                                        "    sum += (texture(in0, after) + texture(in0, before)) * wgh.y;\n"
                                        "    colour = select_channels(sum, in0m);\n"
                                        "}\n";

// Copy through a shear whose rows move by bk0.x per unit of v (in0tr,
// anchored at the image's centre row), re-anchored by bk0.y = +1 or -1: the
// point first moves along u by -bk0.y x |bk0.x| / 2. The two anchorings
// shift the sheared image by |bk0.x| against each other, so that between
// them every column the shear pushes out of one lies inside the other.
const char* const fragment_weighted_copy = "#version 330 core\n"
                                           "layout(std140) uniform block0 { vec4 in0m; mat3 in0tr; vec2 bk0; };\n"
                                           "uniform sampler2D in0;\n"
                                           "in vec2 uv;\n"
                                           "out vec4 colour;\n" SORBEX_CHANNEL_RULE
                                           "void main()\n"
                                           "{\n"
                                           "    float shift = -bk0.y * abs(bk0.x) * 0.5;\n"
                                           "    vec2 at = (vec3(uv.x + shift, uv.y, 1.0) * in0tr).xy;\n"
                                           "    colour = select_channels(texture(in0, at), in0m);\n"
                                           "}\n";

// Box of radius r along v from a row pyramid (in1: level i, i = 1..levels,
// holds averages of 2^i rows in the rows after level i - 1) and the input
// itself for single rows. bk0.x x o is the inner half-width W (weight 1),
// bk0.w the weight of the two rows at distance W + 1; bk1 = (o, positive
// when rows wrap around and negative when edge rows repeat, 1 / o, levels,
// 1 / (2r + 1)).
const char* const fragment_large_blur = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; mat3 in0tr; vec4 bk0; vec4 bk1; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler2D in1;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_CHANNEL_RULE
    "int rows;\n"
    "float height;\n"
    "vec4 row_of_input(int row)\n"
    "{\n"
    "    float v = (float(row) + 0.5) / height;\n"
    "    return texture(in0, (vec3(uv.x, v, 1.0) * in0tr).xy);\n"
    "}\n"
    "vec4 block_of(int level, int index)\n"
    "{\n"
    "    int offset = rows - (rows >> (level - 1));\n"
    "    return textureLod(in1, vec2(uv.x, (float(offset + index) + 0.5) / height), 0.0);\n"
    "}\n"
    "vec4 range_sum(int a, int b, int levels)\n"
    "{\n"
    "    vec4 sum = vec4(0.0);\n"
    "    while (a <= b) {\n"
    "        int level = 0;\n"
    "        while (level < levels && (a & ((2 << level) - 1)) == 0 && a + (2 << level) - 1 <= b)\n"
    "            ++level;\n"
    "        int length = 1 << level;\n"
    "        sum += level == 0 ? row_of_input(a) : block_of(level, a >> level) * float(length);\n"
    "        a += length;\n"
    "    }\n"
    "    return sum;\n"
    "}\n"
    "vec4 window_sum(int a, int b, int levels, bool wrap)\n"
    "{\n"
    "    vec4 sum = vec4(0.0);\n"
    "    if (!wrap) {\n"
    "        if (a < 0) { sum += row_of_input(0) * float(min(b, -1) - a + 1); a = 0; }\n"
    "        if (b > rows - 1) { sum += row_of_input(rows - 1) * float(b - max(a, rows) + 1); b = rows - 1; }\n"
    "        return a <= b ? sum + range_sum(a, b, levels) : sum;\n"
    "    }\n"
    "    int start = a;\n"
    "    while (start <= b) {\n"
    "        int first = ((start % rows) + rows) % rows;\n"
    "        int count = min(b - start + 1, rows - first);\n"
    "        sum += range_sum(first, first + count - 1, levels);\n"
    "        start += count;\n"
    "    }\n"
    "    return sum;\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    height = abs(bk1.x);\n"
    "    rows = int(height + 0.5);\n"
    "    bool wrap = bk1.x > 0.0;\n"
    "    int levels = int(bk1.z + 0.5);\n"
    "    int y = int(floor(uv.y * height));\n"
    "    int inner = int(bk0.x * height + 0.5);\n"
    "    vec4 sum = window_sum(y - inner, y + inner, levels, wrap);\n"
    "    if (bk0.w > 0.0) {\n"
    "        int d = inner + 1;\n"
    "        sum += (window_sum(y - d, y - d, 0, wrap) + window_sum(y + d, y + d, 0, wrap)) * bk0.w;\n"
    "    }\n"
    "    colour = select_channels(sum * bk1.w, in0m);\n"
    "}\n";

// Box along v like the large blur, over the rows of in0 and the row pyramid
// in1 (bk2.w levels; none reads in0 only), without a transform. bk1.x > 0:
// rows wrap around and each wrap moves u by bk2.x; otherwise rows beyond the
// edges repeat the edge row with weight bk2.y. bk1.z (edge value) > 0 sums
// only the rows beyond the first row, < 0 only those beyond the last: with
// bk2.y = 0 (the image tiles along v only) they come round from the other
// edge, at the same u (the reader moves u); otherwise the edge row repeats.
// bk2.z lifts full results so that the target's quantisation rounds them.
const char* const fragment_band_blur = "#version 330 core\n"
    "layout(std140) uniform block0 { vec4 in0m; vec4 bk0; vec4 bk1; vec4 bk2; };\n"
    "uniform sampler2D in0;\n"
    "uniform sampler2D in1;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n" SORBEX_CHANNEL_RULE
    "int rows;\n"
    "float height;\n"
    "vec4 row_of_input(int row, float du)\n"
    "{\n"
    "    float u = du == 0.0 ? uv.x : fract(uv.x + du);\n"
    "    return texture(in0, vec2(u, (float(row) + 0.5) / height));\n"
    "}\n"
    "vec4 block_of(int level, int index, float du)\n"
    "{\n"
    "    int offset = rows - (rows >> (level - 1));\n"
    "    float u = du == 0.0 ? uv.x : fract(uv.x + du);\n"
    "    return textureLod(in1, vec2(u, (float(offset + index) + 0.5) / height), 0.0);\n"
    "}\n"
    "vec4 range_sum(int a, int b, int levels, float du)\n"
    "{\n"
    "    vec4 sum = vec4(0.0);\n"
    "    while (a <= b) {\n"
    "        int level = 0;\n"
    "        while (level < levels && (a & ((2 << level) - 1)) == 0 && a + (2 << level) - 1 <= b)\n"
    "            ++level;\n"
    "        int length = 1 << level;\n"
    "        sum += level == 0 ? row_of_input(a, du) : block_of(level, a >> level, du) * float(length);\n"
    "        a += length;\n"
    "    }\n"
    "    return sum;\n"
    "}\n"
    "vec4 window_sum(int a, int b, int levels)\n"
    "{\n"
    "    vec4 sum = vec4(0.0);\n"
    "    if (bk1.x < 0.0) {\n"
    "        if (bk1.z != 0.0 && bk2.y == 0.0) {\n"
    "            if (bk1.z > 0.0 && a < 0)\n"
    "                sum += range_sum(a + rows, min(b, -1) + rows, levels, 0.0);\n"
    "            if (bk1.z < 0.0 && b > rows - 1)\n"
    "                sum += range_sum(max(a, rows) - rows, b - rows, levels, 0.0);\n"
    "            return sum;\n"
    "        }\n"
    "        float before = bk1.z > 0.0 ? 1.0 : (bk1.z < 0.0 ? 0.0 : bk2.y);\n"
    "        float after = bk1.z < 0.0 ? 1.0 : (bk1.z > 0.0 ? 0.0 : bk2.y);\n"
    "        if (a < 0) { sum += row_of_input(0, 0.0) * (float(min(b, -1) - a + 1) * before); a = 0; }\n"
    "        if (b > rows - 1) { sum += row_of_input(rows - 1, 0.0) * (float(b - max(a, rows) + 1) * after); b = rows - 1; }\n"
    "        return a <= b && bk1.z == 0.0 ? sum + range_sum(a, b, levels, 0.0) : sum;\n"
    "    }\n"
    "    int start = a;\n"
    "    while (start <= b) {\n"
    "        int period = start >= 0 ? start / rows : -((rows - 1 - start) / rows);\n"
    "        int first = start - period * rows;\n"
    "        int count = min(b - start + 1, rows - first);\n"
    "        sum += range_sum(first, first + count - 1, levels, float(period) * bk2.x);\n"
    "        start += count;\n"
    "    }\n"
    "    return sum;\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    height = abs(bk1.x);\n"
    "    rows = int(height + 0.5);\n"
    "    int levels = int(bk2.w + 0.5);\n"
    "    int y = int(floor(uv.y * height));\n"
    "    int inner = int(bk0.x * height + 0.5);\n"
    "    vec4 sum = window_sum(y - inner, y + inner, levels);\n"
    "    if (bk0.w > 0.0) {\n"
    "        int d = inner + 1;\n"
    "        sum += (window_sum(y - d, y - d, 0) + window_sum(y + d, y + d, 0)) * bk0.w;\n"
    "    }\n"
    "    vec4 value = select_channels(sum * bk1.w, in0m);\n"
    "    colour = bk1.z == 0.0 ? value + vec4(bk2.z) : value;\n"
    "}\n";

const char* fragment_text(unsigned program)
{
    switch (program) {
    case 0: return fragment_copy;
    case 1: return fragment_remap;
    case 13: return fragment_small_blur;
    case 14: return fragment_large_blur;
    case 23: return fragment_band_blur;
    case 24: return fragment_weighted_copy;
    default: break;
    }
    using text_source = const char* (*)(unsigned);
    static const text_source sources[] = {image_pass_program_text, transform_program_text, pattern_program_text,
                                          shape_program_text,      text_program_text,      output_program_text};
    for (text_source source : sources)
        if (const char* text = source(program))
            return text;
    return nullptr;
}

const char* vertex_text(unsigned index)
{
    switch (index) {
    case 0: return vertex_full_screen;
    case 1: return shape_vertex_text();
    case 2: return pattern_vertex_text();
    default: return nullptr;
    }
}

// A shader of `length` characters of `text`; `compiled` says whether it
// compiled.
uint32_t compile(GLenum kind, const char* text, GLint length, bool& compiled)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    compiled = status == GL_TRUE;
    return shader;
}

// The built-in texts are part of the library and always compile.
uint32_t compile(GLenum kind, const char* text)
{
    bool compiled = false;
    return compile(kind, text, GLint(std::strlen(text)), compiled);
}

bool has_reader(unsigned program)
{
    return !((program >= 39 && program <= 52) || program == 54 || program == 55);
}

void read_layout(unsigned program)
{
    program_layout& layout = layouts[program];
    layout = program_layout{};
    if (!has_reader(program))
        return;
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    const program_interface& names = interfaces[program];
    for (unsigned i = 0; i < max_program_samplers && names.samplers[i]; ++i)
        layout.samplers[i] = glGetUniformLocation(GLuint(current), names.samplers[i]);
    GLsizei count = 0;
    while (count < GLsizei(max_program_members) && names.members[count])
        ++count;
    if (count == 0)
        return;
    GLuint indices[max_program_members];
    glGetUniformIndices(GLuint(current), count, names.members, indices);
    GLint offsets[max_program_members];
    for (GLsizei i = 0; i < count; ++i) {
        offsets[i] = -1;
        if (indices[i] != GL_INVALID_INDEX)
            glGetActiveUniformsiv(GLuint(current), 1, &indices[i], GL_UNIFORM_OFFSET, &offsets[i]);
        layout.offsets[i] = offsets[i];
    }
    GLint size = 0;
    glGetActiveUniformBlockiv(GLuint(current), 0, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    layout.block_size = size;
}

// A program of the two shaders with the engine's vertex attribute slots;
// the fragment shader is released with the program.
GLuint link_shaders(uint32_t vertexShader, uint32_t fragmentShader)
{
    const GLuint name = glCreateProgram();
    glAttachShader(name, vertexShader);
    glAttachShader(name, fragmentShader);
    glDeleteShader(fragmentShader);
    glBindAttribLocation(name, 0, "pos");
    glBindAttribLocation(name, 1, "tx0");
    glBindAttribLocation(name, 2, "tx1");
    glBindAttribLocation(name, 3, "tx2");
    glLinkProgram(name);
    return name;
}

void link_program(program_slot& slot, gl_render_context& render, uint32_t vertexShader, uint32_t fragmentShader,
                  unsigned program)
{
    const GLuint name = link_shaders(vertexShader, fragmentShader);
    state_use_program(*render.state, name);
    slot.name = name;
    slot.index = program;
    read_layout(program);
    if (layouts[program].block_size != 0) {
        prepare_uniform_slot(slot);
        glUniformBlockBinding(name, 0, 0);
    }
}

uniform_ring_state g_ring;

} // namespace

const program_interface& interface_of(unsigned program)
{
    return interfaces[program < builtin_program_count ? program : 0];
}

bool has_program_text(unsigned program)
{
    return program < builtin_program_count && fragment_text(program) != nullptr;
}

const program_layout& layout_of(unsigned program)
{
    return layouts[program < builtin_program_count ? program : 0];
}

void program_cache_init(program_cache& cache, gl_render_context& render)
{
    cache.render = &render;
    for (unsigned i = 0; i < builtin_program_count; ++i)
        cache.programs[i] = program_slot{no_gl_name, nullptr, i};
    for (auto& shader : cache.vertex_shaders)
        shader = no_gl_name;
}

uint32_t get_vertex_shader(program_cache& cache, unsigned index)
{
    if (index >= vertex_shader_count)
        return no_gl_name;
    if (cache.vertex_shaders[index] == no_gl_name) {
        const char* text = vertex_text(index);
        if (!text)
            return no_gl_name;
        cache.vertex_shaders[index] = compile(GL_VERTEX_SHADER, text);
    }
    return cache.vertex_shaders[index];
}

program_slot* get_program(program_cache& cache, unsigned vertexShader, unsigned program)
{
    if (program >= builtin_program_count)
        return nullptr;
    program_slot& slot = cache.programs[program];
    if (slot.name != no_gl_name)
        return &slot;
    const char* text = fragment_text(program);
    const uint32_t vertex = get_vertex_shader(cache, vertexShader);
    if (!text || vertex == no_gl_name)
        return nullptr;
    link_program(slot, *cache.render, vertex, compile(GL_FRAGMENT_SHADER, text), program);
    return &slot;
}

uint32_t link_graph_program(program_slot& slot, program_cache& cache, const uint8_t* record, size_t available,
                            program_layout* layout)
{
    if (!record || available < 4)
        return 1;
    uint32_t length = 0;
    std::memcpy(&length, record, 4);
    if (length == 0 || length > available - 4)
        return 1;
    const uint32_t vertex = get_vertex_shader(cache, 0);
    if (vertex == no_gl_name)
        return 1;
    bool compiled = false;
    const GLuint fragment =
        compile(GL_FRAGMENT_SHADER, reinterpret_cast<const GLchar*>(record + 4), GLint(length), compiled);
    if (!compiled) {
        glDeleteShader(fragment);
        return 1;
    }
    const GLuint name = link_shaders(vertex, fragment);
    // A text that compiles but cannot link (no output, mismatched inputs)
    // would otherwise draw nothing without a word.
    GLint status = GL_FALSE;
    glGetProgramiv(name, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        glDeleteProgram(name);
        return 1;
    }
    slot.name = name;
    slot.ring_slot = nullptr;
    if (layout) {
        *layout = program_layout{};
        layout->samplers[0] = glGetUniformLocation(name, "inp");
    }
    return 0;
}

void release_programs(program_cache& cache)
{
    for (auto& slot : cache.programs) {
        if (slot.name != no_gl_name) {
            if (cache.render && cache.render->state && cache.render->state->current_program == slot.name) {
                glUseProgram(0);
                cache.render->state->current_program = no_gl_name;
            }
            glDeleteProgram(slot.name);
        }
        slot.name = no_gl_name;
        slot.ring_slot = nullptr;
    }
    for (auto& shader : cache.vertex_shaders) {
        if (shader != no_gl_name)
            glDeleteShader(shader);
        shader = no_gl_name;
    }
}

uniform_ring_state& uniform_ring()
{
    return g_ring;
}

uint8_t* uniform_ring_alloc()
{
    uniform_ring_state& ring = g_ring;
    if (ring.buffer == no_gl_name) {
        GLint alignment = 0;
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
        GLuint name = 0;
        glGenBuffers(1, &name);
        glBindBuffer(GL_UNIFORM_BUFFER, name);
        const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        const GLsizeiptr bytes = GLsizeiptr(uniform_slot_bytes) * uniform_slot_count;
        glBufferStorage(GL_UNIFORM_BUFFER, bytes, nullptr, flags);
        void* mapped = glMapBufferRange(GL_UNIFORM_BUFFER, 0, bytes, flags);
        if (!mapped) {
            glDeleteBuffers(1, &name);
            return nullptr;
        }
        ring.buffer = name;
        ring.mapped = static_cast<uint8_t*>(mapped);
        ring.next_slot = 0;
        for (auto& fence : ring.fences)
            fence = nullptr;
        ring.wait_index = 0;
        ring.insert_index = 31;
    }
    if (ring.next_slot % uniform_fence_count == 0) {
        if (void* fence = ring.fences[ring.wait_index]) {
            const GLenum result = glClientWaitSync(static_cast<GLsync>(fence), GL_SYNC_FLUSH_COMMANDS_BIT,
                                                   GLuint64(ring.wait_limit_ns));
            if (result != GL_ALREADY_SIGNALED && result != GL_CONDITION_SATISFIED)
                return nullptr; // the slots may still be read: never overwrite them
            glDeleteSync(static_cast<GLsync>(fence));
            ring.fences[ring.wait_index] = nullptr;
        }
        if (ring.fences[ring.insert_index])
            glDeleteSync(static_cast<GLsync>(ring.fences[ring.insert_index]));
        ring.fences[ring.insert_index] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        ring.wait_index = (ring.wait_index + 1) % uniform_fence_count;
        ring.insert_index = (ring.insert_index + 1) % uniform_fence_count;
        ++ring.chunks_begun;
    }
    uint8_t* slot = ring.mapped + size_t(ring.next_slot) * uniform_slot_bytes;
    ring.next_slot = (ring.next_slot + 1) % uniform_slot_count;
    return slot;
}

void uniform_ring_destroy()
{
    uniform_ring_state& ring = g_ring;
    if (ring.buffer == no_gl_name)
        return;
    glBindBuffer(GL_UNIFORM_BUFFER, ring.buffer);
    glUnmapBuffer(GL_UNIFORM_BUFFER);
    for (auto& fence : ring.fences) {
        if (fence && glIsSync(static_cast<GLsync>(fence)))
            glDeleteSync(static_cast<GLsync>(fence));
        fence = nullptr;
    }
    GLuint name = ring.buffer;
    glDeleteBuffers(1, &name);
    ring.buffer = no_gl_name;
    ring.mapped = nullptr;
    // Slots still kept point into the mapping just given back: counted as a
    // chunk, none of them is written again.
    ++ring.chunks_begun;
}

void write_uniform_float(uint8_t* slot, int32_t offset, float value)
{
    if (offset >= 0 && offset + 4 <= int32_t(uniform_slot_bytes))
        std::memcpy(slot + offset, &value, 4);
}

void write_uniform_vec(uint8_t* slot, int32_t offset, const float* values, unsigned count)
{
    if (offset >= 0 && offset + int32_t(count * 4) <= int32_t(uniform_slot_bytes))
        std::memcpy(slot + offset, values, count * 4);
}

void write_uniform_mat3(uint8_t* slot, int32_t offset, const float* rows)
{
    for (int row = 0; row < 3; ++row)
        write_uniform_vec(slot, offset + row * 16, rows + row * 3, 3);
}

bool prepare_uniform_slot(program_slot& slot)
{
    // A slot is drawn from only in the chunk it was taken in. Before the ring
    // hands a slot out again it waits on the fence set when the next chunk
    // began, which covers no draw made after that: a slot kept longer (from
    // the link, or from a pass that gave up before its draw) could be
    // rewritten for another program while its draw still reads it, and once
    // the ring has come round to it, it is the other program's. Such a slot
    // is left unused and a new one taken.
    if (slot.ring_slot && slot.ring_chunk != g_ring.chunks_begun)
        slot.ring_slot = nullptr;
    if (!slot.ring_slot) {
        slot.ring_slot = uniform_ring_alloc();
        slot.ring_chunk = g_ring.chunks_begun;
    }
    return slot.ring_slot != nullptr;
}

void bind_uniform_slot(program_slot& slot)
{
    uniform_ring_state& ring = g_ring;
    if (!slot.ring_slot)
        return;
    glBindBufferRange(GL_UNIFORM_BUFFER, 0, ring.buffer, GLintptr(slot.ring_slot - ring.mapped), uniform_slot_bytes);
    slot.ring_slot = nullptr;
}

} // namespace sorbex
