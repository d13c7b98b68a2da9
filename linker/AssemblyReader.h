// Reads the parts of one cooked assembly that linking needs: the header and
// chunk chain, the data area every offset resolves against, the graph block
// with its output and input lists, the node record offsets, the output
// descriptors and the input default values. The bytes are untrusted: every
// size, offset and count is checked, and a violation throws LinkerFailure
// with SORBEX_LINKER_BAD_ASSEMBLY.
#pragma once

#include <cstdint>
#include <vector>

namespace SorbexLinker {

struct AssemblyInput {
    uint32_t uid = 0;
    uint8_t kind = 0; // value kind code: 0-3 float1-4, 4 integer1, 5 image, 6 string, 8-10 integer2-4
    std::vector<uint32_t> defaults; // one word per component; none for images
};

struct AssemblyOutput {
    uint32_t uid = 0;
    uint32_t formatWord = 0; // bit 17 value output (kind in bits 0-3); else bits 0-15 format, bit 16 dynamic size
    uint32_t node = 0;
};

struct AssemblyGraph {
    uint32_t uid = 0;
    uint32_t version = 0;
    // The data area: every offset reference is relative to its first byte.
    const uint8_t* data = nullptr;
    uint64_t dataSize = 0;
    std::vector<AssemblyOutput> outputs;
    std::vector<AssemblyInput> inputs; // ascending uid
    std::vector<uint32_t> nodeOffsets; // data-area offset of each node record, 0 for an empty record
};

// Number of value words of an input or output kind; 0 for images, strings
// (their defaults are not stored) and unknown kinds.
unsigned valueKindWords(unsigned kind);
bool isKnownValueKind(unsigned kind);

// Reads `size` bytes at `bytes`, which must outlive the result.
AssemblyGraph readAssembly(const uint8_t* bytes, uint64_t size);

} // namespace SorbexLinker
