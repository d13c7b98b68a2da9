// The export presets offered to the user: the default presets (a linked
// collection on the application's preset folder) and the user's own, in one
// list ordered by display name without regard to case, each with a display
// name and a selected flag. The unselected presets and the display names are
// kept in the user settings from one run to the next. Display names are
// unique without regard to case: a new or renamed preset whose name another
// holds gets " (1)" appended until it is free. Roles are the numbers 0 to 4.
// Main thread only.
#pragma once

#include "export/models/ExportPresetsModelRoles.h"

#include "assets/AssetReference.h"

#include "data/objects/FieldEvent.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QByteArrayList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVector>

#include <vector>

namespace Tev::Assets {
class CollectionAsset;
}

namespace Tev::CrucGUI {

class ExportPresetsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Role = ExportPresetsModelRoles::Role;

    // The reference is watched: a reference its collection deleted reads as
    // null; the id stays.
    struct PresetEntry {
        QPointer<Tev::Assets::AssetReference> reference;
        QByteArray id;
        bool selected = false;
        bool isDefaultPreset = false;
        bool isCustomPreset = false;
        QString displayName;
    };

    explicit ExportPresetsModel(QObject* parent = nullptr);
    ~ExportPresetsModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QHash<int, QByteArray> roleNames() const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    Q_INVOKABLE Tev::Assets::AssetReference* getPresetRefFromId(const QByteArray& id) const;
    Q_INVOKABLE Tev::Assets::AssetReference* getPresetRefFromFileName(const QUrl& filePath) const;
    Q_INVOKABLE bool contains(const QString& displayName) const;

    void addOrUpdateDisplayNameUserSettings(const QByteArray& id, const QString& displayName);
    void removePreset(const Tev::Assets::AssetReference* reference);
    void removePresetFromUserSettings(const QByteArray& id);
    // Copies the entry of that preset as the one a replacement takes over;
    // false when no entry holds it.
    bool setPendingReplacement(const Tev::Assets::AssetReference* reference);
    void clearPendingReplacement();
    const std::vector<PresetEntry>& entries() const { return m_entries; }

signals:
    void modelChanged();

public slots:
    void slot_updateDefaultPresetCollection(const Tev::Data::FieldEvent& fieldEvent);
    void slot_updateCustomPresetCollection(const Tev::Data::FieldEvent& fieldEvent);

private:
    void buildEntries();
    // The position the name takes in the order, and whether another entry
    // (other than `except`) holds it without regard to case.
    std::size_t lowerBound(const QString& displayName) const;
    bool nameTaken(const QString& displayName, int except = -1) const;
    QString uniqueName(QString displayName, int except = -1) const;
    int rowOfId(const QByteArray& id) const;
    void insertEntry(PresetEntry entry);
    void writeUnselected();
    void writeDisplayNames();
    QString assetName(const Tev::Assets::AssetReference* reference) const;

    std::vector<PresetEntry> m_entries;
    QPointer<Tev::Assets::CollectionAsset> m_defaultCollection;
    QPointer<Tev::Assets::CollectionAsset> m_customCollection;
    QByteArrayList m_unselectedIds;
    QVector<QPair<QByteArray, QString>> m_displayNames;
    PresetEntry m_pendingReplacement;
};

} // namespace Tev::CrucGUI

Q_DECLARE_METATYPE(Tev::CrucGUI::ExportPresetsModel*)
