// The asset of one cooked graph archive (a ".vgrar" file). While loaded it
// holds the archive's package; its children are one graph asset per graph,
// a filter or a material by the graph's user tag. A re-imported archive
// makes the graphs of its previous version point at their new versions.
//
// Threads: load, unload and discoverChildren run on the database's pool
// threads; the package pointer is guarded by its mutex.
#pragma once

#include "sorbex/GraphInstance.h"

#include "assets/Asset.h"

#include <mutex>

namespace Tev::Sorbex {

class SorbexArchiveAsset : public Tev::Assets::Asset {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;
    static const QString& typeName();

    explicit SorbexArchiveAsset(QObject* parent = nullptr);
    ~SorbexArchiveAsset() override;

    const QString& assetTypeName() const override;
    // Nothing to fill: the graphs describe themselves.
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    // A damaged or missing archive loads no package (with a warning).
    void load() override;
    void unload() override;
    QList<Tev::Assets::Asset*> discoverChildren() override;
    void adoptPreviousVersion() override;
    bool isMadeAgainFromItsFile() const override;

    // The package while loaded, else null.
    PackageSPtr package() const;

private:
    mutable std::mutex m_mutex;
    PackageSPtr m_package;
};

} // namespace Tev::Sorbex
