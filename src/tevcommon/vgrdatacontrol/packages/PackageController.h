// The entry point for creating content inside a graph package: new
// functions, compositing graphs and folders, and resources embedded in the
// package or linked to files, in the package itself or in one of its
// folders. Every creation is one undoable command run at once through the
// registered data modifier. A few queries about the package and its
// folders come with it. One controller per package, handed out by the
// package's listener; main thread only.
#pragma once

#include "data/SecuredObject.h"
#include "vgrdata/content/Package.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

#include <string>

namespace Tev::VGRDataControl {

class CompGraphController;
class FunctionController;
class GroupController;
class ResourceListener;

class PackageController {
public:
    using PackageBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Package>;
    // A package or a folder (group) of a package.
    using ParentBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;

    explicit PackageController(const PackageBox& package) : m_package(package) {}
    virtual ~PackageController() = default;
    PackageController(const PackageController&) = delete;
    PackageController& operator=(const PackageController&) = delete;

    // The package's shared controller; null for an empty box.
    static QSharedPointer<PackageController> fromPackage(const PackageBox& package);
    // The controller of the package that is or holds the object; null
    // outside any package, and then nothing is attached.
    static QSharedPointer<PackageController> fromObject(const ParentBox& object);
    // The folder the "pkg:///" path names; a path that names no folder
    // (nothing, several objects, a graph) gets a new folder at the end of
    // the package named with the whole path.
    static QSharedPointer<GroupController> folder(const PackageBox& package, const QString& path);

    // Creations. An empty name takes the default one; the name is made
    // unique in the package. A position at or beyond the end appends. A
    // gone or detached parent, or no data modifier, creates nothing and
    // gives null.
    static QSharedPointer<FunctionController> newFunction(const ParentBox& parent, const QString& name,
                                                          quint64 position);
    // Owned by the graph's listener.
    static CompGraphController* newGraph(const ParentBox& parent, const QString& name, quint64 position);
    static QSharedPointer<GroupController> newFolder(const ParentBox& parent, const QString& name,
                                                     quint64 position);
    // The listeners are owned by their resources. An empty format of type
    // "svg" becomes "SVG".
    static ResourceListener* addEmbeddedResource(const ParentBox& parent, const std::string& type,
                                                 const QString& name, const QByteArray& data, const QString& format,
                                                 const QString& filePath, quint64 position);
    // Copies the file into the package's resources folder first (never over
    // another file); the copy is not undone.
    static ResourceListener* addLinkedResourceCopy(const ParentBox& parent, const std::string& type,
                                                   const QString& format, const QString& name,
                                                   const QString& filePath, quint64 position);
    static ResourceListener* addLinkedResource(const ParentBox& parent, const std::string& type,
                                               const QString& format, const QString& name, const QString& filePath,
                                               quint64 position);

    // The absolute path of the package file the packages list holds; empty
    // for an unsaved or gone package.
    QString filePath() const;
    QString fileName() const;
    // The "filename" of the first dependency with the uid; empty for none.
    QString dependencyFileName(quint32 uid) const;

    // Direct content items of a package or folder; anything else has none.
    static int itemCount(const ParentBox& parent);
    static Tev::Data::SecuredPtr<Tev::Data::BaseObject> itemAt(const ParentBox& parent, int index);
    // Counts only live items (attached to the packages list); -1 for none.
    static int indexOfItem(const ParentBox& parent, const QString& identifier);
    // A plain linked resource (no embedded block, no copy) of exactly that
    // type, format and path among the direct items; null for none.
    static ResourceListener* findLinkedResource(const ParentBox& parent, const std::string& type,
                                                const QString& format, const QString& filePath);

    const PackageBox& package() const { return m_package; }

private:
    PackageBox m_package;
};

} // namespace Tev::VGRDataControl
