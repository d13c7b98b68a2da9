#include "materialutils/lists/AssetDatabaseFilter.h"

#include "materialutils/MaterialUtilsLogger.h"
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

Tev::Assets::AssetReference* referenceOf(const QModelIndex& index)
{
    const QVariant value = index.data(Roles::AssetRef);
    if (auto* reference = value.value<Tev::Assets::AssetReference*>())
        return reference;
    return qobject_cast<Tev::Assets::AssetReference*>(value.value<QObject*>());
}

QVariant metaDataValue(const QModelIndex& index, const QString& key)
{
    const Tev::Assets::AssetReference* reference = referenceOf(index);
    if (!reference)
        return QVariant();
    const Tev::Assets::MetaData* metaData = Tev::Assets::AssetDatabaseService::instance()->getMetaData(reference);
    const Tev::Assets::MetaDataItem* item = metaData ? metaData->getItem(key) : nullptr;
    return item ? item->value.value() : QVariant();
}

// The ordering of two metadata values of one kind: dates as dates, numbers
// as numbers, anything else as text; a missing value comes first.
bool variantLess(const QVariant& left, const QVariant& right)
{
    if (!left.isValid() || !right.isValid())
        return !left.isValid() && right.isValid();
    if (left.userType() == QMetaType::QDateTime || right.userType() == QMetaType::QDateTime)
        return left.toDateTime() < right.toDateTime();
    bool leftIsNumber = false;
    bool rightIsNumber = false;
    const double leftNumber = left.toDouble(&leftIsNumber);
    const double rightNumber = right.toDouble(&rightIsNumber);
    if (leftIsNumber && rightIsNumber)
        return leftNumber < rightNumber;
    return left.toString() < right.toString();
}

} // namespace

AssetDatabaseFilter::AssetDatabaseFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_assetTypes{QStringLiteral("Tev::Sorbex::SorbexMaterialAsset"), QStringLiteral("Tev::MetaCompositing::TreeAsset")}
{
}

AssetDatabaseFilter::~AssetDatabaseFilter() = default;

void AssetDatabaseFilter::registerQmlType()
{
    qmlRegisterType<AssetDatabaseFilter>("QQCrucivel", 1, 0, "AssetDatabaseFilter");
}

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
    m_sortKey = key;
    if (sortRole != this->sortRole())
        setSortRole(sortRole);
    else if (keyChanged)
        invalidate();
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
    if (!m_assetTypes.isEmpty() && !m_assetTypes.contains(type))
        return false;
    if ((m_flags & OnlyValid) && !asset->isExternalFileAvailable())
        return false;
    if ((m_flags & HideSuperseded) && asset->nextVersion.value())
        return false;
    if ((m_flags & OnlyArchiveOrPresetFileOrigin) && origin > Tev::SimpleAssets::RenderablePresetAsset::VGRPRS)
        return false;
    return true;
}

bool AssetDatabaseFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    switch (sortRole()) {
    case Roles::DisplayName:
        return left.data(Roles::DisplayName).toString() < right.data(Roles::DisplayName).toString();
    case Roles::ThumbnailUrl:
        return left.data(Roles::ThumbnailUrl).toUrl().toString() < right.data(Roles::ThumbnailUrl).toUrl().toString();
    case Roles::Metadata:
        if (m_sortKey == QLatin1String("Update date"))
            return variantLess(metaDataValue(left, m_sortKey), metaDataValue(right, m_sortKey));
        if (m_sortKey == QLatin1String("Creation date"))
            return metaDataValue(left, m_sortKey).toDateTime() < metaDataValue(right, m_sortKey).toDateTime();
        return false;
    default:
        return false;
    }
}

} // namespace Tev::MaterialUtils
