// Turns a per-pixel bytecode program into the GLSL fragment text of a pixel
// processor. The text reproduces the interpreter's rules lane by lane (type
// conversions, replication of one-component arguments, division by zero,
// floored remainders, the random generator, repeat-wrapped texel samples),
// so the GPU draw and the CPU fall-back that interprets the same program
// make the same image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace SorbexLinker {

struct GlslProgram {
    std::string text;
    // The program reads the random generator: the node's seed is "useed".
    bool usesSeed = false;
    // Uniform u + index: the graph input read there (uid as cooked) and its
    // 32-bit word count; set as unsigned words straight from the value area.
    struct Parameter {
        uint32_t uid;
        unsigned words;
    };
    std::vector<Parameter> parameters;
};

// `program` is a validated program record whose result has the node's type
// (FLOAT4 for `colour`, else FLOAT1); `imageInputs` is the node's image input
// count. Throws LinkerFailure (SORBEX_LINKER_UNSUPPORTED) for a program that
// reads what a draw cannot see (the image record address).
GlslProgram generateGlsl(const std::vector<uint8_t>& program, bool colour, unsigned imageInputs);

} // namespace SorbexLinker
