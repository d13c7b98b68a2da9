/*
 * Supplies the neutral defaults of a catalogue entry, the registry that resolves ids to entries,
 * and the helpers for ids, connectors and icons that the families share. A lookup goes from the
 * manager to its factories in turn, and a factory recognises its own ids by the path that pathOf()
 * returns. The manager owns its factories, but it keeps none of the entries they hand out.
 */
#include "vgrdatacontrol/catalogue/GraphAtomic.h"

#include "core/urls/UrlUtils.h"
#include "module/QualifiedName.h"
#include "vgrdatacontrol/catalogue/IconCache.h"
#include "vgrdatacontrol/reading/ValueTypesOfMask.h"

#include <QFile>

// The icon resources live in this static library; they are registered on the
// first icon request. Outside any namespace, as Qt's macro requires.
static void registerCatalogueIcons()
{
    static const bool registered = [] {
        // A static library needs this explicit call, as the linker may otherwise drop the resource
        // object; the local static makes it run once.
        Q_INIT_RESOURCE(vgrdatacontrol);
        return true;
    }();
    (void)registered;
}

namespace Tev::VGRDataControl {

GraphAtomic::GraphAtomic(const QString& id) : m_id(id) {}

GraphAtomic::~GraphAtomic() = default;

QString GraphAtomic::label() const
{
    return QString();
}

QStringList GraphAtomic::keywords() const
{
    return {};
}

QColor GraphAtomic::color() const
{
    return QColor(Qt::black);
}

QColor GraphAtomic::categoryColor() const
{
    return QColor();
}

QString GraphAtomic::help() const
{
    return QString();
}

QString GraphAtomic::nodeType() const
{
    return QString();
}

bool GraphAtomic::isPassthrough() const
{
    return false;
}

std::shared_ptr<Tev::Module::PluginDesc> GraphAtomic::pluginDesc() const
{
    return nullptr;
}

QIcon GraphAtomic::icon() const
{
    return QIcon();
}

QIcon GraphAtomic::iconOnColor(const QColor& colour) const
{
    // The qualified name reaches the free function, which the member of the same name would hide.
    return Tev::VGRDataControl::iconOnColor(icon(), colour);
}

std::shared_ptr<Tev::Module::PluginDesc> GraphAtomic::newPluginDesc(const QString& typeName) const
{
    auto desc = std::make_shared<Tev::Module::PluginDesc>(Tev::Module::normalizedName(m_id.toStdString()),
                                                          typeName.toStdString());
    // label() and help() are virtual, so the shell carries the derived class's texts; called from
    // this class's constructor they would give the empty defaults.
    desc->attributes.set("displayName", label().toStdString());
    desc->attributes.set("description", help().toStdString());
    return desc;
}

GraphAtomicFactory::~GraphAtomicFactory() = default;

GraphAtomicMgr& GraphAtomicMgr::instance()
{
    static GraphAtomicMgr manager;
    return manager;
}

GraphAtomicMgr::~GraphAtomicMgr()
{
    clearFactories();
}

void GraphAtomicMgr::addFactory(GraphAtomicFactory* factory)
{
    // A factory may be added only once, because clearFactories() deletes each item of the list.
    if (factory)
        m_factories.append(factory);
}

void GraphAtomicMgr::clearFactories()
{
    // The list is emptied before the deletes, so a factory destructor that asks the manager finds
    // no dangling pointers.
    const QList<GraphAtomicFactory*> factories = m_factories;
    m_factories.clear();
    for (GraphAtomicFactory* factory : factories)
        delete factory;
}

QList<GraphAtomicSPtr> GraphAtomicMgr::atomics() const
{
    QList<GraphAtomicSPtr> result;
    for (const GraphAtomicFactory* factory : m_factories)
        result.append(factory->atomics());
    return result;
}

GraphAtomicSPtr GraphAtomicMgr::atomic(const QString& id) const
{
    for (const GraphAtomicFactory* factory : m_factories) {
        if (GraphAtomicSPtr found = factory->fromId(id))
            return found;
    }
    return {};
}

namespace AtomicId {

const QString& scheme()
{
    static const QString text = QStringLiteral("graphatomic");
    return text;
}

QString make(const QString& path)
{
    return Tev::Core::UrlUtils::makeUrl(scheme(), path);
}

QString make(const QString& path, const QString& key, const QString& value)
{
    QString id = make(path);
    Tev::Core::UrlUtils::setQueryItems(id, {{key, value}});
    return id;
}

QString pathOf(const QString& id)
{
    // Without this test a URL of another scheme with a path such as "funcnode" would pass as an
    // atomic id.
    if (Tev::Core::UrlUtils::scheme(id) != scheme())
        return QString();
    return Tev::Core::UrlUtils::pathOf(id);
}

QString queryValue(const QString& id, const QString& key)
{
    return Tev::Core::UrlUtils::queryItemValue(id, key);
}

unsigned int queryNumber(const QString& id, const QString& key)
{
    // "48" gives 48; "-1", "0x30" and "4294967296" all give 0, which cannot be told apart from a
    // genuine 0.
    return queryValue(id, key).toUInt(nullptr, 10);
}

} // namespace AtomicId

namespace {

std::shared_ptr<Tev::Module::PropertyDesc> property(const std::string& name, int typeMask)
{
    return std::make_shared<Tev::Module::PropertyDesc>(name, valueTypesOfMask(typeMask));
}

} // namespace

void addPluginInput(Tev::Module::PluginDesc& desc, const std::string& name, int typeMask)
{
    // The first mask wins: adding "x" with 16 and then with 256 keeps 16.
    if (!desc.inputs.find(name))
        desc.addInput(property(name, typeMask));
}

void addPluginOutput(Tev::Module::PluginDesc& desc, const std::string& name, int typeMask)
{
    if (!desc.outputs.find(name))
        desc.addOutput(property(name, typeMask));
}

QIcon catalogueIcon(const QString& fileName)
{
    // Must come before the exists() test, which finds ":/" paths only in registered resources.
    registerCatalogueIcons();
    const QString path = QStringLiteral(":/vgrdatacontrol/icons/") + fileName;
    // QIcon loads its file on demand and would not be null for a missing one, so the file is
    // tested here.
    if (!QFile::exists(path))
        return QIcon();
    return QIcon(path);
}

} // namespace Tev::VGRDataControl
