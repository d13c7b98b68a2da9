/*
 * Rebuilds the channel list when its inputs are set and follows the edits made to it. The setters
 * for the supported channels, the workflow, the workflow-only switch and the filter store their
 * value and call rebuildChannels, which picks the candidate usages, gives each a remembered or
 * default tick and refreshes the exportable list. An edit through the model's setData arrives in
 * slot_channelDataChanged instead, which updates the exportable list and the remembered states.
 * Those states outlive a rebuild, so a remembered choice returns when its channel does.
 */
#include "channels/QQChannelsManager.h"
#include "channels/QQChannelsManagerPrivate.h"

#include "update/CrucGuiLogger.h"

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include <QHash>
#include <QMap>
#include <QtQml>

#include <algorithm>

namespace Tev::CrucGUI {

using Tev::RenderableBase::Usage;
using Tev::RenderableBase::Usages;

namespace {
const char* const kTag = "QQChannelsManager";
}

QQChannelsManagerPrivate::QQChannelsManagerPrivate(QQChannelsManager* owner)
    : owner(owner)
{
    connect(&model, &ChannelsModel::dataChanged, this, &QQChannelsManagerPrivate::slot_channelDataChanged);
}

QQChannelsManagerPrivate::~QQChannelsManagerPrivate() = default;

// The sources have a fixed order: an export filter wins over the workflow-only switch, which wins
// over the supported list. A chosen source that yields nothing gives an empty list, with no fall
// back to the next one.
Usages QQChannelsManagerPrivate::candidateUsages() const
{
    Usages candidates;
    if (exportFilter) {
        auto* service = Tev::Assets::AssetDatabaseService::instance();
        auto* renderable = service ? qobject_cast<Tev::RenderableBase::RenderableAsset*>(service->getAsset(exportFilter))
                                   : nullptr;
        const Tev::RenderableBase::RenderableIODesc* description = renderable ? renderable->getIODesc() : nullptr;
        if (!description) {
            crucGuiLogger().warning(kTag) << "Tev::CrucGUI::QQChannelsManagerPrivate::rebuildChannels(): export filter "
                                          << Tev::Assets::assetReferenceToString(exportFilter)
                                          << " is no renderable asset with outputs: no channels";
            return candidates;
        }
        for (const Tev::RenderableBase::OutputDesc* output : description->outputs)
            if (output)
                for (const Usage& usage : output->usages)
                    candidates << usage;
    } else if (showOnlyWorkflowChannels) {
        if (userWorkflow && userWorkflow->data())
            candidates = userWorkflow->data()->channelUsages();
    } else {
        for (const QVariant& element : supportedChannels) {
            // convert changes the variant in place, so it works on a copy. An element that is no
            // Usage and cannot become one adds a default Usage.
            QVariant converted = element;
            const int usageType = qMetaTypeId<Usage>();
            const bool isUsage = converted.userType() == usageType || converted.convert(usageType);
            candidates << (isUsage ? converted.value<Usage>() : Usage());
        }
    }
    return candidates;
}

// Decides the tick of a usage that has no remembered one. With a filter every output starts
// ticked; without filter and workflow none does; with a workflow alone, a usage starts ticked if
// the workflow has a channel for it or its policy is AlwaysCompute.
bool QQChannelsManagerPrivate::defaultEnablement(const Usage& usage) const
{
    if (exportFilter)
        return true;
    if (!userWorkflow)
        return false;
    if (userWorkflow->data() && userWorkflow->data()->hasChannelForUsage(usage.resolvedName()))
        return true;
    // The lookup uses the lower-case name: "BaseColor" is sought as "basecolor".
    const auto policy = userWorkflow->policies().constFind(usage.resolvedName().toLower());
    return policy != userWorkflow->policies().constEnd()
        && policy.value() == Tev::RenderableBase::UsageEnums::AlwaysCompute;
}

// Ticks not marked as saved are lost here and fall back to the default. addChannel refuses a usage
// whose name is already listed, so the first candidate of a name decides the row.
void QQChannelsManagerPrivate::rebuildChannels()
{
    model.clear();
    for (const Usage& usage : candidateUsages()) {
        bool enabled = false;
        bool saved = false;
        // A remembered tick outranks the default, even when it is false. The name must match
        // exactly, including case.
        const auto state = std::find_if(exportChannelEnablementStates.cbegin(), exportChannelEnablementStates.cend(),
                                        [&usage](const QPair<QString, bool>& pair) {
                                            return pair.first == usage.resolvedName();
                                        });
        if (state != exportChannelEnablementStates.cend()) {
            enabled = state->second;
            saved = true;
        } else {
            enabled = defaultEnablement(usage);
        }
        model.addChannel(usage, enabled, saved);
    }
    updateExportableChannels();
}

void QQChannelsManagerPrivate::updateExportableChannels()
{
    QVariantList exportable;
    for (const ChannelsModel::Channel* channel : model.channels())
        if (channel->computeEnabled)
            exportable << QVariant::fromValue(channel->usage);
    exportableChannels = exportable;
    emit owner->exportableChannelsChanged();
}

// Starts from the stored states, so those of channels absent from the model survive; listed
// channels then overwrite or remove theirs. With a and z stored, and a model holding a unmarked
// and b marked and ticked, a is removed, b enters as true and z stays.
void QQChannelsManagerPrivate::storeEnablementStates()
{
    QHash<QString, bool> byName;
    for (const auto& state : exportChannelEnablementStates)
        byName.insert(state.first, state.second);
    for (const ChannelsModel::Channel* channel : model.channels()) {
        if (channel->computationEnablementSaved)
            byName.insert(channel->usage.resolvedName(), channel->computeEnabled);
        else
            byName.remove(channel->usage.resolvedName());
    }
    // QMap orders by QString's less-than: case-sensitive, by code unit.
    QMap<QString, bool> sorted;
    // QHash has no fixed order; sorting gives equal sets equal lists, which the comparison in
    // setExportChannelEnablementStates depends on.
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        sorted.insert(it.key(), it.value());
    ChannelEnablementStates states;
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
        states.append(qMakePair(it.key(), it.value()));
    // Assigned directly, as the setter would reset the model these values came from.
    exportChannelEnablementStates = states;
    emit owner->exportChannelEnablementStatesChanged();
}

// A tick alone is not remembered: for a row without the saved mark, storeEnablementStates removes
// the entry. Setting the mark then stores the current tick.
void QQChannelsManagerPrivate::slot_channelDataChanged(const QModelIndex&, const QModelIndex&,
                                                       const QVector<int>& roles)
{
    if (roles.contains(ChannelsModel::ComputeEnabledRole)) {
        updateExportableChannels();
        storeEnablementStates();
    }
    if (roles.contains(ChannelsModel::ComputationEnablementSavedRole))
        storeEnablementStates();
}

QQChannelsManager::QQChannelsManager(QQuickItem* parent)
    : QQuickItem(parent)
    , d(new QQChannelsManagerPrivate(this))
{
    d->updateExportableChannels();
}

QQChannelsManager::~QQChannelsManager()
{
    // The private object has no parent to delete it. The model lives inside it, so pointers from
    // model() and channels() end with the item.
    delete d;
}

void QQChannelsManager::registerQmlTypes()
{
    // The remembered states travel through QML between the manager and the
    // user settings.
    qRegisterMetaType<QVector<QPair<QString, bool>>>("QVector<QPair<QString,bool> >");
    qmlRegisterType<ChannelsModel>("QQCrucivel", 1, 0, "ChannelsModel");
    qmlRegisterType<QQChannelsManager>("QQCrucivel", 1, 0, "QQChannelsManager");
}

QVariant QQChannelsManager::channels() const
{
    return QVariant::fromValue(static_cast<QObject*>(&d->model));
}

ChannelsModel* QQChannelsManager::model() const
{
    return &d->model;
}

QVariantList QQChannelsManager::supportedChannels() const
{
    return d->supportedChannels;
}

void QQChannelsManager::setSupportedChannels(const QVariantList& channels)
{
    d->supportedChannels = channels;
    d->rebuildChannels();
    emit supportedChannelsChanged();
}

QVariantList QQChannelsManager::exportableChannels() const
{
    return d->exportableChannels;
}

bool QQChannelsManager::showOnlyWorkflowChannels() const
{
    return d->showOnlyWorkflowChannels;
}

void QQChannelsManager::setShowOnlyWorkflowChannels(bool show)
{
    d->showOnlyWorkflowChannels = show;
    d->rebuildChannels();
}

Tev::RenderableBase::UserWorkflowSPtr QQChannelsManager::userWorkflow() const
{
    return d->userWorkflow;
}

// The workflow matters even when its channels are not the source, since it also sets the default
// ticks; a filter overrides both uses.
void QQChannelsManager::setUserWorkflow(const Tev::RenderableBase::UserWorkflowSPtr& workflow)
{
    d->userWorkflow = workflow;
    d->rebuildChannels();
}

Tev::Assets::AssetReference* QQChannelsManager::exportFilter() const
{
    return d->exportFilter;
}

void QQChannelsManager::setExportFilter(Tev::Assets::AssetReference* filter)
{
    // Compares the pointers, not what they refer to.
    if (d->exportFilter == filter)
        return;
    d->exportFilter = filter;
    d->rebuildChannels();
}

ChannelEnablementStates QQChannelsManager::exportChannelEnablementStates() const
{
    return d->exportChannelEnablementStates;
}

void QQChannelsManager::setExportChannelEnablementStates(const ChannelEnablementStates& states)
{
    // Ends the round trip when QML writes back the states it was just notified of; otherwise each
    // write would reset the model and signal again.
    if (states == d->exportChannelEnablementStates)
        return;
    d->exportChannelEnablementStates = states;
    d->model.applyEnablementStates(states);
    emit exportChannelEnablementStatesChanged();
}

} // namespace Tev::CrucGUI
