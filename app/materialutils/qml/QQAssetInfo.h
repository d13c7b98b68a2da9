// The information of one asset of the database for QML: name, display name,
// type, file and thumbnail, metadata, newer version and number of sub-assets.
// The item follows the asset's field changes and tells only what changed; it
// never changes the asset. The renderable variant adds the channel usages of
// the asset's outputs and inputs. Main thread only.
#pragma once

#include "data/objects/FieldEvent.h"
#include "data/qml/QQTevQuickItem.h"

#include "assets/AssetReference.h"
#include "assets/metadata/MetaDataView.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>

namespace Tev::Assets {
class Asset;
}

namespace Tev::MaterialUtils {

// Eight of the thirteen properties share assetRefChanged as their notify signal, so a QML binding
// on the name, type, file or metadata is read again whenever that signal is emitted. The
// thumbnail's three properties, the newer version and the sub-asset count have signals of their
// own, so a change there need not refresh the rest.
class QQAssetInfo : public Tev::QtUtils::QQTevQuickItem {
    Q_OBJECT
    Q_PROPERTY(Tev::Assets::AssetReference* assetRef READ assetRef WRITE setAssetRef NOTIFY assetRefChanged)
    Q_PROPERTY(QString name READ name NOTIFY assetRefChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY assetRefChanged)
    Q_PROPERTY(QString typeName READ typeName NOTIFY assetRefChanged)
    Q_PROPERTY(Type type READ type NOTIFY assetRefChanged)
    Q_PROPERTY(QUrl fileUrl READ fileUrl NOTIFY assetRefChanged)
    Q_PROPERTY(QUrl thumbnailUrl READ thumbnailUrl NOTIFY thumbnailUrlChanged)
    Q_PROPERTY(bool hasThumbnail READ hasThumbnail NOTIFY hasThumbnailChanged)
    Q_PROPERTY(bool isValid READ isValid NOTIFY assetRefChanged)
    Q_PROPERTY(bool isThumbnailComputing READ isThumbnailComputing NOTIFY isThumbnailComputingChanged)
    Q_PROPERTY(Tev::Assets::MetaDataView* metadata READ metadata NOTIFY assetRefChanged)
    Q_PROPERTY(Tev::Assets::AssetReference* newVersionAssetRef READ newVersionAssetRef NOTIFY newVersionAssetRefChanged)
    Q_PROPERTY(int subAssetsCount READ subAssetsCount NOTIFY subAssetsCountChanged)
public:
    // The values count up from COLLECTION = 0, which makes UNKNOWN 12 and INVALID 13. A name
    // inserted in the middle shifts the number of each one after it, so code that compares plain
    // numbers would then meet a different type.
    enum Type {
        COLLECTION = 0,
        LINKED_COLLECTION,
        SORBEX_FILTER,
        SORBEX_MATERIAL,
        IMAGE,
        STACK,
        TREE,
        PLUGIN_FILTER,
        FILTER,
        SORBEX_ARCHIVE,
        PROJECT,
        WORKFLOW,
        UNKNOWN,
        INVALID,
    };
    Q_ENUM(Type)

    explicit QQAssetInfo(QQuickItem* parent = nullptr);
    ~QQAssetInfo() override;

    static void registerQmlType();
    // The type of an asset type name; UNKNOWN outside the known ones.
    static Type typeOf(const QString& assetTypeName);

    Tev::Assets::AssetReference* assetRef() const;
    void setAssetRef(Tev::Assets::AssetReference* reference);
    QString typeName() const;
    Type type() const { return m_type; }
    QUrl fileUrl() const;
    QUrl thumbnailUrl() const;
    bool hasThumbnail() const;
    bool isThumbnailComputing() const;
    Tev::Assets::MetaDataView* metadata();
    Tev::Assets::AssetReference* newVersionAssetRef() const;
    int subAssetsCount() const;

public slots:
    virtual void slot_reloadData(const Tev::Data::FieldEvent& fieldEvent);
    // This getter and the virtual ones after it back QML properties. The property's READ goes
    // through the virtual call, so a subclass that overrides one changes what QML sees without
    // declaring the property again.
    virtual QString name() const;
    virtual QString displayName() const;
    virtual bool isValid() const;
    virtual void emitAllChanged();

signals:
    void assetRefChanged();
    void thumbnailUrlChanged();
    void hasThumbnailChanged();
    void isThumbnailComputingChanged();
    void newVersionAssetRefChanged();
    void subAssetsCountChanged();

protected:
    // Null before an asset is set and again once the asset is destroyed, so subclasses must test
    // the result at each use.
    Tev::Assets::Asset* asset() const { return m_asset; }

private:
    void dropMetaDataView();

    // Not owned: the QPointer turns null by itself when the asset is deleted elsewhere.
    QPointer<Tev::Assets::Asset> m_asset;
    Tev::Assets::MetaDataView* m_metaDataView = nullptr;
    // Kept beside the asset so that type() only returns a stored value; it is UNKNOWN until
    // something sets it.
    Type m_type = UNKNOWN;
    QMetaObject::Connection m_connection;
};

// Both usage lists notify through the inherited assetRefChanged, so they are read again together
// with the name and type.
class QQRenderableAssetInfo : public QQAssetInfo {
    Q_OBJECT
    Q_PROPERTY(QVariantList usagesOfcomputableOutputs READ usagesOfcomputableOutputs NOTIFY assetRefChanged)
    Q_PROPERTY(QVariantList usagesOfInputs READ usagesOfInputs NOTIFY assetRefChanged)
public:
    explicit QQRenderableAssetInfo(QQuickItem* parent = nullptr);
    ~QQRenderableAssetInfo() override;

    static void registerQmlType();

    QVariantList usagesOfcomputableOutputs() const;
    QVariantList usagesOfInputs() const;

public slots:
    void emitAllChanged() override;
};

} // namespace Tev::MaterialUtils
