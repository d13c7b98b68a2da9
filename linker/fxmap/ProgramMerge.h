// Builds one bytecode program out of several: each part's instructions are
// copied with their registers moved past the ones before, and each part's
// value is stored into variables. The pattern walk reads an element's sixteen
// parameters from variables 0-15 after one function call, so every dynamic
// parameter of an element goes into one such program.
#pragma once

#include "linker/ProgramCopy.h"

#include <cstdint>
#include <vector>

namespace SorbexLinker {

class ProgramMerge {
public:
    // Appends `program` (a validated record) and stores its value into
    // `components` variables from `variable`, converted to floats (or to
    // one unsigned integer).
    void store(const LinkProgram& program, unsigned variable, unsigned components, bool integer = false);
    // Stores constant floats into variables from `variable`.
    void storeConstant(const float* values, unsigned components, unsigned variable);
    bool empty() const { return m_count == 0; }
    // The merged record. Throws LinkerFailure (SORBEX_LINKER_TOO_LARGE) past
    // the bytecode's instruction limit.
    LinkProgram finish() const;

private:
    uint16_t emit(unsigned opcode, unsigned type, const std::vector<uint16_t>& arguments,
                  const std::vector<uint16_t>& immediates, unsigned alignment);
    void word(uint16_t w);

    std::vector<uint8_t> m_stream;
    unsigned m_count = 0;
    std::vector<size_t> m_inputReads; // positions in the record
    std::vector<uint32_t> m_inputUids;
};

} // namespace SorbexLinker
