/*
 * Presents a live vector of the database as list rows, without copying it. chooseSource() picks
 * the parent's children, else the collection's members, else the database's own assets, and
 * subscribes to the changes of that choice; the setters go through it when the choice may differ.
 * slot_reloadData() turns the change events into Qt's begin and end calls, while rowCount() and
 * data() read the vector as it is at that moment. An inactive model reports no rows and ignores
 * events, and a reset on activation brings views up to date.
 */
#include "materialutils/lists/AssetDatabaseModel.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "materialutils/assetinfo/AssetInformation.h"

#include "assets/Asset.h"
#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/collections/CollectionAsset.h"
#include "core/Exception.h"
#include "simpleassets/RenderablePresetAsset.h"

namespace Tev::MaterialUtils {

namespace {

using Roles = AssetDatabaseModelRoles;
using ReferenceVector = Tev::Data::Vector<Tev::Assets::AssetReference*>;

const std::string& listTag()
{
    static const std::string tag = "AssetDatabaseModel/Filter";
    return tag;
}

Tev::Assets::AssetDatabaseService* service()
{
    return Tev::Assets::AssetDatabaseService::instance();
}

} // namespace

AssetDatabaseModel::AssetDatabaseModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

AssetDatabaseModel::AssetDatabaseModel(Tev::Assets::AssetDatabase* database, QObject* parent)
    : QAbstractListModel(parent)
    , m_database(database)
{
    chooseSource();
}

// Cuts the connections before the members go. QObject's own destructor would do so only after they
// are destroyed.
AssetDatabaseModel::~AssetDatabaseModel()
{
    disconnect(m_connection);
    disconnect(m_sourceGone);
}

// A parent or collection chosen earlier stays in force and still takes priority over the new
// database's full list.
void AssetDatabaseModel::setDatabase(Tev::Assets::AssetDatabase* database)
{
    m_database = database;
    chooseSource();
}

// The checks come before the assignment, so a call that throws leaves the listed collection as it
// was. While a parent asset is set, the collection is only remembered: chooseSource() prefers the
// parent's children.
void AssetDatabaseModel::setCollection(const Tev::Assets::AssetReference* reference)
{
    if (!reference) {
        if (m_collection) {
            m_collection = nullptr;
            chooseSource();
        }
        return;
    }
    Tev::Assets::Asset* asset = service()->getAsset(reference);
    if (!asset) {
        // The code below relies on this call not returning, because asset is null here.
        Tev::Exception::throwParameterException<1>(materialUtilsLogger(), listTag(),
                                                   "AssetDatabaseModel::setCollection(): Asset not found.");
    }
    auto* collection = qobject_cast<Tev::Assets::CollectionAsset*>(asset);
    if (!collection) {
        Tev::Exception::throwInternalException<2>(
            materialUtilsLogger(), listTag(),
            "AssetDatabaseModel::setCollection(): This is not a collectionAsset: " + asset->name.value().toStdString());
    }
    // Listing the same collection again causes no reset, so views keep their selection and scroll
    // position.
    if (collection == m_collection)
        return;
    m_collection = collection;
    chooseSource();
}

// Walks up from presets to the first asset that is not one. For a preset P whose parentAsset is M,
// the first pass moves current to M and the second stops there, so the children of M are listed. A
// preset without a parent ends the walk with a null current and is handled like a null reference:
// the parent is cleared.
void AssetDatabaseModel::setParentAsset(const Tev::Assets::AssetReference* reference)
{
    const Tev::Assets::AssetReference* current = reference;
    Tev::Assets::Asset* asset = nullptr;
    while (current) {
        asset = service()->getAsset(current);
        if (!asset) {
            Tev::Exception::throwParameterException<1>(materialUtilsLogger(), listTag(),
                                                       "AssetDatabaseModel::setParentAsset(): Asset not found.");
        }
        const auto* preset = qobject_cast<const Tev::SimpleAssets::RenderablePresetAsset*>(asset);
        if (!preset)
            break;
        // A preset shows the children of the asset it belongs to.
        current = preset->parentAsset.value();
        asset = nullptr;
    }
    if (!current) {
        if (m_parentAsset) {
            m_parentAsset = nullptr;
            chooseSource();
        }
        return;
    }
    if (asset != m_parentAsset) {
        m_parentAsset = asset;
        chooseSource();
    }
}

// Gives the reference of the asset found by the walk in setParentAsset(), so after setting a
// preset it differs from the reference passed in.
Tev::Assets::AssetReference* AssetDatabaseModel::parentAsset() const
{
    return m_parentAsset ? m_parentAsset->ownReference() : nullptr;
}

void AssetDatabaseModel::setActive(bool active)
{
    if (active == m_active)
        return;
    // The row count jumps between 0 and the full list, which is announced as a reset. The flag has
    // to change between the two calls, so that views see the old count before and the new one
    // after.
    beginResetModel();
    m_active = active;
    endResetModel();
}

void AssetDatabaseModel::chooseSource()
{
    // The old subscriptions go first; otherwise events of a vector no longer listed would be
    // applied to the rows of the new one.
    disconnect(m_connection);
    disconnect(m_sourceGone);
    m_connection = QMetaObject::Connection();
    ReferenceVector* source = nullptr;
    if (m_parentAsset)
        source = &m_parentAsset->children;
    else if (m_collection)
        source = &m_collection->collectionAssetAssets;
    // With a vector listed, a reset is needed only when it is a different one. With none, the
    // pointer is null before and after and cannot show whether the database changed or a listed
    // vector has just died, so the reset is always requested.
    if (source != m_sourceVector || !source) {
        m_sourceVector = source;
        slot_reloadData(Tev::Data::FieldEvent());
    }
    if (source) {
        // A listed collection or parent that is deleted leaves the whole
        // database listed, announced as a reset.
        m_sourceGone = connect(source, &QObject::destroyed, this, [this] {
            // The vector is a member of its asset and dies before the asset's QObject part, so
            // these pointers may still be set at this point. Without clearing them, chooseSource()
            // would pick the dying vector again.
            m_parentAsset = nullptr;
            m_collection = nullptr;
            m_sourceVector = nullptr;
            chooseSource();
        });
        // Repacks the vector's event as a field event so that one slot serves both kinds of
        // source. The field name is the vector's own name, which is what slot_reloadData()
        // compares with.
        m_connection = connect(source, &Tev::Data::VectorBase::changed, this,
                               [this, source](const Tev::Data::VectorBase::ChangeEvent& change) {
                                   Tev::Data::FieldEvent event;
                                   event.fieldName = source->name();
                                   event.sourceType = Tev::Data::FieldEvent::VectorSource;
                                   event.changeType = change.type;
                                   event.index = change.index;
                                   slot_reloadData(event);
                               });
    } else if (m_database) {
        m_connection = connect(m_database, &Tev::Data::SerializableData::changed, this,
                               &AssetDatabaseModel::slot_reloadData);
    }
}

// A valid parent gives 0 because a flat list has no child rows. Without a database the list is
// empty even if a vector is chosen.
int AssetDatabaseModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_active || !m_database)
        return 0;
    if (m_sourceVector)
        return int(m_sourceVector->size());
    return int(m_database->assets.size());
}

