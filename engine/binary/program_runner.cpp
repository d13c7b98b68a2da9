/*
 * Validates the bytecode programs of a code block and runs them one at a time against a frame.
 * scan_code_block walks the block and hands each program to the validator, with directory_limits
 * answering what it may read and write. run_function then accepts only offsets listed in the
 * directory and interprets the program through frame_environment, which maps its reads, writes,
 * random numbers and image samples onto the frame. The directory must therefore have its inputs,
 * value slots and host slots before the scan, and its program offsets before any run.
 */
#include "engine/binary/program_runner.h"

#include "bytecode/Interpreter.h"
#include "engine/binary/byte_reader.h"
#include "engine/gl/pixel_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using Tev::Bytecode::Value;

namespace sorbex {

namespace {

// The engine's slots 0-15 (node size, pixel position...) are what static
// variables address.
constexpr unsigned static_slots = 16;

// One texel of an image record as (r, g, b, a); a one-channel image reads as
// grey with opaque alpha.
void fetch_texel(const native_image_record& image, uint32_t x, uint32_t y, float out[4])
{
    // x and y must already lie inside the image; sample_image wraps them before calling.
    const uint8_t format = image.format;
    const unsigned channels = channel_count(format) == 4 ? 4u : 1u;
    const uint8_t* p = image.pixels + size_t(y) * image.row_pitch + size_t(x) * bytes_per_unit(format);
    float v[4] = {0, 0, 0, 1};
    for (unsigned c = 0; c < channels; ++c) {
        switch (component_of(format)) {
        // Two bits of the order constant per output channel select the byte to read.
        case component_unorm8: {
            // Blue, green, red, alpha in memory.
            const unsigned at = channels == 4 ? unsigned(channel_order_bgra >> (2 * c)) & 3 : 0;
            v[c] = unorm8_to_float(p[at]);
            break;
        }
        case component_unorm16: {
            uint16_t u;
            // Copied rather than cast, since a row need not be aligned for 16-bit access.
            std::memcpy(&u, p + 2 * c, 2);
            v[c] = unorm16_to_float(u);
            break;
        }
        case component_half: {
            uint16_t h;
            std::memcpy(&h, p + 2 * c, 2);
            v[c] = half_to_float(h);
            break;
        }
        default:
            std::memcpy(&v[c], p + 4 * c, 4);
            break;
        }
    }
    // v[3] keeps the 1 it was initialised with, which is the opaque alpha.
    if (channels == 1)
        v[1] = v[2] = v[0];
    std::memcpy(out, v, sizeof v);
}

// The image at a position in [0, 1) (repeating outside), nearest or
// bilinear between texel centres like the GPU's repeat sampler.
void sample_image(const native_image_record& image, float x, float y, bool nearest, float out[4])
{
    // An unusable image or a non-finite position leaves all four channels zero, alpha included.
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (!image.pixels || image.width == 0 || image.height == 0 || !std::isfinite(x) || !std::isfinite(y))
        return;
    // Subtracting the floor repeats the image in both directions: -0.25 becomes 0.75. A tiny
    // negative x can round to exactly 1, giving u equal to the width, which wrap brings back to
    // texel 0.
    const float u = (x - std::floor(x)) * float(image.width);
    const float v = (y - std::floor(y)) * float(image.height);
    // The remainder of a negative index is negative, so size is added before the second remainder:
    // -1 with size 4 gives 3.
    auto wrap = [](int64_t i, uint32_t size) { return uint32_t(((i % int64_t(size)) + size) % size); };
    if (nearest) {
        fetch_texel(image, wrap(int64_t(std::floor(u)), image.width), wrap(int64_t(std::floor(v)), image.height),
                    out);
        return;
    }
    // Texel centres lie at half positions. With width 4 and u = 0.25, fu is -0.25, u0 is -1 and tu
    // is 0.75, so texel 3 contributes a quarter and texel 0 three quarters.
    const float fu = u - 0.5f, fv = v - 0.5f;
    const float u0 = std::floor(fu), v0 = std::floor(fv);
    const float tu = fu - u0, tv = fv - v0;
    const uint32_t x0 = wrap(int64_t(u0), image.width), x1 = wrap(int64_t(u0) + 1, image.width);
    const uint32_t y0 = wrap(int64_t(v0), image.height), y1 = wrap(int64_t(v0) + 1, image.height);
    float a[4], b[4], c[4], d[4];
    fetch_texel(image, x0, y0, a);
    fetch_texel(image, x1, y0, b);
    fetch_texel(image, x0, y1, c);
    fetch_texel(image, x1, y1, d);
    for (unsigned i = 0; i < 4; ++i) {
        const float top = a[i] + (b[i] - a[i]) * tu;
        const float bottom = c[i] + (d[i] - c[i]) * tu;
        out[i] = top + (bottom - top) * tv;
    }
}

// What the validator may assume about this directory. It keeps a reference, so the directory must
// outlive it.
class directory_limits : public Tev::Bytecode::ProgramLimits {
public:
    explicit directory_limits(const code_directory& directory) : m_directory(directory) {}
    unsigned staticSlots() const override { return static_slots; }
    unsigned valueSlots() const override { return m_directory.value_slots; }
    unsigned variableSlots() const override { return variable_slots; }
    bool hasInput(uint32_t uid) const override
    {
        // The two engine values are accepted even when the inputs do not list them.
        return uid == engine_value_time || uid == engine_value_normal_format || m_directory.find_input(uid);
    }
    bool slotWritable(unsigned first, unsigned count) const override
    {
        return !m_directory.touches_host_slot(first, count);
    }

private:
    const code_directory& m_directory;
};

// Connects one run to its frame. Reads outside their range give zero and writes outside it are
// dropped, component by component, so a vector straddling the end is partly handled. Seed and
// variables change in the frame itself and outlast this object.
class frame_environment : public Tev::Bytecode::Environment {
public:
    frame_environment(const code_directory& directory, evaluation_frame& frame)
        : m_directory(directory), m_frame(frame)
    {
    }

