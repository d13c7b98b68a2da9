// The parameter programs of an assembly as the linker carries them into the
// binary's code block: each is validated with the bytecode's own rules
// against the graph's inputs before it is accepted, its graph-input reads are
// noted so that re-assigned uids can be written into the copy, and its result
// is converted to the type the engine reads when the cooker left another.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace SorbexLinker {

struct AssemblyGraph;

struct LinkProgram {
    std::vector<uint8_t> bytes; // the program record, count word first
    // Byte positions in `bytes` of the 32-bit graph-input identifiers.
    std::vector<size_t> inputReads;
    std::vector<uint32_t> inputUids; // the identifiers read there, as cooked
};

// The program at data-area offset `offset`, whose result the engine reads as
// `expectedType` (a bytecode type code). Throws LinkerFailure
// (SORBEX_LINKER_BAD_PROGRAM) for a program that does not validate, reads an
// input the graph lacks, addresses value slots, or has a result that cannot
// be converted.
LinkProgram readProgram(const AssemblyGraph& graph, uint32_t offset, uint8_t expectedType);

// The bytes of the program with every graph-input read passed through `translate`.
std::vector<uint8_t> relinkProgram(const LinkProgram& program, const std::function<uint32_t(uint32_t)>& translate);

} // namespace SorbexLinker
