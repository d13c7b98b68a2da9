// Which payload class goes with which type id, for single values and for the
// elements of lists, and a dispatcher from a run-time id to that class.
#pragma once

#include "module/Enum.h"
#include "module/Matrix.h"
#include "module/Plugin.h"
#include "module/Struct.h"
#include "module/TypeId.h"
#include "module/Value.h"
#include "module/ValueRecords.h"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Tev::Module {

template <std::uint32_t Id>
struct PayloadOf;

#define TEV_MODULE_PAYLOAD(ID, ...)         \
    template <>                             \
    struct PayloadOf<ID> {                  \
        using type = __VA_ARGS__;           \
    };

TEV_MODULE_PAYLOAD(TypeBool, bool)
TEV_MODULE_PAYLOAD(TypeBool2, std::array<bool, 2>)
TEV_MODULE_PAYLOAD(TypeBool3, std::array<bool, 3>)
TEV_MODULE_PAYLOAD(TypeBool4, std::array<bool, 4>)
TEV_MODULE_PAYLOAD(TypeInt, std::int32_t)
TEV_MODULE_PAYLOAD(TypeInt2, std::array<std::int32_t, 2>)
TEV_MODULE_PAYLOAD(TypeInt3, std::array<std::int32_t, 3>)
TEV_MODULE_PAYLOAD(TypeInt4, std::array<std::int32_t, 4>)
TEV_MODULE_PAYLOAD(TypeUInt, std::uint32_t)
TEV_MODULE_PAYLOAD(TypeUInt2, std::array<std::uint32_t, 2>)
TEV_MODULE_PAYLOAD(TypeUInt3, std::array<std::uint32_t, 3>)
TEV_MODULE_PAYLOAD(TypeUInt4, std::array<std::uint32_t, 4>)
TEV_MODULE_PAYLOAD(TypeFloat, float)
TEV_MODULE_PAYLOAD(TypeFloat2, std::array<float, 2>)
TEV_MODULE_PAYLOAD(TypeFloat3, std::array<float, 3>)
TEV_MODULE_PAYLOAD(TypeFloat4, std::array<float, 4>)
TEV_MODULE_PAYLOAD(TypeDouble, double)
TEV_MODULE_PAYLOAD(TypeDouble2, std::array<double, 2>)
TEV_MODULE_PAYLOAD(TypeDouble3, std::array<double, 3>)
TEV_MODULE_PAYLOAD(TypeDouble4, std::array<double, 4>)
TEV_MODULE_PAYLOAD(TypeColorRGB, ColorRGB)
TEV_MODULE_PAYLOAD(TypeColorRGBA, ColorRGBA)
TEV_MODULE_PAYLOAD(TypeMatrix3f, Matrix3f)
TEV_MODULE_PAYLOAD(TypeTransform, Transform)
TEV_MODULE_PAYLOAD(TypeString, std::string)
TEV_MODULE_PAYLOAD(TypePlugin, PluginSPtr)
TEV_MODULE_PAYLOAD(TypeEnum, Enum)
TEV_MODULE_PAYLOAD(TypeStruct, Struct)
TEV_MODULE_PAYLOAD(TypeMatrix, Matrix)

#undef TEV_MODULE_PAYLOAD

template <std::uint32_t Id>
using Payload = typename PayloadOf<Id>::type;

// Element storage of a list by element id: one contiguous sequence per list.
template <std::uint32_t Id>
struct ListPayloadOf {
    using type = std::vector<Payload<Id>>;
};
template <>
struct ListPayloadOf<TypeNone> {
    using type = std::vector<Value>;
};
template <>
struct ListPayloadOf<TypeBool> {
    using type = BoolSequence;
};

template <std::uint32_t Id>
using ListPayload = typename ListPayloadOf<Id>::type;

template <std::uint32_t Id>
using TypeIdConstant = std::integral_constant<std::uint32_t, Id>;

// Calls f(TypeIdConstant<id>) for the ids that hold a payload of their own
// (2 to 27 and 29 to 31); returns false without calling for any other id.
template <typename F>
bool visitPayloadId(std::uint32_t id, F&& f)
{
    switch (id) {
#define TEV_MODULE_CASE(ID)     \
    case ID:                    \
        f(TypeIdConstant<ID>{}); \
        return true;
        TEV_MODULE_CASE(2) TEV_MODULE_CASE(3) TEV_MODULE_CASE(4) TEV_MODULE_CASE(5) TEV_MODULE_CASE(6)
        TEV_MODULE_CASE(7) TEV_MODULE_CASE(8) TEV_MODULE_CASE(9) TEV_MODULE_CASE(10) TEV_MODULE_CASE(11)
        TEV_MODULE_CASE(12) TEV_MODULE_CASE(13) TEV_MODULE_CASE(14) TEV_MODULE_CASE(15) TEV_MODULE_CASE(16)
        TEV_MODULE_CASE(17) TEV_MODULE_CASE(18) TEV_MODULE_CASE(19) TEV_MODULE_CASE(20) TEV_MODULE_CASE(21)
        TEV_MODULE_CASE(22) TEV_MODULE_CASE(23) TEV_MODULE_CASE(24) TEV_MODULE_CASE(25) TEV_MODULE_CASE(26)
        TEV_MODULE_CASE(27) TEV_MODULE_CASE(29) TEV_MODULE_CASE(30) TEV_MODULE_CASE(31)
#undef TEV_MODULE_CASE
    default:
        return false;
    }
}

// The same for list element ids: 0 as well, and the payload ids.
template <typename F>
bool visitListElementId(std::uint32_t id, F&& f)
{
    if (id == TypeNone) {
        f(TypeIdConstant<TypeNone>{});
        return true;
    }
    return visitPayloadId(id, std::forward<F>(f));
}

} // namespace Tev::Module
