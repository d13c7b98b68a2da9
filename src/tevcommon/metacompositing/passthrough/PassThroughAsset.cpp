/*
 * Builds, finds and frees renderable assets whose render forwards input surfaces unchanged. The
 * workflow overloads first reduce their argument to an IO description. That description is hashed
 * to an id, and the asset service is asked for the id before a new asset is made, filled by
 * initFromIODesc and parented to the service. Much of the code deals with thread affinity, since
 * the calling thread may differ from the one the asset lives in. Edits to a description are made
 * while a ScopedOptionInhibitor holds off its read-only option.
 */
#include "metacompositing/passthrough/PassThroughAsset.h"

#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/AssetDatabaseService.h"

#include "data/QObjectDeleteLater.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/SerializationNode.h"

#include "core/async/AsyncOperation.h"
#include "core/async/FutureChain.h"
#include "core/files/FileUtils.h"

#include <QMetaObject>
#include <QPointer>
#include <QCoreApplication>
#include <QThread>

#include <vector>

namespace Tev::MetaCompositing {

using Tev::Data::ScopedOptionInhibitor;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::InputDesc;
using Tev::RenderableBase::OutputDesc;
using Tev::RenderableBase::RenderableIODesc;
using Tev::RenderableBase::Results;
using Tev::RenderableBase::Usage;

namespace {

// Empties both lists and hands their objects to a deferred deletion. The caller has to hold off
// the description's read-only option first, as the destructor and initFromIODesc do.
void clearDescriptions(RenderableIODesc& desc)
{
    std::vector<QObject*> released;
    for (auto* input : desc.inputs)
        released.push_back(input);
    for (auto* output : desc.outputs)
        released.push_back(output);
    // The lists are cleared before any object is released, so neither list refers to an object on
    // its way out.
    desc.inputs.clear();
    desc.outputs.clear();
    for (QObject* object : released)
        Tev::QObjectDeleteLater()(object);
}

// The service's registration only indexes the asset: the service object
// becomes its Qt parent, so that it is destroyed with the service, at the
// latest, and stays valid for every holder of the pointer until then.
void keepWithService(PassThroughAsset* asset, Tev::Assets::AssetDatabaseService* service)
{
    // Qt refuses a parent that lives in another thread, so an asset outside the service's thread
    // is left without one.
    if (asset->thread() != service->thread())
        return;
    if (QThread::currentThread() == service->thread()) {
        asset->setParent(service);
        return;
    }
    // The call below is queued, so the asset may be deleted before it runs. Qt clears the QPointer
    // on deletion, which turns that case into a no-op.
    QPointer<PassThroughAsset> guarded(asset);
    QMetaObject::invokeMethod(
        service,
        [guarded, service] {
            if (guarded)
                guarded->setParent(service);
        },
        Qt::QueuedConnection);
}

} // namespace

const QString& PassThroughAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::MetaCompositing::PassThroughAsset");
    return name;
}

PassThroughAsset::PassThroughAsset(QObject* parent)
    : RenderableAsset(parent)
{
}

PassThroughAsset::~PassThroughAsset()
{
    // The description objects are released here by hand while m_ioDesc still exists, since members
    // are destroyed after this body.
    ScopedOptionInhibitor writable(&m_ioDesc, ScopedOptionInhibitor::ReadOnly);
    clearDescriptions(m_ioDesc);
}

// Rebuilds the description from scratch, so a second call replaces the entries of the first. Only
// the outputs of `desc` are read: an output with uid 3 gives an input with uid 3 and a clone of
// the output, at the same index in both lists. These matching uids are what lets render answer by
// input key alone.
void PassThroughAsset::initFromIODesc(const RenderableIODesc& desc)
{
    {
        ScopedOptionInhibitor writable(this, ScopedOptionInhibitor::ReadOnly);
        name = QStringLiteral("Pass through");
    }
    // Decides how new description objects are made: as children on the asset's own thread, else
    // parentless, because Qt cannot move an object that has a parent. The description itself is
    // moved only if it still lives in the calling thread, as Qt lets an object be pushed out of
    // its thread but not pulled from another.
    const bool here = thread() == QThread::currentThread();
    // The description is a member, not a child: moving the asset (the
    // service makes it in the caller's thread) left it behind.
    if (!here && m_ioDesc.thread() == QThread::currentThread())
        m_ioDesc.moveToThread(thread());
    ScopedOptionInhibitor writable(&m_ioDesc, ScopedOptionInhibitor::ReadOnly);
    clearDescriptions(m_ioDesc);
    for (const OutputDesc* output : desc.outputs) {
        if (!output)
            continue;
        auto* input = new InputDesc(here ? this : nullptr);
        if (!here)
            input->moveToThread(thread());
        {
            ScopedOptionInhibitor inputWritable(input, ScopedOptionInhibitor::ReadOnly);
            for (const Usage& usage : output->usages)
                input->usages.append(usage);
            input->identifier = output->identifier.value();
            input->uid = output->uid.value();
            input->label = output->label.value();
            input->group = output->group.value();
            input->type = output->type.value();
            input->widget = output->widget.value();
            input->visibleIf = output->visibleIf.value();
            for (const QString& valueLabel : output->valueLabels)
                input->valueLabels.append(valueLabel);
            input->enumValues = output->enumValues.value();
        }
        // Made without a parent off the asset's thread, then moved there: a
        // parent in another thread would be refused, and the copy left behind.
        auto* copy = qobject_cast<OutputDesc*>(output->clone(here ? this : nullptr));
        if (copy && !here)
            copy->moveToThread(thread());
        m_ioDesc.inputs.append(input);
        m_ioDesc.outputs.append(copy);
    }
    m_ioDesc.updateParameterIndex();
}

