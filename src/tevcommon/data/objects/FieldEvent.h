// The description of one field change, carried by SerializableData::changed.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace Tev::Data {

struct FieldEvent {
    enum SourceType { NoSource = 0, FieldSource = 1, VectorSource = 2, HashMapSource = 3 };

    QString fieldName;
    int sourceType = NoSource;
    int changeType = 0;
    qint64 index = -1;
    QVariant key;
    bool transient = false;
};

} // namespace Tev::Data

Q_DECLARE_METATYPE(Tev::Data::FieldEvent)
