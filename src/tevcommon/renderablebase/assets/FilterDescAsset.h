// The library entry of a filter before, or instead of, a renderable one: the
// filter manager makes one per filter name under "filterDesc://<name>". It
// renders nothing and adds no fields.
#pragma once

#include "assets/Asset.h"

namespace Tev::RenderableBase {

class FilterDescAsset : public Tev::Assets::Asset {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;
    static const QString& typeName();

    explicit FilterDescAsset(QObject* parent = nullptr);
    ~FilterDescAsset() override;

    const QString& assetTypeName() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    // Nothing: a description has no load state worth showing.
    QStringList debugInfo() const override;
};

} // namespace Tev::RenderableBase
