// The decoded image of one bitmap resource for one UV tile: decoded from the
// resource's bytes (full-frame composition for layers that ask for it),
// converted into the working colour space when a colour-management provider
// is registered, reloaded when the bytes or the colour settings change, and
// written back on commit in the resource's own colour space and pixel format,
// pixels the edit left alone exactly as they were decoded. Made by the image
// listener. Main thread only; the colour conversion runs on the pool and is
// joined before reload or commit returns.
#pragma once

#include "vgrdatacontrol/resources/ResourceContext.h"
#include "vgrdatacontrol/resources/Resolver.h"
#include "vgrdatacontrol/resources/ResourceImage.h"

#include "vgrdata/content/Resource.h"

#include <QSharedPointer>

#include <memory>

namespace Tev::VGRDataControl {

class ImageResolverImpl;

class ImageResolver : public Resolver {
public:
    // Loads the image before it returns.
    ImageResolver(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Resource>& resource,
                  const ResourceContext& context);
    // Uncommitted edits are dropped.
    ~ImageResolver() override;
    ImageResolver(const ImageResolver&) = delete;
    ImageResolver& operator=(const ImageResolver&) = delete;

    void commit();
    QSharedPointer<Tev::Resource::ResourceImage>& image();
    bool isReachable() const;
    bool isModified() const;

private:
    std::unique_ptr<ImageResolverImpl> m_impl;
};

// Shared by every user of a tile; emptied when the image listener dies.
using ImageResolverCell = std::shared_ptr<std::unique_ptr<ImageResolver>>;

} // namespace Tev::VGRDataControl
