/*
 * Builds one member per entry of a struct description, finds members by a linear search on the
 * name, compares structs member by member and replaces member values along a dotted path. The
 * constructor and addMember both go through appendMember, which picks the starting value.
 * Replacing a value puts a new object into the existing member, so structs that share the member
 * see it.
 */
#include "module/Struct.h"

#include "module/TextConversion.h"

namespace Tev::Module {

const std::string& Struct::Member::name() const
{
    static const std::string noName;
    return description ? description->name : noName;
}

Struct::Struct(std::shared_ptr<const StructDesc> desc)
    : m_desc(std::move(desc))
{
    if (!m_desc)
        return;
    m_members.reserve(m_desc->members.size());
    for (const auto& memberDesc : m_desc->members)
        appendMember(memberDesc);
}

void Struct::appendMember(std::shared_ptr<const StructDesc::Member> memberDesc)
{
    auto member = std::make_shared<Member>();
    if (memberDesc) {
        // The default object is shared here, not copied, so writing into it would change the
        // description's default too.
        if (memberDesc->defaultValue)
            member->value = memberDesc->defaultValue;
        else if (memberDesc->type.id != TypeNone)
            member->value = std::make_shared<Value>(Value::defaultValue(memberDesc->type));
    }
    member->description = std::move(memberDesc);
    m_members.push_back(std::move(member));
}

bool Struct::addMember(std::shared_ptr<const StructDesc::Member> memberDesc)
{
    if (!memberDesc || member(memberDesc->name))
        return false;
    appendMember(std::move(memberDesc));
    return true;
}

Struct::MemberSPtr Struct::member(const std::string& name) const
{
    for (const auto& candidate : m_members) {
        if (candidate->name() == name)
            return candidate;
    }
    return {};
}

bool Struct::operator==(const Struct& other) const
{
    // Descriptions count only when both structs have one, and then by name alone; members are
    // compared by position, without their names.
    if (m_desc && other.m_desc && m_desc->name != other.m_desc->name)
        return false;
    if (m_members.size() != other.m_members.size())
        return false;
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        const auto& mine = m_members[i]->value;
        const auto& theirs = other.m_members[i]->value;
        // Two absent values match, while one absent value makes the structs differ. The same holds
        // for values without data below.
        if (!mine || !theirs) {
            if (mine || theirs)
                return false;
            continue;
        }
        const Value::Data* myData = mine->data();
        const Value::Data* theirData = theirs->data();
        if (!myData || !theirData) {
            if (myData || theirData)
                return false;
            continue;
        }
        if (!theirData->equals(*myData))
            return false;
    }
    return true;
}

namespace {

bool sameMemberType(const Type& described, const Type& given)
{
    if (described.id != given.id || described.qualifier != given.qualifier)
        return false;
    if (!described.meta || !given.meta)
        return !described.meta && !given.meta;
    return given.meta->equals(*described.meta);
}

} // namespace

bool Struct::setMemberValue(const std::string& path, const Value& value)
{
    std::vector<std::string> components;
    // With empty pieces kept, "a..b" looks for a member named "" in the middle, while "a." gives
    // just "a" and an empty path gives nothing.
    split(path, '.', false, components);
    if (components.empty())
        return false;

    Struct* current = this;
    // For "a.b.c" the loop steps into "a" and "b", each of which must hold a struct; "c" is left
    // for the lookup below.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const MemberSPtr member = current->member(components[i]);
        if (!member || !member->value)
            return false;
        Struct* nested = member->value->payload<Struct>();
        if (!nested || member->value->type().id != TypeStruct)
            return false;
        current = nested;
    }

    const MemberSPtr target = current->member(components.back());
    if (!target)
        return false;
    const Type described = target->description ? target->description->type : Type();
    if (!sameMemberType(described, value.type()))
        return false;
    // A fresh object leaves the old one untouched for its other holders, such as the description's
    // default.
    target->value = std::make_shared<Value>(value);
    return true;
}

bool setMemberValue(Value& target, const std::string& path, const Value& value)
{
    Struct* payload = target.payload<Struct>();
    return payload && payload->setMemberValue(path, value);
}

} // namespace Tev::Module
