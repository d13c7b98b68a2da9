#include "assets/AssetDatabase.h"

#include "assets/AssetClassUpgraders.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetsLogger.h"
#include "assets/collections/CollectionAsset.h"

#include "data/serialization/ClassRegistry.h"
#include "data/serialization/DocumentNames.h"
#include "data/serialization/ObjectSerialization.h"
#include "data/objects/ScopedOptionInhibitor.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Tev::Assets {

using Tev::Data::SerializableFieldBase;

AssetDatabase::AssetDatabase(QObject* parent)
    : SerializableData(true, parent)
    , assets(this, QStringLiteral("assets"), SerializableFieldBase::SendEvent)
    , metaDataList(this, QStringLiteral("metaDataList"), SerializableFieldBase::SendEvent)
{
}

AssetDatabase::~AssetDatabase()
{
    // The QObject base deletes the assets, each most derived part first:
    // their loads, unloads and discoveries end while they are whole.
    stopBackgroundWork();
}

void AssetDatabase::stopBackgroundWork()
{
    // Each wait turns the event loop: a discovery ending meanwhile inserts
    // assets here and a deferred deletion takes some away. The walk goes over
    // guarded copies, again for the assets that came, until none is new.
    QSet<const QObject*> stopped;
    for (;;) {
        QList<QPointer<Asset>> pending;
        for (QObject* child : children()) {
            if (stopped.contains(child))
                continue;
            stopped.insert(child);
            if (auto* asset = qobject_cast<Asset*>(child))
                pending << asset;
        }
        if (pending.isEmpty())
            return;
        for (const QPointer<Asset>& asset : pending) {
            if (asset)
                asset->stopBackgroundWork();
        }
    }
}

QString databaseFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty() || !Tev::CrucBase::FileUtils::ensureDirExists(folder))
        return QString();
    return QDir(folder).filePath(QStringLiteral("crucivelDatabase.json"));
}

namespace {

// The records of a database by the id of the asset each describes, and its
// assets by id.
struct RecordIndex {
    explicit RecordIndex(const AssetDatabase& database)
    {
        for (Asset* asset : database.assets) {
            if (asset && asset->ownReference())
                assets.insert(asset->ownReference()->id(), asset);
        }
        for (MetaData* record : database.metaDataList) {
            if (record && record->assetRef.value())
                records.insert(record->assetRef.value()->id(), record);
        }
    }

    // The record the asset of `record` starts its metadata from, or null.
    MetaData* sourceRecord(const MetaData& record) const
    {
        const Asset* asset = assets.value(record.assetRef.value()->id(), nullptr);
        const AssetReference* source = asset ? asset->metaDataSource() : nullptr;
        if (!source || source->id() == record.assetRef.value()->id())
            return nullptr;
        return records.value(source->id(), nullptr);
    }

    QHash<QByteArray, Asset*> assets;
    QHash<QByteArray, MetaData*> records;
};

bool isText(const QVariant& value)
{
    return value.userType() == QMetaType::QString || value.userType() == QMetaType::QStringList;
}

// An item of `record` that holds, as it came (not edited by the user), the
// text of the same item of its source's record.
bool isInherited(const MetaDataItem& item, const MetaData& source)
{
    if (item.modifiedByUser.value() || !isText(item.value.value()))
        return false;
    const MetaDataItem* original = source.getItem(item.name.value());
    return original && original->value.value() == item.value.value();
}

// Calls visit(item, source) for each item of a record that has a source
// record (a preset's, whose source is its material's).
template <class Visit>
void forEachItemOfARecordWithASource(const AssetDatabase& database, Visit visit)
{
    const RecordIndex index(database);
    for (MetaData* record : database.metaDataList) {
        const MetaData* source = record && record->assetRef.value() ? index.sourceRecord(*record) : nullptr;
        if (!source)
            continue;
        for (MetaDataItem* item : record->items) {
            if (item)
                visit(*item, *source);
        }
    }
}

void clearSameAsSourceMarks(const AssetDatabase& database)
{
    for (MetaData* record : database.metaDataList) {
        if (!record)
            continue;
        for (MetaDataItem* item : record->items) {
            if (item && item->sameAsSource.value())
                item->sameAsSource = false;
        }
    }
}

// While it lives, the inherited texts of the records (a preset's author,
// category, tags and description as they came from its graph) are empty and
// marked as the same as the source's, without a word to the listeners of the
// items: the library keeps each text once, in the source's record, and takes
// it back from there as it is read. An item of its own, empty or not, is
// written unmarked, whatever mark a copied record brought.
class InheritedTextsLeftOut {
public:
    explicit InheritedTextsLeftOut(const AssetDatabase& database)
    {
        clearSameAsSourceMarks(database);
        forEachItemOfARecordWithASource(database, [this](MetaDataItem& item, const MetaData& source) {
            if (!isInherited(item, source))
                return;
            const QVariant value = item.value.value();
            auto quiet = std::make_unique<Tev::Data::ScopedOptionInhibitor>(
                &item, Tev::Data::ScopedOptionInhibitor::SendEvent);
            item.value = QVariant(value.userType(), nullptr);
            item.sameAsSource = true;
            m_held.push_back(Held{&item, value, std::move(quiet)});
        });
    }
    ~InheritedTextsLeftOut()
    {
        for (Held& held : m_held) {
            if (held.item) {
                held.item->value = held.value;
                held.item->sameAsSource = false;
            }
        }
    }
    InheritedTextsLeftOut(const InheritedTextsLeftOut&) = delete;
    InheritedTextsLeftOut& operator=(const InheritedTextsLeftOut&) = delete;

private:
    struct Held {
        QPointer<MetaDataItem> item;
        QVariant value;
        std::unique_ptr<Tev::Data::ScopedOptionInhibitor> quiet;
    };
    std::vector<Held> m_held;
};

// The texts left out of a record as its source's (see InheritedTextsLeftOut)
// come back from the source's record; the marks go, theirs is no meaning
// beyond the file.
void restoreInheritedTexts(AssetDatabase& database)
{
    forEachItemOfARecordWithASource(database, [](MetaDataItem& item, const MetaData& source) {
        if (!item.sameAsSource.value() || item.modifiedByUser.value() || !isText(item.value.value()))
            return;
        const MetaDataItem* original = source.getItem(item.name.value());
        if (original && original->value.value().userType() == item.value.value().userType())
            item.value = original->value.value();
    });
    clearSameAsSourceMarks(database);
}

} // namespace

