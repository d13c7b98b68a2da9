/*
 * Appends a node's constant blocks to the binary's constant data and turns the relative references
 * in the block and in the node record into placed ones. The order inside a round matters: the
 * block's bytes are folded into the signature before they are patched, so the signature does not
 * depend on where the block lands. A shared block whose bytes were placed before is not appended
 * again; only the record's words are pointed at the earlier copy.
 */
#include "linker/ConstantPlacement.h"

#include "linker/CacheMapping.h"
#include "linker/LinkerBytes.h"
#include "linker/LinkerFailure.h"
#include "linker/SorbexLinker.h"

namespace SorbexLinker {

namespace {

// The word already holds an offset inside the block, which stays part of the sum: 8 in a block
// placed at 48 becomes 56.
void addTo(uint8_t* word, uint64_t value)
{
    const uint64_t sum = uint64_t(loadU32(word)) + value;
    if (sum > 0xFFFFFFF0u)
        throw LinkerFailure(SORBEX_LINKER_TOO_LARGE, "binary: constant data past 32-bit offsets");
    storeU32(word, uint32_t(sum));
}

// A null signature means that the caller keeps none, and nothing is folded.
void fold(uint64_t* signature, const uint8_t* bytes, size_t count)
{
    if (signature)
        *signature = signatureOf(*signature, bytes, count);
}

} // namespace

void placeConstants(const std::vector<ConstantBlock>& blocks, BinaryNode& node, BinaryContent& content,
                    const ConstantLinks& links)
{
    for (const ConstantBlock& block : blocks) {
        fold(links.carried, block.bytes.data(), block.bytes.size());
        // Offset 0 of the constant data means "none": keep it unused.
        if (content.constants.empty())
            content.constants.assign(16, 0);
        padTo(content.constants, 16);
        uint64_t base = content.constants.size();
        const bool shared = block.shared && links.sharedBlocks;
        // The block's unpatched bytes are the key. The default iterator is never compared, because
        // `shared` is tested first below.
        const auto known = shared ? links.sharedBlocks->find(block.bytes) : std::map<std::vector<uint8_t>, uint64_t>::iterator();
        if (shared && known != links.sharedBlocks->end()) {
            // Already placed, and shared blocks refer to nothing of their own.
            base = known->second;
            for (size_t field : block.recordBinaryFields) {
                addTo(node.record.data() + field, base);
                node.binaryOffsetFields.push_back(field);
            }
            for (size_t field : block.recordFields)
                addTo(node.record.data() + field, base);
            continue;
        } else {
            content.constants.insert(content.constants.end(), block.bytes.begin(), block.bytes.end());
            if (shared)
                links.sharedBlocks->emplace(block.bytes, base);
        }
        // This pointer holds for the rest of the round, because from here on the code block grows
        // and the constant data does not.
        uint8_t* bytes = content.constants.data() + base;
        for (size_t at : block.innerOffsets)
            addTo(bytes + at, base);
        for (const ConstantBlock::ProgramRef& ref : block.programs) {
            padTo(content.code, 4);
            storeU32(bytes + ref.position, uint32_t(content.code.size()));
            const std::vector<uint8_t> program = relinkProgram(ref.program, links.translate, links.valueSlotBase);
            fold(links.carried, program.data(), program.size());
            content.code.insert(content.code.end(), program.begin(), program.end());
            // Called for its side effect of noting the node as a reader of the input; the returned
            // slot is not used.
            for (uint32_t uid : ref.program.inputUids)
                links.slotOf(links.translate(uid));
        }
        for (const ConstantBlock::InputSlotRef& ref : block.inputSlots) {
            const uint32_t uid = links.translate(ref.uid);
            // The linked uid is folded in and the slot is not, since a slot can shift when other
            // inputs come or go.
            fold(links.carried, reinterpret_cast<const uint8_t*>(&uid), sizeof uid);
            const uint16_t slot = links.slotOf(uid);
            storeU16(bytes + ref.position, slot);
        }
        for (size_t field : block.recordFields)
            addTo(node.record.data() + field, base);
        for (size_t field : block.recordBinaryFields) {
            // This makes the offset relative to the constant data; writeBinary() adds the start of
            // that data for the fields noted here.
            addTo(node.record.data() + field, base);
            node.binaryOffsetFields.push_back(field);
        }
    }
}

} // namespace SorbexLinker
