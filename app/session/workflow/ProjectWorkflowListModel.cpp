/*
 * Merges channel usages from three sources into one map: the workflow's channels, then the outputs
 * of the current asset, then the project's stored policies. A later source may replace the policy
 * of an entry but leaves its name, label and kind as the earlier one set them. A row is a position
 * in that map, so rows follow the key order and not the order of the sources. A new project, a new
 * asset or a changed stack rebuilds the whole map inside a model reset, while an edit of one
 * policy goes to the project and returns as a change of one row.
 */
#include "session/workflow/ProjectWorkflowListModel.h"

#include "assets/AssetsLogger.h"
#include "assets/projects/ProjectAsset.h"

#include "metacompositing/asset/TreeAsset.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "renderablebase/WorkflowChannel.h"
#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/workflows/WorkflowAsset.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/LoadLocker.h"

#include "data/objects/FieldEvent.h"

#include <memory>

namespace Tev::CrucProject {

using Policy = Tev::RenderableBase::UsageEnums::ComputationPolicy;

namespace {

const char* const kTag = "ProjectWorkflowListModel";
const QString kPoliciesField = QStringLiteral("usageComputationPolicies");
const QString kWorkflowField = QStringLiteral("workflow");

// Gives null without a service or a reference; the casts at the callers pass that null on, so one
// test after the cast covers a missing asset and one of the wrong type.
Tev::Assets::Asset* assetOf(const Tev::Assets::AssetReference* reference)
{
    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    return service && reference ? service->getAsset(reference) : nullptr;
}

} // namespace

bool ProjectWorkflowListModel::KeyLess::operator()(const QString& a, const QString& b) const
{
    // This order decides the rows and also which keys are equal: two keys of which neither sorts
    // before the other share one entry.
    return Tev::RenderableBase::lessUsageName(a, b);
}

ProjectWorkflowListModel::ProjectWorkflowListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

ProjectWorkflowListModel::~ProjectWorkflowListModel()
{
    // QObject's own destructor would cut these connections too, but only after the members that
    // the slots use are gone.
    disconnectProject();
    for (const QMetaObject::Connection& connection : m_assetConnections)
        disconnect(connection);
}

QModelIndex ProjectWorkflowListModel::parent(const QModelIndex&) const
{
    return {};
}

// A row has no children: answering the entries under a row would make every
// row look like a parent of the whole list to views and proxies.
int ProjectWorkflowListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int ProjectWorkflowListModel::columnCount(const QModelIndex& parent) const
{
    return m_project && !parent.isValid() ? 1 : 0;
}

// A row outside the list gives cend, which includes the -1 of an invalid index. Otherwise the map
// is walked from its start, so the cost grows with the row number.
ProjectWorkflowListModel::Entries::const_iterator ProjectWorkflowListModel::entryAt(int row) const
{
    if (row < 0 || row >= int(m_entries.size()))
        return m_entries.cend();
    return std::next(m_entries.cbegin(), row);
}

QVariant ProjectWorkflowListModel::data(const QModelIndex& index, int role) const
{
    const auto entry = entryAt(index.row());
    if (entry == m_entries.cend())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case UsageName:
        return entry->second.usageName;
    case UsageLabel:
        return entry->second.label;
    case IsCustom:
        return entry->second.kind == CustomUsage;
    case ComputationPolicy:
        return int(entry->second.policy);
    default:
        return {};
    }
}

bool ProjectWorkflowListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The policy is the only role that can be written, and without a project there is nowhere to
    // store it.
    if (!m_project || role != ComputationPolicy)
        return false;
    const auto found = entryAt(index.row());
    if (found == m_entries.cend())
        return false;
    // The copy does not depend on the map entry, so it stays usable if the project's notification
    // rebuilds the map during the call to set(). It is the lower-case key, not the name the row
    // shows.
    const QString key = found->first;
    const auto policy = static_cast<Policy>(value.toInt());
    m_entries[key].policy = policy;
    // The row is announced when the project's notification comes back.
    m_project->usageComputationPolicies.set(key, policy);
    return true;
}

