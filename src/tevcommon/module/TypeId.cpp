/*
 * Converts between value type ids and their text names through one table, indexed directly for id
 * to name and searched linearly for name to id.
 */
#include "module/TypeId.h"

namespace Tev::Module {

namespace {

// Position is the id, so the order must follow TypeId exactly: kTypeNames[14] is float.
const char* const kTypeNames[TypeIdEnd] = {
    "",         "void",     "bool",     "bool2",     "bool3",     "bool4",    "int",
    "int2",     "int3",     "int4",     "uint",      "uint2",     "uint3",    "uint4",
    "float",    "float2",   "float3",   "float4",    "double",    "double2",  "double3",
    "double4",  "ColorRGB", "ColorRGBA", "Matrix3f", "Transform", "string",   "Plugin",
    "list",     "enum",     "struct",   "matrix"};

} // namespace

const char* typeIdName(std::uint32_t id)
{
    return id < TypeIdEnd ? kTypeNames[id] : "";
}

std::uint32_t typeIdFromName(const std::string& name)
{
    for (std::uint32_t id = 1; id < TypeIdEnd; ++id) {
        if (name == kTypeNames[id])
            return id;
    }
    return TypeNone;
}

} // namespace Tev::Module
