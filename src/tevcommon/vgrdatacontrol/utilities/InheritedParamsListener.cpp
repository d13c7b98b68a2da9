#include "vgrdatacontrol/utilities/InheritedParamsListener.h"

#include <boost/container_hash/hash.hpp>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

std::uint64_t fnv1a64(const void* address)
{
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    std::uint64_t hash = 14695981039346656037ull;
    for (int byte = 0; byte < 8; ++byte) {
        hash ^= (static_cast<std::uint64_t>(value) >> (8 * byte)) & 0xffu;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

IncludeContext::IncludeContext(const std::vector<Tev::Data::BaseObject*>& objects)
{
    for (Tev::Data::BaseObject* object : objects) {
        if (auto* node = dynamic_cast<Content::CompNode*>(object))
            m_nodes.emplace_back(node);
    }
}

bool IncludeContext::operator==(const IncludeContext& other) const
{
    if (m_nodes.size() != other.m_nodes.size())
        return false;
    for (std::size_t index = 0; index < m_nodes.size(); ++index) {
        if (m_nodes[index].get() != other.m_nodes[index].get())
            return false;
    }
    return true;
}

std::size_t IncludeContext::hash() const
{
    std::size_t seed = 0;
    for (const NodeBox& node : m_nodes)
        boost::hash_combine(seed, fnv1a64(node.get()));
    return seed;
}

InheritedParamsListener::InheritedParamsListener(Tev::Data::BaseObject* object) : m_object(object)
{
    m_entries.reserve(8);
    m_entries.max_load_factor(1.0f);
}

InheritedParamsListener::~InheritedParamsListener() = default;

InheritedParamsListener* InheritedParamsListener::getOrCreate(Tev::Data::BaseObject* object)
{
    if (!object)
        return nullptr;
    for (const Tev::Data::BaseObject::ListenerEntry& listed : object->listenerEntries()) {
        if (auto* listener = dynamic_cast<InheritedParamsListener*>(listed.listener.get()))
            return listener;
    }
    auto* listener = new InheritedParamsListener(object); // owned by the object from here on
    object->addListener(listener);
    return listener;
}

InheritedParamsListener::Entry& InheritedParamsListener::entry(const IncludeContext& context)
{
    return m_entries[context];
}

InheritedParamsListener::Entry* InheritedParamsListener::findEntry(const IncludeContext& context)
{
    const auto found = m_entries.find(context);
    return found == m_entries.end() ? nullptr : &found->second;
}

const InheritedParamsListener::Entry* InheritedParamsListener::findEntry(const IncludeContext& context) const
{
    const auto found = m_entries.find(context);
    return found == m_entries.end() ? nullptr : &found->second;
}

void InheritedParamsListener::emitChanged(const IncludeContext& key, Entry& entry)
{
    IncludeContext copy = key;
    entry.changed(*this, copy);
}

void InheritedParamsListener::setRecord(Entry& entry, std::shared_ptr<InheritedParamsRecord> record)
{
    entry.record = std::move(record);
    entry.valid = true;
    for (auto& [key, value] : m_entries) {
        if (&value == &entry) {
            emitChanged(key, entry);
            return;
        }
    }
}

void InheritedParamsListener::invalidate(Entry& entry)
{
    entry.valid = false;
    for (auto& [key, value] : m_entries) {
        if (&value == &entry) {
            emitChanged(key, entry);
            return;
        }
    }
}

void InheritedParamsListener::invalidateAll()
{
    for (auto& [key, value] : m_entries) {
        value.valid = false;
        emitChanged(key, value);
    }
}

void InheritedParamsListener::invalidateMatching(const ChangePredicate& concerns)
{
    for (auto& [key, value] : m_entries) {
        if (!concerns(m_object, key))
            continue;
        value.valid = false;
        emitChanged(key, value);
    }
}

IncludeContext InheritedParamsListener::makeIncludeContext(const std::vector<Tev::Data::BaseObject*>& objects)
{
    return IncludeContext(objects);
}

} // namespace Tev::VGRDataControl
