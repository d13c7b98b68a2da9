#include "assets/collections/CollectionTreeModel.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/AssetsLogger.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "assets/collections/CollectionWalk.h"

#include <QtQml>

namespace Tev::Assets {

namespace {

const std::string& modelTag()
{
    static const std::string tag = "CollectionTreeModel";
    return tag;
}

QByteArray idOf(const Asset* asset)
{
    const AssetReference* own = asset ? asset->ownReference() : nullptr;
    return own ? own->id() : QByteArray();
}

CollectionAsset* collectionOf(const AssetReference* member)
{
    return member ? qobject_cast<CollectionAsset*>(AssetDatabaseService::instance()->getAsset(member)) : nullptr;
}

CollectionAsset* memberCollection(const CollectionAsset* collection, qint64 position)
{
    if (position < 0 || std::size_t(position) >= collection->collectionAssetAssets.size())
        return nullptr;
    return collectionOf(collection->collectionAssetAssets[std::size_t(position)]);
}

} // namespace

CollectionTreeModel::CollectionTreeModel(CollectionAsset* root, QObject* parent)
    : QAbstractItemModel(parent)
    , m_root(root)
{
    m_connections.reserve(8);
}

CollectionTreeModel::~CollectionTreeModel()
{
    disconnectAll();
}

void CollectionTreeModel::registerQmlType()
{
    qmlRegisterType<CollectionTreeModel>("QQCrucivel", 1, 0, "CollectionTreeModel");
}

void CollectionTreeModel::setRootCollection(CollectionAsset* root)
{
    beginResetModel();
    m_root = root;
    disconnectAll();
    m_connections = QHash<QByteArray, Entry>();
    m_connections.reserve(8);
    m_emptying.clear();
    // Connected before the reset ends: views rebuilding on modelReset find
    // every collection of the tree in the table.
    if (root)
        connectSubtree(root, nullptr, 0);
    endResetModel();
}

void CollectionTreeModel::disconnectAll()
{
    for (const Entry& entry : qAsConst(m_connections))
        disconnect(entry.connection);
}

void CollectionTreeModel::connectCollection(CollectionAsset* collection, CollectionAsset* parent, int depth)
{
    const QByteArray id = idOf(collection);
    if (m_connections.contains(id))
        return;
    const QPointer<CollectionAsset> guarded(collection);
    const QMetaObject::Connection connection =
        connect(&collection->collectionAssetAssets, &Tev::Data::VectorBase::changed, this,
                [this, guarded](const Tev::Data::VectorBase::ChangeEvent& event) {
                    if (guarded)
                        onMembersChanged(guarded, event);
                });
    m_connections.insert(id, Entry{parent, connection, depth});
}

void CollectionTreeModel::connectSubtree(CollectionAsset* collection, CollectionAsset* parent, int depth)
{
    connectCollection(collection, parent, depth);
    CollectionWalk walk("Tev::Assets::CollectionTreeModel::connectSubtree");
    walk.walk(
        collection,
        [this](const CollectionWalk::Step& step) {
            // Reached before through another collection: one entry per collection.
            if (step.kind != CollectionWalk::Kind::Collection || m_connections.contains(idOf(step.collection)))
                return false;
            connectCollection(step.collection, step.parent, step.depth);
            return true;
        },
        depth);
}

void CollectionTreeModel::disconnectMembers(CollectionAsset* collection, const CollectionAsset* kept)
{
    CollectionWalk walk("Tev::Assets::CollectionTreeModel::disconnectSubtree");
    walk.walk(collection, [this, kept](const CollectionWalk::Step& step) {
        if (step.kind != CollectionWalk::Kind::Collection || step.collection == kept)
            return false;
        disconnectCollection(step.collection);
        return true;
    });
}

void CollectionTreeModel::disconnectCollection(const CollectionAsset* collection)
{
    const auto found = m_connections.find(idOf(collection));
    if (found != m_connections.end()) {
        disconnect(found->connection);
        m_connections.erase(found);
    }
}

bool CollectionTreeModel::hasStaleChildren(const CollectionAsset* collection) const
{
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->parent != collection)
            continue;
        const Asset* child = AssetDatabaseService::instance()->getAssetById(it.key());
        if (!child || !CollectionControl::containsAsset(collection, child->ownReference()))
            return true;
    }
    return false;
}

