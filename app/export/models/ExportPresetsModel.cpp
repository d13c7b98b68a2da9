/*
 * Merges the members of a default and a custom preset collection into one list, sorted by display
 * name without regard to case, with unique names and one row per id. The constructor reads the
 * user settings, resolves both collections and builds the rows; afterwards the collections'
 * `changed` signals drive single insertions, removals and takeovers. `m_unselectedIds` and
 * `m_displayNames` are the working copies of two user settings, and each change is written back as
 * a whole list. To carry a preset's name and flags over to its replacement,
 * `setPendingReplacement` must run while the old row still exists and before the new member joins
 * the custom collection.
 */
#include "export/models/ExportPresetsModel.h"

#include "assetutils/AssetUtils.h"
#include "assetutils/AssetUtilsLogger.h"
#include "settings/UserSettingsController.h"
#include "settings/UserSettingsView.h"

#include "assets/Asset.h"
#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/collections/CollectionAsset.h"

#include "data/objects/Vector.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace Tev::CrucGUI {

using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;
using Tev::Data::VectorBase;

namespace {

const char* const kTag = "ExportPresetsModel";
const QString kMembersField = QStringLiteral("collectionAssetAssets");
const QString kSuffix = QStringLiteral(" (1)");

// Null when there is no settings controller; callers then skip reading or writing, and changes
// last only as long as the model.
Tev::Settings::UserSettingsView* userSettings()
{
    Tev::Settings::UserSettingsController* controller = Tev::Settings::UserSettingsSingleton::controller();
    return controller ? controller->settings() : nullptr;
}

// Null for a null reference, a missing service, or an asset that is not a collection.
CollectionAsset* collectionOf(const AssetReference* reference)
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    return reference && service ? qobject_cast<CollectionAsset*>(service->getAsset(reference)) : nullptr;
}

// Turns the index of a change event into a member. The size is cast to the signed type so that the
// comparison stays signed throughout; an index out of range gives null.
AssetReference* memberAt(const CollectionAsset* collection, qint64 index)
{
    if (!collection || index < 0 || index >= qint64(collection->collectionAssetAssets.size()))
        return nullptr;
    return collection->collectionAssetAssets[std::size_t(index)];
}

// Whether the asset of `newer` is a later version of the asset of `older`.
bool supersedes(const AssetReference* newer, const AssetReference* older)
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    Tev::Assets::Asset* olderAsset = newer && older && service ? service->getAsset(older) : nullptr;
    // Only the version that `getUpToDateAsset` returns counts. If that is C for an asset A, then C
    // supersedes A, but a version B between them does not. The test against `olderAsset` keeps an
    // asset from superseding itself.
    const Tev::Assets::Asset* newest = olderAsset ? service->getUpToDateAsset(olderAsset) : nullptr;
    return newest && newest != olderAsset && newest->ownReference()
           && newest->ownReference()->id() == newer->id();
}

} // namespace

ExportPresetsModel::ExportPresetsModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // Must come before `buildEntries`, which takes the selection and the stored names from these
    // two lists.
    if (Tev::Settings::UserSettingsView* settings = userSettings()) {
        m_unselectedIds = settings->exportUnselectedFilters();
        m_displayNames = settings->exportFilterDisplayNames();
    }
    // Without a loaded library there are no presets (and no collection may be made).
    AssetDatabaseService* service = AssetDatabaseService::instance();
    if (service && service->getDatabase()) {
        m_defaultCollection = collectionOf(AssetUtils::getDefaultExportPresetsCollectionRef());
        m_customCollection = collectionOf(AssetUtils::getCustomExportPresetsCollectionRef());
    }
    if (m_defaultCollection) {
        connect(m_defaultCollection.data(), &CollectionAsset::changed, this,
                &ExportPresetsModel::slot_updateDefaultPresetCollection);
    }
    // When both are the same collection, a second connection would have each change handled twice.
    if (m_customCollection && m_customCollection != m_defaultCollection) {
        connect(m_customCollection.data(), &CollectionAsset::changed, this,
                &ExportPresetsModel::slot_updateCustomPresetCollection);
    }
    buildEntries();
}

ExportPresetsModel::~ExportPresetsModel() = default;

