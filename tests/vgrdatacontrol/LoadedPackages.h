// Test fixture: the two stone packages copied into a temporary folder, read
// from there and registered in a packages list manager of the components
// table, the layered package depending on the base one.
#pragma once

#include "core/components/ComponentsTable.h"
#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"
#include "support/TestSupport.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/component/DataComponent.h"
#include "vgrdatacontrol/packages/PackageEntryTable.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Tev::Test {

class LoadedPackages {
public:
    static constexpr unsigned int baseUid = 1010;
    static constexpr unsigned int layeredUid = 2020;

    // With `saved` false the packages are registered without file paths, as
    // packages that were never saved.
    explicit LoadedPackages(bool saved = true)
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        {
            QMutexLocker locker(&record->mutex);
            manager = record->table.addObject(new Tev::VGRDataControl::PackagesListManager);
        }
        basePath = copyFixture(QStringLiteral("stone_base.vgr"));
        layeredPath = copyFixture(QStringLiteral("stone_layered.vgr"));
        base = load(basePath, saved ? basePath : QString(), baseUid);
        layered = load(layeredPath, saved ? layeredPath : QString(), layeredUid);
    }

    ~LoadedPackages()
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        for (const auto& component : record->table.componentList<Tev::VGRDataControl::DataComponent>()->components())
            record->table.removeObject(component.staticCast<QObject>());
        record->table.removeObject(manager.staticCast<QObject>());
    }

    Tev::VGRData::Content::PackagesList* list() const { return manager->packagesList(); }

    Tev::VGRDataControl::PackagesListManager::SPtr manager;
    QTemporaryDir dir;
    QString basePath;
    QString layeredPath;
    Tev::VGRData::Content::Package* base = nullptr;
    Tev::VGRData::Content::Package* layered = nullptr;

private:
    QString copyFixture(const QString& name)
    {
        const QString target = QDir(dir.path()).filePath(name);
        EXPECT_TRUE(QFile::copy(dataPath(QStringLiteral("vgrdatacontrol/") + name), target));
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return target;
    }

    Tev::VGRData::Content::Package* load(const QString& file, const QString& entryPath, unsigned int uid)
    {
        QFile input(file);
        EXPECT_TRUE(input.open(QIODevice::ReadOnly));
        Tev::VGRData::Content::PackageReadError error;
        std::unique_ptr<Tev::VGRData::Content::Package> package =
            Tev::VGRData::Content::readPackageDocument(input.readAll(), error);
        EXPECT_TRUE(package) << error.message.toStdString();
        if (!package)
            return nullptr;
        Tev::VGRData::Content::Package* raw = package.get();
        EXPECT_TRUE(manager->entryTable()->addEntry(uid, entryPath, raw));
        std::vector<std::unique_ptr<Tev::Data::BaseObject>> inserted;
        inserted.push_back(std::move(package));
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        list()->content.insert(context, list()->content.count(), inserted);
        return raw;
    }
};

} // namespace Tev::Test
