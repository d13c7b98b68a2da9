// A project of the library: its own tree of collections, the workflow its
// materials are made for with the per-channel computation policies of that
// workflow, and the session of documents open in its workspace tabs. While
// loaded it keeps its workflow asset loaded. Main thread, except `load` and
// `unload`, which the asset base runs on pool threads.
#pragma once

#include "assets/Asset.h"
#include "assets/LoadLocker.h"
#include "assets/projects/Session.h"

#include "renderablebase/workflows/UserWorkflow.h"

#include "data/objects/Field.h"
#include "data/objects/HashMap.h"

#include <QString>

namespace Tev::Assets {

class ProjectAsset : public Asset {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;
    static const QString& typeName();

    explicit ProjectAsset(QObject* parent = nullptr);
    ~ProjectAsset() override;

    const QString& assetTypeName() const override;
    bool fillDefaultMetaData(MetaData& metaData) override;
    void updateDependencies() override;
    void load() override;
    void unload() override;
    QStringList debugInfo() const override;

    // Stored under the lower-cased usage name; replaces an earlier entry.
    void setUsageComputationPolicy(const QString& usageName, Tev::RenderableBase::UsageEnums::ComputationPolicy policy);

    Tev::Data::Field<AssetReference*> rootCollection;
    Tev::Data::Field<Tev::CrucProject::Session*> session;
    Tev::Data::Field<AssetReference*> workflow;
    Tev::Data::HashMap<QString, Tev::RenderableBase::UsageEnums::ComputationPolicy> usageComputationPolicies;

private:
    LoadLocker m_workflowLock;
};

} // namespace Tev::Assets
