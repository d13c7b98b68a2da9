// The base of every asset of the database. Beside its stored fields (identity,
// external file, links to parent, children, dependencies and newer version)
// it carries the load protocol: content is brought in by `load` while load
// locks are held and dropped by `unload` in the background once the last lock
// goes; and children discovery, done once and inserted into the database.
// The object and its fields belong to the main thread; the lock operations may
// be called from any thread, `load`, `unload` and `discoverChildren` run on
// pool threads and must be safe there.
#pragma once

#include "assets/AssetReference.h"
#include "assets/LoadLocker.h"

#include "data/objects/Field.h"
#include "data/objects/SerializableData.h"
#include "data/objects/Vector.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace Tev::Assets {

class LoadLockAnchor;
class MetaData;

class Asset : public Tev::Data::SerializableData {
    Q_OBJECT
    Q_PROPERTY(bool childrenDiscovered READ areChildrenDiscovered NOTIFY onChildrenDiscoveredChanged)
public:
    explicit Asset(QObject* parent = nullptr);
    ~Asset() override;

    void onFieldChanged(const Tev::Data::FieldEvent& event) override;

    // The registered type name: the concrete class's full name.
    virtual const QString& assetTypeName() const = 0;
    virtual const QString& assetKind() const;
    virtual bool isExternalFileAvailable() const;
    virtual QUrl externalFileUrl() const;
    // Adds or refreshes type-specific items; true when it changed anything.
    virtual bool fillDefaultMetaData(MetaData& metaData) = 0;
    // The asset whose metadata this one's starts from (a preset's graph),
    // or null: the texts its record holds as they came from there are kept
    // once in the library, in that asset's record (see writeDatabaseFile).
    virtual const AssetReference* metaDataSource() const;
    // Whether the asset and its record are made again, as they are, each time
    // its file is read (an archive and the entries discovered in it): a save
    // that would pass the library's bound may leave it out when nothing of
    // the user's holds it (see writeDatabaseFile). The base: no.
    virtual bool isMadeAgainFromItsFile() const;
    virtual void updateDependencies();
    // The id the asset takes when inserted: the content hash of its external
    // file when that file exists, else its current id.
    virtual QByteArray generateId() const;
    virtual void load();
    virtual void unload();
    virtual QStringList debugDetails() const;
    virtual QStringList debugInfo() const;
    // Creates the child assets (not yet inserted); called once.
    virtual QList<Asset*> discoverChildren();
    virtual void onChildrenDiscovered();
    // Called on a new version of an asset whose children are known, once the
    // previous version's "nextVersion" names it; relinks what the previous
    // version's children carried. The base does nothing.
    virtual void adoptPreviousVersion();

    void initialize(const QUrl& url, const QByteArray& id);
    void setReference(const QByteArray& id, AssetReference::Scope scope);
    AssetReference* ownReference() const { return assetHash.value(); }
    bool isTemporary() const;

    QUrl resolveExternalFileUrl() const;
    void updateExternalFileUrl(const QUrl& url);

    LoadLocker lockLoaded();
    QFuture<LoadLocker> loadAndLockAsync();
    int acquireLoadLock();
    void releaseLoadLock();
    int loadLockCount() const;

    bool isLoaded() const;
    bool isLoading() const;
    bool isDiscoveringChildren() const;
    bool isAvailable() const;
    void setAvailable(bool available);
    bool areChildrenDiscovered() const { return childrenDiscovered.value(); }

    bool discoverChildrenAsync();
    void discoverChildrenRecursively();

    // The PNG file of the asset's thumbnail in the thumbnail cache folder,
    // named from its id alone; empty without an own reference. An asset whose
    // picture is shipped with the program names that file instead.
    virtual QString thumbnailFilePath() const;
    // The local-file URL of that path, whether the file exists yet or not.
    QUrl thumbnailUrl() const;

    QString description() const;
    QString debugString() const;

    // Two assets are equal when their own references name the same id.
    bool operator==(const Asset& other) const;
    bool operator!=(const Asset& other) const { return !(*this == other); }

    Tev::Data::Field<QString> name;
    Tev::Data::Field<QUrl> assetExternalFileURL;
    Tev::Data::Field<QUrl> assetExternalFileBackupURL;
    Tev::Data::Field<AssetReference*> assetHash;
    Tev::Data::Field<bool> childrenDiscovered;
    Tev::Data::Vector<AssetReference*> children;
    Tev::Data::Field<AssetReference*> parentAsset;
    Tev::Data::Vector<AssetReference*> dependencies;
    Tev::Data::Field<AssetReference*> nextVersion;
    Tev::Data::Field<bool> hasThumbnail;
    Tev::Data::Field<bool> thumbnailIsComputing;

    class Impl_;

signals:
    void loaded();
    void onChildrenDiscoveredChanged();

public:
    // Marks the asset as going and waits for its background load, unload and
    // discovery; no unload is scheduled after it. The background work calls
    // the asset's virtual operations, so it must end before any part of the
    // asset is destroyed: whoever deletes an asset directly calls this first.
    // A deferred delete and the database document's destruction call it
    // themselves; the destructor calls it once more for the base part.
    void stopBackgroundWork();

    // Stops the background work before a deferred delete destroys the asset.
    bool event(QEvent* event) override;

private:
    friend class Impl_;
    friend class LoadLocker;
    std::shared_ptr<LoadLockAnchor> loadLockAnchor() const;

    Impl_* d;
};

} // namespace Tev::Assets