QString ExportPresetsModel::assetName(const AssetReference* reference) const
{
    // An asset that cannot be resolved gives an empty name.
    AssetDatabaseService* service = AssetDatabaseService::instance();
    const Tev::Assets::Asset* asset = reference && service ? service->getAsset(reference) : nullptr;
    return asset ? asset->name.value() : QString();
}

std::size_t ExportPresetsModel::lowerBound(const QString& displayName) const
{
    // Finds the first row whose lower-case name is not less than the key, which relies on the rows
    // being sorted already. With rows "Avi", "MOV" and "Png", the name "mp4" gives 2. A name
    // greater than all others gives the row count, a valid place to insert.
    const QString key = displayName.toLower();
    std::size_t position = 0;
    while (position < m_entries.size() && m_entries[position].displayName.toLower() < key)
        ++position;
    return position;
}

bool ExportPresetsModel::nameTaken(const QString& displayName, int except) const
{
    // Ignores case, as the sort order does. `except` lets a row being renamed skip itself; a
    // negative value skips none.
    for (std::size_t row = 0; row < m_entries.size(); ++row) {
        if (int(row) != except && m_entries[row].displayName.compare(displayName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString ExportPresetsModel::uniqueName(QString displayName, int except) const
{
    // The suffix is added again until the name is free: with "Web" and "web (1)" taken, "Web"
    // becomes "Web (1)" and then "Web (1) (1)". Each pass lengthens the name, so a finite list
    // ends the loop.
    while (nameTaken(displayName, except))
        displayName += kSuffix;
    return displayName;
}

int ExportPresetsModel::rowOfId(const QByteArray& id) const
{
    for (std::size_t row = 0; row < m_entries.size(); ++row) {
        if (m_entries[row].id == id)
            return int(row);
    }
    return -1;
}

void ExportPresetsModel::buildEntries()
{
    beginResetModel();
    m_entries.clear();
    const auto addFrom = [this](const CollectionAsset* collection, bool isDefault) {
        if (!collection)
            return;
        const auto& members = collection->collectionAssetAssets;
        for (AssetReference* reference : members) {
            // One row per id: a reference met again, within a collection or in the second one, is
            // passed over.
            if (!reference || rowOfId(reference->id()) >= 0)
                continue;
            // A preset whose newer version is a member too (its archive was
            // written again) is shown by that one alone.
            if (std::any_of(members.begin(), members.end(),
                            [reference](const AssetReference* other) { return supersedes(other, reference); }))
                continue;
            PresetEntry entry;
            entry.reference = reference;
            entry.id = reference->id();
            // The settings store the unselected ids, so a preset they have not seen starts
            // selected.
            entry.selected = !m_unselectedIds.contains(entry.id);
            entry.isDefaultPreset = isDefault;
            entry.isCustomPreset = !isDefault;
            entry.displayName = assetName(reference);
            // A name stored by the user goes before the asset's own name.
            for (const auto& stored : m_displayNames) {
                if (stored.first == entry.id) {
                    entry.displayName = stored.second;
                    break;
                }
            }
            // Two presets of one name would otherwise hide each other.
            entry.displayName = uniqueName(entry.displayName);
            m_entries.insert(m_entries.begin() + std::ptrdiff_t(lowerBound(entry.displayName)), entry);
        }
    };
    // The default collection goes first, so a preset that is a member of both is shown as a
    // default one.
    addFrom(m_defaultCollection, true);
    if (m_customCollection != m_defaultCollection)
        addFrom(m_customCollection, false);
    endResetModel();
    // Rebuilt from the rows, so that names of presets without a row are dropped and names made
    // unique above are stored as shown.
    m_displayNames.clear();
    for (const PresetEntry& entry : m_entries)
        m_displayNames.append({entry.id, entry.displayName});
    writeDisplayNames();
}

void ExportPresetsModel::insertEntry(PresetEntry entry)
{
    // The name must be final before it is stored and before `lowerBound` is asked, or the settings
    // and the sort position would not match the row. Callers have already made sure that the id
    // has no row.
    entry.displayName = uniqueName(entry.displayName);
    m_displayNames.append({entry.id, entry.displayName});
    writeDisplayNames();
    const std::size_t row = lowerBound(entry.displayName);
    beginInsertRows(QModelIndex(), int(row), int(row));
    m_entries.insert(m_entries.begin() + std::ptrdiff_t(row), entry);
    emit modelChanged();
    endInsertRows();
}

int ExportPresetsModel::rowCount(const QModelIndex&) const
{
    return int(m_entries.size());
}

QHash<int, QByteArray> ExportPresetsModel::roleNames() const
{
    return {{ExportPresetsModelRoles::DisplayNameRole, "displayNameRole"},
            {ExportPresetsModelRoles::AssetRefRole, "assetRefRole"},
            {ExportPresetsModelRoles::SelectedRole, "selectedRole"},
            {ExportPresetsModelRoles::IsDefaultPresetsRole, "isDefaultPresetsRole"},
            {ExportPresetsModelRoles::IsCustomPresetsRole, "isCustomPresetsRole"}};
}

QVariant ExportPresetsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_entries.size()))
        return {};
    const PresetEntry& entry = m_entries[std::size_t(index.row())];
    switch (role) {
    case ExportPresetsModelRoles::DisplayNameRole:
        return entry.displayName;
    case ExportPresetsModelRoles::AssetRefRole:
        return QVariant::fromValue(entry.reference.data());
    case ExportPresetsModelRoles::SelectedRole:
        return entry.selected;
    case ExportPresetsModelRoles::IsDefaultPresetsRole:
        return entry.isDefaultPreset;
    case ExportPresetsModelRoles::IsCustomPresetsRole:
        return entry.isCustomPreset;
    default:
        assetUtilsLogger().error(kTag) << "Tev::CrucGUI::ExportPresetsModel::data(): role unkown: " << role;
        return {};
    }
}

bool ExportPresetsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_entries.size()))
        return false;
    const int row = index.row();
    if (role == ExportPresetsModelRoles::DisplayNameRole) {
        // The row itself is left out of the comparison, so changing "Web" to "web" adds no suffix.
        const QString name = uniqueName(value.toString(), row);
        addOrUpdateDisplayNameUserSettings(m_entries[std::size_t(row)].id, name);
        // A new name can move the row anywhere, so the change is announced as a reset rather than
        // as changed data.
        beginResetModel();
        PresetEntry entry = m_entries[std::size_t(row)];
        // Erased before the new place is looked up, since the position must fit the shorter list.
        // Renaming "a" to "d" among "a", "b", "c" leaves "b", "c" and gives position 2, the end.
        m_entries.erase(m_entries.begin() + row);
        entry.displayName = name;
        m_entries.insert(m_entries.begin() + std::ptrdiff_t(lowerBound(name)), entry);
        endResetModel();
        emit modelChanged();
        return true;
    }
    if (role == ExportPresetsModelRoles::SelectedRole) {
        PresetEntry& entry = m_entries[std::size_t(row)];
        entry.selected = value.toBool();
        // Copied before the signals: `entry` refers into `m_entries`, and a receiver that adds or
        // removes rows would leave that reference dangling.
        const QByteArray id = entry.id;
        const bool selected = entry.selected;
        emit modelChanged();
        emit dataChanged(index, index, {ExportPresetsModelRoles::SelectedRole});
        // Keeps each id in the list at most once, which lets `removeOne` clear it fully.
        if (selected)
            m_unselectedIds.removeOne(id);
        else if (!m_unselectedIds.contains(id))
            m_unselectedIds.append(id);
        writeUnselected();
        return true;
    }
    return false;
}

