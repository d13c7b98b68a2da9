// Where the program table finds the GLSL of the built-in programs it does not
// carry itself: each family of passes keeps the texts of its own programs
// beside its pass. Every function returns null for an index it does not own.
#pragma once

namespace sorbex {

const char* transform_program_text(unsigned program); // 18-22, 36
const char* pattern_program_text(unsigned program);   // 39-55
const char* shape_program_text(unsigned program);     // 4, 5
const char* text_program_text(unsigned program);      // 34, 35
const char* output_program_text(unsigned program);    // 56-61

// Vertex shader 1 (shape lists) and 2 (pattern instances).
const char* shape_vertex_text();
const char* pattern_vertex_text();

} // namespace sorbex
