/*
 * Serialises a BinaryContent front to back into one growing byte vector. Places whose values are
 * known only later (node offsets, code record, resource table) are reserved as zeros and filled in
 * by position once the data they point at is written. Node records come last, because their
 * constant-data words need the final start of the constants. The limits on 16-bit counts are
 * checked before anything is written, the total size after everything.
 */
#include "linker/BinaryWriter.h"

#include "linker/LinkerBytes.h"
#include "linker/LinkerFailure.h"
#include "linker/SorbexLinker.h"

namespace SorbexLinker {

namespace {

constexpr uint16_t kMarker = 0x80;
constexpr uint16_t kFormatNumber = 11;
// Input records name at most this many nodes; more are written as "every node".
constexpr size_t kEveryNode = 0xFFF;

[[noreturn]] void tooLarge(const char* what)
{
    throw LinkerFailure(SORBEX_LINKER_TOO_LARGE, std::string("binary: too many ") + what);
}

} // namespace

std::vector<uint8_t> writeBinary(const BinaryContent& content)
{
    if (content.outputs.size() > 0xFFFF)
        tooLarge("outputs");
    if (content.inputs.size() > 0xFFFF)
        tooLarge("inputs");
    std::vector<uint8_t> out;
    // The low byte is the marker plus the low seven bits of the format number, bits 8 and 9 take
    // its next two bits and the platform takes the top six: platform 1 gives 0x80 | 0x0B | 0x400 =
    // 0x048B.
    appendU16(out, uint16_t(kMarker | (kFormatNumber & 0x7F) | ((kFormatNumber >> 7) & 3) << 8 |
                            (content.platform & 0x3F) << 10));
    appendU16(out, uint16_t(content.outputs.size()));
    for (const BinaryOutput& o : content.outputs) {
        appendU32(out, o.uid);
        appendU16(out, uint16_t(o.formatWord & 0x0FFF));
        out.push_back(o.dynamicSize ? 0x80 : 0);
        out.push_back(o.type);
        appendU32(out, o.node);
    }
    appendU32(out, uint32_t(content.nodes.size()));
    // Positions are kept instead of pointers, since later appends can move the vector's storage.
    const size_t nodeOffsetsAt = out.size();
    out.resize(out.size() + 4 * content.nodes.size(), 0);
    const size_t codeRecordAt = out.size();
    out.resize(out.size() + 44, 0);
    uint64_t dependencies = 0;
    // The input lists go out back to back without separators; the per-node counts written after
    // them are what splits them again.
    for (const BinaryNode& n : content.nodes)
        for (uint32_t input : n.inputs) {
            appendU32(out, input);
            ++dependencies;
        }
    for (const BinaryNode& n : content.nodes)
        appendU32(out, uint32_t(n.inputs.size()));
    appendU16(out, uint16_t(content.log2ValueSlots & 0x3F));
    appendU16(out, uint16_t(content.inputs.size()));
    for (const BinaryInput& in : content.inputs) {
        // The count shares a 16-bit word with the type and has 12 bits of it: type 5 with three
        // nodes gives 0x5003, while 4095 nodes or more give 0x5FFF and no indices follow.
        const bool every = in.affected.size() >= kEveryNode;
        appendU16(out, uint16_t(uint32_t(in.type) << 12 | (every ? kEveryNode : in.affected.size())));
        appendU16(out, in.valueSlot);
        appendU32(out, in.uid);
        if (!every)
            for (uint32_t node : in.affected)
                appendU32(out, node);
    }
    padTo(out, 16);
    const size_t initialAt = out.size();
    for (uint32_t v : content.initialValues)
        appendU32(out, v);
    padTo(out, 16);
    const size_t codeAt = out.size();
    out.insert(out.end(), content.code.begin(), content.code.end());
    padTo(out, 16);
    const size_t constantsAt = out.size();
    out.insert(out.end(), content.constants.begin(), content.constants.end());
    padTo(out, 16);
    const size_t tableAt = out.size();
    out.resize(out.size() + 8 * content.resources.size(), 0);
    padTo(out, 16);
    const size_t areaAt = out.size();
    // Offsets count from the start of the area, low word first: resources of 20 and 5 bytes get
    // offsets 0 and 32, because each one is padded to 16.
    for (size_t i = 0; i < content.resources.size(); ++i) {
        const uint64_t offset = out.size() - areaAt;
        storeU32(out.data() + tableAt + 8 * i, uint32_t(offset));
        storeU32(out.data() + tableAt + 8 * i + 4, uint32_t(offset >> 32));
        out.insert(out.end(), content.resources[i].begin(), content.resources[i].end());
        padTo(out, 16);
    }
    for (size_t i = 0; i < content.nodes.size(); ++i) {
        storeU32(out.data() + nodeOffsetsAt + 4 * i, uint32_t(out.size()));
        const size_t recordAt = out.size();
        out.insert(out.end(), content.nodes[i].record.begin(), content.nodes[i].record.end());
        // These words already hold an offset from the start of the constant data; adding
        // constantsAt turns it into one from the start of the binary.
        for (size_t field : content.nodes[i].binaryOffsetFields)
            storeU32(out.data() + recordAt + field, loadU32(out.data() + recordAt + field) + uint32_t(constantsAt));
        padTo(out, 4);
    }
    // The offsets above were cut to 32 bits when stored; past this size they could have wrapped,
    // so the result is dropped as a whole.
    if (out.size() > 0xFFFFFFF0u)
        tooLarge("bytes");
    uint8_t* r = out.data() + codeRecordAt;
    r[0] = 1; // x86-64, as the engine's check expects
    r[1] = 0; // baseline instruction set
    storeU16(r + 2, 3);
    const uint32_t fields[10] = {uint32_t(content.initialValues.size() * 4),
                                 uint32_t(initialAt),
                                 uint32_t(content.code.size()),
                                 uint32_t(codeAt),
                                 uint32_t(content.constants.size()),
                                 uint32_t(constantsAt),
                                 0,
                                 uint32_t(tableAt),
                                 uint32_t(areaAt),
                                 uint32_t(dependencies)};
    for (int i = 0; i < 10; ++i)
        storeU32(r + 4 + 4 * i, fields[i]);
    return out;
}

} // namespace SorbexLinker
