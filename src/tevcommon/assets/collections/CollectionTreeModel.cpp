#include "assets/collections/CollectionTreeModel.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/AssetsLogger.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "assets/collections/CollectionWalk.h"

#include <QtQml>

#include <algorithm>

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
    m_displaced.clear();
    m_firstRows.clear();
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
    // Its members may have changed while it was not followed.
    m_firstRows.remove(id);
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

bool CollectionTreeModel::isPlacedUnder(const Entry& entry, const CollectionAsset* ancestor) const
{
    // The chain of places is as deep as the walk that made it, and no deeper.
    const CollectionAsset* parent = entry.parent;
    for (int steps = 0; parent && steps <= CollectionWalk::maximumDepth + 1; ++steps) {
        if (parent == ancestor)
            return true;
        const auto found = m_connections.constFind(idOf(parent));
        if (found == m_connections.cend())
            return false;
        parent = found->parent;
    }
    return false;
}

void CollectionTreeModel::disconnectPlacedUnder(const CollectionAsset* ancestor)
{
    // Only the collections whose rows hang below `ancestor` lose them; one
    // met there too but placed under another parent keeps its rows.
    QList<QByteArray> placed;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
        if (isPlacedUnder(*it, ancestor))
            placed.append(it.key());
    for (const QByteArray& id : qAsConst(placed)) {
        const auto found = m_connections.find(id);
        m_displaced.append(qobject_cast<CollectionAsset*>(AssetDatabaseService::instance()->getAssetById(id)));
        disconnect(found->connection);
        m_connections.erase(found);
    }
}

bool CollectionTreeModel::displacedAreStillReached()
{
    QList<QPointer<CollectionAsset>> displaced;
    displaced.swap(m_displaced);
    for (const QPointer<CollectionAsset>& collection : qAsConst(displaced)) {
        if (!collection)
            continue;
        for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
            const auto* holder = qobject_cast<const CollectionAsset*>(AssetDatabaseService::instance()->getAssetById(it.key()));
            if (holder && CollectionControl::containsAsset(holder, collection->ownReference()))
                return true;
        }
    }
    return false;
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

bool CollectionTreeModel::isFirstAppearance(const QModelIndex& index) const
{
    if (!index.isValid() || !index.internalPointer())
        return index.isValid();
    const auto* collection = static_cast<const CollectionAsset*>(index.internalPointer());
    const auto& members = collection->collectionAssetAssets;
    if (index.row() < 0 || std::size_t(index.row()) >= members.size() || !members[std::size_t(index.row())])
        return false;
    const QByteArray member = members[std::size_t(index.row())]->id();
    const QByteArray own = idOf(collection);
    if (member == own)
        return false;
    // The first row of each member, once per collection until its members
    // change: a collection listing one member many times is read once.
    auto found = m_firstRows.find(own);
    if (found == m_firstRows.end()) {
        QHash<QByteArray, int> first;
        first.reserve(int(std::min<std::size_t>(members.size(), 1u << 20)));
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i] && !first.contains(members[i]->id()))
                first.insert(members[i]->id(), int(i));
        found = m_firstRows.insert(own, first);
    }
    return found->value(member, -1) == index.row();
}

void CollectionTreeModel::onMembersChanged(CollectionAsset* changed, const Tev::Data::VectorBase::ChangeEvent& event)
{
    using Tev::Data::VectorBase;
    m_firstRows.remove(idOf(changed));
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
        // Only the row that is the removed collection's place takes its
        // entries with it; another appearance was a leaf.
        if (CollectionAsset* removed = memberCollection(changed, i); removed && removed != changed) {
            const auto entry = m_connections.constFind(idOf(removed));
            if (entry != m_connections.cend() && entry->parent == changed
                && CollectionControl::getAssetIndex(changed, removed->ownReference()) == i) {
                disconnectPlacedUnder(removed);
                m_displaced.append(removed);
                disconnectCollection(removed);
            }
        }
        return;
    }
    case VectorBase::Removed:
        endRemoveRows();
        // A collection that lost its place and is still met elsewhere gets a
        // place there, with rows the views were never told of.
        if (displacedAreStillReached())
            setRootCollection(m_root);
        return;
    case VectorBase::AboutToReset: {
        // The members' rows go, the collection's own row stays.
        const int count = changed->assetCount();
        if (count > 0) {
            beginRemoveRows(changedIndex, 0, count - 1);
            m_emptying.insert(idOf(changed));
        }
        disconnectPlacedUnder(changed);
        return;
    }
    case VectorBase::Reset:
        if (m_emptying.remove(idOf(changed))) {
            endRemoveRows();
            if (displacedAreStillReached())
                setRootCollection(m_root);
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
    // A member the database cannot find still has its row: it has no data
    // and no rows, and the filter leaves it out.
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
    const QModelIndex index = source->index(sourceRow, 0, sourceParent);
    // A collection shows once in each collection that holds it, never in
    // itself: a damaged library that lists one many times costs no rows.
    const auto* tree = qobject_cast<const CollectionTreeModel*>(source);
    if (!index.isValid() || (tree && !tree->isFirstAppearance(index)))
        return false;
    const QVariant value = index.data(CollectionTreeModel::AssetRef);
    const AssetReference* reference = value.canConvert<AssetReference*>() ? value.value<AssetReference*>()
                                                                          : qobject_cast<AssetReference*>(value.value<QObject*>());
    return reference && qobject_cast<CollectionAsset*>(AssetDatabaseService::instance()->getAsset(reference));
}

} // namespace Tev::Assets
