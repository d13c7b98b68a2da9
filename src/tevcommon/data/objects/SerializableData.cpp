#include "data/objects/SerializableData.h"

#include "data/serialization/ClassRegistry.h"
#include "data/DataLogger.h"
#include "data/objects/Field.h"
#include "data/objects/HashMap.h"
#include "data/serialization/ObjectSerialization.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "data/objects/Vector.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"

#include <QHash>
#include <QThread>
#include <QVector>

#include <algorithm>

namespace Tev::Data {

class SerializableDataPrivate {
public:
    bool clonable = true;
    bool queueing = false;
    QHash<QString, SerializableFieldBase*> fields;
    std::vector<SerializableFieldBase*> keyOrder;
    QVector<FieldEvent> queued;
};

namespace {

const std::string& objectTag()
{
    static const std::string tag = "SerializableData";
    return tag;
}

// UTF-16 units compared as code points, which is UTF-8 byte order: the
// surrogates (D800-DFFF) come after the rest of the basic plane.
int codePointRank(char16_t unit)
{
    if (unit >= 0xD800)
        return unit >= 0xE000 ? int(unit) - 0x800 : int(unit) + 0x2000;
    return int(unit);
}

bool utf8Less(const QString& a, const QString& b)
{
    const int length = std::min(a.size(), b.size());
    for (int i = 0; i < length; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y)
            return codePointRank(x) < codePointRank(y);
    }
    return a.size() < b.size();
}

} // namespace

void registerDataMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<FieldEvent>("Tev::Data::FieldEvent");
        qRegisterMetaType<HashMapBase::ChangeEvent>("Tev::Data::HashMapBase::ChangeEvent");
        qRegisterMetaType<VectorBase::ChangeEvent>("Tev::Data::VectorBase::ChangeEvent");
        return true;
    }();
    (void)registered;
}

SerializableData::SerializableData(bool clonable, QObject* parent)
    : QObject(parent)
    , d(new SerializableDataPrivate)
{
    registerDataMetaTypes();
    d->clonable = clonable;
}

SerializableData::~SerializableData() = default;

bool SerializableData::isClonable() const
{
    return d->clonable;
}

SerializableData* SerializableData::clone(QObject* parent) const
{
    const QString className = QString::fromLatin1(metaObject()->className());
    if (!d->clonable) {
        Tev::Exception::throwSerializationException<0>(
            dataLogger(), objectTag(), "clone(): Object \"" + className.toStdString() + "\" is not clonable.");
    }
    std::unique_ptr<QObject, Tev::QObjectDeleteLater> created(newObjectInstance(className));
    auto* copy = qobject_cast<SerializableData*>(created.get());
    if (!copy) {
        Tev::Exception::throwSerializationException<8>(
            dataLogger(), "ClassRegistry", "newInstance(): Class " + className.toStdString() + " is not declared.");
    }
    {
        ScopedOptionInhibitor silent(copy, ScopedOptionInhibitor::ReadOnly | ScopedOptionInhibitor::SendEvent);
        ScopedOptionInhibitor writable(copy, ScopedOptionInhibitor::ReadOnly);
        for (const QString& name : copy->fieldNames()) {
            SerializableFieldBase& field = copy->getField(name);
            if (hasField(name))
                field.copyFrom(getField(name));
            else
                field.reset();
        }
    }
    created.release();
    if (parent) {
        if (parent->thread() == QThread::currentThread())
            copy->setParent(parent);
        else
            copy->moveToThread(parent->thread());
    }
    return copy;
}

bool SerializableData::isEqual(const SerializableData& other) const
{
    if (metaObject() != other.metaObject())
        return false;
    for (auto it = d->fields.cbegin(); it != d->fields.cend(); ++it) {
        const auto found = other.d->fields.constFind(it.key());
        if (found == other.d->fields.cend() || !it.value()->isEqual(*found.value()))
            return false;
    }
    return true;
}

void SerializableData::onLoadedFromDisk() {}

QByteArray SerializableData::contentHash() const
{
    Serialization::Node document;
    Serialization::Node root = document.subnode(Serialization::Names::crucivelObject());
    serializeObjectFields(root, *this);
    return Tev::CrucBase::FileUtils::hashBytes(document.toByteArray());
}