void CollectionTreeModel::onMembersChanged(CollectionAsset* changed, const Tev::Data::VectorBase::ChangeEvent& event)
{
    using Tev::Data::VectorBase;
    const int i = int(event.index);
    // A collection no longer reachable in the tree has no rows to announce.
    const QModelIndex changedIndex = indexOfCollection(changed);
    if (!changedIndex.isValid())
        return;
    switch (event.type) {
    case VectorBase::AboutToInsert:
        beginInsertRows(changedIndex, i, i);
        return;
    case VectorBase::Inserted:
        if (CollectionAsset* added = memberCollection(changed, i)) {
            // One already in the table keeps its place (a loop back up included).
            const auto entry = m_connections.constFind(idOf(changed));
            if (!m_connections.contains(idOf(added)) && entry != m_connections.cend()
                && entry->depth < CollectionWalk::maximumDepth)
                connectSubtree(added, changed, entry->depth + 1);
        }
        endInsertRows();
        return;
    case VectorBase::AboutToRemove: {
        beginRemoveRows(changedIndex, i, i);
        if (CollectionAsset* removed = memberCollection(changed, i); removed && removed != changed) {
            disconnectMembers(removed, changed);
            disconnectCollection(removed);
        }
        return;
    }
    case VectorBase::Removed:
        endRemoveRows();
        return;
    case VectorBase::AboutToReset: {
        // The members' rows go, the collection's own row stays.
        const int count = changed->assetCount();
        if (count > 0) {
            beginRemoveRows(changedIndex, 0, count - 1);
            m_emptying.insert(idOf(changed));
        }
        disconnectMembers(changed, changed);
        return;
    }
    case VectorBase::Reset:
        if (m_emptying.remove(idOf(changed))) {
            endRemoveRows();
            return;
        }
        // The whole list was replaced without notice (a copy or a read): rebuild.
        setRootCollection(m_root);
        return;
    case VectorBase::Changed: {
        const AssetReference* member = i >= 0 && std::size_t(i) < changed->collectionAssetAssets.size()
                                           ? changed->collectionAssetAssets[std::size_t(i)]
                                           : nullptr;
        const Asset* asset = member ? AssetDatabaseService::instance()->getAsset(member) : nullptr;
        assetsLogger().info(modelTag()) << "Update " << assetReferenceToStdString(asset ? asset->ownReference() : nullptr)
                                        << " at index " << i << " of " << idOf(changed).toStdString();
        // A collection that comes or goes changes rows below this one: the
        // views are told by a reset.
        if (qobject_cast<const CollectionAsset*>(asset) || hasStaleChildren(changed)) {
            setRootCollection(m_root);
            return;
        }
        const QModelIndex row = createIndex(i, 0, changed);
        emit dataChanged(row, row, {});
        return;
    }
    default:
        return;
    }
}

QModelIndex CollectionTreeModel::indexOfCollection(const CollectionAsset* collection) const
{
    if (!collection)
        return QModelIndex();
    const auto found = m_connections.constFind(idOf(collection));
    if (found == m_connections.cend())
        return QModelIndex();
    CollectionAsset* parent = found->parent;
    if (!parent) {
        // Only the root has no parent; an entry whose parent went is left out.
        return collection == m_root ? createIndex(0, 0, nullptr) : QModelIndex();
    }
    const int row = CollectionControl::getAssetIndex(parent, collection->ownReference());
    return row < 0 ? QModelIndex() : createIndex(row, 0, parent);
}

