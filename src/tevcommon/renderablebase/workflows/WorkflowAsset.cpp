/*
 * Holds at most one workflow description, and every change of it, from loading to destruction,
 * goes through replaceDescription(). That method swaps the pointer under the mutex and then hands
 * the former object to the deferred deleter. The description comes either from the asset's file
 * through load() or from a caller through initWorkflowAsset(), and the id is computed from
 * whichever source is at hand.
 */
#include "renderablebase/workflows/WorkflowAsset.h"

#include "renderablebase/RenderableBaseLogger.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "data/QObjectDeleteLater.h"
#include "data/serialization/DocumentNames.h"
#include "data/serialization/ObjectSerialization.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"

namespace Tev::RenderableBase {

namespace {

const char* const kTag = "WorkflowAsset";

} // namespace

const QString& WorkflowAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::RenderableBase::WorkflowAsset");
    return name;
}

WorkflowAsset::WorkflowAsset(QObject* parent)
    : Asset(parent)
{
}

WorkflowAsset::~WorkflowAsset()
{
    // A description read by load() has no parent, so QObject's own clean-up of children would not
    // release it.
    replaceDescription(nullptr);
}

const QString& WorkflowAsset::assetTypeName() const
{
    return typeName();
}

bool WorkflowAsset::fillDefaultMetaData(Tev::Assets::MetaData& metaData)
{
    Q_UNUSED(metaData);
    return false;
}

QByteArray WorkflowAsset::generateId() const
{
    if (workflowData()) {
        Tev::Data::Serialization::Node document;
        Tev::Data::Serialization::Node root = document.subnode(Tev::Data::Serialization::Names::crucivelObject());
        Tev::Data::serializeObjectFields(root, *this);
        return Tev::CrucBase::FileUtils::hashBytes(document.toByteArray());
    }
    const QUrl& url = assetExternalFileURL.value();
    // Without a description the id can come only from the file, so an invalid URL leaves nothing
    // to hash and the call throws.
    if (!url.isValid()) {
        Tev::Exception::throwInternalException<1>(
            renderableBaseLogger(), kTag,
            "Tev::RenderableBase::WorkflowAsset::generateId(): Can't generate id on an empty workflow asset.");
    }
    return Tev::CrucBase::FileUtils::hashFile(url.toLocalFile());
}

void WorkflowAsset::load()
{
    // A held description is kept; the file is read again only after unload() has dropped it.
    if (workflowData())
        return;
    const QUrl url = resolveExternalFileUrl();
    std::unique_ptr<WorkflowData, Tev::QObjectDeleteLater> read(new WorkflowData);
    try {
        // A failed read is logged and not passed on. The unfinished object is released by its
        // unique_ptr, and callers notice the failure by workflowData() still being null.
        Tev::Data::loadObjectFromFile(url, *read);
    } catch (const std::exception& error) {
        renderableBaseLogger().error(kTag) << "Tev::RenderableBase::WorkflowAsset::load(): " << error.what();
        return;
    }
    // Read on a loading thread; it is used and released in the asset's.
    read->moveToThread(thread());
    // Published only after the move, so no other thread can fetch the description while it still
    // belongs to the loading thread. It has no parent at this point, which moveToThread()
    // requires.
    replaceDescription(read.release());
}

void WorkflowAsset::unload()
{
    replaceDescription(nullptr);
}

QStringList WorkflowAsset::debugInfo() const
{
    const WorkflowData* description = workflowData();
    if (!description)
        return {QStringLiteral("(null)")};
    return {QStringLiteral("typeNumber=%1").arg(description->typeNumber.value())};
}

void WorkflowAsset::initWorkflowAsset(const QString& assetName, const WorkflowData& description)
{
    if (assetName.isEmpty()) {
        Tev::Exception::throwParameterException<1>(renderableBaseLogger(), kTag,
                                                   "Tev::RenderableBase::WorkflowAsset::initWorkflowAsset(): Cannot "
                                                   "initialize a WorkflowAsset with empty name.");
    }
    // Only a warning: the new name and description then replace the old ones.
    if (workflowData()) {
        renderableBaseLogger().warning(kTag) << "Tev::RenderableBase::WorkflowAsset::initWorkflowAsset(): "
                                                "Initializing already initialized workflow asset";
    }
    name = assetName;
    // The clone becomes a child of this asset, and Qt wants parent and child in one thread, so
    // this call belongs in the asset's thread.
    replaceDescription(description.cloneWorkflow(this));
}

WorkflowData* WorkflowAsset::workflowData() const
{
    // The lock covers reading the pointer, not using the object. The asset keeps ownership, so a
    // caller must be done with the description before unload() or a new initialisation replaces
    // it.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_description;
}

void WorkflowAsset::replaceDescription(WorkflowData* description)
{
    WorkflowData* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous = m_description;
        m_description = description;
    }
    // Done after the lock is released, so the mutex is held for the swap alone.
    Tev::QObjectDeleteLater()(previous);
}

} // namespace Tev::RenderableBase
