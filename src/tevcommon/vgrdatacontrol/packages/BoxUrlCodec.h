// Box URLs: local-file URLs made of a package's file path and uid segments
// that name a package, graph, resource, graph output, compositing node or
// node output, and turn back into that object while it is live. A codec is
// made for one call from the data component's packages list manager.
#pragma once

#include "vgrdatacontrol/component/DataComponent.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"

#include <QUrl>

namespace Tev::VGRData::Content {
class Graph;
}

namespace Tev::VGRDataControl {

class BoxUrlCodec {
public:
    using ObjectBox = DataComponent::ObjectBox;

    explicit BoxUrlCodec(PackagesListManager::SPtr manager) : m_manager(std::move(manager)) {}

    // The path an unsaved package stands at: the root folder and its entry
    // uid, so that builders and resolvers agree on every platform.
    static QString unsavedPackagePath(unsigned int entryUid);

    QUrl packageUrl(const ObjectBox& package) const;
    QUrl graphUrl(const ObjectBox& graph) const;
    QUrl resourceUrl(const ObjectBox& resource) const;
    QUrl graphOutputUrl(const ObjectBox& graphOutput) const;
    QUrl nodeUrl(const ObjectBox& node) const;
    QUrl compOutputUrl(const ObjectBox& compOutput) const;

    ObjectBox packageFromUrl(const QUrl& url) const;
    ObjectBox graphFromUrl(const QUrl& url) const;
    ObjectBox resourceFromUrl(const QUrl& url) const;
    ObjectBox graphOutputFromUrl(const QUrl& url) const;
    ObjectBox nodeFromUrl(const QUrl& url) const;
    ObjectBox compOutputFromUrl(const QUrl& url) const;

private:
    QString packagePathOf(const ObjectBox& object) const;
    template <typename Element>
    QUrl graphElementUrl(const ObjectBox& object) const;
    ObjectBox itemFromUrl(const QUrl& url, const char* uidName, bool wantGraph) const;
    Tev::Data::BaseObject* graphUnder(const QString& packageFolder, const QString& graphName) const;
    // The graph named by the folder of an element's URL, and the element's
    // uid from its base name; null with the warning when the uid is not there.
    Tev::VGRData::Content::Graph* graphOfElementUrl(const QUrl& url, unsigned int& uid, const char* uidWarning) const;

    PackagesListManager::SPtr m_manager;
};

// The object that some registered data component resolves the URL to.
DataComponent::ObjectBox objectFromUrl(const QUrl& url);
// The first valid box URL that some registered data component builds.
QUrl urlFromObject(const DataComponent::ObjectBox& object);

} // namespace Tev::VGRDataControl
