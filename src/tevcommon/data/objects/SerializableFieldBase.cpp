#include "data/objects/SerializableFieldBase.h"

#include "data/DataLogger.h"
#include "data/objects/Field.h"
#include "data/objects/HashMap.h"
#include "data/objects/SerializableData.h"
#include "data/serialization/SerializationGuard.h"
#include "data/serialization/SerializationNode.h"
#include "data/objects/Vector.h"

#include "core/Exception.h"

#include <QThread>

namespace Tev::Data {

SerializableFieldBase::SerializableFieldBase(SerializableData* owner, const QString& name, Options options)
    : QObject(nullptr)
    , m_owner(owner)
    , m_name(name)
{
    m_optionStack.append(options);
}

SerializableFieldBase::~SerializableFieldBase() = default;

void SerializableFieldBase::popOptions()
{
    // The constructor's word stays at the bottom while the field lives.
    if (m_optionStack.size() > 1)
        m_optionStack.removeLast();
}

void SerializableFieldBase::serializeText(Serialization::TextWriter& writer) const
{
    Serialization::Node members;
    serialize(members);
    members.writeMembersText(writer);
}

void SerializableFieldBase::checkWritable() const
{
    if (hasOption(ReadOnly)) {
        Tev::Exception::throwSerializationException<2>(
            dataLogger(), "SerializableFieldBase",
            QStringLiteral("The field %1 is currently read-only.").arg(m_name).toStdString(), m_name);
    }
}

void SerializableFieldBase::adopt(QObject* object) const
{
    if (!object || object->parent() || !m_owner)
        return;
    if (m_owner->thread() == QThread::currentThread())
        object->setParent(m_owner);
    else
        object->moveToThread(m_owner->thread());
}

void SerializableFieldBase::adoptWithItsObjects(QObject* object) const
{
    adopt(object);
    if (!object || object->parent() != m_owner || object->thread() != QThread::currentThread())
        return;
    if (auto* data = qobject_cast<SerializableData*>(object))
        data->adoptFieldObjects();
}

void SerializableFieldBase::registerWithOwner()
{
    if (m_owner)
        m_owner->registerField(this, m_name);
}

FieldBase::FieldBase(SerializableData* owner, const QString& name, Options options)
    : SerializableFieldBase(owner, name, options)
{
    registerWithOwner();
}

FieldBase::~FieldBase() = default;

VectorBase::VectorBase(SerializableData* owner, const QString& name, Options options)
    : SerializableFieldBase(owner, name, options)
{
    registerWithOwner();
}

VectorBase::~VectorBase() = default;

HashMapBase::HashMapBase(SerializableData* owner, const QString& name, Options options)
    : SerializableFieldBase(owner, name, options)
{
    registerWithOwner();
}

HashMapBase::~HashMapBase() = default;

namespace Detail {

void throwWrongElementClass(const QString& expected, const QString& found)
{
    Tev::Exception::throwSerializationException<4>(
        dataLogger(), "Serialization",
        "checkClassInfo(): wrong type: expected " + expected.toStdString() + " got " + found.toStdString());
}

} // namespace Detail

namespace Serialization {

Guard::Guard(SerializableData* owner, const QString& name, Options options)
    : SerializableFieldBase(owner, name, options)
{
    registerWithOwner();
}

Guard::~Guard() = default;

void Guard::setMode(int mode)
{
    checkWritable();
    m_mode = mode;
}

void Guard::reset()
{
    setMode(0);
}

void Guard::copyFrom(const SerializableFieldBase& other)
{
    setMode(dynamic_cast<const Guard&>(other).m_mode);
}

bool Guard::isEqual(const SerializableFieldBase& other) const
{
    const auto* guard = dynamic_cast<const Guard*>(&other);
    return guard && guard->m_mode == m_mode;
}

void Guard::checkAllowed() const
{
    // Raised without a log line: the caller decides whether this is an error.
    if (m_mode == 1)
        throw Tev::Exception::Exception<5, Tev::Exception::Data::SerializationException>(
            "Trying to serialize a SerializationGuard that forbids serialization.");
}

void Guard::serialize(Node&) const
{
    checkAllowed();
}

void Guard::serializeText(TextWriter&) const
{
    checkAllowed();
}

void Guard::deserialize(Node&)
{
    reset();
}

void Guard::adoptObjects() {}

} // namespace Serialization

} // namespace Tev::Data
