#include "assets/AssetDatabase.h"

#include "assets/AssetClassUpgraders.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetsLogger.h"
#include "assets/collections/CollectionAsset.h"

#include "data/serialization/ClassRegistry.h"
#include "data/serialization/DocumentNames.h"
#include "data/serialization/ObjectSerialization.h"
#include "data/serialization/ValueSerializer.h"
#include "data/objects/Field.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "data/objects/Vector.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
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

// The assets made again from their files, by the one at the top of each
// family (an archive and its entries), that the library may leave out of a
// save past its bound: those nothing kept holds.
class OutsideFamilies {
public:
    struct Family {
        const Asset* top = nullptr;
        std::vector<const Asset*> assets;
        std::vector<const MetaData*> records;
        bool held = false;
        std::size_t size = 0;
    };

    OutsideFamilies(const AssetDatabase& database, const QSet<QByteArray>& refilled)
    {
        QHash<QByteArray, const Asset*> byId;
        for (const Asset* asset : database.assets) {
            if (asset && asset->ownReference())
                byId.insert(asset->ownReference()->id(), asset);
        }
        for (const Asset* asset : database.assets) {
            if (asset && asset->ownReference() && asset->isMadeAgainFromItsFile())
                joinFamily(*asset, byId);
        }
        // A record the user edited is theirs: its asset's family stays.
        for (const MetaData* record : database.metaDataList) {
            const AssetReference* reference = record ? record->assetRef.value() : nullptr;
            const auto family = reference ? m_familyOf.find(reference->id()) : m_familyOf.end();
            if (family == m_familyOf.end())
                continue;
            m_families[*family].records.push_back(record);
            for (const MetaDataItem* item : record->items) {
                if (item && item->modifiedByUser.value())
                    m_families[*family].held = true;
            }
        }
        findRefilled(refilled, byId);
        // What is kept holds what it names, and what that names in turn.
        std::vector<const Asset*> holders;
        for (const Asset* asset : database.assets) {
            if (asset && asset->ownReference() && !m_familyOf.contains(asset->ownReference()->id())
                && !m_refilled.contains(asset->ownReference()->id()))
                holders.push_back(asset);
        }
        for (Family& family : m_families) {
            if (family.held)
                holders.insert(holders.end(), family.assets.begin(), family.assets.end());
        }
        while (!holders.empty()) {
            const Asset* holder = holders.back();
            holders.pop_back();
            for (const QByteArray& id : namedIds(*holder)) {
                const auto family = m_familyOf.find(id);
                if (family == m_familyOf.end() || m_families[*family].held)
                    continue;
                m_families[*family].held = true;
                holders.insert(holders.end(), m_families[*family].assets.begin(), m_families[*family].assets.end());
            }
        }
    }

    std::vector<Family>& families() { return m_families; }
    bool isRefilled(const QByteArray& id) const { return m_refilled.contains(id); }

private:
    // Every asset an asset names: in its fields of references (a field may
    // hold a reference another object owns) and in the objects it owns.
    static QSet<QByteArray> namedIds(const Asset& asset)
    {
        QSet<QByteArray> ids;
        for (const AssetReference* reference : asset.findChildren<AssetReference*>()) {
            if (reference)
                ids.insert(reference->id());
        }
        for (const SerializableFieldBase* field : asset.fieldsInKeyOrder()) {
            if (const auto* one = dynamic_cast<const Tev::Data::Field<AssetReference*>*>(field)) {
                if (one->value())
                    ids.insert(one->value()->id());
            } else if (const auto* many = dynamic_cast<const Tev::Data::Vector<AssetReference*>*>(field)) {
                for (const AssetReference* reference : many->values())
                    if (reference)
                        ids.insert(reference->id());
            }
        }
        if (const AssetReference* own = asset.ownReference())
            ids.remove(own->id());
        return ids;
    }

    // The family of an asset is that of its parent while the parent is made
    // again from its file too.
    void joinFamily(const Asset& asset, const QHash<QByteArray, const Asset*>& byId)
    {
        const Asset* top = &asset;
        QSet<const Asset*> walked{top};
        for (;;) {
            const AssetReference* parent = top->parentAsset.value();
            const Asset* up = parent ? byId.value(parent->id(), nullptr) : nullptr;
            if (!up || !up->isMadeAgainFromItsFile() || walked.contains(up))
                break;
            walked.insert(up);
            top = up;
        }
        const QByteArray topId = top->ownReference()->id();
        auto index = m_familyOfTop.find(topId);
        if (index == m_familyOfTop.end()) {
            index = m_familyOfTop.insert(topId, m_families.size());
            m_families.push_back(Family{top, {}, {}, false, 0});
        }
        m_families[*index].assets.push_back(&asset);
        m_familyOf.insert(asset.ownReference()->id(), *index);
    }

