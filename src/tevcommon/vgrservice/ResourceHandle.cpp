#include "vgrservice/ResourceHandle.h"

#include "vgrdatacontrol/resources/ResourceListener.h"
#include "vgrservice/PackageHandle.h"

namespace Tev::Vgr::ResourceHandle {

Resource::Resource(Tev::VGRDataControl::ResourceListener* listener_,
                   std::shared_ptr<Tev::Vgr::PackageHandle::Package> package_)
    : listener(listener_), package(std::move(package_))
{
}

std::string Resource::url() const
{
    return "pkg:///" + listener->identifier().toStdString() + "?dependency=" + std::to_string(package->uid);
}

} // namespace Tev::Vgr::ResourceHandle
