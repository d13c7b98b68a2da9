// The compositing family of the catalogue: one atomic per atomic filter of
// the description library, and the grayscale, colour and value input nodes
// and the output node.
#pragma once

#include "vgrdata/library/Filter.h"
#include "vgrdatacontrol/catalogue/GraphAtomic.h"

namespace Tev::VGRDataControl {

class CompGraphAtomic : public GraphAtomic {
public:
    enum Kind { Filter = 0, InputGrayscale = 1, InputColor = 2, InputValue = 3, Output = 4 };

    explicit CompGraphAtomic(const Tev::VGRData::Desc::Filter& filter);
    // For kind Filter the filter type is the id's "uid" item.
    CompGraphAtomic(const QString& id, int kind);
    // Kinds 1 to 4; any other kind gets an id of scheme and separator only.
    explicit CompGraphAtomic(int kind);

    // Null for a type the filter table does not know.
    static GraphAtomicSPtr fromFilterType(int type);
    static GraphAtomicSPtr inputGrayscale();
    static GraphAtomicSPtr inputColor();
    static GraphAtomicSPtr inputValue();
    static GraphAtomicSPtr output();

    unsigned int filterType() const { return m_filterType; }
    int atomicKind() const { return m_atomicKind; }

    QString label() const override;
    QStringList keywords() const override;
    QColor color() const override;
    QString help() const override;
    QString nodeType() const override;
    bool isPassthrough() const override;
    std::shared_ptr<Tev::Module::PluginDesc> pluginDesc() const override;
    QIcon icon() const override;

private:
    unsigned int m_filterType = 0;
    int m_atomicKind = Filter;
};

class CompGraphAtomicFactory : public GraphAtomicFactory {
public:
    GraphAtomicSPtr fromId(const QString& id) const override;
    QList<GraphAtomicSPtr> atomics() const override;
};

} // namespace Tev::VGRDataControl
