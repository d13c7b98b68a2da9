// The interface by which the content model's components, registered in the
// components table, find objects by uid and turn objects into URLs and back.
// Used in the thread that owns the content model.
#pragma once

#include "data/BaseObject.h"

#include <QObject>
#include <QUrl>

namespace Tev::VGRDataControl {

class DataComponent : public QObject {
    Q_OBJECT
public:
    using ObjectBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;

    using QObject::QObject;
    ~DataComponent() override;

    virtual ObjectBox findByUid(Tev::Data::BaseObject* root, unsigned int uid) const = 0;
    virtual unsigned int uid(const Tev::Data::BaseObject* object) const = 0;
    virtual ObjectBox objectFromUrl(const QUrl& url) const = 0;
    virtual QUrl urlOf(const ObjectBox& object) const = 0;
};

} // namespace Tev::VGRDataControl