    // The refilled collections and the collections under them.
    void findRefilled(const QSet<QByteArray>& refilled, const QHash<QByteArray, const Asset*>& byId)
    {
        QList<QByteArray> pending = refilled.values();
        while (!pending.isEmpty()) {
            const QByteArray id = pending.takeLast();
            const auto* collection = qobject_cast<const CollectionAsset*>(byId.value(id, nullptr));
            if (!collection || m_refilled.contains(id))
                continue;
            m_refilled.insert(id);
            for (const AssetReference* member : collection->collectionAssetAssets) {
                if (member && qobject_cast<const CollectionAsset*>(byId.value(member->id(), nullptr)))
                    pending.append(member->id());
            }
        }
    }

    std::vector<Family> m_families;
    QHash<QByteArray, std::size_t> m_familyOfTop;
    QHash<QByteArray, std::size_t> m_familyOf;
    QSet<QByteArray> m_refilled;
};

void writeLibraryText(Tev::Data::Serialization::TextWriter& writer, const AssetDatabase& database)
{
    writer.beginObject();
    writer.key(std::string_view("CrucivelObject"));
    Tev::Data::writeObjectText(writer, database);
    writer.endObject();
}

// A vector of object pointers as the vector writes itself, with those `keep`
// takes, each written by `write`.
template <class T, class Keep, class Write>
void writeVectorKeeping(Tev::Data::Serialization::TextWriter& writer, const Tev::Data::Vector<T*>& vector, Keep keep,
                        Write write)
{
    writer.key(vector.name());
    writer.beginObject();
    Tev::Data::Serialization::Detail::writeClassInfoText(writer, Tev::Data::Serialization::Names::fieldArray());
    writer.key(std::string_view("value"));
    writer.beginArray();
    for (T* value : vector) {
        if (keep(value))
            write(value);
    }
    writer.endArray();
    writer.endObject();
}

// An object as writeObjectText writes it, its field `special` written by `writeSpecial`.
template <class WriteSpecial>
void writeObjectTextWith(Tev::Data::Serialization::TextWriter& writer, const Tev::Data::SerializableData& object,
                         const SerializableFieldBase* special, WriteSpecial writeSpecial)
{
    writer.beginObject();
    writer.key(std::string_view("Fields"));
    writer.beginObject();
    for (const SerializableFieldBase* field : object.fieldsInKeyOrder()) {
        if (field->hasOption(SerializableFieldBase::Transient))
            continue;
        if (field == special)
            writeSpecial();
        else
            field->serializeText(writer);
    }
    writer.endObject();
    Tev::Data::Serialization::Detail::writeClassInfoText(writer, QString::fromLatin1(object.metaObject()->className()));
    writer.endObject();
}

// The library without the assets of `leftOut` and their records, and without
// the members a refilled collection had among them.
void writeLibraryTextLeavingOut(Tev::Data::Serialization::TextWriter& writer, const AssetDatabase& database,
                                const QSet<QByteArray>& leftOut, const OutsideFamilies& families)
{
    const auto keptReference = [&leftOut](const AssetReference* reference) {
        return !reference || !leftOut.contains(reference->id());
    };
    const auto writeAsset = [&](const Asset* asset) {
        const auto* collection = qobject_cast<const CollectionAsset*>(asset);
        if (!collection || !families.isRefilled(collection->ownReference()->id())) {
            Tev::Data::writeObjectPointerText(writer, asset);
            return;
        }
        writeObjectTextWith(writer, *collection, &collection->collectionAssetAssets, [&] {
            writeVectorKeeping(writer, collection->collectionAssetAssets, keptReference,
                               [&writer](const AssetReference* member) {
                                   Tev::Data::writeObjectPointerText(writer, member);
                               });
        });
    };
    writer.beginObject();
    writer.key(std::string_view("CrucivelObject"));
    writer.beginObject();
    writer.key(std::string_view("Fields"));
    writer.beginObject();
    for (const SerializableFieldBase* field : database.fieldsInKeyOrder()) {
        if (field->hasOption(SerializableFieldBase::Transient))
            continue;
        if (field == &database.assets) {
            writeVectorKeeping(
                writer, database.assets,
                [&](const Asset* asset) { return !asset || keptReference(asset->ownReference()); }, writeAsset);
        } else if (field == &database.metaDataList) {
            writeVectorKeeping(
                writer, database.metaDataList,
                [&](const MetaData* record) { return !record || keptReference(record->assetRef.value()); },
                [&writer](const MetaData* record) { Tev::Data::writeObjectPointerText(writer, record); });
        } else {
            field->serializeText(writer);
        }
    }
    writer.endObject();
    Tev::Data::Serialization::Detail::writeClassInfoText(writer,
                                                         QString::fromLatin1(database.metaObject()->className()));
    writer.endObject();
    writer.endObject();
}

