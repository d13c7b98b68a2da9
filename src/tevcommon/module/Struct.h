// The payload of a struct value: the shared description of its type and one
// member per described member. Copies share the member objects, so a value
// set through one copy is seen through every copy.
#pragma once

#include "module/CompoundDesc.h"
#include "module/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace Tev::Module {

class Struct {
public:
    struct Member {
        std::shared_ptr<const StructDesc::Member> description;
        // May be shared with the description's default and with other structs.
        std::shared_ptr<Value> value;

        const std::string& name() const;
    };
    using MemberSPtr = std::shared_ptr<Member>;

    Struct() = default;
    explicit Struct(std::shared_ptr<const StructDesc> desc);

    const std::shared_ptr<const StructDesc>& description() const { return m_desc; }
    const std::vector<MemberSPtr>& members() const { return m_members; }

    // Appends a member whose value is the description's default value object,
    // else a new default of the member's type, else none.
    void appendMember(std::shared_ptr<const StructDesc::Member> memberDesc);
    // Refuses an empty description and a name already present.
    bool addMember(std::shared_ptr<const StructDesc::Member> memberDesc);
    // The first member of that name (byte-wise), or empty.
    MemberSPtr member(const std::string& name) const;

    // Replaces the value of the member reached by a dotted path with a fresh
    // copy of the given value; false (and nothing changed) when the path does
    // not lead to a member of exactly the value's type.
    bool setMemberValue(const std::string& path, const Value& value);

    bool operator==(const Struct& other) const;
    bool operator!=(const Struct& other) const { return !(*this == other); }

private:
    std::shared_ptr<const StructDesc> m_desc;
    std::vector<MemberSPtr> m_members;
};

// Struct::setMemberValue on the struct payload of a value; false for an empty
// value and for any other payload.
bool setMemberValue(Value& target, const std::string& path, const Value& value);

} // namespace Tev::Module
