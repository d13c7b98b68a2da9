// The QML view of one asset's metadata: a view per item, the seven well-known
// items as properties of their own, all items and the user items (every
// other one) as list models. Every change of the metadata rebuilds the item
// views, so QML must not keep one across a change. Main thread only.
#pragma once

#include "assets/MetaData.h"
#include "assets/metadata/MetaDataItemView.h"

#include "data/listeners/DataListener.h"
#include "data/qml/QObjectListModel.h"

namespace Tev::Assets {

class AssetReference;
class MetaDataViewPrivate;

class MetaDataView : public Tev::Data::DataListener<MetaData> {
    Q_OBJECT
    Q_PROPERTY(Tev::QtUtils::QObjectListModel* itemList READ itemList NOTIFY itemListChanged)
    Q_PROPERTY(Tev::Assets::MetaDataItemView* description READ description NOTIFY descriptionChanged)
    Q_PROPERTY(Tev::Assets::MetaDataItemView* category READ category NOTIFY categoryChanged)
    Q_PROPERTY(Tev::Assets::MetaDataItemView* author READ author NOTIFY authorChanged)
    Q_PROPERTY(Tev::Assets::MetaDataItemView* creationDate READ creationDate NOTIFY creationDateChanged)
    Q_PROPERTY(Tev::Assets::MetaDataItemView* updateDate READ updateDate NOTIFY updateDateChanged)
    Q_PROPERTY(Tev::Assets::MetaDataItemView* tags READ tags NOTIFY tagsChanged)
    Q_PROPERTY(Tev::Assets::MetaDataItemView* rating READ rating NOTIFY ratingChanged)
    Q_PROPERTY(Tev::QtUtils::QObjectListModel* userItemList READ userItemList NOTIFY userItemListChanged)
public:
    explicit MetaDataView(QObject* parent = nullptr);
    ~MetaDataView() override;

    void onDataChanged(const Tev::Data::FieldEvent& event) override;

    // Asks the process-wide database to save soon.
    Q_INVOKABLE void save();
    // Copies the viewed items onto the metadata of the asset `assetRef` and
    // follows that metadata from then on; the viewed record keeps naming its
    // own asset. Nothing happens when the database has no metadata for it.
    Q_INVOKABLE void save(Tev::Assets::AssetReference* assetRef);

    Tev::QtUtils::QObjectListModel* itemList() const;
    MetaDataItemView* description() const;
    MetaDataItemView* category() const;
    MetaDataItemView* author() const;
    MetaDataItemView* creationDate() const;
    MetaDataItemView* updateDate() const;
    MetaDataItemView* tags() const;
    MetaDataItemView* rating() const;
    Tev::QtUtils::QObjectListModel* userItemList() const;

signals:
    void itemListChanged();
    void descriptionChanged();
    void categoryChanged();
    void authorChanged();
    void creationDateChanged();
    void updateDateChanged();
    void tagsChanged();
    void ratingChanged();
    void userItemListChanged();

private:
    void rebuild();

    MetaDataViewPrivate* d;
};

} // namespace Tev::Assets