    // Bounded by the 16 static slots and not by value_slots, so a value area must hold at least 16
    // words.
    void readStatic(unsigned index, Value& v) override { read(index, static_slots, v); }
    void readInput(uint32_t uid, Value& v) override
    {
        const input_slot* in = m_directory.find_input(uid);
        if (in)
            read(in->slot, m_directory.value_slots, v);
    }
    void readSlot(unsigned slot, Value& v) override { read(slot, m_directory.value_slots, v); }
    void writeSlot(unsigned slot, const Value& v) override
    {
        const unsigned n = Tev::Bytecode::componentCount(v.type);
        for (unsigned i = 0; i < n; ++i)
            if (slot + i < m_directory.value_slots)
                m_frame.value_area[slot + i] = v.bits[i];
    }
    void readVariable(unsigned slot, Value& v) override
    {
        const unsigned n = Tev::Bytecode::componentCount(v.type);
        for (unsigned i = 0; i < n; ++i)
            v.bits[i] = slot + i < variable_slots ? m_frame.variables[slot + i] : 0;
    }
    void writeVariable(unsigned slot, const Value& v) override
    {
        const unsigned n = Tev::Bytecode::componentCount(v.type);
        for (unsigned i = 0; i < n; ++i)
            if (slot + i < variable_slots)
                m_frame.variables[slot + i] = v.bits[i];
    }
    float random(float maximum) override
    {
        // The seed word's low 32 bits advance with the linear congruential
        // generator of the constant table.
        uint32_t seed = uint32_t(m_frame.seed);
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. A seed of 0
        // becomes 1013904223.
        seed = seed * 1664525u + 1013904223u;
        m_frame.seed = (m_frame.seed & 0xFFFFFFFF00000000ull) | seed;
        // The top 24 bits fit a float exactly, so the factor stays below 1. For the seed
        // 1013904223 they are 3960563, about 0.236 of maximum.
        return float(seed >> 8) * (1.0f / 16777216.0f) * maximum;
    }
    void sample(const Tev::Bytecode::Instruction& instruction, const Value& position, Value& v) override
    {
        // The first immediate word picks the node's image input; a second
        // word of 1 asks for nearest sampling, like sampling kind 1 of the
        // GPU form. Without the processor's images samples read black.
        for (unsigned i = 0; i < 4; ++i)
            v.bits[i] = 0;
        // Without immediates the first image is sampled, with bilinear filtering.
        const unsigned index = instruction.immediateCount > 0 ? instruction.immediates[0] : 0;
        if (!m_frame.images || index >= m_frame.image_count)
            return;
        const bool nearest = instruction.immediateCount > 1 && instruction.immediates[1] == 1;
        float texel[4];
        sample_image(m_frame.images[index], position.asFloat(0), position.asFloat(1), nearest, texel);
        if (instruction.opcode == Tev::Bytecode::OpSampleLum) {
            const native_image_record& image = m_frame.images[index];
            // A colour image's grey is the mean of its colour channels.
            const float grey = channel_count(image.format) == 4 ? (texel[0] + texel[1] + texel[2]) / 3.0f : texel[0];
            // Only component 0 is set; the others keep the zeros written above.
            v.setFloat(0, grey);
            return;
        }
        for (unsigned i = 0; i < 4; ++i)
            v.setFloat(i, texel[i]);
    }

private:
    // The caller sets v.type beforehand, as it decides how many words are read; only the bits are
    // filled in here.
    void read(unsigned first, unsigned limit, Value& v) const
    {
        const unsigned n = Tev::Bytecode::componentCount(v.type);
        for (unsigned i = 0; i < n; ++i)
            v.bits[i] = first + i < limit && m_frame.value_area ? m_frame.value_area[first + i] : 0;
    }

