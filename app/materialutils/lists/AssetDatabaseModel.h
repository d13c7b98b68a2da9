// The assets of the database as a flat Qt list model: every asset of the
// database, the members of one collection, or the children of one parent
// asset, with one role per property of an asset. It follows the listed
// vector change by change, so views keep their state. Main thread only.
#pragma once

#include "data/objects/FieldEvent.h"
#include "data/objects/Vector.h"

#include <QAbstractListModel>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "assets/Asset.h"
#include "assets/AssetDatabase.h"
#include "assets/AssetReference.h"
#include "assets/collections/CollectionAsset.h"

namespace Tev::MaterialUtils {

// Carries the role enumeration to QML ("AssetDatabaseModelRoles.DisplayName").
class AssetDatabaseModelRoles : public QObject {
    Q_OBJECT
public:
    enum Role {
        AssetRef = Qt::UserRole + 1,
        Name,
        DisplayName,
        TypeName,
        Url,
        FileUrl,
        ThumbnailUrl,
        IsValid,
        Metadata,
        NewVersion,
    };
    Q_ENUM(Role)

    explicit AssetDatabaseModelRoles(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};

class AssetDatabaseModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit AssetDatabaseModel(QObject* parent = nullptr);
    AssetDatabaseModel(Tev::Assets::AssetDatabase* database, QObject* parent);
    ~AssetDatabaseModel() override;

    void setDatabase(Tev::Assets::AssetDatabase* database);
    // Null lists the whole database again. Throws for a reference to no
    // asset (parameter error) or to an asset that is not a collection.
    void setCollection(const Tev::Assets::AssetReference* reference);
    // A preset stands for the asset it belongs to. Throws for a reference to
    // no asset.
    void setParentAsset(const Tev::Assets::AssetReference* reference);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    Tev::Assets::AssetReference* parentAsset() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    void slot_reloadData(const Tev::Data::FieldEvent& fieldEvent);

private:
    void chooseSource();
    Tev::Assets::Asset* assetAt(int row) const;

    QPointer<Tev::Assets::AssetDatabase> m_database;
    QPointer<Tev::Assets::CollectionAsset> m_collection;
    QPointer<Tev::Assets::Asset> m_parentAsset;
    // The listed vector: the parent's children or the collection's members.
    QPointer<Tev::Data::Vector<Tev::Assets::AssetReference*>> m_sourceVector;
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_sourceGone;
    bool m_active = true;
};

} // namespace Tev::MaterialUtils