// Does no range check, so the caller must test the row against rowCount() first, as data() does. A
// collection or parent stores references that are looked up on each call and may resolve to null;
// the database's vector holds the assets themselves.
Tev::Assets::Asset* AssetDatabaseModel::assetAt(int row) const
{
    if (m_sourceVector)
        return service()->getAsset((*m_sourceVector)[std::size_t(row)]);
    return m_database->assets[std::size_t(row)];
}

QVariant AssetDatabaseModel::data(const QModelIndex& index, int role) const
{
    if (!m_active)
        return QVariant();
    const int count = rowCount();
    const int row = index.row();
    if (row < 0 || row >= count) {
        materialUtilsLogger().warning(listTag())
            << "data(): bad index, " << row << " in not in [0..." << count << "[";
        return QVariant();
    }
    const Tev::Assets::Asset* asset = assetAt(row);
    if (!asset) {
        materialUtilsLogger().warning(listTag()) << "data(), cannot find asset at row " << row;
        return QVariant();
    }
    switch (role) {
    case Roles::AssetRef:
        // AssetDatabaseFilter depends on this role to find the asset behind a row; rows without it
        // are filtered out.
        return QVariant::fromValue(asset->ownReference());
    case Roles::Name:
        return asset->name.value();
    case Qt::DisplayRole:
    case Roles::DisplayName:
        return assetDisplayName(*asset);
    case Roles::TypeName:
        return asset->assetTypeName();
    case Roles::Url:
        return asset->assetExternalFileURL.value().toString();
    case Roles::FileUrl:
        return asset->externalFileUrl().toString();
    case Roles::ThumbnailUrl:
        return asset->thumbnailUrl();
    case Roles::IsValid:
        return asset->isExternalFileAvailable();
    case Roles::Metadata:
        // The proxy sorts on this role through the metadata itself.
        return QVariant();
    case Roles::NewVersion: {
        // An empty variant tells the caller that there is no newer reference, so it need not test
        // a null pointer inside the variant.
        Tev::Assets::AssetReference* newest = upToDateAssetReference(*asset);
        return newest ? QVariant::fromValue(newest) : QVariant();
    }
    default:
        materialUtilsLogger().warning(listTag())
            << "data(), unknown asset " << asset->name.value() << " @ "
            << Tev::Assets::assetReferenceToString(asset->ownReference());
        return QVariant();
    }
}

