// The handle of one typed value: it owns exactly one polymorphic payload (or
// none), and copying it clones the payload, so values are never shared.
#pragma once

#include "module/Type.h"

#include <boost/any.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Tev::Module {

class Value {
public:
    class Data;
    template <typename P>
    class DataT;
    class DataVoid;

    Value() = default;
    explicit Value(std::unique_ptr<Data> data);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    bool isEmpty() const { return !m_data; }
    // A copy of the payload's type; {0, none, no meta} for an empty value.
    Type type() const;

    Data* data() { return m_data.get(); }
    const Data* data() const { return m_data.get(); }
    void reset(std::unique_ptr<Data> data = {});
    std::unique_ptr<Data> release() { return std::move(m_data); }

    // The payload when the owned Data is exactly DataT<P>; no conversion.
    template <typename P>
    const P* payload() const;
    template <typename P>
    P* payload();

    // The typed text, e.g. "int3(1,2,3)"; "" with found = false when empty.
    std::string toTypedText(bool* found = nullptr, bool quoteStrings = false) const;

    // A bool, int, text or Tev::Data::Vec of int or float held by the holder,
    // as a value of qualifier none; any other held type gives an empty value.
    static Value fromAny(const boost::any& holder);

    // The default value of a type; empty when the type has none.
    static Value defaultValue(const Type& type);

private:
    std::unique_ptr<Data> m_data;
};

// Abstract payload: its type plus the clone and equality of its kind.
class Value::Data {
public:
    explicit Data(Type dataType);
    virtual ~Data();
    virtual std::unique_ptr<Data> clone() const = 0;
    virtual bool equals(const Data& other) const = 0;

    Type type;

protected:
    Data(const Data&) = default;
    Data& operator=(const Data&) = delete;

    // Same id, same qualifier and equal metas (both absent, or equal).
    bool sameType(const Data& other) const;
};

// How payloads of one kind compare; floats by IEEE equality, without tolerance.
template <typename P>
struct PayloadEquality {
    static bool equal(const P& a, const P& b) { return a == b; }
};

template <>
struct PayloadEquality<std::vector<Value>> {
    static bool equal(const std::vector<Value>& a, const std::vector<Value>& b);
};

template <typename P>
class Value::DataT final : public Value::Data {
public:
    DataT(Type dataType, P value)
        : Data(std::move(dataType))
        , payload(std::move(value))
    {
    }

    std::unique_ptr<Data> clone() const override { return std::unique_ptr<Data>(new DataT(*this)); }

    bool equals(const Data& other) const override
    {
        if (!sameType(other))
            return false;
        const auto* same = dynamic_cast<const DataT*>(&other);
        return same && PayloadEquality<P>::equal(payload, same->payload);
    }

    P payload;

private:
    DataT(const DataT&) = default;
};

// The payload of type void: no content; equal to any payload of type id 1.
class Value::DataVoid final : public Value::Data {
public:
    DataVoid();
    std::unique_ptr<Data> clone() const override;
    bool equals(const Data& other) const override;
};

template <typename P>
const P* Value::payload() const
{
    const auto* typed = dynamic_cast<const DataT<P>*>(m_data.get());
    return typed ? &typed->payload : nullptr;
}

template <typename P>
P* Value::payload()
{
    auto* typed = dynamic_cast<DataT<P>*>(m_data.get());
    return typed ? &typed->payload : nullptr;
}

// Builds an owned payload of the given type.
template <typename P>
std::unique_ptr<Value::Data> makeData(const Type& type, P payload)
{
    return std::make_unique<Value::DataT<P>>(type, std::move(payload));
}

} // namespace Tev::Module
