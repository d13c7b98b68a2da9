// A typed value of the function bytecode: up to four 32-bit components read as
// unsigned, signed or single-precision by the value's type code.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace Tev::Bytecode {

// Result type codes carried in bits 6-9 of an instruction header.
enum TypeCode : uint8_t {
    TypeNone = 0,
    TypeBoolean = 1,
    TypeFloat1 = 4,
    TypeFloat2 = 5,
    TypeFloat3 = 6,
    TypeFloat4 = 7,
    TypeInteger1 = 8,
    TypeInteger2 = 9,
    TypeInteger3 = 10,
    TypeInteger4 = 11,
};

inline bool isValidType(unsigned type)
{
    return type == TypeNone || type == TypeBoolean || (type >= TypeFloat1 && type <= TypeInteger4);
}
inline bool isFloatType(unsigned type) { return type >= TypeFloat1 && type <= TypeFloat4; }
inline bool isIntegerType(unsigned type) { return type >= TypeInteger1 && type <= TypeInteger4; }

// Number of 32-bit components a value of this type holds (0 for none).
inline unsigned componentCount(unsigned type)
{
    if (type == TypeBoolean)
        return 1;
    if (isFloatType(type))
        return type - TypeFloat1 + 1;
    if (isIntegerType(type))
        return type - TypeInteger1 + 1;
    return 0;
}

struct Value {
    uint8_t type = TypeNone;
    uint32_t bits[4] = {0, 0, 0, 0};

    float asFloat(unsigned i) const
    {
        float f;
        std::memcpy(&f, &bits[i], sizeof f);
        return f;
    }
    void setFloat(unsigned i, float f) { std::memcpy(&bits[i], &f, sizeof f); }
    int32_t asInt(unsigned i) const { return static_cast<int32_t>(bits[i]); }
    void setInt(unsigned i, int32_t v) { bits[i] = static_cast<uint32_t>(v); }

    static Value floats(std::initializer_list<float> values);
    static Value integers(std::initializer_list<int32_t> values);
    static Value boolean(bool v)
    {
        Value r;
        r.type = TypeBoolean;
        r.bits[0] = v ? 1u : 0u;
        return r;
    }
};

inline Value Value::floats(std::initializer_list<float> values)
{
    Value r;
    unsigned n = 0;
    for (float f : values)
        if (n < 4)
            r.setFloat(n++, f);
    r.type = static_cast<uint8_t>(n == 0 ? 0u : TypeFloat1 + n - 1);
    return r;
}

inline Value Value::integers(std::initializer_list<int32_t> values)
{
    Value r;
    unsigned n = 0;
    for (int32_t v : values)
        if (n < 4)
            r.setInt(n++, v);
    r.type = static_cast<uint8_t>(n == 0 ? 0u : TypeInteger1 + n - 1);
    return r;
}

} // namespace Tev::Bytecode
