#include "vgrdatacontrol/catalogue/CompGraphAtomic.h"

#include "vgrdata/library/Filters.h"
#include "vgrdata/library/TypeEnum.h"
#include "vgrdatacontrol/controllers/node/CompOutputNodeController.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/controllers/node/NodeController.h"

#include <QCoreApplication>
#include <QObject>

namespace Tev::VGRDataControl {

namespace Desc = Tev::VGRData::Desc;

namespace {

const char* const kFilters = "Tev::VGRData::Desc::Filters";
constexpr unsigned int kDotFilterType = 26;
constexpr int kValueTypes = 4084;
constexpr int kImageAndValueTypes = 4087;

struct FixedRow {
    const char* path;
    const char* label;
    const char* icon;
};

// Indexed by kind; the Filter row has no fixed texts.
constexpr FixedRow kFixed[] = {
    {"compnode", nullptr, nullptr},
    {"compnode_inputgrayscale", QT_TRANSLATE_NOOP("QObject", "Input Grayscale"), "comp_inputgrayscale.svg"},
    {"compnode_inputcolor", QT_TRANSLATE_NOOP("QObject", "Input Color"), "comp_inputcolor.svg"},
    {"compnode_inputnumeric", QT_TRANSLATE_NOOP("QObject", "Input Value"), "comp_inputnumeric.svg"},
    {"compnode_output", QT_TRANSLATE_NOOP("QObject", "Output"), "comp_output.svg"},
};

const FixedRow* fixedRow(int kind)
{
    return kind >= CompGraphAtomic::InputGrayscale && kind <= CompGraphAtomic::Output ? &kFixed[kind] : nullptr;
}

QString idOfKind(int kind)
{
    const FixedRow* row = fixedRow(kind);
    return row ? AtomicId::make(QLatin1String(row->path)) : AtomicId::make(QString());
}

// Looked up on every use: the accessor may have been released meanwhile.
Desc::FilterSPtr description(unsigned int filterType)
{
    DataDescAccessor* accessor = DataDescAccessor::instance();
    Desc::Filters* filters = accessor ? accessor->filters() : nullptr;
    return filters ? filters->findByType(int32_t(filterType)) : nullptr;
}

// Value parameters that may also be fed by an image connect as images only.
int connectorMask(uint32_t mask)
{
    if (mask & (Desc::Type::FLOAT1 | Desc::Type::FLOAT4))
        return int(mask & Desc::Type::IMAGE);
    return int(mask);
}

} // namespace

CompGraphAtomic::CompGraphAtomic(const Desc::Filter& filter)
    : GraphAtomic(AtomicId::make(QStringLiteral("compnode"), QStringLiteral("uid"),
                                 QString::number(unsigned(filter.typeNumber())))),
      m_filterType(unsigned(filter.typeNumber())), m_atomicKind(Filter)
{
}

CompGraphAtomic::CompGraphAtomic(const QString& id, int kind)
    : GraphAtomic(id), m_filterType(kind == Filter ? AtomicId::queryNumber(id, QStringLiteral("uid")) : 0),
      m_atomicKind(kind)
{
}

CompGraphAtomic::CompGraphAtomic(int kind) : GraphAtomic(idOfKind(kind)), m_atomicKind(kind) {}

GraphAtomicSPtr CompGraphAtomic::fromFilterType(int type)
{
    const Desc::FilterSPtr filter = type >= 0 ? description(unsigned(type)) : nullptr;
    return filter ? GraphAtomicSPtr(new CompGraphAtomic(*filter)) : GraphAtomicSPtr();
}

GraphAtomicSPtr CompGraphAtomic::inputGrayscale()
{
    return GraphAtomicSPtr(new CompGraphAtomic(InputGrayscale));
}

GraphAtomicSPtr CompGraphAtomic::inputColor()
{
    return GraphAtomicSPtr(new CompGraphAtomic(InputColor));
}

GraphAtomicSPtr CompGraphAtomic::inputValue()
{
    return GraphAtomicSPtr(new CompGraphAtomic(InputValue));
}

GraphAtomicSPtr CompGraphAtomic::output()
{
    return GraphAtomicSPtr(new CompGraphAtomic(Output));
}

QString CompGraphAtomic::label() const
{
    if (m_atomicKind == Filter) {
        const Desc::FilterSPtr filter = description(m_filterType);
        return filter ? QCoreApplication::translate(kFilters, filter->label().toUtf8().constData()) : QString();
    }
    const FixedRow* row = fixedRow(m_atomicKind);
    return row ? QObject::tr(row->label) : QString();
}

QStringList CompGraphAtomic::keywords() const
{
    return {};
}

QColor CompGraphAtomic::color() const
{
    switch (m_atomicKind) {
    case Filter: {
        Desc::Filters::Rgba colour;
        Desc::Filters::typeColor(int32_t(m_filterType), colour);
        return QColor(colour.red, colour.green, colour.blue, colour.alpha);
    }
    case InputGrayscale:
    case InputColor:
    case InputValue:
        return QColor(163, 161, 178, 255);
    case Output:
        return QColor(132, 130, 153, 255);
    default:
        return QColor();
    }
}

QString CompGraphAtomic::help() const
{
    if (m_atomicKind != Filter)
        return QString();
    const Desc::FilterSPtr filter = description(m_filterType);
    return filter ? QCoreApplication::translate(kFilters, filter->help().toUtf8().constData()) : QString();
}

QString CompGraphAtomic::nodeType() const
{
    return QStringLiteral("compnode");
}

bool CompGraphAtomic::isPassthrough() const
{
    return m_filterType == kDotFilterType;
}

std::shared_ptr<Tev::Module::PluginDesc> CompGraphAtomic::pluginDesc() const
{
    std::shared_ptr<Tev::Module::PluginDesc> desc = newPluginDesc(nodeType());
    switch (m_atomicKind) {
    case Filter:
        if (const Desc::FilterSPtr filter = description(m_filterType)) {
            for (const Desc::ParametersSetSPtr& set : filter->parametersSets()) {
                if (!set)
                    continue;
                for (const auto& parameter : set->parameters()) {
                    if (parameter->isInput)
                        addPluginInput(*desc, parameter->identifier.toStdString(), connectorMask(parameter->type));
                }
            }
            addPluginOutput(*desc, uniqueFilterOutputIdentifier(), int(filter->outputTypes()));
        }
        break;
    case InputGrayscale:
        addPluginOutput(*desc, uniqueFilterOutputIdentifier(), Desc::Type::GRAYSCALE);
        break;
    case InputColor:
        addPluginOutput(*desc, uniqueFilterOutputIdentifier(), Desc::Type::COLOR);
        break;
    case InputValue:
        addPluginOutput(*desc, uniqueFilterOutputIdentifier(), kValueTypes);
        break;
    case Output:
        addPluginInput(*desc, inputNodeOutputIdentifier(), kImageAndValueTypes);
        break;
    default:
        break;
    }
    return desc;
}

QIcon CompGraphAtomic::icon() const
{
    if (m_atomicKind == Filter) {
        if (m_filterType == kDotFilterType)
            return catalogueIcon(QStringLiteral("passthrough.svg"));
        const Desc::FilterSPtr filter = description(m_filterType);
        return filter ? catalogueIcon(QStringLiteral("comp_") + filter->identifier() + QStringLiteral(".svg")) : QIcon();
    }
    const FixedRow* row = fixedRow(m_atomicKind);
    return row ? catalogueIcon(QLatin1String(row->icon)) : QIcon();
}

GraphAtomicSPtr CompGraphAtomicFactory::fromId(const QString& id) const
{
    const QString path = AtomicId::pathOf(id);
    for (int kind = CompGraphAtomic::Filter; kind <= CompGraphAtomic::Output; ++kind) {
        if (path == QLatin1String(kFixed[kind].path))
            return GraphAtomicSPtr(new CompGraphAtomic(id, kind));
    }
    return {};
}

QList<GraphAtomicSPtr> CompGraphAtomicFactory::atomics() const
{
    QList<GraphAtomicSPtr> result;
    if (DataDescAccessor* accessor = DataDescAccessor::instance()) {
        for (const Desc::FilterSPtr& filter : accessor->activeFilterTable()) {
            if (filter && !(filter->filterFlags() & Desc::Filter::kHiddenFromCatalogue))
                result.append(GraphAtomicSPtr(new CompGraphAtomic(*filter)));
        }
    }
    result.append(CompGraphAtomic::inputColor());
    result.append(CompGraphAtomic::inputGrayscale());
    result.append(CompGraphAtomic::inputValue());
    result.append(CompGraphAtomic::output());
    return result;
}

} // namespace Tev::VGRDataControl
