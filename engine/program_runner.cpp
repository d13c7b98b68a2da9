/*
 * Checks a block of packed bytecode programs and runs single programs from it against an
 * evaluation frame. scan_code_block walks the block, validates programs against the directory's
 * limits and records where they start. run_function accepts just those recorded starts, so the
 * scan's offsets must be in the directory before a run. While a program runs, an adapter turns the
 * interpreter's reads and writes into accesses to the frame's value area, variables and seed.
 * Results stay raw 32-bit words, which result_float reinterprets.
 */
#include "engine/program_runner.h"

#include "bytecode/Interpreter.h"
#include "engine/byte_reader.h"

#include <algorithm>
#include <cstring>

using Tev::Bytecode::Value;

namespace sorbex {

namespace {

// The engine's slots 0-15 (node size, pixel position...) are what static
// variables address.
constexpr unsigned static_slots = 16;

class directory_limits : public Tev::Bytecode::ProgramLimits {
public:
    explicit directory_limits(const code_directory& directory) : m_directory(directory) {}
    unsigned staticSlots() const override { return static_slots; }
    unsigned valueSlots() const override { return m_directory.value_slots; }
    unsigned variableSlots() const override { return variable_slots; }
    bool hasInput(uint32_t uid) const override
    {
        // These two uids pass validation even when the directory has no slot for them; readInput
        // then leaves the value as it was handed in.
        return uid == engine_value_time || uid == engine_value_normal_format || m_directory.find_input(uid);
    }

private:
    const code_directory& m_directory;
};

// Holds references only, so directory and frame must outlive the run. The incoming value's type
// decides how many words are moved.
class frame_environment : public Tev::Bytecode::Environment {
public:
    frame_environment(const code_directory& directory, evaluation_frame& frame)
        : m_directory(directory), m_frame(frame)
    {
    }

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
        // Components past the end of the value area are dropped one by one, so a vector that
        // straddles the limit is written in part.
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
        seed = seed * 1664525u + 1013904223u;
        // The upper half of the seed word is carried over unchanged.
        m_frame.seed = (m_frame.seed & 0xFFFFFFFF00000000ull) | seed;
        // The top 24 bits fit a float exactly, so the factor stays below 1. From seed 0 the state
        // becomes 1013904223, the shift gives 3960563, and the factor is about 0.236.
        return float(seed >> 8) * (1.0f / 16777216.0f) * maximum;
    }
    void sample(const Tev::Bytecode::Instruction&, const Value&, Value& v) override
    {
        // Image samples need the node's input images, which only the pixel
        // processor pass provides; elsewhere they read black.
        for (unsigned i = 0; i < 4; ++i)
            v.bits[i] = 0;
    }

private:
    void read(unsigned first, unsigned limit, Value& v) const
    {
        const unsigned n = Tev::Bytecode::componentCount(v.type);
        // Components beyond the limit read as zero: a three-component static at index 14 gets
        // slots 14 and 15, then 0. Statics are bounded by 16 rather than value_slots, so a value
        // area that is present must hold at least 16 words.
        for (unsigned i = 0; i < n; ++i)
            v.bits[i] = first + i < limit && m_frame.value_area ? m_frame.value_area[first + i] : 0;
    }

    const code_directory& m_directory;
    evaluation_frame& m_frame;
};

} // namespace

bool code_directory::is_program(uint32_t offset) const
{
    // Binary search, so program_offsets must be ascending, the order in which scan_code_block
    // writes them.
    return std::binary_search(program_offsets, program_offsets + program_count, offset);
}

const input_slot* code_directory::find_input(uint32_t uid) const
{
    // Needs inputs sorted by ascending uid; if a uid occurs twice, the first entry is returned.
    const input_slot* end = inputs + input_count;
    const input_slot* it =
        std::lower_bound(inputs, end, uid, [](const input_slot& s, uint32_t u) { return s.uid < u; });
    return it != end && it->uid == uid ? it : nullptr;
}

// With null offsets it only counts, so one call can size the array and a second fill it. The
// directory's inputs and value_slots must be set beforehand, since validation consults them. On
// failure, count holds the programs accepted before the bad one.
bool scan_code_block(code_directory& directory, uint32_t* offsets, uint32_t& count)
{
    const directory_limits limits(directory);
    count = 0;
    size_t at = 0;
    while (at < directory.size) {
        // Zero words between programs are skipped two bytes at a time; a lone last byte goes to
        // the validator instead.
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
        // The instruction count serves as the register need. The maximum is only raised here, not
        // reset, so it carries over from an earlier scan.
        directory.max_registers = std::max<uint32_t>(directory.max_registers, info.instructionCount);
        at += info.byteLength;
    }
    return true;
}

bool run_function(const code_directory& directory, evaluation_frame& frame, uint32_t offset)
{
    // Cleared before any check, so a rejected offset or a failed run leaves zeros, as do the
    // components a narrower result doesn't fill.
    std::memset(frame.result, 0, sizeof frame.result);
    if (!directory.is_program(offset))
        return false;
    frame_environment environment(directory, frame);
    Value result;
    const auto status = Tev::Bytecode::runProgram(directory.base + offset, directory.size - offset, environment,
                                                  frame.registers, frame.register_capacity, result);
    if (status != Tev::Bytecode::Status::Ok)
        return false;
    for (unsigned i = 0; i < Tev::Bytecode::componentCount(result.type); ++i)
        frame.result[i] = result.bits[i];
    return true;
}

float result_float(const evaluation_frame& frame, unsigned slot)
{
    float f;
    std::memcpy(&f, &frame.result[slot], sizeof f);
    return f;
}

} // namespace sorbex