const QString& PassThroughAsset::assetTypeName() const
{
    return typeName();
}

bool PassThroughAsset::fillDefaultMetaData(Tev::Assets::MetaData&)
{
    return false;
}

QByteArray PassThroughAsset::generateId() const
{
    // Empty, because the id does not come from the asset: getOrCreatePassThroughAsset passes the
    // description's hash to createAsset.
    return {};
}

QStringList PassThroughAsset::debugInfo() const
{
    return {};
}

RenderableIODesc* PassThroughAsset::getIODesc()
{
    return &m_ioDesc;
}

// The tweak keys are input uids and become the result keys as they are: tweaks holding a surface
// under 1 and a number under 2 give results holding just the surface under 1.
QFuture<Results> PassThroughAsset::render(Tev::RenderableBase::RenderParameters parameters,
                                          std::shared_ptr<Tev::Async::AsyncController> controller)
{
    if (controller)
        Tev::Async::waitForResult(*controller);
    Results results;
    for (auto it = parameters.tweaks.cbegin(); it != parameters.tweaks.cend(); ++it) {
        if (!it.value().canConvert<CrucSurfaceSPtr>())
            continue;
        CrucSurfaceSPtr surface = it.value().value<CrucSurfaceSPtr>();
        // A null surface is left out, so a consumer finds no entry for that uid rather than an
        // empty pointer.
        if (surface)
            results.emplace(it.key(), std::move(surface));
    }
    return Tev::Async::completedFuture(results);
}

QByteArray passThroughAssetId(const RenderableIODesc& desc)
{
    // Inputs are hashed as well as outputs, in this fixed order. Descriptions that differ in their
    // inputs alone therefore get separate assets, although initFromIODesc reads just the outputs.
    Tev::Data::Serialization::Node node;
    desc.inputs.serialize(node);
    desc.outputs.serialize(node);
    return Tev::CrucBase::FileUtils::hashBytes(node.toByteArray());
}

PassThroughAsset* getOrCreatePassThroughAsset(const RenderableIODesc& desc)
{
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    const QByteArray id = passThroughAssetId(desc);
    // The cast gives null both for an unknown id and for an asset of another class.
    if (auto* existing = qobject_cast<PassThroughAsset*>(service->getAssetById(id)))
        return existing;
    auto* asset = qobject_cast<PassThroughAsset*>(service->createAsset(id, PassThroughAsset::typeName()));
    // When the service makes no asset of this class, null goes back to the caller, so callers have
    // to check the result.
    if (asset) {
        asset->initFromIODesc(desc);
        keepWithService(asset, service);
    }
    return asset;
}

void releaseKeptPassThroughAssets()
{
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    // Direct children of this class are the assets that keepWithService parented. The list is a
    // separate copy of the pointers, so deleting assets does not disturb the loop.
    const QList<PassThroughAsset*> kept = service->findChildren<PassThroughAsset*>(QString(), Qt::FindDirectChildrenOnly);
    // Out of the service's indexes first; their deletion is queued, and run
    // here, since no event loop turns any more at the program's end.
    for (PassThroughAsset* asset : kept)
        service->deleteAsset(asset);
    // A null receiver covers every object with a deferred deletion posted in the current thread,
    // not just these assets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

PassThroughAsset* getOrCreatePassThroughAsset(const Tev::RenderableBase::UserWorkflow& workflow)
{
    RenderableIODesc desc;
    ScopedOptionInhibitor writable(&desc, ScopedOptionInhibitor::ReadOnly);
    // Uids count only the channels that are kept: with channels A, B and C where B is not set to
    // AlwaysCompute, A gets 1 and C gets 2, and a computed custom channel then gets 3.
    unsigned int uid = 0;
    const Tev::RenderableBase::WorkflowData* data = workflow.data();
    if (data) {
        for (const Tev::RenderableBase::WorkflowChannel& channel : data->workflowChannels) {
            if (workflow.computationPolicy(channel.usage()) != Tev::RenderableBase::UsageEnums::AlwaysCompute)
                continue;
            ++uid;
            desc.addInput(channel.usage(), uid);
            desc.addOutput(channel.usage(), uid);
        }
    }
    const auto& policies = workflow.policies();
    for (auto it = policies.cbegin(); it != policies.cend(); ++it) {
        if (it.value() != Tev::RenderableBase::UsageEnums::AlwaysCompute)
            continue;
        // A policy that matches a workflow channel was already handled by the loop above and must
        // not get a second uid. The channel's name is lowered but the key is compared as it
        // stands. Without workflow data, each AlwaysCompute policy counts as custom.
        bool known = false;
        if (data) {
            for (const Tev::RenderableBase::WorkflowChannel& channel : data->workflowChannels)
                known = known || channel.usage().resolvedName().toLower() == it.key();
        }
        if (known)
            continue;
        const Usage custom(it.key(), it.key(), Usage::Custom);
        ++uid;
        desc.addInput(custom, uid);
        desc.addOutput(custom, uid);
    }
    desc.updateParameterIndex();
    return getOrCreatePassThroughAsset(desc);
}

PassThroughAsset* getOrCreatePassThroughAsset(const Tev::RenderableBase::WorkflowData& workflow)
{
    RenderableIODesc desc;
    ScopedOptionInhibitor writable(&desc, ScopedOptionInhibitor::ReadOnly);
    // No computation policy is consulted here, unlike in the overload for a user workflow.
    desc.addInputsFromWorkflow(workflow);
    desc.setFromWorkflow(workflow);
    return getOrCreatePassThroughAsset(desc);
}

} // namespace Tev::MetaCompositing
