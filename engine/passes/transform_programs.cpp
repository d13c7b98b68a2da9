#include "engine/gl/program_texts.h"

namespace sorbex {

const char* transform_program_text(unsigned)
{
    return nullptr;
}

} // namespace sorbex
