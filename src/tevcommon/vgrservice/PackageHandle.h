// A new graph project package, created and listed in the packages list
// through the process-wide service, in which graphs and linked resources
// are created; saved as a project file or cooked into an archive. Every
// change is one undoable command of the registered command manager. The
// package stays listed after the last handle goes.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace Tev::VGRData::Content {
class Package;
}

namespace Tev::Vgr {
class Service;
}

namespace Tev::Vgr::GraphHandle {
class Graph;
}

namespace Tev::Vgr::ResourceHandle {
class Resource;
}

namespace Tev::Vgr::PackageHandle {

class Package : public std::enable_shared_from_this<Package> {
public:
    // An empty name gives "Unsaved Package". The package carries the
    // service's format and updater versions and its dependency on itself.
    Package(const Tev::Vgr::Service& service, const QString& name);

    // An empty name gives "Untitled_Graph"; names are made unique in the
    // package. A position at or beyond the end (or -1) appends.
    std::shared_ptr<Tev::Vgr::GraphHandle::Graph> newGraph(const QString& name, int position);
    // A resource linked to the file; an empty identifier gives
    // "Untitled_Resource".
    std::shared_ptr<Tev::Vgr::ResourceHandle::Resource> newResource(const std::string& type, const QString& format,
                                                                    const QString& identifier,
                                                                    const QString& filePath, int position);
    // Writes the project file with URLs relative to the registered aliases;
    // false when nothing was written (the writer logs why), and a file that
    // was at the path is then left as it was.
    bool save(const QString& path) const;
    // Saves into a temporary folder and cooks that file into an archive
    // named after the package; true when the archive was written.
    bool exportToArchive(const QString& outputPath) const;

    Tev::Data::SecuredPtr<Tev::VGRData::Content::Package> package;
    uint32_t uid = 0;

private:
    Tev::Data::SecuredPtr<Tev::Data::BaseObject> parentBox() const;
};

} // namespace Tev::Vgr::PackageHandle
