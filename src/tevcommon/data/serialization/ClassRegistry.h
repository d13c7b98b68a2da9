// The process-wide registry of persistent classes: versions, aliases of old
// class names, version updaters, creation by name and the class check run on
// every typed node before it is read. Every function may be called from any
// thread; each of the three tables has its own mutex.
#pragma once

#include "data/DataLogger.h"

#include "core/Exception.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <new>
#include <type_traits>

namespace Tev::Data {

namespace Serialization {
class Node;
}

using ClassUpdater = std::function<void(Serialization::Node&)>;

void declareClassVersion(const QString& className, int version);
// -1 when the class (after alias resolution) has no version.
int getClassVersion(const QString& className);
bool isClassDeclared(const QString& className);

// From now on `className` resolves to `classNameAlias`.
void declareClassNameAlias(const QString& className, const QString& classNameAlias);
QString resolveClassName(const QString& className);

void declareClassUpdater(const QString& className, int fromVersion, int toVersion, const ClassUpdater& updater);

// A default-constructed object of the resolved class, without Qt parent; the
// caller owns it and casts it to the declared class.
void* newInstance(const QString& className);
// The same for classes derived from QObject, already seen as a QObject.
QObject* newObjectInstance(const QString& className);

// Checks the stored class of a typed node and upgrades an older version in place.
void checkClassInfo(Serialization::Node& node, const QString& expectedClassName);

namespace Detail {
using ObjectView = QObject* (*)(void*);
// Records the version and, for QObject classes, how to see an instance as a QObject.
void declareTypeVersion(const QString& className, int version, ObjectView objectView);
int registerObjectMetaType(const QByteArray& normalizedName, QMetaType::Destructor destructor,
                           QMetaType::Constructor constructor, int size, const QMetaObject* metaObject);
} // namespace Detail

// Declares T under its class name at `version` and makes it creatable by name.
template <class T>
void declareType(int version)
{
    if constexpr (std::is_base_of_v<QObject, T>) {
        const QByteArray name = QMetaObject::normalizedType(T::staticMetaObject.className());
        Detail::declareTypeVersion(QString::fromLatin1(name), version,
                                   [](void* p) -> QObject* { return static_cast<QObject*>(static_cast<T*>(p)); });
        Detail::registerObjectMetaType(
            name, [](void* p) { static_cast<T*>(p)->~T(); },
            [](void* where, const void*) -> void* { return new (where) T(); }, int(sizeof(T)),
            &T::staticMetaObject);
    } else {
        // Value types are carried in variants: they need Qt's copyable registration.
        const QByteArray name = QMetaObject::normalizedType(QMetaType::typeName(qMetaTypeId<T>()));
        Detail::declareTypeVersion(QString::fromLatin1(name), version, nullptr);
    }
}

} // namespace Tev::Data