AssetReference* ExportPresetsModel::getPresetRefFromId(const QByteArray& id) const
{
    const int row = rowOfId(id);
    return row >= 0 ? m_entries[std::size_t(row)].reference.data() : nullptr;
}

AssetReference* ExportPresetsModel::getPresetRefFromFileName(const QUrl& filePath) const
{
    // Only the file name is compared, not the folder. If two presets have files of the same name,
    // the one first in display order is returned.
    const QString wanted = QFileInfo(filePath.path()).fileName();
    AssetDatabaseService* service = AssetDatabaseService::instance();
    for (const PresetEntry& entry : m_entries) {
        const Tev::Assets::Asset* asset = entry.reference && service ? service->getAsset(entry.reference) : nullptr;
        if (asset && QFileInfo(asset->externalFileUrl().path()).fileName() == wanted)
            return entry.reference.data();
    }
    return nullptr;
}

bool ExportPresetsModel::contains(const QString& displayName) const
{
    // An exact comparison, unlike `nameTaken`: with "Web" in the list, "web" is not contained.
    for (const PresetEntry& entry : m_entries) {
        if (entry.displayName == displayName)
            return true;
    }
    return false;
}

void ExportPresetsModel::addOrUpdateDisplayNameUserSettings(const QByteArray& id, const QString& displayName)
{
    bool found = false;
    for (auto& stored : m_displayNames) {
        if (stored.first == id) {
            stored.second = displayName;
            found = true;
            break;
        }
    }
    // An id without a stored name is added rather than refused, so the new name is kept either
    // way.
    if (!found) {
        assetUtilsLogger().warning(kTag) << "Tev::CrucGUI::ExportPresetsModel::addOrUpdateDisplayNameUserSettings(): "
                                         << "preset " << displayName << " not found in settings for id: " << id
                                         << ", we store it now.";
        m_displayNames.append({id, displayName});
    }
    writeDisplayNames();
}

