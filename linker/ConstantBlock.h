// A piece of the binary's constant data that one node record refers to:
// gradient keys, a curve, a pixel processor's program record, a pattern
// tree, a shape list, a text or a font. The block is placed when the binary
// is laid out; the references
// listed here are then turned into real offsets, code-block offsets and
// value slots.
#pragma once

#include "linker/ProgramCopy.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SorbexLinker {

struct ConstantBlock {
    std::vector<uint8_t> bytes;
    // Blocks of equal bytes (fonts used by several texts) are stored once.
    // Only for blocks without references of their own.
    bool shared = false;

    // Words of the node record that hold an offset into this block and
    // receive the block's place: from the start of the constant data, or
    // from the start of the binary.
    std::vector<size_t> recordFields;
    std::vector<size_t> recordBinaryFields;

    // Words of the block that hold an offset into the block itself and
    // become offsets from the start of the constant data.
    std::vector<size_t> innerOffsets;

    // Words of the block that receive the code-block offset of a program.
    struct ProgramRef {
        size_t position;
        LinkProgram program;
    };
    std::vector<ProgramRef> programs;

    // Words of the block whose low 16 bits receive the value slot of a graph
    // input (its uid as cooked).
    struct InputSlotRef {
        size_t position;
        uint32_t uid;
    };
    std::vector<InputSlotRef> inputSlots;
};

} // namespace SorbexLinker