void readDatabaseFile(const QUrl& url, AssetDatabase& database)
{
    // Every text of the database reaches the window's text layout; a damaged
    // file must not take the start with it.
    Tev::Data::Serialization::Node::Limits limits;
    limits.maximumFileSize = maximumDatabaseFileSize;
    limits.maximumTextLength = maximumDatabaseTextLength;
    // A library read one of two ways (the parser keeps the last of a repeated
    // name, an empty list after the real one) would be saved over the user's
    // with what it lost; refused, the fail-safe window leaves it as it is.
    limits.refuseRepeatedNames = true;
    Tev::Data::loadObjectFromFile(url, database, limits);
    restoreInheritedTexts(database);
}

void writeDatabaseFile(const AssetDatabase& database, const QUrl& url)
{
    writeDatabaseFile(database, url, maximumDatabaseFileSize);
}

void writeDatabaseFile(const AssetDatabase& database, const QUrl& url, qint64 maximumSize)
{
    Tev::Data::Serialization::TextWriter writer;
    const InheritedTextsLeftOut leftOut(database);
    try {
        writer.beginObject();
        writer.key(std::string_view("CrucivelObject"));
        Tev::Data::writeObjectText(writer, database);
        writer.endObject();
    } catch (Tev::Exception::Data::SerializationException& error) {
        error.addContext(url.toString().toStdString());
        throw;
    }
    // A library the next start would refuse to read must not take the place
    // of the last one it can.
    if (qint64(writer.size()) > maximumSize) {
        Tev::Exception::throwIOException<5>(assetsLogger(), "AssetDatabase",
                                            "the library would hold " + std::to_string(writer.size())
                                                + " bytes, more than the " + std::to_string(maximumSize)
                                                + " a library may hold: it was not saved, and the last one saved "
                                                  "stays as it was");
    }
    Tev::Data::Serialization::saveDocumentText(writer.data(), writer.size(), url);
}

void registerAssetClasses()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    using namespace Upgraders;
    Tev::Data::declareType<AssetDatabase>(300);
    Tev::Data::declareClassUpdater(QStringLiteral("Tev::Assets::AssetDatabase"), 100, 200, &assetDatabase100To200);
    Tev::Data::declareClassUpdater(QStringLiteral("Tev::Assets::AssetDatabase"), 200, 300, &assetDatabase200To300);

    Tev::Data::declareType<AssetReference>(300);
    Tev::Data::declareClassUpdater(QStringLiteral("Tev::Assets::AssetReference"), 100, 200, &assetReference100To200);
    Tev::Data::declareClassUpdater(QStringLiteral("Tev::Assets::AssetReference"), 200, 300, &assetReference200To300);

    Tev::Data::declareType<MetaData>(200);
    Tev::Data::declareClassUpdater(QStringLiteral("Tev::Assets::MetaData"), 100, 200, &metaData100To200);

    Tev::Data::declareType<MetaDataItem>(200);
    Tev::Data::declareClassUpdater(QStringLiteral("Tev::Assets::MetaDataItem"), 100, 200, &metaDataItem100To200);

    Tev::Data::declareType<CollectionAsset>(200);
    Tev::Data::declareClassUpdater(CollectionAsset::typeName(), 100, 200, &collection100To200);

    Tev::Data::declareType<LinkedCollectionAsset>(300);
    Tev::Data::declareClassUpdater(LinkedCollectionAsset::typeName(), 100, 200, &collection100To200);
    Tev::Data::declareClassUpdater(LinkedCollectionAsset::typeName(), 200, 300, &linkedCollection200To300);

    AssetDatabaseService::registerAssetType(CollectionAsset::typeName());
    AssetDatabaseService::registerAssetType(LinkedCollectionAsset::typeName());
}

} // namespace Tev::Assets