void ExportPresetsModel::removePreset(const AssetReference* reference)
{
    // A copy, because the id is still needed for the settings and the log. A null reference leaves
    // it empty and ends in the error below.
    const QByteArray id = reference ? reference->id() : QByteArray();
    const int row = reference ? rowOfId(id) : -1;
    if (row < 0) {
        assetUtilsLogger().error(kTag) << "Tev::CrucGUI::ExportPresetsModel::removePreset(): preset to remove not "
                                       << "found, id: " << id;
        return;
    }
    removePresetFromUserSettings(id);
    beginRemoveRows(QModelIndex(), row, row);
    m_entries.erase(m_entries.begin() + row);
    emit modelChanged();
    endRemoveRows();
}

void ExportPresetsModel::removePresetFromUserSettings(const QByteArray& id)
{
    // The selection is forgotten together with the name, so the same preset joining the default
    // collection again starts selected.
    m_unselectedIds.removeOne(id);
    writeUnselected();
    for (int index = 0; index < m_displayNames.size(); ++index) {
        if (m_displayNames[index].first == id) {
            m_displayNames.removeAt(index);
            writeDisplayNames();
            return;
        }
    }
    assetUtilsLogger().warning(kTag) << "Tev::CrucGUI::ExportPresetsModel::removePresetFromUserSettings(): preset "
                                     << "with id " << id << " not found in user settings.";
}

bool ExportPresetsModel::setPendingReplacement(const AssetReference* reference)
{
    const int row = reference ? rowOfId(reference->id()) : -1;
    if (row < 0)
        return false;
    // A copy of the whole row, so it outlives the removal of the preset it came from.
    m_pendingReplacement = m_entries[std::size_t(row)];
    return true;
}

void ExportPresetsModel::clearPendingReplacement()
{
    // An entry with an empty id stands for no pending replacement.
    m_pendingReplacement = PresetEntry();
}

void ExportPresetsModel::slot_updateDefaultPresetCollection(const Tev::Data::FieldEvent& fieldEvent)
{
    if (fieldEvent.fieldName != kMembersField || fieldEvent.sourceType != Tev::Data::FieldEvent::VectorSource)
        return;
    // The member is still in the collection at this point, so its index can be resolved to the
    // reference about to go.
    if (fieldEvent.changeType == VectorBase::AboutToRemove) {
        // The row would otherwise outlive the reference it shows.
        if (const AssetReference* reference = memberAt(m_defaultCollection, fieldEvent.index)) {
            // The row may already belong to a newer version that took it over. The older id then
            // has no row, and `removePreset` would log an error for an ordinary update.
            if (rowOfId(reference->id()) >= 0)
                removePreset(reference);
        }
        return;
    }
    const bool replaced = fieldEvent.changeType == VectorBase::Changed;
    if (fieldEvent.changeType != VectorBase::Inserted && !replaced)
        return;
    AssetReference* reference = memberAt(m_defaultCollection, fieldEvent.index);
    // A member replaced by a preset that already has a row needs no further work.
    if (!reference || (replaced && rowOfId(reference->id()) >= 0))
        return;
    // The newer version of a shown preset takes its row, its name and its
    // selection: joining beside it (the older one leaves after it), or in its
    // place in the collection (the older reference is gone then).
    QSet<QByteArray> members;
    // The ids now in the collection show which default row has lost its member after a replacement
    // in place.
    for (const AssetReference* member : m_defaultCollection->collectionAssetAssets)
        if (member)
            members.insert(member->id());
    for (std::size_t row = 0; row < m_entries.size(); ++row) {
        PresetEntry& shown = m_entries[row];
        // If A2 takes A's place beside B, the members are A2 and B, so row A is the one without a
        // member. If A2 joins while A is still there, `supersedes` picks row A, and A's later
        // removal finds no row.
        const bool takesRow = shown.isDefaultPreset && (replaced ? !members.contains(shown.id)
                                                                 : supersedes(reference, shown.reference));
        if (!takesRow)
            continue;
        const QByteArray older = shown.id;
        shown.reference = reference;
        shown.id = reference->id();
        // The stored name moves to the new id. The displayed name is unchanged, so the row keeps
        // its sorted place and no move is announced.
        for (auto& stored : m_displayNames)
            if (stored.first == older)
                stored.first = shown.id;
        writeDisplayNames();
        // `removeOne` is true only if the older version was unselected, so a selected preset
        // causes no write.
        if (m_unselectedIds.removeOne(older)) {
            m_unselectedIds.append(shown.id);
            writeUnselected();
        }
        // No roles are named, which tells views that all of them may have changed.
        emit dataChanged(index(int(row)), index(int(row)));
        emit modelChanged();
        return;
    }
    // Reached when no row was taken over; a preset that already has a row must not get a second
    // one.
    for (const PresetEntry& entry : m_entries) {
        if (entry.reference == reference || entry.id == reference->id()) {
            assetUtilsLogger().warning(kTag) << "Tev::CrucGUI::ExportPresetsModel::slot_updateDefaultPresetCollection()"
                                             << ": Tried to insert a preset already inserted.";
            return;
        }
    }
    PresetEntry entry;
    entry.reference = reference;
    entry.id = reference->id();
    entry.selected = !m_unselectedIds.contains(entry.id);
    entry.isDefaultPreset = true;
    entry.displayName = assetName(reference);
    insertEntry(entry);
}

