#include "assets/AssetDatabase.h"

#include "assets/AssetClassUpgraders.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetsLogger.h"
#include "assets/collections/CollectionAsset.h"

#include "data/serialization/ClassRegistry.h"
#include "data/serialization/DocumentNames.h"
#include "data/serialization/ObjectSerialization.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"

#include <QDir>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>

#include <string>
#include <string_view>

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
}

void writeDatabaseFile(const AssetDatabase& database, const QUrl& url)
{
    writeDatabaseFile(database, url, maximumDatabaseFileSize);
}

void writeDatabaseFile(const AssetDatabase& database, const QUrl& url, qint64 maximumSize)
{
    Tev::Data::Serialization::TextWriter writer;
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

    Tev::Data::declareType<MetaDataItem>(100);

    Tev::Data::declareType<CollectionAsset>(200);
    Tev::Data::declareClassUpdater(CollectionAsset::typeName(), 100, 200, &collection100To200);

    Tev::Data::declareType<LinkedCollectionAsset>(300);
    Tev::Data::declareClassUpdater(LinkedCollectionAsset::typeName(), 100, 200, &collection100To200);
    Tev::Data::declareClassUpdater(LinkedCollectionAsset::typeName(), 200, 300, &linkedCollection200To300);

    AssetDatabaseService::registerAssetType(CollectionAsset::typeName());
    AssetDatabaseService::registerAssetType(LinkedCollectionAsset::typeName());
}

} // namespace Tev::Assets
