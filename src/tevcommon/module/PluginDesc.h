// The description of a graph node kind seen as a plug-in: qualified name,
// kind, ordered inputs and outputs, attributes; plus the plug-in type meta.
// Built and filled by one thread, then only read; only the notifiers lock.
#pragma once

#include "module/AttributeMap.h"
#include "module/Plugin.h"
#include "module/PropertyDesc.h"
#include "module/Type.h"
#include "module/Value.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tev::Module {

// Calls its weakly held observers on demand. Used from several threads:
// the mutex guards the observer list and the closed flag, and is held while
// observers run, so an observer must not touch the same notifier.
class Notifier {
public:
    using Observer = std::function<void()>;

    Notifier() = default;
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // The subscriber keeps `observer` alive for as long as it wants calls.
    void subscribe(const std::shared_ptr<Observer>& observer);
    void notify();
    // After closing, notifications call nobody.
    void close();

private:
    std::mutex m_mutex; // guards m_observers and m_closed
    std::list<std::weak_ptr<Observer>> m_observers;
    bool m_closed = false;
};

// Property descriptions by unique name, kept in insertion order.
class PropertyTable {
public:
    // False, and nothing changed, when a property of that name is present.
    bool add(std::shared_ptr<PropertyDesc> property);
    std::shared_ptr<PropertyDesc> find(const std::string& name) const;
    const std::vector<std::shared_ptr<PropertyDesc>>& ordered() const { return m_ordered; }
    std::size_t size() const { return m_ordered.size(); }

private:
    std::unordered_map<std::string, std::shared_ptr<PropertyDesc>> m_byName;
    std::vector<std::shared_ptr<PropertyDesc>> m_ordered;
};

class PluginDesc {
public:
    // Callers pass `name` through normalizedName first.
    PluginDesc(std::string name, std::string kind);
    virtual ~PluginDesc();
    PluginDesc(const PluginDesc&) = delete;
    PluginDesc& operator=(const PluginDesc&) = delete;

    // Adds to the table and, when added, notifies the table's observers.
    bool addInput(std::shared_ptr<PropertyDesc> property);
    bool addOutput(std::shared_ptr<PropertyDesc> property);

    Notifier inputsNotifier;
    Notifier outputsNotifier;
    std::string name;
    std::string kind;
    PropertyTable inputs;
    PropertyTable outputs;
    AttributeMap attributes;
};

// Meta of a Plugin type: named by the description, equal by kind.
class Type::TypeMetaPlugin : public Type::Meta {
public:
    explicit TypeMetaPlugin(std::shared_ptr<const PluginDesc> desc);
    ~TypeMetaPlugin() override;

    bool equals(const Meta& other) const override;
    std::string name() const override;
    std::string elementText() const override;
    std::uint64_t dimensionCount() const override;
    std::uint64_t dimension(std::uint64_t index) const override;

    const std::shared_ptr<const PluginDesc>& description() const { return m_desc; }

private:
    std::shared_ptr<const PluginDesc> m_desc;
};

// A Plugin payload holding the plug-in; of type id 0 when the pointer is empty.
std::unique_ptr<Value::Data> makePluginData(const PluginSPtr& plugin);

} // namespace Tev::Module
