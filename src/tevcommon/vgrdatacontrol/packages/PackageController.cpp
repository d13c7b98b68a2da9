/*
 * Creates functions, graphs, folders and resources as commands and answers lookups on a package
 * and its direct items. A creation fills a parameter record, hands it with a callback to
 * runCreation, and the callback writes the new object into the record, which is read back once the
 * command has been issued. The object is then turned into its shared controller or listener, which
 * is what callers get. Lookups collect the direct items anew on each call, so no index or cache
 * has to follow edits. Controllers are held weakly by the package's listener and live only as long
 * as somebody uses them.
 */
#include "vgrdatacontrol/packages/PackageController.h"

#include "core/components/ComponentsTable.h"
#include "data/modifications/DataModifierAsync.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/packages/FunctionController.h"
#include "vgrdatacontrol/packages/GroupController.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/packages/PackageContentUtils.h"
#include "vgrdatacontrol/packages/PackageListener.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/resources/ResourceFiles.h"
#include "vgrdatacontrol/resources/ResourceListener.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <limits>

namespace Tev::VGRDataControl {

namespace {

namespace Content = Tev::VGRData::Content;
using Tev::Data::BaseObject;
using Tev::Data::ModificationContext;
using ParentBox = PackageController::ParentBox;

// Has to equal the context literal in the QT_TRANSLATE_NOOP calls below: those only mark the
// labels for extraction, and addResource looks them up at run time under this name.
const char kContext[] = "PackageController";

// The argument of the command that creates one function, graph or folder.
template <class Item>
struct AddItemCommandParameters {
    QString identifier;
    // Output of the command: the callback sets it and runCreation reads it back, whereas the other
    // two fields are input.
    Tev::Data::SecuredPtr<Item> result;
    quint64 position = 0;
};

// The creator is a template argument rather than a field of the record, so each instance of
// addItemCallback is a plain function pointer that already knows what to create.
template <class Item>
using CreateItem = Item* (*)(ModificationContext&, BaseObject&, const QString&, const QString&, int);

// One record serves all three ways of adding a resource, and each callback reads only its share:
// data is for embedded resources and copyPath for linked copies, while filePath is used by all
// three.
struct AddResourceCommandParameters {
    QString identifier;
    QByteArray data;
    QString copyPath;
    QString filePath;
    std::string type;
    QString format;
    Tev::Data::SecuredPtr<Content::Resource> result;
    quint64 position = 0;
};

// The content list places anything past its end at the end.
int toIndex(quint64 position)
{
    // Positions up to 2147483647 pass unchanged; anything larger, such as the quint64 maximum that
    // folder() uses for "at the end", would not fit an int and becomes -1, which also means the
    // end.
    return position > quint64(std::numeric_limits<int>::max()) ? -1 : int(position);
}

template <class Item, CreateItem<Item> create>
bool addItemCallback(BaseObject& parent, ModificationContext& context, AddItemCommandParameters<Item>& record)
{
    // The record comes by reference, so the object stored here is what the caller of the command
    // finds later. An empty result makes the callback report failure.
    record.result = create(context, parent, record.identifier, QString(), toIndex(record.position));
    return bool(record.result);
}

bool addEmbeddedResourceCallback(BaseObject& parent, ModificationContext& context,
                                 AddResourceCommandParameters& record)
{
    Content::Resource* resource =
        createEmbeddedResource(context, parent, record.identifier, QString::fromStdString(record.type),
                               record.format, record.data, toIndex(record.position));
    // Has to come before the path is set, which needs an existing resource; the record then keeps
    // its empty result.
    if (!resource)
        return false;
    // Part of the same command: undo removes the resource with its path.
    resource->filepath.setValue(context, record.filePath.toStdString());
    record.result = resource;
    return true;
}

bool addLinkedResourceCopyCallback(BaseObject& parent, ModificationContext& context,
                                   AddResourceCommandParameters& record)
{
    // Takes both paths: filePath names the file the user chose and copyPath the one that
    // embedResourceFile returned for it.
    record.result =
        createExternalCopyResource(context, parent, record.identifier, QString::fromStdString(record.type),
                                   record.format, record.filePath, record.copyPath, toIndex(record.position));
    return bool(record.result);
}

bool addLinkedResourceCallback(BaseObject& parent, ModificationContext& context, AddResourceCommandParameters& record)
{
    record.result = createResource(context, parent, record.identifier, QString::fromStdString(record.type),
                                   record.format, record.filePath, toIndex(record.position));
    return bool(record.result);
}

// An empty name is replaced by the default before it is made unique, so repeated unnamed items
// still get distinct names. When no unique name can be built, the wanted text is used as it is, so
// the result is empty only if both name and default are.
QString freeIdentifier(const ParentBox& parent, const QString& name, const char* defaultName)
{
    const QString wanted = name.isEmpty() ? QString::fromLatin1(defaultName) : name;
    const QString unique = uniqueIdentifier(parent, wanted);
    return unique.isEmpty() ? wanted : unique;
}

// Runs the creation as one command and gives the record as the command
// left it; the result stays empty when nothing was created.
template <class Record>
Record runCreation(bool (*callback)(BaseObject&, ModificationContext&, Record&), const ParentBox& parent,
                   const Record& record, const QString& label)
{
    // The command works on its own argument, not on the caller's const record, which is why the
    // outcome has to be fetched from the command afterwards.
    const Tev::Core::ICommand::SPtr command =
        executeControllerModification<BaseObject>(callback, parent, record, label, QString());
    Record done = record;
    // The template arguments name the same target and callback types as the call above. If the
    // argument cannot be read back, the result is cleared, so callers need to test only that one
    // field.
    if (!Tev::Data::DataModifierAsync::readBackArgument<BaseObject, decltype(callback)>(command, done))
        done.result = nullptr;
    return done;
}

// Creates an item under a free identifier made from `name` (`defaultName`
// when empty) as one command; the item, or null.
template <class Item, CreateItem<Item> create>
Item* addItem(const ParentBox& parent, const QString& name, const char* defaultName, quint64 position)
{
    AddItemCommandParameters<Item> record;
    record.identifier = freeIdentifier(parent, name, defaultName);
    record.position = position;
    // The record is a temporary, so the plain pointer taken from its result does not keep the item
    // alive; callers turn it into a controller at once.
    return runCreation(&addItemCallback<Item, create>, parent, record, QString()).result.get();
}

ResourceListener* addResource(bool (*callback)(BaseObject&, ModificationContext&, AddResourceCommandParameters&),
                              const ParentBox& parent, const AddResourceCommandParameters& record, const char* label)
{
    const AddResourceCommandParameters done =
        runCreation(callback, parent, record, QCoreApplication::translate(kContext, label));
    return ResourceListener::fromResource(done.result);
}

QList<Tev::Data::SecuredPtr<Content::ContentObjectBase>> directItems(const ParentBox& parent)
{
    return collectContentItems(parent, 0);
}

// Asks the controller or listener of each kind rather than the data object, so a search compares
// with the same name that those handles report. A null item, another kind of object or a missing
// handle gives an empty text.
QString itemIdentifier(Content::ContentObjectBase* item)
{
    if (auto* graph = dynamic_cast<Content::Graph*>(item)) {
        CompGraphController* controller = CompGraphController::fromGraph(*graph);
        return controller ? controller->identifier() : QString();
    }
    if (auto* function = dynamic_cast<Content::Function*>(item)) {
        const QSharedPointer<FunctionController> controller = FunctionController::fromFunction(function);
        return controller ? controller->identifier() : QString();
    }
    if (auto* resource = dynamic_cast<Content::Resource*>(item)) {
        ResourceListener* listener = ResourceListener::fromResource(resource);
        return listener ? listener->identifier() : QString();
    }
    if (auto* group = dynamic_cast<Content::Group*>(item)) {
        const QSharedPointer<GroupController> controller = GroupController::fromGroup(group);
        return controller ? controller->identifier() : QString();
    }
    return QString();
}

} // namespace

PackageListener::~PackageListener()
{
    // Drops only the weak reference: a controller that a caller still holds lives on with its own
    // package box.
    m_controller.clear();
    m_package.reset();
}

QSharedPointer<PackageController> PackageListener::controller()
{
    // Callers that overlap share one controller. After the last of them lets go, the weak
    // reference yields null and the next call builds a new one, so state kept in a controller does
    // not outlast its users.
    if (QSharedPointer<PackageController> alive = m_controller.toStrongRef())
        return alive;
    QSharedPointer<PackageController> created(new PackageController(m_package));
    // Stored weakly; the strong reference goes to the caller alone, otherwise the listener would
    // keep the controller alive.
    m_controller = created;
    return created;
}

QSharedPointer<PackageController> PackageController::fromPackage(const PackageBox& package)
{
    if (!package)
        return {};
    // The listener is the single source of controllers for a package, which is what makes two
    // calls for the same package return the same object.
    return PackageListener::getOrCreate(*package)->controller();
}

QSharedPointer<PackageController> PackageController::fromObject(const ParentBox& object)
{
    // A null object and an object outside any package both end in a null box, which fromPackage
    // answers with a null controller.
    const PackageBox package = object ? findParentPackage(object.get()) : nullptr;
    return fromPackage(package);
}

QSharedPointer<GroupController> PackageController::folder(const PackageBox& package, const QString& path)
{
    if (!package)
        return {};
    static const QString prefix = QStringLiteral("pkg:///");
    const PkgUrl::ObjectRefs found = PkgUrl::resolve(package.get(), prefix + path);
    // Only a single hit that is a group counts as the existing folder. No hit, several hits or an
    // object of another kind lead to a new folder at the end of the package.
    if (found.size() == 1) {
        if (auto* group = dynamic_cast<Content::Group*>(found.front().get()))
            return GroupController::fromGroup(group);
    }
    return newFolder(package.get(), path, std::numeric_limits<quint64>::max());
}

QSharedPointer<FunctionController> PackageController::newFunction(const ParentBox& parent, const QString& name,
                                                                  quint64 position)
{
    Content::Function* function =
        addItem<Content::Function, &createFunction>(parent, name, "Untitled_Function", position);
    return function ? FunctionController::fromFunction(function) : QSharedPointer<FunctionController>();
}

CompGraphController* PackageController::newGraph(const ParentBox& parent, const QString& name, quint64 position)
{
    Content::Graph* graph = addItem<Content::Graph, &createGraph>(parent, name, "Untitled_Graph", position);
    // The result can be null even though the graph was created, when the graph has no controller.
    return graph ? CompGraphController::fromGraph(*graph) : nullptr;
}

QSharedPointer<GroupController> PackageController::newFolder(const ParentBox& parent, const QString& name,
                                                             quint64 position)
{
    Content::Group* group = addItem<Content::Group, &createGroup>(parent, name, "Untitled_Folder", position);
    return group ? GroupController::fromGroup(group) : QSharedPointer<GroupController>();
}

ResourceListener* PackageController::addEmbeddedResource(const ParentBox& parent, const std::string& type,
                                                         const QString& name, const QByteArray& data,
                                                         const QString& format, const QString& filePath,
                                                         quint64 position)
{
    AddResourceCommandParameters record;
    record.identifier = freeIdentifier(parent, name, "Untitled_Resource");
    record.data = data;
    record.filePath = filePath;
    record.type = type;
    // An explicit format wins. Without one, type "svg" gets "SVG" and every other type keeps an
    // empty format.
    record.format = !format.isEmpty() ? format : type == "svg" ? QStringLiteral("SVG") : QString();
    record.position = position;
    return addResource(&addEmbeddedResourceCallback, parent, record, QT_TRANSLATE_NOOP("PackageController",
                                                                                      "Add Embedded Resource"));
}

ResourceListener* PackageController::addLinkedResourceCopy(const ParentBox& parent, const std::string& type,
                                                           const QString& format, const QString& name,
                                                           const QString& filePath, quint64 position)
{
    AddResourceCommandParameters record;
    record.identifier = freeIdentifier(parent, name, "Untitled_Resource");
    // Runs before the command is made, so the callback receives a finished path and does no file
    // embedding itself.
    record.copyPath = embedResourceFile(parent, filePath, false);
    record.filePath = filePath;
    record.type = type;
    record.format = format;
    record.position = position;
    return addResource(&addLinkedResourceCopyCallback, parent, record,
                       QT_TRANSLATE_NOOP("PackageController", "Add Linked Resource"));
}

ResourceListener* PackageController::addLinkedResource(const ParentBox& parent, const std::string& type,
                                                       const QString& format, const QString& name,
                                                       const QString& filePath, quint64 position)
{
    // copyPath and data stay empty here, as the callback for plain links reads neither.
    AddResourceCommandParameters record;
    record.identifier = freeIdentifier(parent, name, "Untitled_Resource");
    record.filePath = filePath;
    record.type = type;
    record.format = format;
    record.position = position;
    return addResource(&addLinkedResourceCallback, parent, record,
                       QT_TRANSLATE_NOOP("PackageController", "Add Linked Resource"));
}

QString PackageController::filePath() const
{
    const QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>();
    // The manager is looked up on each call and may be absent; that case, a package that is gone
    // and a package without a path all give an empty text.
    if (!manager || !m_package)
        return QString();
    const QString path = manager->packageFilePath(m_package.get());
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

QString PackageController::fileName() const
{
    // Derived from filePath(), so it is empty in the same cases; "/work/wood.pkg" gives
    // "wood.pkg".
    const QString path = filePath();
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

QString PackageController::dependencyFileName(quint32 uid) const
{
    if (!m_package)
        return QString();
    // Linear search over the package's own dependency list; should two entries carry the same uid,
    // the first one decides.
    for (std::size_t i = 0; i < m_package->dependencies.count(); ++i) {
        const Content::Dependency* dependency = m_package->dependencies.elementAt(i);
        if (dependency->uid.value() == uid)
            return QString::fromStdString(dependency->filename.value());
    }
    return QString();
}

int PackageController::itemCount(const ParentBox& parent)
{
    // Walks the whole direct content for each call, so a loop over all items should fetch the
    // count once.
    return directItems(parent).size();
}

Tev::Data::SecuredPtr<BaseObject> PackageController::itemAt(const ParentBox& parent, int index)
{
    const auto items = directItems(parent);
    // Valid indices run from 0 to the count minus 1; anything else gives an empty box instead of
    // reaching outside the list.
    if (index < 0 || index >= items.size())
        return {};
    return items.at(index).get();
}

int PackageController::indexOfItem(const ParentBox& parent, const QString& identifier)
{
    int index = 0;
    for (const auto& item : directItems(parent)) {
        if (!item || !item->isAttachedToRoot())
            continue;
        // The comparison is exact and the first match wins; -1 is returned when no item carries
        // the identifier.
        if (itemIdentifier(item.get()) == identifier)
            return index;
        ++index;
    }
    return -1;
}

ResourceListener* PackageController::findLinkedResource(const ParentBox& parent, const std::string& type,
                                                        const QString& format, const QString& filePath)
{
    // Looks at direct items only, so a resource inside a subfolder is not found from its package.
    for (const auto& item : directItems(parent)) {
        auto* resource = dynamic_cast<Content::Resource*>(item.get());
        ResourceListener* listener = resource ? ResourceListener::fromResource(resource) : nullptr;
        // Resources that have a source are passed over, even if their stored file path is the one
        // searched for, since an embedded resource keeps its path too.
        if (!listener || listener->hasSource())
            continue;
        // Type, format and path all have to agree, so the same file linked under another format
        // does not count as a match. The path is compared as given, without being made absolute
        // first.
        if (listener->type() == type && listener->format() == format && listener->filePath() == filePath)
            return listener;
    }
    return nullptr;
}

} // namespace Tev::VGRDataControl
