#include "engine/gl/program_texts.h"

namespace sorbex {

const char* shape_program_text(unsigned)
{
    return nullptr;
}

const char* shape_vertex_text()
{
    return nullptr;
}

} // namespace sorbex
