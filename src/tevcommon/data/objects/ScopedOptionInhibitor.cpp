/*
 * Pushes a reduced set of options onto each field of an object and pops it again when the scope
 * ends. Moving hands this duty over, with m_active marking the one object that still has to
 * restore. Popping removes the newest set of options, which is why scopes on one object have to
 * end in reverse order.
 */
#include "data/objects/ScopedOptionInhibitor.h"

#include "data/objects/SerializableData.h"
#include "data/objects/SerializableFieldBase.h"

namespace Tev::Data {

ScopedOptionInhibitor::ScopedOptionInhibitor(SerializableData* target, Flags flags)
    : m_target(target)
    , m_flags(flags)
{
    if (!target)
        return;
    m_active = true;
    for (const QString& name : target->fieldNames()) {
        SerializableFieldBase& field = target->getField(name);
        SerializableFieldBase::Options options = field.options();
        // The flags here and the field options are separate enums with some equal names, so the
        // field's own are spelled out in full. Lifting ReadOnly from ReadOnly and SendEvent leaves
        // SendEvent.
        if (flags.testFlag(ReadOnly))
            options &= ~SerializableFieldBase::Options(SerializableFieldBase::ReadOnly);
        if (flags.testFlag(SendEvent))
            options &= ~SerializableFieldBase::Options(SerializableFieldBase::SendEvent);
        if (flags.testFlag(DontCheckEquality))
            options &= ~SerializableFieldBase::Options(SerializableFieldBase::DontCheckEquality);
        // Pushed even if nothing changed, so that end() can pop once for each recorded field.
        field.pushOptions(options);
        m_fields.append(&field);
    }
    if (flags.testFlag(QueueEvent))
        target->beginQueueing();
}

// A QObject cannot be moved, so the base is built anew, without a parent, and only the duty to
// restore is taken over.
ScopedOptionInhibitor::ScopedOptionInhibitor(ScopedOptionInhibitor&& other) noexcept
    : QObject()
    , m_target(std::move(other.m_target))
    , m_flags(other.m_flags)
    , m_fields(std::move(other.m_fields))
    , m_active(other.m_active)
{
    other.m_target.clear();
    other.m_fields.clear();
    other.m_active = false;
}

ScopedOptionInhibitor& ScopedOptionInhibitor::operator=(ScopedOptionInhibitor&& other) noexcept
{
    if (this == &other)
        return *this;
    // Restores the current target first; overwriting the members would lose its list of fields to
    // pop.
    end();
    m_target = std::move(other.m_target);
    m_flags = other.m_flags;
    m_fields = std::move(other.m_fields);
    m_active = other.m_active;
    other.m_target.clear();
    other.m_fields.clear();
    other.m_active = false;
    return *this;
}

ScopedOptionInhibitor::~ScopedOptionInhibitor()
{
    end();
}

void ScopedOptionInhibitor::end() noexcept
{
    if (!m_active)
        return;
    // Cleared before any work, so a second call does not pop the options twice.
    m_active = false;
    // A target destroyed first took its fields with it: nothing left to restore.
    if (!m_target) {
        m_fields.clear();
        return;
    }
    // Queued events are delivered while the pushed options are still in force.
    if (m_flags.testFlag(QueueEvent))
        m_target->endQueueing();
    for (SerializableFieldBase* field : qAsConst(m_fields))
        field->popOptions();
    m_fields.clear();
}

} // namespace Tev::Data
