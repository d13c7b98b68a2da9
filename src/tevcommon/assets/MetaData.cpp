/*
 * Builds metadata records, which are lists of named, typed items, and completes them with a fixed
 * set of defaults. Filling adds the default items a record lacks, then lets the referenced asset
 * contribute its own, and stamps the update date only if either step changed something. Items are
 * found by name, so the names in the table and in the lookups have to agree.
 */
#include "assets/MetaData.h"

#include "assets/Asset.h"
#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"

#include <QDateTime>

namespace Tev::Assets {

using Tev::Data::SerializableFieldBase;

MetaDataItem::MetaDataItem(QObject* parent)
    : SerializableData(true, parent)
    , name(this, QStringLiteral("name"))
    , value(this, QStringLiteral("value"), SerializableFieldBase::SendEvent)
    , modifiedByUser(this, QStringLiteral("modifiedByUser"))
    , type(this, QStringLiteral("type"))
    , minValue(this, QStringLiteral("minValue"), SerializableFieldBase::SendEvent)
    , maxValue(this, QStringLiteral("maxValue"), SerializableFieldBase::SendEvent)
    , enumValues(this, QStringLiteral("enumValues"))
    , sameAsSource(this, QStringLiteral("sameAsSource"))
{
}

MetaDataItem::MetaDataItem(const QString& itemName, Type itemType, QObject* parent)
    : MetaDataItem(parent)
{
    name = itemName;
    type = itemType;
}

MetaDataItem::~MetaDataItem() = default;

MetaData::MetaData(QObject* parent)
    : SerializableData(true, parent)
    , items(this, QStringLiteral("items"), SerializableFieldBase::SendEvent)
    , assetRef(this, QStringLiteral("assetRef"))
{
}

MetaData::~MetaData() = default;

MetaDataItem* MetaData::getItem(const QString& itemName) const
{
    for (MetaDataItem* item : items) {
        // Null entries are skipped, and of several items with the same name the first wins.
        if (item && item->name.value() == itemName)
            return item;
    }
    return nullptr;
}

namespace {

struct DefaultItem {
    const char* name;
    MetaDataItem::Type type;
};

// The order here is the order in which missing items are appended to a record.
const DefaultItem defaultItems[] = {
    {"Description", MetaDataItem::Type::LongString}, {"Category", MetaDataItem::Type::OpenChoices},
    {"Author", MetaDataItem::Type::String},          {"Creation date", MetaDataItem::Type::DateTime},
    {"Update date", MetaDataItem::Type::DateTime},   {"Tags", MetaDataItem::Type::StringList},
    {"Rating", MetaDataItem::Type::Stars},
};

const QString& updateDateName()
{
    // Must match the table's entry: with a different spelling that item would start with the
    // current time and never be stamped again.
    static const QString name = QStringLiteral("Update date");
    return name;
}

QVariant initialValue(const QString& name, MetaDataItem::Type type, const QDateTime& now)
{
    switch (type) {
    case MetaDataItem::Type::DateTime:
        // The update date starts without a value because the end of fillDefaultItems sets it;
        // other dates start at the current time.
        return name == updateDateName() ? QVariant() : QVariant(now);
    case MetaDataItem::Type::StringList:
        return QVariant(QStringList());
    case MetaDataItem::Type::Stars:
        return QVariant(0);
    default:
        return QVariant(QString());
    }
}

// The service whose document holds the record; the process-wide one for a
// record outside any service's document.
AssetDatabaseService* serviceOf(const MetaData& record)
{
    if (auto* database = qobject_cast<AssetDatabase*>(record.parent())) {
        if (AssetDatabaseService* service = AssetDatabaseService::fromDatabase(database))
            return service;
    }
    return AssetDatabaseService::instance();
}

} // namespace

bool MetaData::fillDefaultItems()
{
    // Read once, in UTC, so that a new record gets exactly the same creation and update date.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool changed = false;
    for (const DefaultItem& entry : defaultItems) {
        const QString itemName = QString::fromLatin1(entry.name);
        // Only the name is compared, so an existing item keeps its value and its type, even where
        // the type differs from the table's.
        if (getItem(itemName))
            continue;
        auto* item = new MetaDataItem(itemName, entry.type, this);
        const QVariant initial = initialValue(itemName, entry.type, now);
        // An invalid variant means the item is added with its value left unset.
        if (initial.isValid())
            item->value = initial;
        items.append(item);
        changed = true;
    }

    AssetReference* reference = assetRef.value();
    // Temporary references are not looked up; their records get the table's defaults only.
    if (reference && reference->isPersistent()) {
        if (Asset* asset = serviceOf(*this)->getAsset(reference)) {
            // Runs after the loop, so the asset finds the default items already in the record.
            if (asset->fillDefaultMetaData(*this))
                changed = true;
        }
    }
    // A record that already has all the defaults and gains nothing from its asset leaves here with
    // its update date untouched. One holding only Author gains six items and goes on to be
    // stamped.
    if (!changed)
        return false;
    if (MetaDataItem* updateDate = getItem(updateDateName()))
        updateDate->value = QVariant(now);
    return true;
}

} // namespace Tev::Assets
