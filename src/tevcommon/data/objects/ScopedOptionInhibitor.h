// Lifts the read-only option, silences change signals, queues events or turns
// off equality checks on every field of an object for the extent of a scope.
// Scopes on one object must nest.
#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>

namespace Tev::Data {

class SerializableData;
class SerializableFieldBase;

class ScopedOptionInhibitor : public QObject {
    Q_OBJECT
public:
    enum Flag { ReadOnly = 1, SendEvent = 2, QueueEvent = 4, DontCheckEquality = 8 };
    Q_DECLARE_FLAGS(Flags, Flag)
    Q_FLAG(Flags)

    ScopedOptionInhibitor(SerializableData* target, Flags flags);
    ScopedOptionInhibitor(ScopedOptionInhibitor&& other) noexcept;
    ScopedOptionInhibitor& operator=(ScopedOptionInhibitor&& other) noexcept;
    ~ScopedOptionInhibitor() override;

private:
    void end() noexcept;

    QPointer<SerializableData> m_target;
    Flags m_flags;
    QVector<SerializableFieldBase*> m_fields;
    bool m_active = false;
};

} // namespace Tev::Data

Q_DECLARE_OPERATORS_FOR_FLAGS(Tev::Data::ScopedOptionInhibitor::Flags)
