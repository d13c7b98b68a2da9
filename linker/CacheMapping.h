// What a link leaves behind so that the next one can say which of its
// nodes and input values the engine may keep: a signature per node of the
// binary (its record, programs, data and the signatures of what it reads)
// and the value slot of every input. Two links make the mapping record the
// engine's cache transfer reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SorbexLinker {

struct LinkSignature {
    struct Input {
        uint32_t uid; // as linked
        uint8_t type;
        uint16_t slot;
        std::vector<uint32_t> affected; // nodes that read the input
        // Whose input it is: the id the host pushed its graph with, the
        // graph's place among the pushes of that id, and the input's uid in
        // its own assembly. A linked uid says nothing of that: a colliding
        // uid is re-assigned by the order of the pushes, so the same linked
        // uid can name another graph's input in the next link.
        uint32_t graphId = 0;
        uint32_t pushOrdinal = 0;
        uint32_t ownUid = 0;
    };
    std::vector<uint64_t> nodes; // per node of the binary, in its order
    std::vector<Input> inputs;   // ascending uid
};

// Folds bytes into a running 64-bit signature.
uint64_t signatureOf(uint64_t seed, const uint8_t* bytes, size_t count);

// The mapping record ("PAMC", version 1) from the binary `previous`
// describes to the one `current` describes: pairs of nodes with equal
// signatures (each old node given once) and pairs of value slots of inputs
// of the same graph with the same own uid and type. The nodes reading an input that has no such
// pair are listed for invalidation: their kept results were computed from a
// value the new binary does not carry over. The third word is 0 when
// nothing pairs.
std::vector<uint8_t> makeCacheMapping(const LinkSignature& previous, const LinkSignature& current);

} // namespace SorbexLinker
