// The closed set of value type ids of graph functions and their names.
#pragma once

#include <cstdint>
#include <string>

namespace Tev::Module {

// Ids 1 to 31 are the value types; 0 means "no type".
enum TypeId : std::uint32_t {
    TypeNone = 0,
    TypeVoid = 1,
    TypeBool = 2,
    TypeBool2 = 3,
    TypeBool3 = 4,
    TypeBool4 = 5,
    TypeInt = 6,
    TypeInt2 = 7,
    TypeInt3 = 8,
    TypeInt4 = 9,
    TypeUInt = 10,
    TypeUInt2 = 11,
    TypeUInt3 = 12,
    TypeUInt4 = 13,
    TypeFloat = 14,
    TypeFloat2 = 15,
    TypeFloat3 = 16,
    TypeFloat4 = 17,
    TypeDouble = 18,
    TypeDouble2 = 19,
    TypeDouble3 = 20,
    TypeDouble4 = 21,
    TypeColorRGB = 22,
    TypeColorRGBA = 23,
    TypeMatrix3f = 24,
    TypeTransform = 25,
    TypeString = 26,
    TypePlugin = 27,
    TypeList = 28,
    TypeEnum = 29,
    TypeStruct = 30,
    TypeMatrix = 31,
    TypeIdEnd = 32
};

// The name of a type id; "" for 0 and for any id above 31.
const char* typeIdName(std::uint32_t id);

// The id whose name equals the text exactly (case-sensitive); 0 when none does.
std::uint32_t typeIdFromName(const std::string& name);

} // namespace Tev::Module
