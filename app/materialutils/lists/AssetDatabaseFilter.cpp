/*
 * Decides which source rows are listed and in what order. filterAcceptsRow() resolves a row's
 * reference to its asset through the database service, then tests type and flags; lessThan()
 * orders what is left. Comparisons use a cache with one key per source row, filled by
 * buildSortKeys() on the first comparison that finds it stale. The cache is indexed by source row
 * number, so a new sort, a new sort key or a change signal from the source must drop it before
 * rows are compared again.
 */
#include "materialutils/lists/AssetDatabaseFilter.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "materialutils/lists/AssetDatabaseModel.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/MetaData.h"
#include "renderablebase/presets/RenderablePreset.h"
#include "simpleassets/RenderablePresetAsset.h"

#include <QDateTime>
#include <QtQml>

namespace Tev::MaterialUtils {

namespace {

using Roles = AssetDatabaseModelRoles;

const std::string& listTag()
{
    static const std::string tag = "AssetDatabaseModel/Filter";
    return tag;
}

// Accepts the role's value both as a typed reference pointer and as a plain QObject pointer, which
// qobject_cast then checks. Gives null when the variant holds neither, and callers test for that.
Tev::Assets::AssetReference* referenceOf(const QModelIndex& index)
{
    const QVariant value = index.data(Roles::AssetRef);
    if (auto* reference = value.value<Tev::Assets::AssetReference*>())
        return reference;
    return qobject_cast<Tev::Assets::AssetReference*>(value.value<QObject*>());
}

// Asks the database service directly because the source model answers the Metadata role with an
// empty variant. A missing reference, metadata record or item gives an invalid variant, which
// buildSortKeys() stores as a missing key.
QVariant metaDataValue(const QModelIndex& index, const QString& key)
{
    const Tev::Assets::AssetReference* reference = referenceOf(index);
    if (!reference)
        return QVariant();
    const Tev::Assets::MetaData* metaData = Tev::Assets::AssetDatabaseService::instance()->getMetaData(reference);
    const Tev::Assets::MetaDataItem* item = metaData ? metaData->getItem(key) : nullptr;
    return item ? item->value.value() : QVariant();
}

} // namespace

AssetDatabaseFilter::AssetDatabaseFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_assetTypes{QStringLiteral("Tev::Sorbex::SorbexMaterialAsset"), QStringLiteral("Tev::MetaCompositing::TreeAsset")}
{
    // Every change of the source's rows or data makes the keys stale.
    connect(this, &QSortFilterProxyModel::sourceModelChanged, this, [this] {
        invalidateSortKeys();
        QAbstractItemModel* source = sourceModel();
        if (!source)
            return;
        const auto stale = [this] { invalidateSortKeys(); };
        // Dropping the keys before the reset, not after it, means they are already gone when the
        // proxy sorts the new rows.
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, stale);
        connect(source, &QAbstractItemModel::rowsInserted, this, stale);
        connect(source, &QAbstractItemModel::rowsRemoved, this, stale);
        connect(source, &QAbstractItemModel::dataChanged, this, stale);
        connect(source, &QAbstractItemModel::layoutChanged, this, stale);
    });
}

AssetDatabaseFilter::~AssetDatabaseFilter() = default;

void AssetDatabaseFilter::registerQmlType()
{
    qmlRegisterType<AssetDatabaseFilter>("QQCrucivel", 1, 0, "AssetDatabaseFilter");
}

// An empty set lets every type pass. The sort keys stay usable here because they are indexed by
// source row and do not depend on which rows the filter accepts.
void AssetDatabaseFilter::setAssetTypes(QSet<QString>& types, int flags)
{
    m_assetTypes.swap(types);
    m_flags = flags;
    invalidateFilter();
}

void AssetDatabaseFilter::setSortKey(int sortRole, const QString& key)
{
    // The proxy sorts again by itself only for a new role: another metadata
    // date under the same role needs its own pass.
    const bool keyChanged = key != m_sortKey;
    // The new key is stored and the cache dropped before setSortRole(), since that call can sort
    // at once and would otherwise compare by the old key. Going from "Creation date" to "Update
    // date" keeps the Metadata role, so keyChanged is what starts the new pass.
    m_sortKey = key;
    invalidateSortKeys();
    if (sortRole != this->sortRole())
        setSortRole(sortRole);
    else if (keyChanged)
        invalidate();
}

void AssetDatabaseFilter::invalidateSortKeys()
{
    m_sortKeysValid = false;
    m_sortKeys.clear();
}

// Drops the keys first so that a pass started here reads the values afresh, including metadata
// dates whose change the source did not signal.
void AssetDatabaseFilter::sort(int column, Qt::SortOrder order)
{
    invalidateSortKeys();
    QSortFilterProxyModel::sort(column, order);
}