void ExportPresetsModel::slot_updateCustomPresetCollection(const Tev::Data::FieldEvent& fieldEvent)
{
    if (fieldEvent.fieldName != kMembersField || fieldEvent.sourceType != Tev::Data::FieldEvent::VectorSource)
        return;
    if (fieldEvent.changeType == VectorBase::AboutToRemove) {
        // `memberAt` may return null here; `removePreset` accepts that and logs it.
        removePreset(memberAt(m_customCollection, fieldEvent.index));
        return;
    }
    if (fieldEvent.changeType != VectorBase::Inserted)
        return;
    AssetReference* reference = memberAt(m_customCollection, fieldEvent.index);
    if (!reference)
        return;
    if (rowOfId(reference->id()) >= 0) {
        assetUtilsLogger().warning(kTag) << "Tev::CrucGUI::ExportPresetsModel::slot_updateCustomPresetCollection(): "
                                         << "Tried to insert a preset already inserted.";
        return;
    }
    PresetEntry entry;
    entry.reference = reference;
    entry.id = reference->id();
    // The replacement takes the old row's name and flags instead of the new asset's. Its name
    // stays the same only if the old row is gone by now; while "Web" is still listed,
    // `insertEntry` makes it "Web (1)".
    if (!m_pendingReplacement.id.isEmpty()) {
        entry.selected = m_pendingReplacement.selected;
        entry.isDefaultPreset = m_pendingReplacement.isDefaultPreset;
        entry.isCustomPreset = m_pendingReplacement.isCustomPreset;
        entry.displayName = m_pendingReplacement.displayName;
        // Used once: without this, the next preset added would take over the same name and flags.
        clearPendingReplacement();
        if (!entry.selected && !m_unselectedIds.contains(entry.id)) {
            // The replacement keeps its place among the unselected presets.
            m_unselectedIds.append(entry.id);
            writeUnselected();
        }
    } else {
        // A preset that replaces nothing starts selected, without a look at the stored unselected
        // ids.
        entry.selected = true;
        entry.isCustomPreset = true;
        entry.displayName = assetName(reference);
    }
    insertEntry(entry);
}

// Stores the whole list, not the difference, so the setting always equals the working copy after a
// write.
void ExportPresetsModel::writeUnselected()
{
    if (Tev::Settings::UserSettingsView* settings = userSettings())
        settings->setExportUnselectedFilters(m_unselectedIds);
}

void ExportPresetsModel::writeDisplayNames()
{
    if (Tev::Settings::UserSettingsView* settings = userSettings())
        settings->setExportFilterDisplayNames(m_displayNames);
}

} // namespace Tev::CrucGUI
