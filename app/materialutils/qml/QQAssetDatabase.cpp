/*
 * Gives QML one item that owns a private chain: a model over the service's database and a
 * sort/filter proxy on top, of which QML sees the proxy. Collection, parent and active state go to
 * the model, filter and sorting to the proxy. The setters forward the value first and then emit
 * their signal, on every call and without comparing with the old value.
 */
#include "materialutils/qml/QQAssetDatabase.h"

#include "materialutils/lists/AssetDatabaseModel.h"

#include "assets/AssetDatabaseService.h"

#include <QPointer>
#include <QtQml>

namespace Tev::MaterialUtils {

namespace {

using Roles = AssetDatabaseModelRoles;

struct FilterEntry {
    QStringList typeNames;
    int flags;
};

// Translates a filter value into the type names and flags the proxy understands. EVERYTHING has no
// case of its own: it takes the default, whose empty type list makes the proxy accept every type.
// SORBEX_MATERIALS is the one entry that also restricts the origin of presets.
FilterEntry filterEntry(int filter)
{
    switch (filter) {
    case QQAssetDatabase::SORBEX_MATERIALS:
        return {{QStringLiteral("Tev::Sorbex::SorbexMaterialAsset")}, AssetDatabaseFilter::OnlyArchiveOrPresetFileOrigin};
    case QQAssetDatabase::ALL_MATERIALS:
        return {{QStringLiteral("Tev::Sorbex::SorbexMaterialAsset"), QStringLiteral("Tev::MetaCompositing::TreeAsset")}, 0};
    case QQAssetDatabase::FILTER_IMPLEMENTATIONS:
        return {{QStringLiteral("Tev::Sorbex::SorbexFilterAsset")}, 0};
    case QQAssetDatabase::FILTER_DESCS:
        return {{QStringLiteral("Tev::RenderableBase::FilterDescAsset")}, 0};
    case QQAssetDatabase::ALL_FILTERS:
        return {{QStringLiteral("Tev::Sorbex::SorbexFilterAsset"), QStringLiteral("Tev::RenderableBase::FilterDescAsset")}, 0};
    case QQAssetDatabase::IMAGES:
        return {{QStringLiteral("Tev::SimpleAssets::ImageAsset")}, 0};
    case QQAssetDatabase::COLLECTIONS:
        return {{QStringLiteral("Tev::Assets::CollectionAsset"), QStringLiteral("Tev::Assets::LinkedCollectionAsset")}, 0};
    case QQAssetDatabase::PROJECTS:
        return {{QStringLiteral("Tev::Assets::ProjectAsset")}, 0};
    case QQAssetDatabase::WORKFLOWS:
        return {{QStringLiteral("Tev::RenderableBase::WorkflowAsset")}, 0};
    default:
        return {{}, 0};
    }
}

} // namespace

class QQAssetDatabasePrivate : public QObject {
public:
    explicit QQAssetDatabasePrivate(QQAssetDatabase* item)
        : model(Tev::Assets::AssetDatabaseService::instance()->getDatabase(), this)
        , proxy(this)
        , item(item)
    {
        proxy.setSourceModel(&model);
    }

    // Model and proxy are members as well as QObject children of this object. Members are
    // destroyed first and leave the child list by themselves, so they are not deleted twice. The
    // proxy is declared after the model it reads and therefore goes before it.
    AssetDatabaseModel model;
    AssetDatabaseFilter proxy;
    // The initial value matches the proxy's own initial types and flags.
    QQAssetDatabase::Filter filter = QQAssetDatabase::ALL_MATERIALS;
    // Becomes null by itself when the reference is deleted, so the getter cannot return a dangling
    // pointer.
    QPointer<Tev::Assets::AssetReference> collection;
    bool active = true;
    QQAssetDatabase* item;
};

QQAssetDatabase::QQAssetDatabase(QQuickItem* parent)
    : QQuickItem(parent)
    , d(new QQAssetDatabasePrivate(this))
{
}

QQAssetDatabase::~QQAssetDatabase()
{
    // The private object is created without a QObject parent, so nothing else deletes it.
    delete d;
}

void QQAssetDatabase::registerQmlTypes()
{
    qmlRegisterType<QQAssetDatabase>("QQCrucivel", 1, 0, "QQAssetDatabase");
    qmlRegisterType<AssetDatabaseModelRoles>("QQCrucivel", 1, 0, "AssetDatabaseModelRoles");
}

AssetDatabaseFilter* QQAssetDatabase::assets() const
{
    return &d->proxy;
}

QQAssetDatabase::Filter QQAssetDatabase::filter() const
{
    return d->filter;
}

void QQAssetDatabase::setFilter(Filter filter)
{
    d->filter = filter;
    const FilterEntry entry = filterEntry(filter);
    QSet<QString> types(entry.typeNames.begin(), entry.typeNames.end());
    // The call swaps the sets, so types holds the previous selection afterwards and is discarded
    // on return.
    d->proxy.setAssetTypes(types, entry.flags);
    emit filterChanged();
}

Tev::Assets::AssetReference* QQAssetDatabase::collectionAssetRef() const
{
    return d->collection;
}

void QQAssetDatabase::setCollectionAssetRef(Tev::Assets::AssetReference* reference)
{
    d->collection = reference;
    d->model.setCollection(reference);
    emit collectionAssetRefChanged();
}

Tev::Assets::AssetReference* QQAssetDatabase::parentAssetRef() const
{
    // Read from the model, not stored here: after a preset was set, this is the asset the preset
    // belongs to.
    return d->model.parentAsset();
}

bool QQAssetDatabase::active() const
{
    return d->active;
}

void QQAssetDatabase::setActive(bool active)
{
    d->active = active;
    d->model.setActive(active);
    emit activeChanged();
}

void QQAssetDatabase::updateDataAndResetSort()
{
    // The keys go first because invalidate() makes the proxy sort again, and it would otherwise
    // reuse dates read earlier.
    d->proxy.invalidateSortKeys();
    d->proxy.invalidate();
}

// The key is set before the proxy sorts, so the pass in the requested order already compares by
// it. A value without a case keeps the previous key and changes the order only.
void QQAssetDatabase::sort(Sort sortRole, Qt::SortOrder sortOrder)
{
    switch (sortRole) {
    case SORT_CREATION_DATE:
        d->proxy.setSortKey(Roles::Metadata, QStringLiteral("Creation date"));
        break;
    case SORT_LAST_MODIFICATION_DATE:
        d->proxy.setSortKey(Roles::Metadata, QStringLiteral("Update date"));
        break;
    case SORT_TYPE_NAME:
        // This value orders by display name. The metadata key is left empty because it is read
        // only under the Metadata role.
        d->proxy.setSortKey(Roles::DisplayName, QString());
        break;
    case SORT_THUMBNAIL_URL:
        d->proxy.setSortKey(Roles::ThumbnailUrl, QString());
        break;
    default:
        break;
    }
    d->proxy.sort(0, sortOrder);
}

void QQAssetDatabase::sort(Sort sortRole)
{
    sort(sortRole, Qt::AscendingOrder);
}

void QQAssetDatabase::setParentAssetRef(Tev::Assets::AssetReference* assetRef)
{
    d->model.setParentAsset(assetRef);
    emit parentAssetRefChanged();
}

} // namespace Tev::MaterialUtils
