// The descriptive metadata of one asset: named, typed items kept in a record
// of the database document beside the asset, naming it by reference. Records
// and items belong to the thread of the database document.
#pragma once

#include "assets/AssetReference.h"

#include "data/objects/Field.h"
#include "data/objects/SerializableData.h"
#include "data/objects/Vector.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace Tev::Assets {

class MetaDataItem : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    enum class Type : quint8 {
        DateTime = 0,
        Int = 1,
        Float = 2,
        String = 3,
        StringList = 4,
        LongString = 5,
        ClosedChoices = 6,
        OpenChoices = 7,
        Color = 8,
        Stars = 9,
    };
    Q_ENUM(Type)

    explicit MetaDataItem(QObject* parent = nullptr);
    MetaDataItem(const QString& name, Type type, QObject* parent = nullptr);
    ~MetaDataItem() override;

    Tev::Data::Field<QString> name;
    Tev::Data::Field<QVariant> value;
    Tev::Data::Field<bool> modifiedByUser;
    Tev::Data::Field<Type> type;
    Tev::Data::Field<QVariant> minValue;
    Tev::Data::Field<QVariant> maxValue;
    Tev::Data::Field<QStringList> enumValues;
    // Only in a written library: the item's text was left out as the same as
    // that of its source's record, where an empty text is the item's own.
    Tev::Data::Field<bool> sameAsSource;
};

class MetaData : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    explicit MetaData(QObject* parent = nullptr);
    ~MetaData() override;

    // The first item of that exact (case-sensitive) name, or null.
    MetaDataItem* getItem(const QString& name) const;
    // Adds the missing default items and lets the described asset refresh its
    // own; true when anything changed, "Update date" then holds the time.
    bool fillDefaultItems();

    Tev::Data::Vector<MetaDataItem*> items;
    Tev::Data::Field<AssetReference*> assetRef;
};

} // namespace Tev::Assets
