// The toolbox through which QML reads and edits the asset library: the
// references of the well-known collections, questions about collections and
// the collection edits. It keeps no state; every call goes to the process-wide
// asset database service. A null reference is accepted everywhere: the call
// logs why it refused and returns its neutral result. Main thread only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVector2D>

#include "settings/ResourcesPreConfigurationRequest.h"

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::CrucGUI {

// Ids of the collections with fixed ids, as their source texts.
extern const QString DefaultLibraryCollectionText;
extern const QString DefaultResourceCollectionText;
extern const QString LinkedFoldersCollectionText;
extern const QString ProjectsCollectionText;
extern const QString VendamatCollectionText;
extern const QString VendamatLauncherCollectionPath;
extern const QByteArray CustomExportPresetsCollectionId;
extern const QByteArray InternalLinkedCollectionId;
extern const QByteArray WorkflowsCollectionId;

class AssetUtils : public QObject, public Tev::Settings::ResourcesPreConfigurationConsumer {
    Q_OBJECT
    Q_INTERFACES(Tev::Settings::ResourcesPreConfigurationConsumer)
public:
    using AssetReference = Tev::Assets::AssetReference;

    // Hands a pending resources pre-configuration of the command line to this
    // object (linked local folders).
    AssetUtils();
    ~AssetUtils() override;

    // The linked collection on the application's "ExportPresets" folder, made
    // on demand under the internal linked collections; not activated here.
    Q_INVOKABLE static Tev::Assets::AssetReference* getDefaultExportPresetsCollectionRef();

    Q_INVOKABLE static QUrl getDefaultLibraryCollectionUrl();
    Q_INVOKABLE static QUrl getDefaultResourceCollectionUrl();
    Q_INVOKABLE static QUrl getLinkedFoldersCollectionUrl();
    Q_INVOKABLE static QUrl getProjectsCollectionUrl();
    Q_INVOKABLE static QUrl getVendamatCollectionUrl();
    Q_INVOKABLE static QUrl getVendamatLauncherCollectionUrl();
    Q_INVOKABLE static QString getVendamatLauncherCollectionPath();

    // Created empty on first use.
    Q_INVOKABLE static Tev::Assets::AssetReference* getDefaultLibraryCollectionRef();
    Q_INVOKABLE static Tev::Assets::AssetReference* getDefaultResourceCollectionRef();
    Q_INVOKABLE static Tev::Assets::AssetReference* getLinkedFoldersCollectionRef();
    Q_INVOKABLE static Tev::Assets::AssetReference* getProjectsCollectionRef();
    Q_INVOKABLE static Tev::Assets::AssetReference* getVendamatCollectionRef();
    Q_INVOKABLE static Tev::Assets::AssetReference* getVendamatLauncherCollectionRef();
    Q_INVOKABLE static Tev::Assets::AssetReference* getCustomExportPresetsCollectionRef();
    Q_INVOKABLE static Tev::Assets::AssetReference* getInternalLinkedCollectionRef();
    // Never created here: null when absent.
    Q_INVOKABLE static Tev::Assets::AssetReference* getWorkflowsCollectionRef();
    Q_INVOKABLE static Tev::Assets::AssetReference* getDefaultFilterCollectionRef();

    Q_INVOKABLE bool compareAssetRefs(Tev::Assets::AssetReference* assetRef1,
                                      Tev::Assets::AssetReference* assetRef2) const;
    Q_INVOKABLE Tev::Assets::AssetReference* getAssetReferenceFromId(const QByteArray& id) const;
    Q_INVOKABLE QByteArray getAssetReferenceId(Tev::Assets::AssetReference* reference) const;

    Q_INVOKABLE bool collectionContainsAsset(Tev::Assets::AssetReference* collectionRef,
                                             Tev::Assets::AssetReference* assetRef) const;
    Q_INVOKABLE int getAssetIndexInCollection(Tev::Assets::AssetReference* collectionRef,
                                              Tev::Assets::AssetReference* assetRef) const;
    Q_INVOKABLE QVector2D getSubCollectionAndAssetIndex(Tev::Assets::AssetReference* parentCollectionRef,
                                                        Tev::Assets::AssetReference* assetRef) const;
    Q_INVOKABLE int getMaterialCountInCollection(Tev::Assets::AssetReference* collectionRef) const;
    Q_INVOKABLE int getMaterialCountInCollection(Tev::Assets::AssetReference* collectionRef, bool recursive) const;
    Q_INVOKABLE Tev::Assets::AssetReference* getParentRef(Tev::Assets::AssetReference* assetRef,
                                                          Tev::Assets::AssetReference* rootCollectionAssetRef) const;
    Q_INVOKABLE bool isAssetRefChildOfParentRef(Tev::Assets::AssetReference* assetRef,
                                                Tev::Assets::AssetReference* possibleParentRef) const;

    Q_INVOKABLE Tev::Assets::AssetReference* addSubCollection(Tev::Assets::AssetReference* parentCollectionRef,
                                                              const QString& subCollectionName);
    Q_INVOKABLE void addAssetToCollection(Tev::Assets::AssetReference* collectionRef,
                                          Tev::Assets::AssetReference* assetRef);
    Q_INVOKABLE void removeAssetFromCollection(Tev::Assets::AssetReference* collectionRef,
                                               Tev::Assets::AssetReference* assetRef);
    Q_INVOKABLE void clearCollection(Tev::Assets::AssetReference* collectionAssetRef);
    Q_INVOKABLE void updateAssets(Tev::Assets::AssetReference* collectionAssetRef);
    Q_INVOKABLE void updateAssets(Tev::Assets::AssetReference* collectionAssetRef, bool recursive);
    Q_INVOKABLE void addCollectionContent(Tev::Assets::AssetReference* targetCollectionRef,
                                          const QVariant& varSourceCollectionRef);
    Q_INVOKABLE void moveCollectionContent(Tev::Assets::AssetReference* sourceCollectionRef,
                                           Tev::Assets::AssetReference* targetCollectionRef);
    Q_INVOKABLE void addOrMoveCollectionContent(const QVariant& varSourceCollectionRef,
                                                Tev::Assets::AssetReference* targetCollectionRef);
    Q_INVOKABLE void moveMaterialToCollection(Tev::Assets::AssetReference* sourceCollectionRef,
                                              Tev::Assets::AssetReference* targetCollectionRef,
                                              Tev::Assets::AssetReference* materialAssetRef);
    Q_INVOKABLE void addOrMoveMaterialToCollection(Tev::Assets::AssetReference* sourceCollectionRef,
                                                   Tev::Assets::AssetReference* targetCollectionRef,
                                                   Tev::Assets::AssetReference* materialAssetRef);
    Q_INVOKABLE int addFilesToCollection(Tev::Assets::AssetReference* collectionRef, const QVariant& fileList);
    Q_INVOKABLE int addFilesToCollection(Tev::Assets::AssetReference* collectionRef, const QVariant& fileList,
                                         bool recursive);
    // The image files of the list (photographs, scans) as image assets of
    // the collection, each once; the count of those it holds now that it did
    // not before. Archives, folders and other files are left to
    // addFilesToCollection.
    Q_INVOKABLE int addImagesToCollection(Tev::Assets::AssetReference* collectionRef, const QVariant& fileList);
    Q_INVOKABLE void exportCollectionBoard(Tev::Assets::AssetReference* collectionRef, const QUrl& fileUrl);
    Q_INVOKABLE void moveFilterToCollection(Tev::Assets::AssetReference* destinationCollectionRef,
                                            Tev::Assets::AssetReference* filterAssetRef);

    // A linked collection of the folder's materials, watched once made; named
    // after the folder when no name is given.
    Q_INVOKABLE Tev::Assets::AssetReference* addLinkedCollection(Tev::Assets::AssetReference* parentCollectionRef,
                                                                 const QString& subCollectionName,
                                                                 const QUrl& folderUrl, bool recursive);
    Q_INVOKABLE void removeWatchedCollection(Tev::Assets::AssetReference* parentCollectionRef,
                                             Tev::Assets::AssetReference* watchedCollectionRef);
    Q_INVOKABLE void syncLinkedCollection(Tev::Assets::AssetReference* collectionRef);
    Q_INVOKABLE void registerFilterAndAddToCollection(Tev::Assets::AssetReference* collectionRef,
                                                      const QString& filterPath);
    Q_INVOKABLE Tev::Assets::AssetReference* createProject(const QString& name, const QString& description,
                                                           const QString& author,
                                                           Tev::Assets::AssetReference* workflowRef);
    // Moves the database file aside as "<file>.bak.<UTC time>".
    Q_INVOKABLE void backupDatabase();
    // Why no database was read from its file: "tooLarge", "unreadable", or
    // "" when one was.
    Q_INVOKABLE QString databaseLoadFailure() const;

    // The linked-folders collection rebuilt from the configuration's list.
    void applyPreConfiguration(const Tev::Settings::ResourcesPreConfiguration& configuration) override;
    // The configuration's list made from the linked-folders collection.
    void exportPreConfiguration(Tev::Settings::ResourcesPreConfiguration& configuration) override;
};

} // namespace Tev::CrucGUI
