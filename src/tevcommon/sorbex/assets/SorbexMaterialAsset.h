// A graph of a cooked archive used as a material: a graph whose user tag does
// not mark it as a filter.
#pragma once

#include "sorbex/assets/GraphAsset.h"

namespace Tev::Sorbex {

class SorbexMaterialAsset : public GraphAsset {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 200;
    static const QString& typeName();

    explicit SorbexMaterialAsset(QObject* parent = nullptr);
    ~SorbexMaterialAsset() override;

    const QString& assetTypeName() const override;
    const QString& assetKind() const override;
};

} // namespace Tev::Sorbex
