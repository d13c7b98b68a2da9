// The content model's data component: uids of package items and box URLs of
// packages, graphs, resources, graph outputs, nodes and node outputs.
#pragma once

#include "vgrdatacontrol/DataComponent.h"
#include "vgrdatacontrol/PackagesListManager.h"

namespace Tev::VGRDataControl {

class VGRDataComponent : public DataComponent {
    Q_OBJECT
public:
    explicit VGRDataComponent(PackagesListManager::SPtr manager);

    ObjectBox findByUid(Tev::Data::BaseObject* root, unsigned int uid) const override;
    unsigned int uid(const Tev::Data::BaseObject* object) const override;
    ObjectBox objectFromUrl(const QUrl& url) const override;
    QUrl urlOf(const ObjectBox& object) const override;

private:
    PackagesListManager::SPtr m_manager;
};

} // namespace Tev::VGRDataControl
