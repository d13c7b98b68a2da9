// Places the constant blocks of one node record into the binary's content:
// the block bytes into the constant data, its programs into the code block,
// and the offsets and value slots into the record and the block. This is how
// every node kind brings data into the binary (gradient keys, curves,
// program records, pattern trees, shape lists, texts and fonts).
#pragma once

#include "linker/BinaryWriter.h"
#include "linker/ConstantBlock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace SorbexLinker {

struct ConstantLinks {
    // A cooked input uid as the linked graph names it.
    std::function<uint32_t(uint32_t)> translate;
    // The value slot of a linked input uid; also notes that the node reads it.
    std::function<uint16_t(uint32_t)> slotOf;
    // Where the node value slots of the node's graph start in the value area.
    uint32_t valueSlotBase = 0;
    // Where shared blocks already went, for the whole binary.
    std::map<std::vector<uint8_t>, uint64_t>* sharedBlocks = nullptr;
    // The node's running signature: what its blocks carry (their bytes as
    // translated, the programs they hold, the inputs they read) is folded
    // into it, so that a changed block tells the cache mapping apart.
    uint64_t* carried = nullptr;
};

// Appends `blocks` to `content` for the record `node`. Throws LinkerFailure
// (SORBEX_LINKER_TOO_LARGE) when the constant data outgrows 32-bit offsets.
void placeConstants(const std::vector<ConstantBlock>& blocks, BinaryNode& node, BinaryContent& content,
                    const ConstantLinks& links);

} // namespace SorbexLinker
