// Lays out a linked graph binary in the engine's format: header word,
// output table, node offsets, code record, dependency tables, input
// records, then the initial values, the code block, the resource table and
// area and the node records. Knows the layout only; what goes in is the
// link's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SorbexLinker {

struct BinaryOutput {
    uint32_t uid = 0;
    uint16_t formatWord = 0; // api pixel format << 4 | mipmap levels
    bool dynamicSize = false;
    uint8_t type = 5;
    uint32_t node = 0;
};

struct BinaryInput {
    uint32_t uid = 0;
    uint8_t type = 0;
    uint16_t valueSlot = 0;
    std::vector<uint32_t> affected; // node indices
};

struct BinaryNode {
    std::vector<uint8_t> record;
    std::vector<uint32_t> inputs;
    // Record words holding an offset into the constant data that the engine
    // reads as an offset from the start of the binary.
    std::vector<size_t> binaryOffsetFields;
};

struct BinaryContent {
    uint32_t platform = 0;
    std::vector<BinaryOutput> outputs; // ascending uid
    std::vector<BinaryNode> nodes;     // evaluation order
    std::vector<BinaryInput> inputs;
    unsigned log2ValueSlots = 0;
    std::vector<uint32_t> initialValues; // from slot 16 on
    std::vector<uint8_t> code;
    // Read in place by the engine (gradient keys, curves, program records,
    // pattern trees, shape lists, texts, fonts); offset 0 means "none", so
    // it starts with zeros.
    std::vector<uint8_t> constants;
    std::vector<std::vector<uint8_t>> resources;
};

// The binary's bytes. Throws LinkerFailure (SORBEX_LINKER_TOO_LARGE) past
// the format's limits.
std::vector<uint8_t> writeBinary(const BinaryContent& content);

} // namespace SorbexLinker
