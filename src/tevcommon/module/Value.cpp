/*
 * Gives Value its owning copy semantics and compares payloads. Copying goes through the payload's
 * virtual clone(), while moving only hands over the pointer and leaves the source empty. fromAny
 * turns a boost::any into a payload by trying exact held types one after another, with an empty
 * Value meaning no match. Equality of value lists recurses through the payloads' own equals().
 */
#include "module/Value.h"

#include "data/tree/Vec.h"

namespace Tev::Module {

Value::Value(std::unique_ptr<Data> data)
    : m_data(std::move(data))
{
}

Value::Value(const Value& other)
    : m_data(other.m_data ? other.m_data->clone() : nullptr)
{
}

Value::Value(Value&& other) noexcept = default;

Value& Value::operator=(const Value& other)
{
    // The clone is finished before the old payload is deleted, so the source may be a value nested
    // in this one's own list, and a clone that throws leaves this value unchanged.
    if (this != &other)
        m_data = other.m_data ? other.m_data->clone() : nullptr;
    return *this;
}

Value& Value::operator=(Value&& other) noexcept = default;

Value::~Value() = default;

Type Value::type() const
{
    return m_data ? m_data->type : Type();
}

void Value::reset(std::unique_ptr<Data> data)
{
    m_data = std::move(data);
}

namespace {

template <typename T, std::size_t N>
Value valueFromVec(const boost::any& holder, std::uint32_t id)
{
    // The pointer form of any_cast yields null for a different held type instead of throwing.
    const auto* vec = boost::any_cast<Tev::Data::Vec<T, N>>(&holder);
    if (!vec)
        return {};
    // One component is stored as a bare scalar, not as an array of one, so a Vec of one int
    // holding 7 gives the same payload as a plain 7.
    if constexpr (N == 1) {
        return Value(makeData(Type(id), vec->components[0]));
    } else {
        std::array<T, N> components{};
        for (std::size_t i = 0; i < N; ++i)
            components[i] = vec->components[i];
        return Value(makeData(Type(id), components));
    }
}

} // namespace

Value Value::fromAny(const boost::any& holder)
{
    if (holder.empty())
        return {};
    if (const auto* b = boost::any_cast<bool>(&holder))
        return Value(makeData(Type(TypeBool), *b));
    if (const auto* i = boost::any_cast<std::int32_t>(&holder))
        return Value(makeData(Type(TypeInt), *i));
    if (const auto* s = boost::any_cast<std::string>(&holder))
        return Value(makeData(Type(TypeString), *s));

    Value result = valueFromVec<std::int32_t, 1>(holder, TypeInt);
    if (result.isEmpty())
        result = valueFromVec<std::int32_t, 2>(holder, TypeInt2);
    if (result.isEmpty())
        result = valueFromVec<std::int32_t, 3>(holder, TypeInt3);
    if (result.isEmpty())
        result = valueFromVec<std::int32_t, 4>(holder, TypeInt4);
    if (result.isEmpty())
        result = valueFromVec<float, 1>(holder, TypeFloat);
    if (result.isEmpty())
        result = valueFromVec<float, 2>(holder, TypeFloat2);
    if (result.isEmpty())
        result = valueFromVec<float, 3>(holder, TypeFloat3);
    if (result.isEmpty())
        result = valueFromVec<float, 4>(holder, TypeFloat4);
    return result;
}

Value::Data::Data(Type dataType)
    : type(std::move(dataType))
{
}

Value::Data::~Data() = default;

bool Value::Data::sameType(const Data& other) const
{
    if (type.id != other.type.id || type.qualifier != other.type.qualifier)
        return false;
    // A meta on one side only means unequal; past this test both pointers can be dereferenced.
    if (!type.meta || !other.type.meta)
        return !type.meta && !other.type.meta;
    return type.meta->equals(*other.type.meta);
}

bool PayloadEquality<std::vector<Value>>::equal(const std::vector<Value>& a, const std::vector<Value>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Value::Data* left = a[i].data();
        const Value::Data* right = b[i].data();
        // Two empty slots match; an empty one against a filled one does not.
        if (!left || !right) {
            if (left || right)
                return false;
            continue;
        }
        if (!left->equals(*right))
            return false;
    }
    return true;
}

Value::DataVoid::DataVoid()
    : Data(Type(TypeVoid))
{
}

std::unique_ptr<Value::Data> Value::DataVoid::clone() const
{
    return std::make_unique<DataVoid>();
}

bool Value::DataVoid::equals(const Data& other) const
{
    return other.type.id == TypeVoid;
}

} // namespace Tev::Module
