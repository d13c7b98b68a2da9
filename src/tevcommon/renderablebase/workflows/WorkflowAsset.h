// The asset that stands for one workflow file: it holds the file's
// description once loaded or initialised. The asset lives on the main
// thread; `load` may run on the database's loading pool, so the held
// description is swapped under a mutex and released in its own thread.
#pragma once

#include "assets/Asset.h"

#include <memory>
#include <mutex>

namespace Tev::RenderableBase {

class WorkflowData;

class WorkflowAsset : public Tev::Assets::Asset {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;
    static const QString& typeName();

    explicit WorkflowAsset(QObject* parent = nullptr);
    ~WorkflowAsset() override;

    const QString& assetTypeName() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    // With a description: the hash of the asset's own document; else the
    // hash of its file.
    QByteArray generateId() const override;
    void load() override;
    void unload() override;
    QStringList debugInfo() const override;

    // Gives the asset its name and a copy of the description, a child of the asset.
    void initWorkflowAsset(const QString& name, const WorkflowData& description);

    // The held description, or null.
    WorkflowData* workflowData() const;

private:
    void replaceDescription(WorkflowData* description);

    mutable std::mutex m_mutex; // guards m_description
    WorkflowData* m_description = nullptr;
};

} // namespace Tev::RenderableBase
