// Decodes one function program stored in an assembly's unpacked data into a
// list of nodes; one decoder decodes one program.
#pragma once

#include "vgrdatacontrol/reading/CookedAssembly.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Qmx::Asm {

struct ProgramNode {
    uint8_t opcode = 0;
    int type = 0;
    std::array<uint32_t, 4> value{};
    std::vector<uint16_t> operands;
};

class ProgramDecoder {
public:
    ProgramDecoder() = default;

    // Decodes the program at `offset` of the unpacked data. False, with the
    // node list cleared, when the program reaches beyond the unpacked data.
    bool decode(const UnpackedData& unpacked, uint32_t offset);

    const std::vector<ProgramNode>& nodes() const { return m_nodes; }
    uint64_t operandTotal() const { return m_operandTotal; }
    bool special() const { return m_special; }

private:
    bool decodeNodes(const UnpackedData& unpacked, uint64_t offset);

    std::vector<ProgramNode> m_nodes;
    uint64_t m_operandTotal = 0;
    bool m_special = false;
};

} // namespace Qmx::Asm
