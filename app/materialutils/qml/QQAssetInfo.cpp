/*
 * Shows one asset to QML as properties. setAssetRef() resolves the reference, caches the type and
 * subscribes to the asset's changes; slot_reloadData() then turns the name of a changed field into
 * the matching signals. The getters read the asset at the moment of the call and return an empty
 * or null value when there is none. The metadata view is built on first request and dropped when
 * the asset is replaced. The renderable variant adds the usages found in the asset's input and
 * output descriptions.
 */
#include "materialutils/qml/QQAssetInfo.h"

#include "materialutils/assetinfo/AssetInformation.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/collections/CollectionAsset.h"
#include "renderablebase/Usage.h"
#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include <QHash>
#include <QThread>
#include <QtQml>

namespace Tev::MaterialUtils {

namespace {

// Several asset types may share one value: a preset counts as SORBEX_MATERIAL, and both
// FilterDescAsset and CppFilterAsset count as FILTER. The table is built once, on first use.
const QHash<QString, QQAssetInfo::Type>& typeTable()
{
    static const QHash<QString, QQAssetInfo::Type> table = {
        {QStringLiteral("Tev::Assets::CollectionAsset"), QQAssetInfo::COLLECTION},
        {QStringLiteral("Tev::Assets::LinkedCollectionAsset"), QQAssetInfo::LINKED_COLLECTION},
        {QStringLiteral("Tev::Sorbex::SorbexFilterAsset"), QQAssetInfo::SORBEX_FILTER},
        {QStringLiteral("Tev::Sorbex::SorbexMaterialAsset"), QQAssetInfo::SORBEX_MATERIAL},
        {QStringLiteral("Tev::SimpleAssets::RenderablePresetAsset"), QQAssetInfo::SORBEX_MATERIAL},
        {QStringLiteral("Tev::SimpleAssets::ImageAsset"), QQAssetInfo::IMAGE},
        {QStringLiteral("Tev::MetaCompositing::TreeAsset"), QQAssetInfo::TREE},
        {QStringLiteral("Tev::Sorbex::SorbexArchiveAsset"), QQAssetInfo::SORBEX_ARCHIVE},
        {QStringLiteral("Tev::Assets::ProjectAsset"), QQAssetInfo::PROJECT},
        {QStringLiteral("Tev::RenderableBase::FilterDescAsset"), QQAssetInfo::FILTER},
        {QStringLiteral("Tev::Filters::CppFilterAsset"), QQAssetInfo::FILTER},
        {QStringLiteral("Tev::RenderableBase::WorkflowAsset"), QQAssetInfo::WORKFLOW},
    };
    return table;
}

// Flattens the usages of all descriptions into one list, in order and with duplicates kept: two
// outputs with 2 and 1 usages give 3 entries, with no sign of which output each came from. Null
// descriptions are skipped.
template <class Descriptions>
QVariantList usagesOf(const Descriptions& descriptions)
{
    QVariantList usages;
    for (const auto* description : descriptions) {
        if (!description)
            continue;
        for (const Tev::RenderableBase::Usage& usage : description->usages)
            usages << QVariant::fromValue(usage);
    }
    return usages;
}

} // namespace

QQAssetInfo::QQAssetInfo(QQuickItem* parent)
    : QQTevQuickItem(parent)
{
}

QQAssetInfo::~QQAssetInfo()
{
    disconnect(m_connection);
}

void QQAssetInfo::registerQmlType()
{
    qmlRegisterType<QQAssetInfo>("QQCrucivel", 1, 0, "QQAssetInfo");
}

// A name missing from the table gives UNKNOWN. That differs from INVALID, which setAssetRef() uses
// when there is no asset at all.
QQAssetInfo::Type QQAssetInfo::typeOf(const QString& assetTypeName)
{
    return typeTable().value(assetTypeName, UNKNOWN);
}

Tev::Assets::AssetReference* QQAssetInfo::assetRef() const
{
    return m_asset ? m_asset->ownReference() : nullptr;
}

void QQAssetInfo::setAssetRef(Tev::Assets::AssetReference* reference)
{
    Tev::Assets::Asset* found = reference ? Tev::Assets::AssetDatabaseService::instance()->getAsset(reference) : nullptr;
    // Setting the asset already shown does nothing and emits nothing. A null reference skips this
    // test, so clearing always runs through and signals, even when no asset was set.
    if (reference && found == m_asset.data())
        return;
    // Without this, the previous asset would go on triggering signals for an item that now shows
    // another one.
    disconnect(m_connection);
    m_connection = QMetaObject::Connection();
    // The view holds the old asset's metadata. It has to go before the signals below, so that
    // metadata() builds a new one for the new asset.
    dropMetaDataView();
    m_asset = found;
    if (found) {
        m_type = typeOf(found->assetTypeName());
        m_connection = connect(found, &Tev::Data::SerializableData::changed, this, &QQAssetInfo::slot_reloadData);
    } else {
        m_type = INVALID;
    }
    // Comes last because bindings may call the getters during the signals and must find the new
    // asset and type in place.
    emitAllChanged();
}

// The member is cleared before the deletion, so code that runs while the view is destroyed cannot
// reach it through this object. A view living in another thread is not deleted directly but handed
// to that thread's event loop.
void QQAssetInfo::dropMetaDataView()
{
    Tev::Assets::MetaDataView* view = m_metaDataView;
    m_metaDataView = nullptr;
    if (!view)
        return;
    if (view->thread() == QThread::currentThread())
        delete view;
    else
        view->deleteLater();
}

QString QQAssetInfo::name() const
{
    return m_asset ? m_asset->name.value() : QString();
}

QString QQAssetInfo::displayName() const
{
    return m_asset ? assetDisplayName(*m_asset) : QString();
}

bool QQAssetInfo::isValid() const
{
    return m_asset != nullptr;
}

QString QQAssetInfo::typeName() const
{
    return m_asset ? m_asset->assetTypeName() : QString();
}

QUrl QQAssetInfo::fileUrl() const
{
    return m_asset ? assetFileUrl(*m_asset) : QUrl();
}

QUrl QQAssetInfo::thumbnailUrl() const
{
    return m_asset ? m_asset->thumbnailUrl() : QUrl();
}

bool QQAssetInfo::hasThumbnail() const
{
    return m_asset && assetHasThumbnail(*m_asset);
}

bool QQAssetInfo::isThumbnailComputing() const
{
    return m_asset && m_asset->thumbnailIsComputing.value();
}

// Creates the view on the first call and returns the same one until setAssetRef() drops it. This
// object is its parent, so a view still held at the end is deleted along with it.
Tev::Assets::MetaDataView* QQAssetInfo::metadata()
{
    // An asset outside a database has no metadata of its own.
    if (!m_asset || !Tev::Assets::AssetDatabaseService::fromAsset(m_asset))
        return nullptr;
    if (!m_metaDataView) {
        auto* service = Tev::Assets::AssetDatabaseService::fromAsset(m_asset);
        // A temporary asset, or one without an own reference, still gets a view, but one set to
        // null metadata. Callers must therefore tell a null view from a view without data.
        Tev::Assets::MetaData* metaData =
            service && m_asset->ownReference() && !m_asset->isTemporary() ? service->getMetaData(m_asset->ownReference())
                                                                          : nullptr;
        m_metaDataView = new Tev::Assets::MetaDataView(this);
        m_metaDataView->setData(metaData);
    }
    return m_metaDataView;
}

// Returns the directly stored next version, null if there is none, without following the chain to
// a later one.
Tev::Assets::AssetReference* QQAssetInfo::newVersionAssetRef() const
{
    return m_asset ? m_asset->nextVersion.value() : nullptr;
}

// Adds the two kinds of sub-assets: a collection with 2 children and an assetCount() of 5 gives 7,
// while another asset with 2 children gives 2.
int QQAssetInfo::subAssetsCount() const
{
    if (!m_asset)
        return 0;
    int count = int(m_asset->children.size());
    if (const auto* collection = qobject_cast<const Tev::Assets::CollectionAsset*>(m_asset.data()))
        count += collection->assetCount();
    return count;
}

// Fields with a signal of their own raise just that one, so bindings on the rest are not evaluated
// again. A field not named here refreshes everything, which costs more but misses nothing that
// emitAllChanged() covers.
void QQAssetInfo::slot_reloadData(const Tev::Data::FieldEvent& fieldEvent)
{
    const QString& field = fieldEvent.fieldName;
    if (field == QLatin1String("hasThumbnail"))
        emit hasThumbnailChanged();
    else if (field == QLatin1String("thumbnailIsComputing"))
        emit isThumbnailComputingChanged();
    else if (field == QLatin1String("nextVersion"))
        emit newVersionAssetRefChanged();
    else if (field == QLatin1String("children"))
        emit subAssetsCountChanged();
    else
        emitAllChanged();
}

// Used when the asset is replaced and for fields without a branch in slot_reloadData(). A new
// property's signal has to be added here, or bindings on it would keep showing the previous asset.
void QQAssetInfo::emitAllChanged()
{
    emit assetRefChanged();
    emit thumbnailUrlChanged();
    emit hasThumbnailChanged();
    emit isThumbnailComputingChanged();
    emit newVersionAssetRefChanged();
    emit subAssetsCountChanged();
}

QQRenderableAssetInfo::QQRenderableAssetInfo(QQuickItem* parent)
    : QQAssetInfo(parent)
{
}

QQRenderableAssetInfo::~QQRenderableAssetInfo() = default;

void QQRenderableAssetInfo::registerQmlType()
{
    qmlRegisterType<QQRenderableAssetInfo>("QQCrucivel", 1, 0, "QQRenderableAssetInfo");
}

// The cast gives null for no asset as well as for one that is not renderable, and both, like a
// missing description, end in an empty list. The list is gathered anew on each call.
QVariantList QQRenderableAssetInfo::usagesOfcomputableOutputs() const
{
    auto* renderable = qobject_cast<Tev::RenderableBase::RenderableAsset*>(asset());
    const Tev::RenderableBase::RenderableIODesc* io = renderable ? renderable->getIODesc() : nullptr;
    return io ? usagesOf(io->outputs) : QVariantList();
}

// Works like usagesOfcomputableOutputs(), but over the inputs of the description.
QVariantList QQRenderableAssetInfo::usagesOfInputs() const
{
    auto* renderable = qobject_cast<Tev::RenderableBase::RenderableAsset*>(asset());
    const Tev::RenderableBase::RenderableIODesc* io = renderable ? renderable->getIODesc() : nullptr;
    return io ? usagesOf(io->inputs) : QVariantList();
}

void QQRenderableAssetInfo::emitAllChanged()
{
    QQAssetInfo::emitAllChanged();
}

} // namespace Tev::MaterialUtils
