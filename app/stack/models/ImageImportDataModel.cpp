/*
 * Presents a list of image presets as a flat, editable table, one row per preset, with the image's
 * name, file URL, possible usages and chosen usage. setPresets() fills the rows and gives each a
 * small child model of the usages its image offers. Reads go through the preset to its asset in
 * the database, and setData() writes the new image reference or usage straight into the preset, so
 * the rows hold no copy of either. The presets belong to others and may be destroyed at any time;
 * their rows then go too.
 */
#include "stack/models/ImageImportDataModel.h"

#include "metacompositing/MetaCompositingLogger.h"

#include "simpleassets/ImageAsset.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "data/QObjectDeleteLater.h"
#include "data/objects/ScopedOptionInhibitor.h"

#include <exception>

namespace Tev::MetaCompositing {

using Tev::RenderableBase::RenderablePreset;
using UsageValue = Tev::RenderableBase::Usage;

namespace {

// Null when there is no preset, no database or no reference in the preset, so callers must test
// the result before using it.
Tev::Assets::Asset* presetAsset(const RenderablePreset* preset)
{
    auto* database = Tev::Assets::AssetDatabaseService::instance();
    if (!preset || !database || !preset->assetRef.value())
        return nullptr;
    return database->getAsset(preset->assetRef.value());
}

} // namespace

ImageUsagesDataModel::ImageUsagesDataModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

ImageUsagesDataModel::~ImageUsagesDataModel() = default;

int ImageUsagesDataModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, which keeps the model flat: hasIndex() in index() then refuses any
    // valid parent.
    return parent.isValid() ? 0 : m_usages.size();
}

int ImageUsagesDataModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QModelIndex ImageUsagesDataModel::index(int row, int column, const QModelIndex& parent) const
{
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex ImageUsagesDataModel::parent(const QModelIndex&) const
{
    return {};
}

QVariant ImageUsagesDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_usages.size())
        return {};
    const UsageValue& usage = m_usages.at(index.row());
    switch (role) {
    case UsageRoles::ResolveName:
        return usage.resolvedName();
    case UsageRoles::DisplayName:
        return usage.label();
    default:
        return {};
    }
}

QHash<int, QByteArray> ImageUsagesDataModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(UsageRoles::ResolveName, "resolveNameRole");
    names.insert(UsageRoles::DisplayName, "displayNameRole");
    return names;
}

QVariant ImageUsagesDataModel::getUsageForIndex(int i) const
{
    // The index comes from outside the model, so a bad one is logged and answered with an invalid
    // variant instead of reaching at(), which asserts on it.
    if (i >= 0 && i < m_usages.size())
        return QVariant::fromValue(m_usages.at(i));
    metaCompositingLogger().warning("ImageUsagesDataModel") << "getUsageForIndex(): wrong index: " << i;
    return {};
}

int ImageUsagesDataModel::getIndexForUsage(const QVariant& value) const
{
    const QString name = value.toString();
    // Usages are matched by resolved name, not by label; if two share a name, the first one wins.
    for (int i = 0; i < m_usages.size(); ++i)
        if (m_usages.at(i).resolvedName() == name)
            return i;
    return 1;
}

void ImageUsagesDataModel::setUsages(const QVector<UsageValue>& usages)
{
    // The whole list is replaced, so views are told to forget their rows and indexes instead of
    // getting single row changes.
    beginResetModel();
    m_usages = usages;
    endResetModel();
}

ImageImportDataModel::ImageImportDataModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

ImageImportDataModel::~ImageImportDataModel()
{
    clearEntries();
}

int ImageImportDataModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_entries.size();
}

int ImageImportDataModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QModelIndex ImageImportDataModel::index(int row, int column, const QModelIndex& parent) const
{
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex ImageImportDataModel::parent(const QModelIndex&) const
{
    return {};
}

QHash<int, QByteArray> ImageImportDataModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(Name, "nameRole");
    names.insert(FileUrl, "fileUrlRole");
    names.insert(AllUsages, "allUsagesRole");
    names.insert(Usage, "usageRole");
    return names;
}

// Sends no model signals itself: a caller with views attached must wrap it in a model reset, as
// setPresets() does.
void ImageImportDataModel::clearEntries()
{
    for (const Entry& entry : m_entries) {
        // A preset can outlive its row here. Left connected, one from an earlier list would still
        // call dropGonePresets() when destroyed.
        if (entry.preset)
            disconnect(entry.preset, &QObject::destroyed, this, &ImageImportDataModel::dropGonePresets);
        Tev::QObjectDeleteLater()(entry.usages);
    }
    m_entries.clear();
}

// Runs when a preset is destroyed. It does not ask which one, but removes every row whose preset
// pointer now reads null, so a preset listed twice loses both rows in one pass.
void ImageImportDataModel::dropGonePresets()
{
    // Going backwards keeps the numbers of the rows still to be checked: with rows 1 and 3 of four
    // gone, removing 3 first leaves 1 in place.
    for (int row = m_entries.size() - 1; row >= 0; --row) {
        if (m_entries.at(row).preset)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        Tev::QObjectDeleteLater()(m_entries.at(row).usages);
        m_entries.removeAt(row);
        endRemoveRows();
    }
}

