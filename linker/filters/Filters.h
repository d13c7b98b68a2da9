// Translators of the filter types whose records map to one engine record
// each: colour lookups (gradient map, shuffle, hue-saturation-lightness,
// dynamic gradient, curve) and neighbourhood filters (warps, blurs, emboss,
// sharpen, normal, distance).
#pragma once

#include "linker/filters/RecordIO.h"

namespace SorbexLinker {

// Translates the record of base opcode `base`; false when no translator
// here knows the opcode.
bool translateLookupFilter(unsigned base, AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row,
                           Common& c);
bool translateNeighbourhoodFilter(unsigned base, AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row,
                                  Common& c);

} // namespace SorbexLinker