// Delegates in QML bind to these strings, so renaming one breaks them without a compile error.
QHash<int, QByteArray> AssetDatabaseModel::roleNames() const
{
    return {
        {Roles::AssetRef, QByteArrayLiteral("assetRefRole")},
        {Roles::Name, QByteArrayLiteral("nameRole")},
        {Roles::DisplayName, QByteArrayLiteral("displayNameRole")},
        {Roles::TypeName, QByteArrayLiteral("typeNameRole")},
        {Roles::Url, QByteArrayLiteral("urlRole")},
        {Roles::FileUrl, QByteArrayLiteral("fileUrlRole")},
        {Roles::ThumbnailUrl, QByteArrayLiteral("thumbnailUrlRole")},
        {Roles::IsValid, QByteArrayLiteral("isValidRole")},
        {Roles::Metadata, QByteArrayLiteral("metadataRole")},
    };
}

void AssetDatabaseModel::slot_reloadData(const Tev::Data::FieldEvent& fieldEvent)
{
    if (!m_active)
        return;
    using Tev::Data::VectorBase;
    // Tested before the field name, so a reset is honoured whatever field it names.
    if (fieldEvent.changeType == VectorBase::Reset) {
        beginResetModel();
        endResetModel();
        return;
    }
    const QString listed = m_sourceVector ? m_sourceVector->name() : QStringLiteral("assets");
    // The database signals changes of its other fields too, and their indexes say nothing about
    // rows of this list.
    if (fieldEvent.fieldName != listed)
        return;
    const int row = int(fieldEvent.index);
    // Each event covers one row and the events must arrive in pairs. An insertion at index 3 comes
    // as AboutToInsert, which calls beginInsertRows() for 3 to 3 while the vector is still
    // unchanged, then as Inserted, which closes it. A missing half would leave the proxy and the
    // views with a wrong row mapping.
    switch (fieldEvent.changeType) {
    case VectorBase::Changed: {
        const QModelIndex changed = index(row, 0);
        emit dataChanged(changed, changed);
        return;
    }
    case VectorBase::Inserted:
        endInsertRows();
        return;
    case VectorBase::Removed:
        endRemoveRows();
        return;
    case VectorBase::AboutToInsert:
        beginInsertRows(QModelIndex(), row, row);
        return;
    case VectorBase::AboutToRemove:
        beginRemoveRows(QModelIndex(), row, row);
        return;
    default:
        return;
    }
}

} // namespace Tev::MaterialUtils
