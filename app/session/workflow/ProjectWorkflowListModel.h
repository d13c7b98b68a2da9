// The channel usages of the open project, as the channel panel lists them:
// the channels of the project's workflow, then the usages that the outputs of
// the current tweaked asset and the project's stored policies add, each with
// the computation policy the user chose. A policy written through the model
// goes into the project, whose change notification updates the row.
// Main thread only.
#pragma once

#include "renderablebase/workflows/UserWorkflow.h"

#include <QAbstractListModel>
#include <QMetaObject>
#include <QString>

#include <map>
#include <vector>

namespace Tev::Assets {
class AssetReference;
class ProjectAsset;
} // namespace Tev::Assets

namespace Tev::Data {
struct FieldEvent;
}

namespace Tev::CrucProject {

class ProjectWorkflowListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // UsageLabel: the name the channel is shown by ("Base Color").
    enum Role { UsageName = Qt::UserRole + 1, IsCustom, ComputationPolicy, UsageLabel };
    Q_ENUM(Role)

    enum Kind { WorkflowUsage = 1, CustomUsage = 2 };

    explicit ProjectWorkflowListModel(QObject* parent = nullptr);
    ~ProjectWorkflowListModel() override;

    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    void setProject(Tev::Assets::ProjectAsset* project);
    Tev::Assets::ProjectAsset* project() const { return m_project; }
    // The asset whose outputs join the usages; not owned. A stack's usages
    // follow its layers as they come and go.
    void setAssetRef(Tev::Assets::AssetReference* assetRef);
    Tev::Assets::AssetReference* assetRef() const { return m_assetRef; }
    // Rebuilds the rows; callers wrap it in a model reset.
    void refreshUsages();
    // refreshUsages inside a model reset.
    void resetUsages();

private:
    struct Entry {
        QString usageName;
        QString label;
        int kind = WorkflowUsage;
        Tev::RenderableBase::UsageEnums::ComputationPolicy policy = Tev::RenderableBase::UsageEnums::Auto;
    };
    struct KeyLess {
        bool operator()(const QString& a, const QString& b) const;
    };
    using Entries = std::map<QString, Entry, KeyLess>;

    void onProjectChanged(const Tev::Data::FieldEvent& event);
    Entries::const_iterator entryAt(int row) const;
    void disconnectProject();

    Tev::Assets::ProjectAsset* m_project = nullptr;
    Tev::Assets::AssetReference* m_assetRef = nullptr;
    std::vector<QMetaObject::Connection> m_projectConnections;
    std::vector<QMetaObject::Connection> m_assetConnections;
    Entries m_entries;
};

} // namespace Tev::CrucProject
