// The catalogue of atomic node kinds that a node library offers per kind of
// graph: one GraphAtomic per kind, named by a "graphatomic://" id, made by
// the factory of its family; the manager asks the factories in registration
// order. A read-only service over the description library; main thread.
#pragma once

#include "module/PluginDesc.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace Tev::VGRDataControl {

class GraphAtomic {
public:
    explicit GraphAtomic(const QString& id);
    virtual ~GraphAtomic();
    GraphAtomic(const GraphAtomic&) = delete;
    GraphAtomic& operator=(const GraphAtomic&) = delete;

    virtual QString label() const;
    virtual QStringList keywords() const;
    virtual QColor color() const;
    virtual QColor categoryColor() const;
    virtual QString help() const;
    virtual QString nodeType() const;
    virtual bool isPassthrough() const;
    // A new description on every call; null for kinds without connectors.
    virtual std::shared_ptr<Tev::Module::PluginDesc> pluginDesc() const;
    virtual QIcon icon() const;

    QString id() const { return m_id; }
    // The icon centred over a rectangle filled with the colour.
    QIcon iconOnColor(const QColor& colour) const;

protected:
    // The description's shell: path from the id, type name, display name and
    // description from the virtual texts.
    std::shared_ptr<Tev::Module::PluginDesc> newPluginDesc(const QString& typeName) const;

private:
    const QString m_id;
};

using GraphAtomicSPtr = QSharedPointer<GraphAtomic>;

class GraphAtomicFactory {
public:
    GraphAtomicFactory() = default;
    virtual ~GraphAtomicFactory();
    GraphAtomicFactory(const GraphAtomicFactory&) = delete;
    GraphAtomicFactory& operator=(const GraphAtomicFactory&) = delete;

    // Null when the id names no atomic of this family.
    virtual GraphAtomicSPtr fromId(const QString& id) const = 0;
    // Every atomic of the family, new objects in catalogue order.
    virtual QList<GraphAtomicSPtr> atomics() const = 0;
};

class GraphAtomicMgr {
public:
    static GraphAtomicMgr& instance();

    GraphAtomicMgr() = default;
    virtual ~GraphAtomicMgr();
    GraphAtomicMgr(const GraphAtomicMgr&) = delete;
    GraphAtomicMgr& operator=(const GraphAtomicMgr&) = delete;

    // Takes ownership.
    void addFactory(GraphAtomicFactory* factory);
    // In registration order, the order in which ids are resolved.
    const QList<GraphAtomicFactory*>& factories() const { return m_factories; }
    QList<GraphAtomicSPtr> atomics() const;
    // The first factory's answer; null when none accepts the id.
    GraphAtomicSPtr atomic(const QString& id) const;
    // Deletes every factory (registration is the data component's; tests
    // start over with this).
    void clearFactories();

private:
    QList<GraphAtomicFactory*> m_factories;
};

// The parts of an atomic id.
namespace AtomicId {
const QString& scheme();
QString make(const QString& path);
QString make(const QString& path, const QString& key, const QString& value);
// The path when the id is of the "graphatomic" scheme, else a null string.
QString pathOf(const QString& id);
// Empty when the item is missing.
QString queryValue(const QString& id, const QString& key);
// 0 when missing or malformed.
unsigned int queryNumber(const QString& id, const QString& key);
} // namespace AtomicId

// An input or output of the value types of a type mask; a name already
// present is left as it is.
void addPluginInput(Tev::Module::PluginDesc& desc, const std::string& name, int typeMask);
void addPluginOutput(Tev::Module::PluginDesc& desc, const std::string& name, int typeMask);

// The icon file of that name in the compiled-in icon folder; a missing file
// gives a null icon.
QIcon catalogueIcon(const QString& fileName);

} // namespace Tev::VGRDataControl
