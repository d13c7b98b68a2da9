// The start-up unit of the data-control layer: constructing it once
// registers the layer's service objects in the components table, hands the
// behaviour factories to the data notifier and adds the atomic-node
// factories to the atomic-node manager. It keeps nothing itself: destroying
// it undoes none of that; the components table, the notifier and the
// atomic-node manager own what it made.
#pragma once

#include <QObject>
#include <QSharedPointer>

namespace Tev::Data {
class DataModifierAsync;
}
namespace Tev::SceneLoad {
class SceneManager;
}
namespace Tev::Core {
class UrlAliasesMgr;
}
namespace Tev::Image::Core {
class CachedSurfaceMgrComponent;
}
namespace Tev::Font {
class FontDatabase;
}

namespace Tev::VGRDataControl {

class Component : public QObject {
public:
    // The services name what the creator registered before; they are not
    // kept, only their registration matters to the layer.
    Component(const QSharedPointer<Tev::Data::DataModifierAsync>& modifier,
              const QSharedPointer<Tev::SceneLoad::SceneManager>& scenes,
              const QSharedPointer<Tev::Core::UrlAliasesMgr>& aliases,
              const QSharedPointer<Tev::Image::Core::CachedSurfaceMgrComponent>& cachedSurfaces,
              const QSharedPointer<Tev::Font::FontDatabase>& fonts);
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
};

} // namespace Tev::VGRDataControl