    const code_directory& m_directory;
    evaluation_frame& m_frame;
};

} // namespace

bool code_directory::is_program(uint32_t offset) const
{
    // Matches exact starts only, so an offset into the middle of a program is refused. The search
    // depends on the ascending order in which scan_code_block writes the offsets.
    return std::binary_search(program_offsets, program_offsets + program_count, offset);
}

const input_slot* code_directory::find_input(uint32_t uid) const
{
    const input_slot* end = inputs + input_count;
    const input_slot* it =
        std::lower_bound(inputs, end, uid, [](const input_slot& s, uint32_t u) { return s.uid < u; });
    return it != end && it->uid == uid ? it : nullptr;
}

bool code_directory::touches_host_slot(uint32_t first, uint32_t count) const
{
    if (count == 0)
        return false;
    // A pointer starting at s covers s and s + 1.
    const uint32_t from = first > 0 ? first - 1 : 0;
    // For first 5 and count 2 the search starts at 4: host slots 4, 5 and 6 count as touched, 7
    // does not. The sum below is 64-bit so that a large first cannot wrap round.
    const uint16_t* end = host_slots + host_slot_count;
    const uint16_t* it = std::lower_bound(host_slots, end, from, [](uint16_t s, uint32_t v) { return s < v; });
    return it != end && uint64_t(*it) < uint64_t(first) + count;
}

// Meant to be called twice: once with null offsets to learn the count, then with an array of that
// many entries. On failure, count holds the number of programs accepted before the invalid one.
bool scan_code_block(code_directory& directory, uint32_t* offsets, uint32_t& count)
{
    const directory_limits limits(directory);
    count = 0;
    size_t at = 0;
    while (at < directory.size) {
        // Padding is skipped two bytes at a time; a single leftover byte goes to the validator
        // instead.
        if (directory.size - at >= 2 && read_u16(directory.base + at) == 0) {
            at += 2;
            continue;
        }
        Tev::Bytecode::ProgramInfo info;
        if (Tev::Bytecode::validateProgram(directory.base + at, directory.size - at, limits, info) !=
            Tev::Bytecode::Status::Ok)
            return false;
        if (offsets)
            offsets[count] = uint32_t(at);
        ++count;
        // Only ever raised, so a second scan of the same block leaves it unchanged.
        directory.max_registers = std::max<uint32_t>(directory.max_registers, info.instructionCount);
        at += info.byteLength;
    }
    return true;
}

bool run_function(const code_directory& directory, evaluation_frame& frame, uint32_t offset)
{
    // Cleared before any check, so every failure leaves zeros and no earlier result shows through.
    // Variables and seed are not reset here and carry over to the next run on the frame.
    std::memset(frame.result, 0, sizeof frame.result);
    if (!directory.is_program(offset))
        return false;
    frame_environment environment(directory, frame);
    Value result;
    const auto status = Tev::Bytecode::runProgram(directory.base + offset, directory.size - offset, environment,
                                                  frame.registers, frame.register_capacity, result);
    if (status != Tev::Bytecode::Status::Ok)
        return false;
    // Copied only after success; slots past the result's components stay zero.
    for (unsigned i = 0; i < Tev::Bytecode::componentCount(result.type); ++i)
        frame.result[i] = result.bits[i];
    return true;
}

float result_float(const evaluation_frame& frame, unsigned slot)
{
    float f;
    // Reinterprets the stored bits without converting the integer. slot must be below
    // result_slots, as it is not checked.
    std::memcpy(&f, &frame.result[slot], sizeof f);
    return f;
}

} // namespace sorbex
