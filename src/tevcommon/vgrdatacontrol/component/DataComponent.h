// The interface by which the content model's components, registered in the
// components table, name objects by URL and find them again, read and set
// the uids and identifiers of content items and make empty objects of a
// given class. Callers ask every registered component in table order and
// take the first useful answer. Used in the thread that owns the content
// model.
#pragma once

#include "data/tree/BaseObject.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace Tev::VGRDataControl {

class DataComponent : public QObject {
    Q_OBJECT
public:
    using ObjectBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;

    using QObject::QObject;
    ~DataComponent() override;

    virtual bool isGraph(const ObjectBox& object) const = 0;
    // `known` tells whether the component knows the object's kind.
    virtual QString urlFromObject(const ObjectBox& object, bool* known = nullptr) const = 0;
    virtual Tev::Data::BaseObject* objectFromUrl(const QList<ObjectBox>& candidates, const QString& url) const = 0;
    virtual ObjectBox findByUid(Tev::Data::BaseObject* root, unsigned int uid) const = 0;
    virtual unsigned int uid(const Tev::Data::BaseObject* object) const = 0;
    virtual ObjectBox objectFromQUrl(const QUrl& url) const = 0;
    virtual QUrl qurlFromObject(const ObjectBox& object) const = 0;
    // A new default object of the same class, owned by the caller.
    virtual std::unique_ptr<Tev::Data::BaseObject> createEmpty(const ObjectBox& object) const = 0;
    // Both setters write in place, without history or message: for objects
    // not yet in a document.
    virtual bool setUid(unsigned int uid, Tev::Data::BaseObject* object) const = 0;
    virtual QString identifier(const ObjectBox& object) const = 0;
    virtual QString identifier(const Tev::Data::BaseObject* object) const = 0;
    virtual bool setIdentifier(Tev::Data::BaseObject* object, const QString& identifier) const = 0;
};

} // namespace Tev::VGRDataControl