// Runs from the const lessThan(), hence the mutable cache. It covers every source row, also the
// ones the filter rejects, so that a source row number can index the vector directly. Under a role
// without a case the keys stay invalid and empty.
void AssetDatabaseFilter::buildSortKeys() const
{
    const QAbstractItemModel* source = sourceModel();
    const int rows = source ? source->rowCount() : 0;
    m_sortKeys.assign(std::size_t(rows), SortKey());
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = source->index(row, 0);
        SortKey& key = m_sortKeys[std::size_t(row)];
        switch (sortRole()) {
        case Roles::DisplayName:
            key.text = index.data(Roles::DisplayName).toString();
            key.valid = true;
            break;
        case Roles::ThumbnailUrl:
            key.text = index.data(Roles::ThumbnailUrl).toUrl().toString();
            key.valid = true;
            break;
        case Roles::Metadata: {
            const QVariant value = metaDataValue(index, m_sortKey);
            const QDateTime date = value.toDateTime();
            // A date fills time and leaves text empty; another value keeps time at 0 and fills
            // text. For example, a stored text "draft" gives valid = true, time = 0, text =
            // "draft", while an absent item gives valid = false.
            key.valid = value.isValid();
            key.time = date.isValid() ? date.toMSecsSinceEpoch() : 0;
            key.text = date.isValid() ? QString() : value.toString();
            break;
        }
        default:
            break;
        }
    }
    m_sortKeysValid = true;
}

bool AssetDatabaseFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const Tev::Assets::AssetReference* reference = referenceOf(index);
    if (!reference) {
        materialUtilsLogger().warning(listTag()) << "filterAcceptsRow(): null asset reference.";
        return false;
    }
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    const Tev::Assets::Asset* asset = service->getAsset(reference);
    if (!asset) {
        materialUtilsLogger().warning(listTag())
            << "filterAcceptsRow(): cannot find asset " << Tev::Assets::assetReferenceToString(reference);
        return false;
    }
    QString type = asset->assetTypeName();
    // An asset that is not a preset keeps this value and goes through the same origin comparison
    // at the end.
    int origin = Tev::SimpleAssets::RenderablePresetAsset::Unknown;
    if (const auto* preset = qobject_cast<const Tev::SimpleAssets::RenderablePresetAsset*>(asset)) {
        // A preset is listed as the type of the renderable it sets.
        const Tev::RenderableBase::RenderablePreset* values = preset->preset.value();
        const Tev::Assets::AssetReference* targetReference = values ? values->assetRef.value() : nullptr;
        const Tev::Assets::Asset* target = service->getAsset(targetReference);
        if (!target) {
            materialUtilsLogger().warning(listTag())
                << "filterAcceptsRow(): cannot find asset " << Tev::Assets::assetReferenceToString(targetReference)
                << " in preset " << preset->presetName.value();
            return false;
        }
        type = target->assetTypeName();
        origin = preset->origin.value();
    }
    // For a preset, type is now that of its renderable, but the flag tests below look at the
    // preset itself: under HideSuperseded a preset with a next version is hidden even if its
    // renderable is current.
    if (!m_assetTypes.isEmpty() && !m_assetTypes.contains(type))
        return false;
    if ((m_flags & OnlyValid) && !asset->isExternalFileAvailable())
        return false;
    if ((m_flags & HideSuperseded) && asset->nextVersion.value())
        return false;
    // Compares by the order of the origin enumerators, so one with a value above VGRPRS is
    // rejected. Reordering that enumeration changes what this flag lets through.
    if ((m_flags & OnlyArchiveOrPresetFileOrigin) && origin > Tev::SimpleAssets::RenderablePresetAsset::VGRPRS)
        return false;
    return true;
}

// Returning false for both orders of a pair makes the two rows equal, so an unsupported role or
// metadata key leaves the rows in source order.
bool AssetDatabaseFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const bool byMetadata = sortRole() == Roles::Metadata;
    if (byMetadata && m_sortKey != QLatin1String("Update date") && m_sortKey != QLatin1String("Creation date"))
        return false;
    if (!byMetadata && sortRole() != Roles::DisplayName && sortRole() != Roles::ThumbnailUrl)
        return false;
    // The size test catches a row count that changed while the flag still says valid.
    if (!m_sortKeysValid || m_sortKeys.size() != std::size_t(sourceModel()->rowCount()))
        buildSortKeys();
    const std::size_t l = std::size_t(left.row());
    const std::size_t r = std::size_t(right.row());
    if (l >= m_sortKeys.size() || r >= m_sortKeys.size())
        return false;
    const SortKey& a = m_sortKeys[l];
    const SortKey& b = m_sortKeys[r];
    if (!byMetadata)
        return a.text < b.text;
    // A missing date comes first; dates as dates, anything else as text.
    if (!a.valid || !b.valid)
        return !a.valid && b.valid;
    // Two empty texts mean two dates, compared by time. A date against the text "draft" compares
    // "" with "draft" and comes first, so the ascending order is missing values, then dates, then
    // texts.
    if (a.text.isEmpty() && b.text.isEmpty())
        return a.time < b.time;
    return a.text < b.text;
}

} // namespace Tev::MaterialUtils
