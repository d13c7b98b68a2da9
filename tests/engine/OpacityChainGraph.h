// A long graph in which one float input drives only the opacity of the last
// blend: a uniform colour, a chain of levels nodes, and a blend of the last
// two chain nodes. After a change of that input only the blend is stale, so a
// handle that keeps its results computes one node again.
#pragma once

#include "../bytecode/ProgramWriter.h"
#include "BinaryBuilder.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"

#include <cstdint>
#include <vector>

namespace Tev::Test {

constexpr uint16_t opacityChainSlot = 20;

// `nodeCount` nodes (at least 4) of 2^log2Size square, four float channels;
// output 0 is the blend as float RGBA.
inline BinaryBuilder opacityChainGraph(uint32_t nodeCount, unsigned log2Size, float initialOpacity = 0.5f)
{
    using namespace Tev::Bytecode;
    BinaryBuilder b;
    b.initialValues = {0, 0, 0, 0, f32(initialOpacity)};
    const uint32_t last = nodeCount - 1;
    b.inputs.push_back(binaryInput(SORBEX_TYPE_FLOAT, opacityChainSlot, 1, {last}));

    std::vector<uint32_t> colour = {f32(0.6f), f32(0.4f), f32(0.8f), f32(1.0f)};
    b.nodes.push_back({nodeRecord(13, log2Size, log2Size, 0x19, 0x00, colour), {}, false});
    for (uint32_t n = 1; n < last; ++n) {
        // Levels of the node before, each a little different, so that no two
        // chain results are alike.
        const float lift = 0.01f * float(n % 7);
        std::vector<uint32_t> words = {n - 1};
        for (float v : {0.05f, 0.95f, 0.5f + lift, lift, 1.0f})
            words.insert(words.end(), 4, f32(v));
        b.nodes.push_back({nodeRecord(31, log2Size, log2Size, 0x0C, 0x2B, words), {n - 1}, false});
    }
    ProgramWriter opacity;
    opacity.emit(OpReadSlot, TypeFloat1, {}, {opacityChainSlot});
    const uint32_t opacityAt = b.addProgram(opacity.bytes());
    // Multiply of the last chain node onto the one before; the dependency
    // list names the background first.
    b.nodes.push_back({nodeRecord(3, log2Size, log2Size, 0x0C, 0x80, {3u << 4, last - 1, last - 2, opacityAt}),
                       {last - 2, last - 1},
                       true});
    b.outputs.push_back({7, 64, 1, false, SORBEX_TYPE_IMAGE, last});
    return b;
}

} // namespace Tev::Test
