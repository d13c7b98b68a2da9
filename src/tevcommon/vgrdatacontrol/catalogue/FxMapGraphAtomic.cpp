/*
 * Offers the node kinds of the FX-map filter as catalogue entries, each identified by the name of
 * one parameters set. Texts and inputs are read from that set through parametersSet() on each
 * call; icon and passthrough state depend on the name alone. The factory rebuilds an entry from
 * the "name" item of its id without checking that the set exists; if it does not, the texts are
 * empty and only the output connector remains.
 */
#include "vgrdatacontrol/catalogue/FxMapGraphAtomic.h"

#include "vgrdata/library/Filters.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/controllers/node/NodeController.h"

#include <QCoreApplication>

namespace Tev::VGRDataControl {

namespace Desc = Tev::VGRData::Desc;

namespace {

const char* const kFilters = "Tev::VGRData::Desc::Filters";
constexpr int32_t kFxMapFilterType = 5;
// The one link type of FX-map connectors.
constexpr int kFxMapLink = 4096;

QString translated(const QString& text)
{
    return QCoreApplication::translate(kFilters, text.toUtf8().constData());
}

} // namespace

// The set is used only during construction. Later calls find it again by m_nodeName, so the entry
// keeps no pointer into the description library.
FxMapGraphAtomic::FxMapGraphAtomic(const Desc::ParametersSet& set)
    : GraphAtomic(AtomicId::make(QStringLiteral("fxmapnode"), QStringLiteral("name"), set.identifier())),
      m_nodeName(set.identifier().toStdString())
{
}

FxMapGraphAtomic::FxMapGraphAtomic(const QString& id)
    : GraphAtomic(id), m_nodeName(AtomicId::queryValue(id, QStringLiteral("name")).toStdString())
{
}

Desc::ParametersSetSPtr FxMapGraphAtomic::parametersSet(const std::string& name)
{
    DataDescAccessor* accessor = DataDescAccessor::instance();
    Desc::Filters* filters = accessor ? accessor->filters() : nullptr;
    // Each step is guarded by the one before, so a missing accessor, filter table or filter ends
    // in null just as an unknown name does.
    const Desc::FilterSPtr fxMap = filters ? filters->findByType(kFxMapFilterType) : nullptr;
    return fxMap ? fxMap->findParametersSet(QString::fromStdString(name)) : nullptr;
}

GraphAtomicSPtr FxMapGraphAtomic::fromName(const QString& name)
{
    const Desc::ParametersSetSPtr set = parametersSet(name.toStdString());
    return set ? GraphAtomicSPtr(new FxMapGraphAtomic(*set)) : GraphAtomicSPtr();
}

QString FxMapGraphAtomic::label() const
{
    const Desc::ParametersSetSPtr set = parametersSet(m_nodeName);
    return set ? translated(set->label()) : QString();
}

QStringList FxMapGraphAtomic::keywords() const
{
    return {};
}

QColor FxMapGraphAtomic::color() const
{
    return QColor(225, 225, 225, 255);
}

QString FxMapGraphAtomic::help() const
{
    const Desc::ParametersSetSPtr set = parametersSet(m_nodeName);
    return set ? translated(set->description()) : QString();
}

QString FxMapGraphAtomic::nodeType() const
{
    return QStringLiteral("fxmapnode");
}

bool FxMapGraphAtomic::isPassthrough() const
{
    return m_nodeName == "passthrough";
}

std::shared_ptr<Tev::Module::PluginDesc> FxMapGraphAtomic::pluginDesc() const
{
    std::shared_ptr<Tev::Module::PluginDesc> desc = newPluginDesc(nodeType());
    if (const Desc::ParametersSetSPtr set = parametersSet(m_nodeName)) {
        // Each parameter of the set becomes an input, and all share the one link mask, so an
        // input's mask does not depend on the parameter's own type.
        for (const auto& parameter : set->parameters())
            addPluginInput(*desc, parameter->identifier.toStdString(), kFxMapLink);
    }
    // Added outside the lookup, so even a name without a set gets its output.
    addPluginOutput(*desc, uniqueFilterOutputIdentifier(), kFxMapLink);
    return desc;
}

QIcon FxMapGraphAtomic::icon() const
{
    if (m_nodeName == "paramset")
        return catalogueIcon(QStringLiteral("fxmap_quadrant.svg"));
    if (m_nodeName == "markov2")
        return catalogueIcon(QStringLiteral("fxmap_switch.svg"));
    if (m_nodeName == "addnode")
        return catalogueIcon(QStringLiteral("fxmap_iterate.svg"));
    if (m_nodeName == "passthrough")
        return catalogueIcon(QStringLiteral("passthrough.svg"));
    return QIcon();
}

GraphAtomicSPtr FxMapGraphAtomicFactory::fromId(const QString& id) const
{
    if (AtomicId::pathOf(id) != QLatin1String("fxmapnode"))
        return {};
    return GraphAtomicSPtr(new FxMapGraphAtomic(id));
}

QList<GraphAtomicSPtr> FxMapGraphAtomicFactory::atomics() const
{
    QList<GraphAtomicSPtr> result;
    DataDescAccessor* accessor = DataDescAccessor::instance();
    if (!accessor)
        return result;
    for (const Desc::FilterSPtr& filter : accessor->activeFilterTable()) {
        if (!filter || filter->typeNumber() != kFxMapFilterType)
            continue;
        for (const Desc::ParametersSetSPtr& set : filter->parametersSets()) {
            if (!set || (set->flags() & Desc::ParametersSet::kHiddenFromFxMapCatalogue) ||
                set->kind() == Desc::ParametersSet::Common || set->kind() == Desc::ParametersSet::Main)
                continue;
            result.append(GraphAtomicSPtr(new FxMapGraphAtomic(*set)));
        }
        // Only the first FX-map filter in the active table is used; sets of a later one with the
        // same type number would be ignored.
        break;
    }
    return result;
}

} // namespace Tev::VGRDataControl
