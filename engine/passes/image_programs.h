// The GLSL of the built-in programs that the colour and channel passes draw
// with; the program table asks here for texts it does not carry itself.
#pragma once

namespace sorbex {

// Fragment shader text of a built-in program, or null.
const char* image_pass_program_text(unsigned program);

} // namespace sorbex
