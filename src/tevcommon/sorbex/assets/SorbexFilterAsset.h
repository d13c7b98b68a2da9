// A graph of a cooked archive used as a filter ("crucivel::type=filter" in
// its user tag), with the filter and variation types its user tag gives.
#pragma once

#include "sorbex/assets/GraphAsset.h"

namespace Tev::Sorbex {

class SorbexFilterAsset : public GraphAsset {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 200;
    static const QString& typeName();

    explicit SorbexFilterAsset(QObject* parent = nullptr);
    ~SorbexFilterAsset() override;

    const QString& assetTypeName() const override;
    const QString& assetKind() const override;
    void initFromGraphInfo(const Tev::Assets::AssetReference* archive, const QString& graphUrl,
                           const GraphInfo& info) override;

    Tev::Data::Field<QString> filterType;
    Tev::Data::Field<QString> filterVariationType;
};

} // namespace Tev::Sorbex
