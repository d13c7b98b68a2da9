// The function-graph family of the catalogue: one atomic per function of the
// function-node library that a function graph may hold, with an icon per
// function type, extra search words and a colour per category.
#pragma once

#include "vgrdata/library/Function.h"
#include "vgrdatacontrol/catalogue/GraphAtomic.h"

#include <QMap>
#include <QPair>

namespace Tev::VGRDataControl {

class FuncGraphAtomic : public GraphAtomic {
public:
    explicit FuncGraphAtomic(const Tev::VGRData::Desc::FunctionSPtr& function);
    explicit FuncGraphAtomic(const QString& id);

    // Null for a type the library does not know.
    static GraphAtomicSPtr fromFunctionType(int type);
    // The translated "category/label" text split at its "/"; without exactly
    // one "/" both are the whole text.
    static QPair<QString, QString> categoryAndLabel(int type);
    // Built once, with the translations active at that moment.
    static const QMap<unsigned int, QStringList>& keywordTable();

    unsigned int functionType() const { return m_functionType; }

    QString label() const override;
    QStringList keywords() const override;
    QColor color() const override;
    QColor categoryColor() const override;
    QString help() const override;
    QString nodeType() const override;
    bool isPassthrough() const override;
    std::shared_ptr<Tev::Module::PluginDesc> pluginDesc() const override;
    QIcon icon() const override;

private:
    const unsigned int m_functionType;
};

class FuncGraphAtomicFactory : public GraphAtomicFactory {
public:
    GraphAtomicSPtr fromId(const QString& id) const override;
    QList<GraphAtomicSPtr> atomics() const override;
};

} // namespace Tev::VGRDataControl