QHash<int, QByteArray> ProjectWorkflowListModel::roleNames() const
{
    // Starts from the base class's names, so the standard roles such as "display" stay reachable
    // from QML.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(UsageName, QByteArrayLiteral("usageNameRole"));
    names.insert(UsageLabel, QByteArrayLiteral("usageLabelRole"));
    names.insert(IsCustom, QByteArrayLiteral("isCustomRole"));
    names.insert(ComputationPolicy, QByteArrayLiteral("computationPolicyRole"));
    return names;
}

void ProjectWorkflowListModel::disconnectProject()
{
    for (const QMetaObject::Connection& connection : m_projectConnections)
        disconnect(connection);
    m_projectConnections.clear();
}

void ProjectWorkflowListModel::setProject(Tev::Assets::ProjectAsset* project)
{
    if (project == m_project)
        return;
    beginResetModel();
    // The old project is cut off before the new one is connected, so a late change of the old one
    // cannot rebuild a list that no longer belongs to it.
    disconnectProject();
    if (project) {
        m_projectConnections.push_back(connect(project, &Tev::Data::SerializableData::changed, this,
                                               &ProjectWorkflowListModel::onProjectChanged));
        // A dying project clears the list by itself. That path does not read from the project:
        // m_project is null by the time refreshUsages runs, and it returns with no rows.
        m_projectConnections.push_back(
            connect(project, &QObject::destroyed, this, [this] { setProject(nullptr); }));
    }
    m_project = project;
    refreshUsages();
    endResetModel();
}

void ProjectWorkflowListModel::setAssetRef(Tev::Assets::AssetReference* assetRef)
{
    if (assetRef == m_assetRef)
        return;
    for (const QMetaObject::Connection& connection : m_assetConnections)
        disconnect(connection);
    m_assetConnections.clear();
    // The connections belong to one asset reference, so they are made anew for each. If the
    // reference is destroyed, the call with null drops the pointer and rebuilds the list without
    // the asset's outputs.
    if (assetRef) {
        m_assetConnections.push_back(
            connect(assetRef, &QObject::destroyed, this, [this] { setAssetRef(nullptr); }));
        // An unsaved stack keeps its reference while layers come and go: the
        // window's is a preset over it.
        Tev::Assets::Asset* asset = assetOf(assetRef);
        if (auto* preset = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(asset))
            asset = preset->sourceAsset();
        // Only a stack has layers to follow. For another kind of asset, or a preset without a
        // source, the cast gives null and just the destroyed connection remains.
        if (auto* stack = qobject_cast<Tev::MetaCompositing::TreeAsset*>(asset))
            m_assetConnections.push_back(connect(stack, &Tev::MetaCompositing::TreeAsset::topologyChanged, this,
                                                 &ProjectWorkflowListModel::resetUsages));
    }
    beginResetModel();
    m_assetRef = assetRef;
    refreshUsages();
    endResetModel();
}

// Sorts the project's events into two paths: a change of one policy updates its row in place,
// while a wider change of the policies or of the workflow resets the model. Changes of other
// fields are ignored.
void ProjectWorkflowListModel::onProjectChanged(const Tev::Data::FieldEvent& event)
{
    if (event.fieldName == kPoliciesField && (event.changeType == 2 || event.changeType == 3)) {
        // The map is searched with the lower-case key, but the project is asked with the key as
        // the event spells it: for "BaseColor" the entry is found under "basecolor" and the policy
        // is read for "BaseColor". The row's present policy is the fallback.
        const QString key = event.key.toString().toLower();
        const auto found = m_entries.find(key);
        if (found == m_entries.end() || !m_project)
            return;
        found->second.policy = m_project->usageComputationPolicies.value(event.key.toString(), found->second.policy);
        // No entry is added or removed on this path, so the row number holds and dataChanged is
        // enough; a reset would cost views their selection and scroll position.
        const int row = int(std::distance(m_entries.begin(), found));
        const QModelIndex changed = index(row, 0);
        emit dataChanged(changed, changed, {ComputationPolicy});
        return;
    }
    // An event without a field name does not tell what changed, so it is taken to concern the
    // usages as well.
    if (event.fieldName == kPoliciesField || event.fieldName == kWorkflowField || event.fieldName.isEmpty())
        resetUsages();
}

void ProjectWorkflowListModel::resetUsages()
{
    beginResetModel();
    refreshUsages();
    endResetModel();
}

