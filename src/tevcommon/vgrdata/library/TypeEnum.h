// Value type codes of graph parameters, inputs and outputs, one bit per type,
// with their fixed names and display labels.
#pragma once

#include <QString>

#include <cstdint>

namespace Tev::VGRData::Desc {

namespace Type {

enum TypeEnum : uint32_t {
    COLOR = 0x1,
    GRAYSCALE = 0x2,
    BOOLEAN = 0x4,
    INTEGER1 = 0x10,
    INTEGER2 = 0x20,
    INTEGER3 = 0x40,
    INTEGER4 = 0x80,
    FLOAT1 = 0x100,
    FLOAT2 = 0x200,
    FLOAT3 = 0x400,
    FLOAT4 = 0x800,
    STRING = 0x4000,
    // The three codes below have no name; editors treat a path like STRING.
    PATH = 0x8000,
    VOID = 0x10000,
    TEMPLATE = 0x20000,

    // Combinations that descriptions use.
    IMAGE = COLOR | GRAYSCALE,
    FLOAT1_OR_FLOAT4 = FLOAT1 | FLOAT4,
    IMAGE_OR_COLOR_VALUE = IMAGE | FLOAT1_OR_FLOAT4,
    VALUE = 0xFF4,
    EVERY = 0x4FF7
};

} // namespace Type

// The fixed untranslated name of a single type code; any other code (a
// combination or one of the unnamed codes) answers "Unknown type" translated.
QString typeName(uint32_t code);

// The translated display label of a single type code, "Unknown type" otherwise.
QString typeLabel(uint32_t code);

} // namespace Tev::VGRData::Desc
