// A linked resource file created in a package through its package handle;
// gives the "pkg:///" URL by which nodes of that package name it.
#pragma once

#include <memory>
#include <string>

namespace Tev::VGRDataControl {
class ResourceListener;
}

namespace Tev::Vgr::PackageHandle {
class Package;
}

namespace Tev::Vgr::ResourceHandle {

class Resource {
public:
    Resource(Tev::VGRDataControl::ResourceListener* listener,
             std::shared_ptr<Tev::Vgr::PackageHandle::Package> package);

    // "pkg:///<identifier>?dependency=<package uid>".
    std::string url() const;

    // Owned by the resource in the package content.
    Tev::VGRDataControl::ResourceListener* listener = nullptr;
    std::shared_ptr<Tev::Vgr::PackageHandle::Package> package;
};

} // namespace Tev::Vgr::ResourceHandle
