// Keeps each package's list of "dependency" entries in step with the URLs of
// its content that name other listed packages, as the dependencies
// dictionary announces them, and tells the application side about every
// step. Main thread only, inside the modification that changed a URL.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"

#include <QList>
#include <QObject>
#include <QString>

#include <boost/signals2/connection.hpp>

#include <string>

namespace Tev::VGRData::Content {
class Package;
}

namespace Tev::VGRDataControl {

class DependenciesDictionary;

class DependencyManager : public QObject {
    Q_OBJECT
public:
    using ObjectBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;
    using PackageBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Package>;

    struct DependencyInfo {
        QString url;
        // The string attribute that holds the URL.
        ObjectBox object;
        // The package that holds the attribute.
        PackageBox package;
        // The package the URL designates.
        PackageBox dependencyPackage;
    };

    struct PackageDependency {
        std::string filename;
        unsigned int uid = 0;
        std::string type;
        unsigned int fileUID = 0;
        unsigned int versionUID = 0;
    };

    // Listens to the dictionary without keeping it.
    explicit DependencyManager(DependenciesDictionary* dictionary);
    ~DependencyManager() override;

    QList<DependencyInfo> dependencyInfosOfPackage(const PackageBox& package) const;
    QList<DependencyInfo> dependencyInfosOfDependencyPackage(const PackageBox& package) const;
    QList<PackageDependency> packageDependencies(const PackageBox& package) const;

signals:
    void packageDependencyInfoAdded(const Tev::VGRDataControl::DependencyManager::DependencyInfo& dependencyInfo);
    void packageDependencyInfoRemoved(const Tev::VGRDataControl::DependencyManager::DependencyInfo& dependencyInfo);
    void packageDependencyCreated(const Tev::VGRDataControl::DependencyManager::DependencyInfo& dependencyInfo);
    void packageDependencyAboutToBeDeleted(
        const Tev::VGRDataControl::DependencyManager::DependencyInfo& dependencyInfo);
    void packageDependencyDeleted(const Tev::VGRDataControl::DependencyManager::DependencyInfo& dependencyInfo);

private:
    void onDependencyAdded(const QString& url, const ObjectBox& object);
    void onDependencyRemoved(const QString& url, const ObjectBox& object);
    DependencyInfo addDependencyInfo(const QString& url, const ObjectBox& object);
    void removeDependencyInfo(const DependencyInfo& info);
    bool isStillNeeded(const DependencyInfo& info, unsigned int uid) const;

    QList<DependencyInfo> dependencyInfos;
    // A manager that goes before the dictionary must not be called by it.
    boost::signals2::scoped_connection addedConnection;
    boost::signals2::scoped_connection removedConnection;
};

} // namespace Tev::VGRDataControl

Q_DECLARE_METATYPE(Tev::VGRDataControl::DependencyManager::DependencyInfo)
