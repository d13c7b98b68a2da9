/*
 * Implements plug-in descriptions, their property tables and change notifiers, and the type meta
 * and value data for plug-ins. Adding a property goes through the table first and reaches the
 * observers only if the table accepted it. Notifiers guard their observer list and closed flag
 * with a mutex, and closing one is final.
 */
#include "module/PluginDesc.h"

namespace Tev::Module {

Plugin::Plugin(std::shared_ptr<const PluginDesc> desc)
    : m_desc(std::move(desc))
{
}

Plugin::~Plugin() = default;

Notifier::~Notifier()
{
    close();
}

void Notifier::subscribe(const std::shared_ptr<Observer>& observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Subscribing after close has no effect.
    if (!m_closed)
        m_observers.push_back(observer);
}

void Notifier::notify()
{
    // The lock is held while observers run, so an observer must not call subscribe, notify or
    // close on this same notifier: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        return;
    for (auto it = m_observers.begin(); it != m_observers.end();) {
        // The list does not own its observers. Locking keeps one alive during its call, and
        // expired entries are dropped on the way.
        if (const auto observer = it->lock()) {
            if (*observer)
                (*observer)();
            ++it;
        } else {
            it = m_observers.erase(it);
        }
    }
}

void Notifier::close()
{
    // Waits for a notify running in another thread, so no observer is called once close has
    // returned.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    m_observers.clear();
}

bool PropertyTable::add(std::shared_ptr<PropertyDesc> property)
{
    // The first property of a name wins; a null or a repeated name leaves both containers
    // unchanged.
    if (!property || m_byName.count(property->name) != 0)
        return false;
    // The map takes its copy first, because the move below empties the pointer.
    m_byName.emplace(property->name, property);
    m_ordered.push_back(std::move(property));
    return true;
}

std::shared_ptr<PropertyDesc> PropertyTable::find(const std::string& propertyName) const
{
    const auto it = m_byName.find(propertyName);
    return it != m_byName.end() ? it->second : nullptr;
}

PluginDesc::PluginDesc(std::string pluginName, std::string pluginKind)
    : name(std::move(pluginName))
    , kind(std::move(pluginKind))
{
}

PluginDesc::~PluginDesc()
{
    // Closed while the property tables still exist, so observers cannot be called during their
    // destruction.
    inputsNotifier.close();
    outputsNotifier.close();
}

bool PluginDesc::addInput(std::shared_ptr<PropertyDesc> property)
{
    if (!inputs.add(std::move(property)))
        return false;
    // Sent after the insertion, so observers already find the new property in the table.
    inputsNotifier.notify();
    return true;
}

bool PluginDesc::addOutput(std::shared_ptr<PropertyDesc> property)
{
    if (!outputs.add(std::move(property)))
        return false;
    outputsNotifier.notify();
    return true;
}

Type::TypeMetaPlugin::TypeMetaPlugin(std::shared_ptr<const PluginDesc> desc)
    : m_desc(std::move(desc))
{
}

Type::TypeMetaPlugin::~TypeMetaPlugin() = default;

bool Type::TypeMetaPlugin::equals(const Meta& other) const
{
    const auto* plugin = dynamic_cast<const TypeMetaPlugin*>(&other);
    // Two metas without a description are equal; one with and one without are not.
    if (!plugin || !m_desc || !plugin->m_desc)
        return plugin && !m_desc && !plugin->m_desc;
    // Only the kind counts: two descriptions with different names but the same kind give equal
    // types.
    return m_desc->kind == plugin->m_desc->kind;
}

std::string Type::TypeMetaPlugin::name() const
{
    return m_desc ? m_desc->name : std::string();
}

std::string Type::TypeMetaPlugin::elementText() const
{
    return {};
}

std::uint64_t Type::TypeMetaPlugin::dimensionCount() const
{
    return 0;
}

std::uint64_t Type::TypeMetaPlugin::dimension(std::uint64_t) const
{
    return 0;
}

std::unique_ptr<Value::Data> makePluginData(const PluginSPtr& plugin)
{
    // A null plug-in has no description to take a type from, so its data gets the default type and
    // a null pointer as payload.
    const Type type = plugin ? Type::makePlugin(plugin->description(), Type::QualifierNone) : Type();
    return makeData(type, plugin);
}

} // namespace Tev::Module