void ProjectWorkflowListModel::refreshUsages()
{
    // Clearing comes first, so a project without a workflow ends with an empty list, even when the
    // current asset has outputs or policies are stored.
    m_entries.clear();
    if (!m_project || !m_project->workflow.value())
        return;

    const Tev::Assets::AssetReference* workflowRef = m_project->workflow.value();
    const auto storedPolicies = m_project->usageComputationPolicies.values();
    std::unique_ptr<Tev::RenderableBase::UserWorkflow> userWorkflow;
    auto* workflowAsset = qobject_cast<Tev::RenderableBase::WorkflowAsset*>(assetOf(workflowRef));
    // A missing workflow is only logged. The steps below still list the asset's outputs and the
    // stored policies, with userWorkflow left null.
    if (!workflowAsset) {
        Tev::Assets::assetsLogger().warning(kTag)
            << "Tev::CrucProject::ProjectWorkflowListModel::refreshUsages(): the workflow " << workflowRef->toString()
            << " was not found";
    } else {
        // Held to the end of this block, while the channels are read and the UserWorkflow is built
        // from the data.
        const Tev::Assets::LoadLocker lock = workflowAsset->lockLoaded();
        if (const Tev::RenderableBase::WorkflowData* workflowData = workflowAsset->workflowData()) {
            for (const Tev::RenderableBase::WorkflowChannel& channel : workflowData->workflowChannels) {
                const QString name = channel.usage().resolvedName();
                // The key is lower case while the entry keeps the spelling to show. emplace leaves
                // an existing entry alone, so a second channel of the same name adds no row.
                m_entries.emplace(name.toLower(),
                                  Entry{name, Tev::RenderableBase::usageDisplayName(channel.usage()), WorkflowUsage,
                                        Tev::RenderableBase::UsageEnums::AlwaysCompute});
            }
            userWorkflow = std::make_unique<Tev::RenderableBase::UserWorkflow>(*workflowData, storedPolicies);
        }
    }

    auto* renderable = qobject_cast<Tev::RenderableBase::RenderableAsset*>(assetOf(m_assetRef));
    const Tev::RenderableBase::RenderableIODesc* description = renderable ? renderable->getIODesc() : nullptr;
    if (description) {
        for (const Tev::RenderableBase::OutputDesc* output : description->outputs) {
            if (!output) {
                Tev::Assets::assetsLogger().warning(kTag)
                    << "Tev::CrucProject::ProjectWorkflowListModel::refreshUsages(): the asset "
                    << renderable->debugString() << " contains a null output desc.";
                continue;
            }
            for (const Tev::RenderableBase::Usage& usage : output->usages) {
                // With a workflow, only the usages it offers are listed; without one, every output
                // usage gets in.
                if (userWorkflow && !userWorkflow->offersChannel(usage))
                    continue;
                const QString key = usage.resolvedName().toLower();
                // Without a workflow a usage keeps the policy the user stored, else Auto.
                const Policy policy =
                    userWorkflow ? userWorkflow->computationPolicy(usage)
                                 : storedPolicies.value(key, Tev::RenderableBase::UsageEnums::Auto);
                // A usage that is already listed changes only its policy. A workflow channel
                // "BaseColor" starts with AlwaysCompute; if an output carries the same usage, the
                // policy becomes the one userWorkflow gives, and the row stays a WorkflowUsage.
                const auto found = m_entries.find(key);
                if (found != m_entries.end())
                    found->second.policy = policy;
                else
                    m_entries.emplace(key, Entry{usage.resolvedName(), Tev::RenderableBase::usageDisplayName(usage),
                                                 CustomUsage, policy});
            }
        }
    }

    // Runs last, so the stored choice wins over both earlier sources. A stored usage that no
    // channel or output has still gets a row, as a custom one, and so stays visible when the
    // current asset changes.
    for (auto it = storedPolicies.cbegin(); it != storedPolicies.cend(); ++it) {
        const QString key = it.key().toLower();
        const auto found = m_entries.find(key);
        if (found != m_entries.end())
            found->second.policy = it.value();
        else
            m_entries.emplace(key, Entry{it.key(),
                                         Tev::RenderableBase::usageDisplayName(
                                             Tev::RenderableBase::Usage(it.key(), it.key(), Tev::RenderableBase::Usage::Custom)),
                                         CustomUsage, it.value()});
    }
}

} // namespace Tev::CrucProject