QString familyFileName(const Asset& top)
{
    const QString fileName = top.assetExternalFileURL.value().fileName();
    return fileName.isEmpty() ? top.name.value() : fileName;
}

[[noreturn]] void throwTooLarge(std::size_t size, qint64 maximumSize)
{
    Tev::Exception::throwIOException<5>(assetsLogger(), "AssetDatabase",
                                        "the library would hold " + std::to_string(size) + " bytes, more than the "
                                            + std::to_string(maximumSize)
                                            + " a library may hold: it was not saved, and the last one saved "
                                              "stays as it was");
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
    LeftOutOfLibrary leftOut;
    writeDatabaseFile(database, url, maximumSize, {}, leftOut);
}

void writeDatabaseFile(const AssetDatabase& database, const QUrl& url, qint64 maximumSize,
                       const QSet<QByteArray>& refilled, LeftOutOfLibrary& leftOut)
{
    leftOut = LeftOutOfLibrary();
    const InheritedTextsLeftOut inherited(database);
    std::size_t wholeSize = 0;
    try {
        auto writer = std::make_unique<Tev::Data::Serialization::TextWriter>();
        writeLibraryText(*writer, database);
        wholeSize = writer->size();
        if (qint64(wholeSize) <= maximumSize) {
            Tev::Data::Serialization::saveDocumentText(writer->data(), writer->size(), url);
            leftOut.wholeSize = leftOut.savedSize = qint64(wholeSize);
            return;
        }
    } catch (Tev::Exception::Data::SerializationException& error) {
        error.addContext(url.toString().toStdString());
        throw;
    }
    // A library the next start would refuse to read must not take the place
    // of the last one it can. What outside archives brought, and nothing of
    // the user's holds, is made again from their files at the next start: it
    // is left out, the largest first, before the save is refused.
    OutsideFamilies outside(database, refilled);
    std::vector<OutsideFamilies::Family*> candidates;
    for (OutsideFamilies::Family& family : outside.families()) {
        if (family.held)
            continue;
        Tev::Data::Serialization::TextWriter scratch;
        scratch.beginArray();
        for (const Asset* asset : family.assets)
            Tev::Data::writeObjectText(scratch, *asset);
        for (const MetaData* record : family.records)
            Tev::Data::writeObjectText(scratch, *record);
        scratch.endArray();
        family.size = scratch.size();
        candidates.push_back(&family);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const OutsideFamilies::Family* first, const OutsideFamilies::Family* second) {
                         return first->size > second->size;
                     });
    QSet<QByteArray> leftOutIds;
    QStringList files;
    std::size_t remaining = wholeSize;
    auto next = candidates.begin();
    for (;;) {
        // The sizes are those of the entries alone, a little more than the
        // library loses with them: the text written decides.
        while (next != candidates.end() && qint64(remaining) > maximumSize) {
            for (const Asset* asset : (*next)->assets)
                leftOutIds.insert(asset->ownReference()->id());
            files.append(familyFileName(*(*next)->top));
            remaining -= std::min(remaining, (*next)->size);
            ++next;
        }
        if (leftOutIds.isEmpty())
            throwTooLarge(wholeSize, maximumSize);
        Tev::Data::Serialization::TextWriter writer;
        try {
            writeLibraryTextLeavingOut(writer, database, leftOutIds, outside);
        } catch (Tev::Exception::Data::SerializationException& error) {
            error.addContext(url.toString().toStdString());
            throw;
        }
        if (qint64(writer.size()) <= maximumSize) {
            Tev::Data::Serialization::saveDocumentText(writer.data(), writer.size(), url);
            leftOut.wholeSize = qint64(wholeSize);
            leftOut.savedSize = qint64(writer.size());
            leftOut.files = files;
            return;
        }
        if (next == candidates.end())
            throwTooLarge(wholeSize, maximumSize);
        remaining = writer.size();
    }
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
