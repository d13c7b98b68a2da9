/*
 * Builds default values from a run-time type. buildDefaultData turns the type id into a
 * compile-time constant through the visitors, which selects the payload class, and then stores the
 * payload in the handle. Matrix payloads come back to Value::defaultValue for their elements, so a
 * nested type is built recursively.
 */
#include "module/DefaultValue.h"

#include "module/Payloads.h"

namespace Tev::Module {

namespace {

// The default of one element of a list of element id Id.
template <std::uint32_t Id>
Payload<Id> defaultPayload(const Type& type)
{
    using P = Payload<Id>;
    // Compound payloads are built from the type's shared description. The others are
    // value-initialised: numbers become 0, strings empty and plug-in pointers null.
    if constexpr (Id == TypeEnum)
        return Enum(type.enumDesc());
    else if constexpr (Id == TypeStruct)
        return Struct(type.structDesc());
    else if constexpr (Id == TypeMatrix)
        return Matrix(type.matrixDesc());
    else
        return P{};
}

template <std::uint32_t Id>
std::unique_ptr<Value::Data> defaultList(const Type& listType, std::uint64_t size)
{
    if constexpr (Id == TypeNone) {
        // A list without an element type holds empty handles, one for each position.
        return makeData(listType, std::vector<Value>(static_cast<std::size_t>(size)));
    } else if constexpr (Id == TypeBool) {
        return makeData(listType, BoolSequence(static_cast<std::size_t>(size), false));
    } else if constexpr (Id == TypeEnum || Id == TypeStruct || Id == TypeMatrix) {
        // Null data leaves the handle empty, since lists of compound elements have no default.
        return nullptr;
    } else {
        return makeData(listType, ListPayload<Id>(static_cast<std::size_t>(size), Payload<Id>{}));
    }
}

} // namespace

void buildDefaultData(Value& value, const Type& type)
{
    // Void has its own data class and no payload class, so it is handled before the visitors.
    if (type.id == TypeVoid) {
        value.reset(std::make_unique<Value::DataVoid>());
        return;
    }
    if (type.id == TypeList) {
        const std::uint32_t elementId = type.listElementType().id;
        const std::uint64_t size = type.listSize();
        // For an element id the visitor does not know, such as a nested list, the lambda is not
        // called and the handle stays as it was.
        visitListElementId(elementId, [&](auto idConstant) {
            value.reset(defaultList<decltype(idConstant)::value>(type, size));
        });
        return;
    }
    visitPayloadId(type.id, [&](auto idConstant) {
        constexpr std::uint32_t id = decltype(idConstant)::value;
        // Without its description a compound type has no default.
        if constexpr (id == TypeEnum) {
            // Returns from the lambda only; the handle is left untouched.
            if (!type.enumDesc())
                return;
        } else if constexpr (id == TypeStruct) {
            if (!type.structDesc())
                return;
        } else if constexpr (id == TypeMatrix) {
            if (!type.matrixDesc())
                return;
        }
        value.reset(makeData(type, defaultPayload<id>(type)));
    });
}

Value Value::defaultValue(const Type& type)
{
    Value value;
    buildDefaultData(value, type);
    return value;
}

} // namespace Tev::Module