void SerializableData::onFieldChanged(const FieldEvent&) {}

void SerializableData::registerField(SerializableFieldBase* field, const QString& name)
{
    if (d->fields.contains(name)) {
        Tev::Exception::throwSerializationException<1>(
            dataLogger(), objectTag(), "registerField(): the field " + name.toStdString() + " is already registered.");
    }
    d->fields.insert(name, field);
    const auto at = std::upper_bound(d->keyOrder.begin(), d->keyOrder.end(), field->name(),
                                     [](const QString& key, const SerializableFieldBase* other) {
                                         return utf8Less(key, other->name());
                                     });
    d->keyOrder.insert(at, field);

    if (auto* plain = qobject_cast<FieldBase*>(field)) {
        connect(
            plain, &FieldBase::changed, this,
            [this, plain] {
                FieldEvent event;
                event.fieldName = plain->name();
                event.sourceType = FieldEvent::FieldSource;
                event.transient = plain->hasOption(SerializableFieldBase::Transient);
                deliver(event);
            },
            Qt::DirectConnection);
    } else if (auto* vector = qobject_cast<VectorBase*>(field)) {
        connect(
            vector, &VectorBase::changed, this,
            [this, vector](const VectorBase::ChangeEvent& change) {
                FieldEvent event;
                event.fieldName = vector->name();
                event.sourceType = FieldEvent::VectorSource;
                event.changeType = change.type;
                event.index = change.index;
                deliver(event);
            },
            Qt::DirectConnection);
    } else if (auto* map = qobject_cast<HashMapBase*>(field)) {
        connect(
            map, &HashMapBase::changed, this,
            [this, map](const HashMapBase::ChangeEvent& change) {
                FieldEvent event;
                event.fieldName = map->name();
                event.sourceType = FieldEvent::HashMapSource;
                event.changeType = change.type;
                event.key = change.key;
                deliver(event);
            },
            Qt::DirectConnection);
    }
}

SerializableFieldBase& SerializableData::getField(const QString& name)
{
    return const_cast<SerializableFieldBase&>(static_cast<const SerializableData*>(this)->getField(name));
}

const SerializableFieldBase& SerializableData::getField(const QString& name) const
{
    const auto found = d->fields.constFind(name);
    if (found == d->fields.cend()) {
        Tev::Exception::throwSerializationException<3>(dataLogger(), objectTag(),
                                                       "getField(): Field not found: " + name.toStdString());
    }
    return *found.value();
}

bool SerializableData::hasField(const QString& name) const
{
    return d->fields.contains(name);
}

QStringList SerializableData::fieldNames() const
{
    return d->fields.keys();
}

void SerializableData::forEachField(const std::function<void(const SerializableFieldBase&)>& visit) const
{
    for (const SerializableFieldBase* field : qAsConst(d->fields))
        visit(*field);
}

const std::vector<SerializableFieldBase*>& SerializableData::fieldsInKeyOrder() const
{
    return d->keyOrder;
}

void SerializableData::adoptFieldObjects()
{
    for (SerializableFieldBase* field : qAsConst(d->fields))
        field->adoptObjects();
}

void SerializableData::copyFieldsFrom(const SerializableData& source)
{
    ScopedOptionInhibitor writable(this, ScopedOptionInhibitor::ReadOnly);
    for (auto it = d->fields.cbegin(); it != d->fields.cend(); ++it) {
        if (source.hasField(it.key()))
            it.value()->copyFrom(source.getField(it.key()));
        else
            it.value()->reset();
    }
}

void SerializableData::deliver(const FieldEvent& event)
{
    if (d->queueing) {
        d->queued.append(event);
        return;
    }
    onFieldChanged(event);
    emit changed(event);
}

void SerializableData::beginQueueing()
{
    d->queueing = true;
}

void SerializableData::endQueueing()
{
    d->queueing = false;
    // Moved out first: events raised while these are delivered are neither lost nor repeated.
    const QVector<FieldEvent> events = std::move(d->queued);
    d->queued.clear();
    for (const FieldEvent& event : events)
        deliver(event);
}

} // namespace Tev::Data
