// Translators of the node kinds outside NodeTranslation.cpp: colour lookups
// (gradient map, shuffle, hue-saturation-lightness, dynamic gradient,
// curve), neighbourhood filters (warps, blurs, emboss, sharpen, normal,
// distance), and the kinds built around constant data (pixel and value
// processors, FX-map pattern trees, vector shapes, texts).
#pragma once

#include "linker/records/RecordIO.h"

namespace SorbexLinker {

// Translates the record of base opcode `base`; false when no translator
// here knows the opcode.
bool translateLookupFilter(unsigned base, AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row,
                           Common& c);
bool translateNeighbourhoodFilter(unsigned base, AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row,
                                  Common& c);

// Each writes the engine record from byte 4 on and its own header bits;
// translateNode writes the kind, size and component type.
void translateProcessor(AssemblyRecord& in, EngineRecord& out, bool colour);
void translatePattern(AssemblyRecord& in, EngineRecord& out, bool colour);
void translateShapes(AssemblyRecord& in, EngineRecord& out, bool colour);
void translateText(AssemblyRecord& in, EngineRecord& out, bool colour);

// The shape list of a blend's vector mask: the cooker's shape record at
// data-area `offset`, as the engine draws it.
ConstantBlock vectorMaskBlock(const AssemblyGraph& graph, uint32_t node, uint32_t offset);

} // namespace SorbexLinker
