// The FX-map family of the catalogue: one atomic per node kind of the FX-map
// filter's description (quadrant, switch, iterate, dot).
#pragma once

#include "vgrdata/library/ParametersSet.h"
#include "vgrdatacontrol/catalogue/GraphAtomic.h"

#include <string>

namespace Tev::VGRDataControl {

class FxMapGraphAtomic : public GraphAtomic {
public:
    explicit FxMapGraphAtomic(const Tev::VGRData::Desc::ParametersSet& set);
    explicit FxMapGraphAtomic(const QString& id);

    // The FX-map filter's parameters set of that name, or null.
    static Tev::VGRData::Desc::ParametersSetSPtr parametersSet(const std::string& name);
    // Null for a name no parameters set has.
    static GraphAtomicSPtr fromName(const QString& name);

    std::string nodeName() const { return m_nodeName; }

    QString label() const override;
    QStringList keywords() const override;
    QColor color() const override;
    QString help() const override;
    QString nodeType() const override;
    bool isPassthrough() const override;
    std::shared_ptr<Tev::Module::PluginDesc> pluginDesc() const override;
    QIcon icon() const override;

private:
    const std::string m_nodeName;
};

class FxMapGraphAtomicFactory : public GraphAtomicFactory {
public:
    GraphAtomicSPtr fromId(const QString& id) const override;
    QList<GraphAtomicSPtr> atomics() const override;
};

} // namespace Tev::VGRDataControl