Asset* CollectionTreeModel::itemOf(const QModelIndex& index) const
{
    if (!index.isValid() || !index.internalPointer())
        return m_root;
    const auto* collection = static_cast<const CollectionAsset*>(index.internalPointer());
    if (index.row() < 0 || std::size_t(index.row()) >= collection->collectionAssetAssets.size())
        return nullptr;
    return AssetDatabaseService::instance()->getAsset(collection->collectionAssetAssets[std::size_t(index.row())]);
}

QModelIndex CollectionTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent)) {
        assetsLogger().warning(modelTag()) << "Invalid index";
        return QModelIndex();
    }
    if (!parent.isValid())
        return createIndex(row, column, nullptr);
    auto* collection = qobject_cast<CollectionAsset*>(itemOf(parent));
    if (!collection)
        return QModelIndex();
    if (!AssetDatabaseService::instance()->getAsset(collection->collectionAssetAssets[std::size_t(row)])) {
        assetsLogger().warning(modelTag()) << "Cannot find asset";
        return QModelIndex();
    }
    return createIndex(row, column, collection);
}

QModelIndex CollectionTreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid() || !index.internalPointer())
        return QModelIndex();
    return indexOfCollection(static_cast<const CollectionAsset*>(index.internalPointer()));
}

int CollectionTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return 1;
    const auto* collection = qobject_cast<const CollectionAsset*>(itemOf(parent));
    // A collection shows its members at its place in the table only: a
    // second appearance (a member of two collections, a loop back up, one
    // nested too deep) is a leaf, so that the rows form a tree of finite depth
    // whose every row has one parent.
    if (!collection)
        return 0;
    const QModelIndex place = indexOfCollection(collection);
    return place.isValid() && place.row() == parent.row() && place.internalPointer() == parent.internalPointer()
               ? collection->assetCount()
               : 0;
}

int CollectionTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant CollectionTreeModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DisplayRole && !m_root)
        return QStringLiteral("No root collection set");
    const auto* collection = qobject_cast<const CollectionAsset*>(itemOf(index));
    switch (role) {
    case Qt::DisplayRole:
        return collection ? QVariant(collection->name.value()) : QVariant();
    case AssetRef:
        return collection ? QVariant::fromValue(collection->ownReference()) : QVariant();
    case ParentAssetRef: {
        // Only collections name their parent collection.
        if (!collection || !index.isValid())
            return QVariant();
        const auto* parent = static_cast<const CollectionAsset*>(index.internalPointer());
        return parent ? QVariant::fromValue(parent->ownReference()) : QVariant();
    }
    default:
        return QVariant();
    }
}

Qt::ItemFlags CollectionTreeModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? QAbstractItemModel::flags(index) : Qt::NoItemFlags;
}

QHash<int, QByteArray> CollectionTreeModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(AssetRef, QByteArrayLiteral("assetRefRole"));
    names.insert(ParentAssetRef, QByteArrayLiteral("parentAssetRefRole"));
    return names;
}

CollectionTreeModelFilter::CollectionTreeModelFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setRecursiveFilteringEnabled(true);
}

CollectionTreeModelFilter::~CollectionTreeModelFilter() = default;

QModelIndex CollectionTreeModelFilter::indexOfCollection(const CollectionAsset* collection) const
{
    const auto* source = qobject_cast<const CollectionTreeModel*>(sourceModel());
    return source ? mapFromSource(source->indexOfCollection(collection)) : QModelIndex();
}

bool CollectionTreeModelFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QVariant value = source->index(sourceRow, 0, sourceParent).data(CollectionTreeModel::AssetRef);
    const AssetReference* reference = value.canConvert<AssetReference*>() ? value.value<AssetReference*>()
                                                                          : qobject_cast<AssetReference*>(value.value<QObject*>());
    return reference && qobject_cast<CollectionAsset*>(AssetDatabaseService::instance()->getAsset(reference));
}

} // namespace Tev::Assets
