// Keeps a scene resource's material map in step with the materials of its
// mesh: when the resource comes into a package inside a modification, entries
// of materials the mesh no longer has are pruned and the missing ones added,
// in that modification. One behaviour per scene resource. Main thread only.
#pragma once

#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/ResourceScene.h"

namespace Tev::VGRDataControl::Behavior {

class BehaviorUpdateResourceScene {
public:
    static bool accepts(const Tev::Data::BaseObject* object);

    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
    // Without a context (the first walk over loaded packages) only the
    // pointer is set: there is no step the map changes could belong to.
    void setScene(Tev::VGRData::Content::ResourceScene* scene, Tev::Data::ModificationContext* context);

    Tev::VGRData::Content::ResourceScene* scene() const { return m_scene.get(); }

private:
    Tev::Data::SecuredPtr<Tev::VGRData::Content::ResourceScene> m_scene;
};

} // namespace Tev::VGRDataControl::Behavior
