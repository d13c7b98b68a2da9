// The string attributes of the loaded packages whose URL names an object of
// a listed package (a URL with a dependency uid), filed by URL text, and the
// announcements of every attribute filed and dropped. The dependency
// retrieval behaviours feed it; the dependency manager listens. Main thread
// only: filing, announcing and the listeners' work all happen inside the
// modification that changed the attribute.
#pragma once

#include "data/tree/Attribute.h"
#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>

#include <boost/signals2/signal.hpp>

#include <map>

namespace Tev::VGRDataControl {

class DependenciesDictionary : public QObject {
public:
    using ObjectBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;
    using AttributeBox = Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>;

    // The common base of the behaviours that report URL attributes.
    class RetrieveDependency {
    public:
        virtual ~RetrieveDependency();

        bool addDependency(const AttributeBox& attribute);
        void removeDependency(const AttributeBox& attribute);
        void setDictionary(const QSharedPointer<DependenciesDictionary>& dictionary);

    protected:
        QSharedPointer<DependenciesDictionary> dictionary;
    };

    // True when the attribute is attached and its text carries a non-zero
    // dependency uid, also when it was filed under that text already (then
    // nothing is announced).
    bool addDependency(const AttributeBox& attribute);
    // Drops the first entry (in URL order) that holds the attribute, whatever
    // its URL, and announces that URL.
    void removeDependency(const AttributeBox& attribute);

    QList<ObjectBox> dependencyObjects(const QString& url) const;
    // Entries whose attribute lies strictly below the root, in entry order.
    QList<QPair<QString, ObjectBox>> dependenciesInside(const ObjectBox& root) const;

    boost::signals2::signal<void(const QString&, const ObjectBox&)> dependencyAdded;
    boost::signals2::signal<void(const QString&, const ObjectBox&)> dependencyRemoved;

private:
    // Equal URLs keep their insertion order.
    std::multimap<QString, ObjectBox> entries;
};

} // namespace Tev::VGRDataControl
