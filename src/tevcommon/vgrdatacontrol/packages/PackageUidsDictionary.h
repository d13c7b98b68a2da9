// Per-package answers about the uids of top-level items (graphs, functions,
// resources, folders and what folders hold): computed on demand from the
// registered data components, so never out of date. Carried by a listener
// on the package object. Used in the thread that owns the content model.
#pragma once

#include "data/listeners/Listener.h"
#include "vgrdatacontrol/component/DataComponent.h"

#include <QList>
#include <QSharedPointer>

namespace Tev::VGRData::Content {
class Package;
}

namespace Tev::VGRDataControl {

class PackageUidsDictionary : public Tev::Data::ListenerDeaf {
public:
    using ObjectBox = DataComponent::ObjectBox;
    using Package = Tev::VGRData::Content::Package;

    explicit PackageUidsDictionary(Package* package);
    ~PackageUidsDictionary() override;

    // Null for an object that lies in no package.
    static PackageUidsDictionary* fromObject(Tev::Data::BaseObject* object);
    static PackageUidsDictionary* getOrCreate(Package* package);
    static PackageUidsDictionary* find(const Package* package);

    bool contains(unsigned int uid) const;
    ObjectBox objectForUid(unsigned int uid) const;
    unsigned int uidOf(const Tev::Data::BaseObject* object) const;

private:
    Tev::Data::SecuredPtr<Package> m_package;
};

// The live data components of the components table, in table order; the
// first call registers the content model's component when none is there.
QList<QSharedPointer<DataComponent>> dataComponents();
// The first attached object that some data component finds under `root`.
DataComponent::ObjectBox findByUid(Tev::Data::BaseObject* root, unsigned int uid);

} // namespace Tev::VGRDataControl
