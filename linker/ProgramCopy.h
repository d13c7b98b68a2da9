// The parameter programs of an assembly as the linker carries them into the
// binary's code block: each is validated with the bytecode's own rules
// against the graph's inputs before it is accepted, its graph-input reads are
// noted so that re-assigned uids can be written into the copy, its node value
// slots are noted so that they can be moved to the graph's place in the value
// area, and its result is converted to the type the engine reads when the
// cooker left another.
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
    // The node value slots the program reads or stores into: where the
    // 16-bit slot word lies in `bytes`, the slot as cooked (numbered from 0
    // within the graph) and the words it covers.
    struct SlotUse {
        size_t position;
        uint16_t slot;
        uint8_t words;
        bool store;
    };
    std::vector<SlotUse> slotUses;
};

// The program at data-area offset `offset`, whose result the engine reads as
// `expectedType` (a bytecode type code). Throws LinkerFailure
// (SORBEX_LINKER_BAD_PROGRAM) for a program that does not validate, reads an
// input the graph lacks, addresses value slots, or has a result that cannot
// be converted. Node value slots are accepted anywhere in 16 bits: the
// assembly does not count them, the link places them.
LinkProgram readProgram(const AssemblyGraph& graph, uint32_t offset, uint8_t expectedType);

// The bytes of the program with every graph-input read passed through
// `translate` and every node value slot moved up by `slotBase`, where the
// link put the slots of the program's graph.
std::vector<uint8_t> relinkProgram(const LinkProgram& program, const std::function<uint32_t(uint32_t)>& translate,
                                   uint32_t slotBase);

} // namespace SorbexLinker
