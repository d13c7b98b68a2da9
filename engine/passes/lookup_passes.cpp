/*
 * The gradient map and the curves fill a one-dimensional table on the CPU, copy it to the GPU,
 * bind it on unit 1 beside the node's input and release it after the draw, even when the pass
 * could not begin. The gradient from an image builds no table, because its second input serves as
 * one. In each case a scale and offset keep lookups on texel centres, and a null return means no
 * texture was made.
 */
#include "engine/passes/lookup_passes.h"

#include "engine/handle/engine_context.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace sorbex {

namespace {

// A one-dimensional table filled on the CPU and copied to the GPU.
template <typename Fill>
texture_view* make_table(gl_render_context& render, uint8_t format, unsigned log2Entries, Fill fill)
{
    // The usage asks for a texture with CPU memory, and one that comes without it goes straight
    // back. The GPU copy belongs to the caller, who has to release it after drawing.
    texture_desc desc;
    desc.log2_width = uint8_t(log2Entries);
    desc.log2_height = 0;
    desc.dimension = 1;
    desc.format = format;
    desc.usage = usage_cpu_memory_too;
    desc.mip_count = 1;
    texture_view* cpu = texture_pool_acquire(*render.textures, desc,
                                             channel_count(format) | channel_request_exclusive, nullptr, 0);
    if (!cpu)
        return nullptr;
    if (!cpu->texture->memory) {
        texture_pool_release(*render.textures, cpu);
        return nullptr;
    }
    fill(cpu->texture->memory);
    texture_view* gpu = texture_copy_to_gpu(render, 0x42, *cpu);
    texture_pool_release(*render.textures, cpu);
    return gpu;
}

sampler_desc table_sampler(bool repeat)
{
    sampler_desc sampler = copy_sampler();
    sampler.wrap = repeat ? 1 : 0;
    return sampler;
}

struct curve_span {
    const curve_point* points = nullptr;
    unsigned count = 0;
};

// Splits the curve data; a curve whose points overrun the data, and every
// curve after it, is left straight.
void split_curves(const uint8_t* data, uint32_t bytes, unsigned wanted, curve_span* spans,
                  std::vector<curve_point>& storage)
{
    // All curves share one vector, which may move as it grows, so the loop notes offsets and the
    // spans get their pointers only afterwards. These stay valid as long as the caller leaves the
    // storage unchanged.
    storage.clear();
    std::vector<std::pair<size_t, unsigned>> found;
    size_t at = 0;
    for (unsigned i = 0; i < wanted && data; ++i) {
        if (at > bytes || bytes - at < 4)
            break;
        uint32_t count;
        std::memcpy(&count, data + at, 4);
        at += 4;
        if (count > (bytes - at) / sizeof(curve_point))
            break;
        found.emplace_back(storage.size(), count);
        storage.resize(storage.size() + count);
        if (count) // an empty curve may leave the storage without an address
            std::memcpy(storage.data() + found.back().first, data + at, count * sizeof(curve_point));
        at += count * sizeof(curve_point);
    }
    for (unsigned i = 0; i < found.size(); ++i)
        spans[i] = {storage.data() + found[i].first, found[i].second};
}

float look_up(const float* table, float x)
{
    // A NaN becomes 0, since fmax returns its other argument. With 1024 entries, 0.5 lands at
    // 511.5, midway between entries 511 and 512.
    const float at = std::fmin(std::fmax(x, 0.0f), 1.0f) * float(curve_table_size - 1);
    const unsigned i = unsigned(at);
    if (i >= curve_table_size - 1)
        return table[curve_table_size - 1];
    const float f = at - float(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

} // namespace

void table_mapping(unsigned entries, float out[2])
{
    // h is half a texel, so 0 maps to the centre of the first entry and 1 to that of the last. For
    // 256 entries the pair is 0.99609375 and 0.001953125.
    const float h = 0.5f / float(entries);
    out[0] = 1.0f - 2.0f * h;
    out[1] = h;
}

void image_gradient_members(uint32_t axis, float position, unsigned log2Width, unsigned log2Height, float out[4])
{
    // Along the gradient axis k, out[k] and out[2 + k] are the same mapping as in table_mapping.
    // The other axis gets scale 0 and a fixed coordinate, so position picks one row or column. An
    // image of 256 by 16 along x at position 0 gives 0.99609375, 0, 0.001953125, 0.03125.
    const float t[2] = {std::ldexp(1.0f, -int(log2Width)), std::ldexp(1.0f, -int(log2Height))};
    const unsigned k = axis ? 1 : 0, o = 1 - k;
    out[k] = 1.0f - t[k];
    out[o] = 0.0f;
    out[2 + k] = t[k] / 2.0f;
    out[3 - k] = (1.0f - t[o]) * position + t[o] / 2.0f;
}

void build_curve_texture_data(const uint8_t* data, uint32_t bytes, bool colour, float* table)
{
    const unsigned curves = colour ? 5 : 1;
    curve_span spans[5];
    std::vector<curve_point> storage;
    split_curves(data, bytes, curves, spans, storage);
    if (!colour) {
        build_curve_table(spans[0].points, spans[0].count, table);
        return;
    }
    // Five tables lie one after another here: master, red, green, blue, alpha. A curve that
    // split_curves did not reach keeps a count of 0.
    std::vector<float> single(size_t(curve_table_size) * 5);
    for (unsigned c = 0; c < 5; ++c)
        build_curve_table(spans[c].points, spans[c].count, single.data() + size_t(c) * curve_table_size);
    const float* master = single.data();
    // The output of a colour's own curve is the position looked up in the master table, so the
    // order of the two matters. The result interleaves four floats per entry.
    for (unsigned i = 0; i < curve_table_size; ++i) {
        for (unsigned c = 0; c < 3; ++c)
            table[i * 4 + c] = look_up(master, single[size_t(c + 1) * curve_table_size + i]);
        table[i * 4 + 3] = single[size_t(4) * curve_table_size + i];
    }
}

texture_view* gradient_map_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    gl_render_context& render = state.context->gl.render;
    const gradient_map_record record = read_record<gradient_map_record>(node.params);
    const bool colour = (record.header.kind & 1) != 0;
    const bool isFloat = (target.format & 0x10) != 0;
    const unsigned log2Entries = isFloat ? 10 : 8;
    uint8_t format;
    if (isFloat)
        format = colour ? 28 : 25;
    else if (component_of(target.format) != 0)
        format = colour ? 12 : 9;
    else
        format = colour ? 4 : 1;
    const gradient_key none;
    std::vector<gradient_key> unpacked;
    const gradient_key* keys = record.keys;
    if (!keys && record.packed && record.key_count) {
        // The decoded keys have to outlive the table build below, as keys points into them. A
        // stride of 0 decodes nothing and leads to the default key.
        const unsigned channels = colour ? 4 : 1;
        const size_t stride = gradient_key_bytes(record.encoding, channels);
        unpacked.reserve(record.key_count);
        for (uint32_t i = 0; stride && i < record.key_count; ++i)
            unpacked.push_back(decode_gradient_key(record.packed + stride * i, record.encoding, channels));
        keys = unpacked.empty() ? nullptr : unpacked.data();
    }
    // Without usable keys one default key stands in, so the builder gets at least one.
    const unsigned count = record.key_count && keys ? record.key_count : 1;
    if (!record.key_count || !keys)
        keys = &none;
    texture_view* table = make_table(render, format, log2Entries, [&](uint8_t* memory) {
        build_gradient_table(keys, count, memory, log2Entries, format);
    });
    if (!table)
        return nullptr;
    texture_view* result = nullptr;
    gpu_pass pass;
    if (pass.begin(render, 27, node, target, 1)) {
        pass.bind_table(1, *table, table_sampler(record.repeat != 0));
        float grm[2];
        table_mapping(1u << log2Entries, grm);
        pass.set_uniform("grm", grm, 2);
        const float gselr[2] = {colour ? 1.0f : 0.0f, colour ? 0.0f : 1.0f};
        pass.set_uniform("gselr", gselr, 2);
        result = pass.draw();
    }
    texture_pool_release(*render.textures, table);
    return result;
}

texture_view* dynamic_gradient_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    gl_render_context& render = state.context->gl.render;
    const dynamic_gradient_record record = read_record<dynamic_gradient_record>(node.params);
    gpu_pass pass;
    if (!pass.begin(render, 25, node, target, 2))
        return nullptr;
    // The size of the gradient image, not that of the target, sets the texel centres.
    const texture_desc& image = pass.input(1)->texture->desc;
    float grm[4];
    image_gradient_members(record.axis, record.position, image.log2_width, image.log2_height, grm);
    sampler_desc sampler = copy_sampler();
    // Repeat applies just along the gradient, 1 for x and 2 for y, so the fixed coordinate across
    // it does not wrap.
    sampler.wrap = record.repeat ? uint8_t(1 + (record.axis ? 1 : 0)) : 0;
    pass.set_sampler(1, sampler);
    pass.set_uniform("grm", grm, 4);
    return pass.draw();
}

texture_view* curve_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    gl_render_context& render = state.context->gl.render;
    const curve_record record = read_record<curve_record>(node.params);
    const bool colour = (record.header.kind & 1) != 0;
    const uint8_t format = colour ? 28 : 25;
    // The table is float whatever the target's format, as the builder writes floats. Its 2 to the
    // power 10 entries have to match curve_table_size, which decides how many are written.
    texture_view* table = make_table(render, format, 10, [&](uint8_t* memory) {
        build_curve_texture_data(record.curve_data, record.curve_bytes, colour, reinterpret_cast<float*>(memory));
    });
    if (!table)
        return nullptr;
    texture_view* result = nullptr;
    gpu_pass pass;
    if (pass.begin(render, 16, node, target, 1)) {
        pass.bind_table(1, *table, table_sampler(record.repeat != 0));
        float mapping[2];
        table_mapping(curve_table_size, mapping);
        pass.set_uniform("cRm", mapping, 2);
        pass.set_uniform("col", colour ? 1.0f : 0.0f);
        result = pass.draw();
    }
    texture_pool_release(*render.textures, table);
    return result;
}

} // namespace sorbex
