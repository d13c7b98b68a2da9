// Shares the decoded images of one bitmap resource: one image resolver per
// UV tile, the resolvers of the tiles in use kept alive, and every change of
// those reported as one Qt signal. Carried by the resource as a listener and
// deleted with it, which empties every cell it handed out. Main thread only.
#pragma once

#include "vgrdatacontrol/resources/ImageResolver.h"

#include "core/values/UVTile.h"
#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"

#include <QObject>

#include <memory>

namespace Tev::VGRDataControl {

class ImageListenerImpl;

class ImageListener : public QObject, public Tev::Data::ListenerDeaf {
    Q_OBJECT
public:
    static ImageListener* getOrCreate(Tev::Data::BaseObject& object);
    // Null unless the object is a live, attached resource of type "bitmap".
    static ImageListener* getOrCreateForBitmap(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object);
    static ImageListener* find(const Tev::Data::BaseObject& object);
    ~ImageListener() override;

    // A plain resource shares one cell for every tile.
    ImageResolverCell resolver(const Tev::Core::UVTileCoordinate& tile);
    bool hasPathVariables() const;
    QString identifier() const;
    void commitAll();
    int tilesInUseCount() const;

signals:
    void imageChanged();

private:
    explicit ImageListener(Tev::VGRData::Content::Resource& resource);

    std::unique_ptr<ImageListenerImpl> m_impl;
};

} // namespace Tev::VGRDataControl
