// Turns the node records of a cooked assembly into the node records of the
// engine's linked binary. The mapping is the linker's own design; the table
// in NodeTranslation.cpp documents it row by row.
#pragma once

#include "linker/ConstantBlock.h"
#include "linker/ProgramCopy.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SorbexLinker {

struct AssemblyGraph;

// One engine node record before it is placed: node indices, programs,
// the image input's value slot and the embedded resource are written into
// their fields when the binary is laid out.
struct LinkNode {
    // False for a record this linker cannot link; linking a graph that needs
    // it fails with `failureCode`.
    bool supported = true;
    int failureCode = 0;
    std::string failure;

    std::vector<uint8_t> record;
    // The nodes read, in input-slot order, and where the record names each.
    std::vector<uint32_t> inputs;
    std::vector<size_t> inputFields;
    // Nodes whose programs store into node value slots that this node's
    // programs read: they are computed first, though the record names none
    // of them (dependency entries after `inputs`).
    std::vector<uint32_t> valueInputs;
    // Inputs sampled through their mipmaps (their results need a mip chain).
    std::vector<uint32_t> mipmappedInputs;

    struct ProgramField {
        size_t position;
        LinkProgram program;
    };
    std::vector<ProgramField> programs;

    // A node that shows a host image input: the input's uid, and the field
    // that receives its value slot.
    bool showsInput = false;
    uint32_t inputUid = 0;
    size_t inputSlotField = 0;

    // Fields that receive the value slot of a graph input the node reads
    // itself (a text's string input), with the input's uid as cooked.
    struct InputSlotField {
        size_t position;
        uint32_t uid;
    };
    std::vector<InputSlotField> inputSlotFields;

    // Embedded pixels, and the field that receives their resource index.
    bool hasResource = false;
    std::vector<uint8_t> resource;
    size_t resourceField = 0;

    // Constant data the record refers to (gradient keys, curves, programs
    // of pixel processors, pattern trees, shape lists, texts and fonts).
    std::vector<ConstantBlock> constants;
};

// One row of the mapping: what decides the engine record of an assembly opcode.
struct NodeMappingRow {
    uint8_t assemblyOpcode; // base opcode of the record header (grey form)
    const char* filter;     // the cooker's filter name
    uint8_t greyKind;       // engine kind of a grayscale node
    uint8_t colourKind;     // engine kind of a colour node
    uint8_t dynamicByte, dynamicBit;     // where the engine reads "size is dynamic"
    uint8_t componentByte, componentBit; // where the engine reads the 2-bit component type
};

const std::vector<NodeMappingRow>& nodeMappingTable();
const NodeMappingRow* findNodeMapping(unsigned assemblyOpcode);

// Translates node `index` of `graph`. Throws LinkerFailure
// (SORBEX_LINKER_BAD_ASSEMBLY or SORBEX_LINKER_BAD_PROGRAM) for a record that
// breaks the assembly format; a well-formed record that this linker cannot
// link comes back with `supported` false.
LinkNode translateNode(const AssemblyGraph& graph, uint32_t index);

} // namespace SorbexLinker
