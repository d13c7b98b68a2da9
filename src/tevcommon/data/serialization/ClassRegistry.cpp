/*
 * Keeps three tables, of versions, aliases and updaters, and answers questions about classes by
 * name from them. A stored class name first goes through the alias table; the resolved name then
 * finds the version entry, which tells whether the class is declared and how to build it.
 * checkClassInfo brings the tables together for a node being read: it settles the class name,
 * compares versions and runs the updaters from the stored version onwards. Look-ups copy what they
 * need and drop the lock before the next table is used. ScopedEmptyClassRegistry swaps all three
 * tables out for its lifetime.
 */
#include "data/serialization/ClassRegistry.h"

#include "data/serialization/DocumentNames.h"
#include "data/serialization/ScopedEmptyClassRegistry.h"
#include "data/serialization/SerializationNode.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#include <cstddef>
#include <new>

namespace Tev::Data {

namespace {

const std::string& registryTag()
{
    static const std::string tag = "ClassRegistry";
    return tag;
}

const std::string& serializationTag()
{
    static const std::string tag = "Serialization";
    return tag;
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// One upgrade step for a stored node. The steps of a class are kept sorted by fromVersion, which
// checkClassInfo relies on.
struct Updater {
    int fromVersion;
    int toVersion;
    ClassUpdater function;
};

// The default version of -1 means "not declared"; a look-up of an unknown name yields such a
// default entry.
struct VersionEntry {
    int version = -1;
    // Null for value types, which is how newObjectInstance tells them from object classes.
    Detail::ObjectView objectView = nullptr;
    // How this copy of the code builds an instance of an object class. A
    // library with its own copy of the data model (the de-lighting plug-in)
    // shares Qt's process-wide meta-type table with the host, where a name
    // keeps the first copy's constructor: objects of this copy are built by
    // its own constructor, never by whichever copy registered the name first.
    QMetaType::Constructor constructor = nullptr;
    // Bytes to allocate before calling constructor; registerObjectMetaType sets the two together.
    int size = 0;
};

// Each table has its own mutex; no operation holds two of them at once.
struct VersionTable {
    QMutex mutex;
    QHash<QString, VersionEntry> entries;
};
struct AliasTable {
    QMutex mutex;
    QHash<QString, QString> entries;
};
struct UpdaterTable {
    QMutex mutex;
    QHash<QString, QVector<Updater>> entries;
};

// A function-local static is built on first use, so classes can be declared during static
// initialisation whatever order the source files are initialised in.
VersionTable& versions()
{
    static VersionTable table;
    return table;
}
AliasTable& aliases()
{
    static AliasTable table;
    return table;
}
UpdaterTable& updaters()
{
    static UpdaterTable table;
    return table;
}

// Returns a copy, so callers can read the entry after the lock is gone. The name must already be
// resolved, as no alias is followed here.
VersionEntry versionEntry(const QString& resolvedName)
{
    VersionTable& table = versions();
    QMutexLocker lock(&table.mutex);
    return table.entries.value(resolvedName);
}

} // namespace

void declareClassVersion(const QString& className, int version)
{
    VersionTable& table = versions();
    QMutexLocker lock(&table.mutex);
    // Creates the entry if needed and changes nothing but the version, so an existing constructor
    // and object view survive. The name is taken as given, without alias resolution.
    table.entries[className].version = version;
}

int getClassVersion(const QString& className)
{
    return versionEntry(resolveClassName(className)).version;
}

bool isClassDeclared(const QString& className)
{
    return getClassVersion(className) != -1;
}

void declareClassNameAlias(const QString& className, const QString& classNameAlias)
{
    if (className.isEmpty() || classNameAlias.isEmpty()) {
        Tev::Exception::throwParameterException<1>(
            dataLogger(), registryTag(),
            "declareClassNameAlias(): The classname and the alias cannot be empty. className: " + utf8(className)
                + ",  classNameAlias: " + utf8(classNameAlias));
    }
    if (className == classNameAlias) {
        Tev::Exception::throwParameterException<1>(
            dataLogger(), registryTag(),
            "declareClassNameAlias(): The classname and the alias cannot be the same: " + utf8(className));
    }
    AliasTable& table = aliases();
    QMutexLocker lock(&table.mutex);
    // A second alias for the same class name replaces the first.
    table.entries.insert(className, classNameAlias);
}

// Follows aliases until a name has none. With A declared as B and B as C, A becomes B, then C, and
// the third look-up finds nothing and ends the loop. A name without an alias comes back unchanged.
QString resolveClassName(const QString& className)
{
    AliasTable& table = aliases();
    QMutexLocker lock(&table.mutex);
    QString current = className;
    // A cycle would be a declaration mistake; stopping after as many steps as
    // there are aliases keeps a bad declaration from hanging the reader.
    for (int steps = 0; steps <= table.entries.size(); ++steps) {
        const auto found = table.entries.constFind(current);
        if (found == table.entries.constEnd())
            break;
        current = found.value();
    }
    return current;
}

void declareClassUpdater(const QString& className, int fromVersion, int toVersion, const ClassUpdater& updater)
{
    UpdaterTable& table = updaters();
    QMutexLocker lock(&table.mutex);
    QVector<Updater>& list = table.entries[className];
    // Finds the first step that does not start earlier than the new one. With steps from 100 and
    // 102 in the list, a step from 101 goes between them, so updaters may be declared in any
    // order.
    auto position = list.begin();
    while (position != list.end() && position->fromVersion < fromVersion)
        ++position;
    list.insert(position, Updater{fromVersion, toVersion, updater});
}

void* newInstance(const QString& className)
{
    const QString resolved = resolveClassName(className);
    const VersionEntry entry = versionEntry(resolved);
    if (entry.version == -1) {
        Tev::Exception::throwSerializationException<8>(
            dataLogger(), registryTag(), "newInstance(): Class " + utf8(resolved) + " is not declared.");
    }
    // The constructor builds in place and allocates nothing, so storage of the recorded size comes
    // first.
    if (entry.constructor) {
        void* where = ::operator new(std::size_t(entry.size));
        return entry.constructor(where, nullptr);
    }
    // Entries without a constructor, such as those of value types, are built through Qt's table
    // and must be registered there under the resolved name.
    const int typeId = QMetaType::type(resolved.toLatin1());
    if (typeId == QMetaType::UnknownType) {
        Tev::Exception::throwSerializationException<8>(
            dataLogger(), registryTag(),
            "newInstance(): Some objects haven't been registered as a metatype: " + utf8(resolved));
    }
    return QMetaType::create(typeId);
}

QObject* newObjectInstance(const QString& className)
{
    const QString resolved = resolveClassName(className);
    const VersionEntry entry = versionEntry(resolved);
    // An undeclared class passes this test with a null objectView, but newInstance then throws for
    // it before the view is used.
    if (entry.version != -1 && !entry.objectView) {
        Tev::Exception::throwSerializationException<8>(
            dataLogger(), registryTag(), "newInstance(): Class " + utf8(resolved) + " is not an object class.");
    }
    void* instance = newInstance(resolved);
    // The untyped pointer addresses the full object, whose QObject base may lie at another offset;
    // the view casts through the real type to find it.
    return entry.objectView(instance);
}

// Works on the node itself: a missing class name or version is filled in, and updaters may rewrite
// the content. It must therefore run before the caller reads any other member.
void checkClassInfo(Serialization::Node& node, const QString& expectedClassName)
{
    QString className;
    if (node.childNode(Serialization::Names::className())) {
        className = resolveClassName(node.getClassName());
    } else {
        dataLogger().warning(serializationTag())
            << "An object of class " << expectedClassName << " was serialized without class name.";
        dataLogger().warning(serializationTag()) << "Assuming that it is " << expectedClassName;
        className = expectedClassName;
        node.setQString(Serialization::Names::className(), className);
    }

    // Only the stored name was resolved through aliases, so the expected name has to be the
    // current one.
    if (className != expectedClassName) {
        Tev::Exception::throwSerializationException<4>(
            dataLogger(), serializationTag(),
            "checkClassInfo(): wrong type: expected " + utf8(expectedClassName) + " got " + utf8(className));
    }

    // A class without a declared version has nothing to compare, so its node is accepted at
    // whatever version it carries.
    const int declaredVersion = getClassVersion(expectedClassName);
    if (declaredVersion == -1)
        return;

    int storedVersion = 100;
    if (const std::unique_ptr<int> version = node.findInt(Serialization::Names::classVersion())) {
        storedVersion = *version;
    } else {
        dataLogger().warning(serializationTag())
            << "An object of class " << expectedClassName << " was serialized with no version number.";
        dataLogger().warning(serializationTag()) << "Assuming that it is version 100.";
        node.setInt(Serialization::Names::classVersion(), storedVersion);
    }
    // Equal versions end the check here, so a class that has never changed needs no updaters.
    if (storedVersion == declaredVersion)
        return;

    dataLogger().info(serializationTag()) << "An object of class " << expectedClassName << " was serialized at version "
                                          << storedVersion << " and will be upgraded to version " << declaredVersion
                                          << ".";

    // The copy lets the loop below run without the lock and keeps it unaffected if an updater
    // declares further updaters.
    QVector<Updater> list;
    {
        UpdaterTable& table = updaters();
        QMutexLocker lock(&table.mutex);
        list = table.entries.value(expectedClassName);
    }
    // Finds where to enter the chain. With steps 100 to 101 and 101 to 102 and a node stored at
    // 101, first becomes 1 and just the second step runs. A stored version from which no step
    // starts is refused.
    int first = 0;
    while (first < list.size() && list[first].fromVersion != storedVersion)
        ++first;
    if (first == list.size()) {
        Tev::Exception::throwSerializationException<6>(
            dataLogger(), serializationTag(),
            "checkClassInfo(): Missing updators for className " + utf8(expectedClassName) + " from version "
                + std::to_string(storedVersion) + " to version " + std::to_string(declaredVersion) + ".");
    }
    // All steps from the entry point to the end of the list are run, so the last one has to arrive
    // at the declared version. This is tested before any updater touches the node.
    if (list.last().toVersion != declaredVersion) {
        Tev::Exception::throwSerializationException<7>(
            dataLogger(), serializationTag(),
            "checkClassInfo(): Trying to update the className " + utf8(expectedClassName) + " until version "
                + std::to_string(declaredVersion) + " but current declared version is "
                + std::to_string(list.last().toVersion) + ".");
    }
    // Updaters run without any registry lock held: they may use the registry.
    for (int i = first; i < list.size(); ++i)
        list[i].function(node);
}

namespace Detail {

void declareTypeVersion(const QString& className, int version, ObjectView objectView)
{
    // The look-up follows aliases, so a name that is an alias of a declared class also counts as
    // declared.
    if (getClassVersion(className) != -1) {
        Tev::Exception::throwSerializationException<9>(
            dataLogger(), registryTag(), "declareType(): Class " + utf8(className) + " already declared.");
    }
    VersionTable& table = versions();
    QMutexLocker lock(&table.mutex);
    table.entries.insert(className, VersionEntry{version, objectView});
}

int registerObjectMetaType(const QByteArray& normalizedName, QMetaType::Destructor destructor,
                           QMetaType::Constructor constructor, int size, const QMetaObject* metaObject)
{
    {
        VersionTable& table = versions();
        QMutexLocker lock(&table.mutex);
        const auto found = table.entries.find(QString::fromLatin1(normalizedName));
        // Only an existing entry receives the constructor, so declareTypeVersion has to run first,
        // as declareType does. The insert there leaves both members at their defaults until this
        // point.
        if (found != table.entries.end()) {
            found->constructor = constructor;
            found->size = size;
        }
    }
    return QMetaType::registerNormalizedType(
        normalizedName, destructor, constructor, size,
        QMetaType::TypeFlags(QMetaType::NeedsConstruction | QMetaType::NeedsDestruction), metaObject);
}

} // namespace Detail

struct ScopedEmptyClassRegistry::Saved {
    QHash<QString, VersionEntry> versions;
    QHash<QString, QString> aliases;
    QHash<QString, QVector<Updater>> updaters;

    // One table at a time, as every registry operation takes at most one
    // table's mutex.
    void swapWithRegistry()
    {
        {
            // Qualified because the member of the same name hides the function inside this struct.
            VersionTable& table = Tev::Data::versions();
            QMutexLocker lock(&table.mutex);
            table.entries.swap(versions);
        }
        {
            AliasTable& table = Tev::Data::aliases();
            QMutexLocker lock(&table.mutex);
            table.entries.swap(aliases);
        }
        {
            UpdaterTable& table = Tev::Data::updaters();
            QMutexLocker lock(&table.mutex);
            table.entries.swap(updaters);
        }
    }
};

ScopedEmptyClassRegistry::ScopedEmptyClassRegistry()
    : saved_(std::make_unique<Saved>())
{
    // The saved tables start empty, so this swap leaves the registry empty and the former
    // declarations here.
    saved_->swapWithRegistry();
}

ScopedEmptyClassRegistry::~ScopedEmptyClassRegistry()
{
    // The second swap puts the former declarations back; whatever was declared in between moves
    // into saved_ and is dropped with it. Nested scopes must therefore end in reverse order of
    // their creation.
    saved_->swapWithRegistry();
}

} // namespace Tev::Data
