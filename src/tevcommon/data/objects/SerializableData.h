// The base of every persistent object: it keeps its persistent state in named
// fields that register themselves with it, reports their changes through one
// signal, and can be cloned, compared and hashed as a whole. An object and its
// fields belong to the thread the object lives in.
#pragma once

#include "data/objects/FieldEvent.h"

#include <QByteArray>
#include <QObject>
#include <QScopedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace Tev::Data {

class SerializableFieldBase;
class SerializableDataPrivate;
class ScopedOptionInhibitor;

class SerializableData : public QObject {
    Q_OBJECT
public:
    explicit SerializableData(bool clonable = true, QObject* parent = nullptr);
    ~SerializableData() override;

    virtual SerializableData* clone(QObject* parent) const;
    virtual bool isEqual(const SerializableData& other) const;
    virtual void onLoadedFromDisk();
    // 16-byte hash of the object's compact document text.
    virtual QByteArray contentHash() const;
    virtual void onFieldChanged(const FieldEvent& event);

    void registerField(SerializableFieldBase* field, const QString& name);
    SerializableFieldBase& getField(const QString& name);
    const SerializableFieldBase& getField(const QString& name) const;
    bool hasField(const QString& name) const;
    QStringList fieldNames() const;
    // Calls `visit` on every field, in no particular order, without building
    // a list of names first.
    void forEachField(const std::function<void(const SerializableFieldBase&)>& visit) const;
    // Every field in ascending UTF-8 byte order of its name: the order of
    // the members of the object's documents.
    const std::vector<SerializableFieldBase*>& fieldsInKeyOrder() const;

    // Makes this object the parent of the objects its fields hold that have
    // none, and those objects the parents of theirs, down the tree.
    void adoptFieldObjects();
    void copyFieldsFrom(const SerializableData& source);

    bool isClonable() const;

signals:
    void changed(const Tev::Data::FieldEvent& fieldEvent);

private:
    friend class ScopedOptionInhibitor;
    void deliver(const FieldEvent& event);
    void beginQueueing();
    void endQueueing();

    QScopedPointer<SerializableDataPrivate> d;
};

// Registers the change payloads with Qt's meta-type system so they can travel
// through queued connections; safe to call more than once.
void registerDataMetaTypes();

} // namespace Tev::Data
