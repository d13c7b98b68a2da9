// The graph-package data component: object URLs ("pkg:///" with the query
// items that name an object's kind and the uids that lead to it) and the way
// back, uids and identifiers of content items (graphs, functions, folders,
// resources), empty objects of a class, and box URLs through the codec.
// Keeps only a weak reference to the packages list manager.
#pragma once

#include "vgrdatacontrol/component/DataComponent.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"

#include <QWeakPointer>

namespace Tev::VGRDataControl {

class VGRDataComponent : public DataComponent {
    Q_OBJECT
public:
    explicit VGRDataComponent(const PackagesListManager::SPtr& manager);
    ~VGRDataComponent() override;

    bool isGraph(const ObjectBox& object) const override;
    QString urlFromObject(const ObjectBox& object, bool* known = nullptr) const override;
    Tev::Data::BaseObject* objectFromUrl(const QList<ObjectBox>& candidates, const QString& url) const override;
    ObjectBox findByUid(Tev::Data::BaseObject* root, unsigned int uid) const override;
    unsigned int uid(const Tev::Data::BaseObject* object) const override;
    ObjectBox objectFromQUrl(const QUrl& url) const override;
    QUrl qurlFromObject(const ObjectBox& object) const override;
    std::unique_ptr<Tev::Data::BaseObject> createEmpty(const ObjectBox& object) const override;
    bool setUid(unsigned int uid, Tev::Data::BaseObject* object) const override;
    QString identifier(const ObjectBox& object) const override;
    QString identifier(const Tev::Data::BaseObject* object) const override;
    bool setIdentifier(Tev::Data::BaseObject* object, const QString& identifier) const override;

private:
    QWeakPointer<PackagesListManager> m_manager;
};

} // namespace Tev::VGRDataControl