// The presets are not taken over; only the usage models made here belong to this model. A null
// preset still gets a row, with an empty usage list.
void ImageImportDataModel::setPresets(const QList<RenderablePreset*>& presets)
{
    beginResetModel();
    clearEntries();
    for (RenderablePreset* preset : presets) {
        Entry entry{preset, new ImageUsagesDataModel(this)};
        // The unique connection keeps a preset that appears twice in the list from calling the
        // slot twice.
        if (preset)
            connect(preset, &QObject::destroyed, this, &ImageImportDataModel::dropGonePresets, Qt::UniqueConnection);
        // A preset that names no image gets an empty usage list.
        if (auto* image = qobject_cast<Tev::SimpleAssets::ImageAsset*>(presetAsset(preset)))
            entry.usages->setUsages(image->usages());
        m_entries.append(entry);
    }
    endResetModel();
}

// Accepts a usage held directly in the variant or anything with a registered conversion to one.
// All else, an invalid variant included, gives a default-constructed usage.
UsageValue ImageImportDataModel::toUsage(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<UsageValue>())
        return value.value<UsageValue>();
    // convert() changes the variant in place, so it works on a copy of the constant argument.
    QVariant converted = value;
    if (converted.isValid() && converted.convert(qMetaTypeId<UsageValue>()))
        return converted.value<UsageValue>();
    return {};
}

// The chosen usage is stored as a tweak of the preset under the image parameter's uid, not in the
// image asset. Without that tweak the text is empty.
QString ImageImportDataModel::usageText(const Entry& entry) const
{
    if (!entry.preset)
        return {};
    const auto& tweaks = entry.preset->tweaks.values();
    const auto found = tweaks.constFind(Tev::SimpleAssets::ImageAsset::imageParameterUid());
    return found == tweaks.cend() ? QString() : toUsage(found.value()).resolvedName();
}

QVariant ImageImportDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return {};
    const Entry& entry = m_entries.at(index.row());
    switch (role) {
    case Name: {
        const Tev::Assets::Asset* asset = presetAsset(entry.preset);
        return asset ? QVariant(asset->name.value()) : QVariant();
    }
    case FileUrl: {
        const Tev::Assets::Asset* asset = presetAsset(entry.preset);
        return asset ? QVariant(asset->assetExternalFileURL.value()) : QVariant();
    }
    case AllUsages:
        // The view gets a pointer to the row's own usage model, which goes away with the row or at
        // the next setPresets(), so it must not be kept beyond that.
        return QVariant::fromValue(entry.usages);
    case Usage:
        return usageText(entry);
    default:
        return {};
    }
}

bool ImageImportDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return false;
    const Entry& entry = m_entries.at(index.row());
    // A row can have a null preset, and there is then nothing to write to.
    if (!entry.preset)
        return false;
    switch (role) {
    case FileUrl: {
        auto* database = Tev::Assets::AssetDatabaseService::instance();
        const QUrl url = value.toUrl();
        Tev::Assets::AssetReference* reference = nullptr;
        // A URL without a scheme, such as the bare path "a/b.png", is not looked up and leaves the
        // preset's image as it was.
        if (database && url.isValid() && !url.scheme().isEmpty()) {
            // An exception from reading the image ends here as a warning, so it does not travel up
            // into the view that made the edit.
            try {
                reference = database->getOrCreateReference(url, Tev::SimpleAssets::ImageAsset::typeName());
            } catch (const std::exception& exception) {
                metaCompositingLogger().warning("ImageImportDataModel")
                    << "setData(): cannot read the image " << url.toString().toStdString() << ": " << exception.what();
            }
        }
        if (reference) {
            // Lifts the preset's read-only option for the rest of this block, in which its
            // reference is replaced.
            Tev::Data::ScopedOptionInhibitor writable(entry.preset, Tev::Data::ScopedOptionInhibitor::ReadOnly);
            Tev::Assets::AssetReference* previous = entry.preset->assetRef.value();
            // The preset gets its own clone, with itself as the parent. The old reference is let
            // go only after the new one is in place, so the preset never points to a discarded
            // one.
            entry.preset->assetRef = reference->cloneReference(entry.preset);
            Tev::QObjectDeleteLater()(previous);
            emit dataChanged(index, index, {FileUrl});
        }
        return true;
    }
    case Usage: {
        const Tev::RenderableBase::Usage usage = toUsage(value);
        // Compared by resolved name: choosing the current usage again neither rewrites the tweak
        // nor notifies the views, yet still counts as success.
        if (usage.resolvedName() != usageText(entry)) {
            entry.preset->tweaks.set(Tev::SimpleAssets::ImageAsset::imageParameterUid(), QVariant::fromValue(usage));
            emit dataChanged(index, index, {Usage});
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace Tev::MetaCompositing
