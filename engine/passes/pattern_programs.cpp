#include "engine/gl/program_texts.h"

namespace sorbex {

const char* pattern_program_text(unsigned)
{
    return nullptr;
}

const char* pattern_vertex_text()
{
    return nullptr;
}

} // namespace sorbex
