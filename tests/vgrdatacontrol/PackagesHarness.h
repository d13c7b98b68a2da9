// Test fixture: a packages list manager in the components table, optionally
// with a command manager and a data modifier, an undo recorder of every
// undoable command the command manager ran, and the loader that reads a
// package and what it depends on the way the cooker does.
#pragma once

#include "core/commands/Command.h"
#include "core/commands/CommandManager.h"
#include "core/components/ComponentsTable.h"
#include "core/urls/UrlAliases.h"
#include "core/urls/XmlValueConverter.h"
#include "data/modifications/DataModifierAsync.h"
#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"
#include "support/TestSupport.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/component/DataComponent.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace Tev::Test {

// Keeps, in execution order, the undoable commands run outside groups that
// are not to be undone; undo goes newest first, redo oldest first.
class UndoRecorder {
public:
    explicit UndoRecorder(Tev::Core::ICommandManager* manager)
    {
        QObject::connect(manager, &Tev::Core::ICommandManager::commandSucceedSignal, &m_context,
                         [this](const Tev::Core::ICommand::SPtr& command) { record(command); });
    }

    bool undo()
    {
        if (m_done.isEmpty())
            return false;
        auto command = m_done.takeLast();
        EXPECT_TRUE(command->undo()) << command->name().toStdString();
        m_undone.append(command);
        return true;
    }

    bool redo()
    {
        if (m_undone.isEmpty())
            return false;
        auto command = m_undone.takeLast();
        EXPECT_TRUE(command->redo()) << command->name().toStdString();
        m_done.append(command);
        return true;
    }

    QStringList names() const
    {
        QStringList result;
        for (const auto& command : m_done)
            result << command->name();
        return result;
    }

    int size() const { return m_done.size(); }

private:
    void record(const Tev::Core::ICommand::SPtr& command)
    {
        if (auto* begin = dynamic_cast<Tev::Core::BeginGroupCommand*>(command.data())) {
            m_silent = dynamic_cast<Tev::Core::NotUndoableCommandGroup*>(begin->group().data()) != nullptr;
            return;
        }
        if (dynamic_cast<Tev::Core::EndGroupCommand*>(command.data())) {
            m_silent = false;
            return;
        }
        auto undoable = command.dynamicCast<Tev::Core::IUndoableCommand>();
        if (!undoable || m_silent)
            return;
        m_done.append(undoable);
        m_undone.clear();
    }

    QObject m_context;
    bool m_silent = false;
    QList<QSharedPointer<Tev::Core::IUndoableCommand>> m_done;
    QList<QSharedPointer<Tev::Core::IUndoableCommand>> m_undone;
};

// Binds the package-control logger for its lifetime.
class ControlLogCapture {
public:
    ControlLogCapture()
    {
        Tev::VGRDataControl::logger().setFunction(
            [this](int, const std::string&, const std::string& text) { messages << QString::fromStdString(text); });
    }
    ~ControlLogCapture() { Tev::VGRDataControl::logger().setFunction({}); }
    QStringList messages;
};

class PackagesHarness {
public:
    using PackageBox = Tev::VGRDataControl::PackagesListManager::PackageBox;

    explicit PackagesHarness(bool history)
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        manager = record->table.addObject(new Tev::VGRDataControl::PackagesListManager);
        if (history) {
            commands = record->table.addObject(new Tev::Core::CommandManager);
            modifier = record->table.addObject(new Tev::Data::DataModifierAsync(commands));
            recorder = std::make_unique<UndoRecorder>(commands.data());
        }
    }

    ~PackagesHarness()
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        for (const auto& component : record->table.componentList<Tev::VGRDataControl::DataComponent>()->components())
            record->table.removeObject(component.staticCast<QObject>());
        if (modifier)
            record->table.removeObject(modifier.staticCast<QObject>());
        if (commands)
            record->table.removeObject(commands.staticCast<QObject>());
        if (manager)
            record->table.removeObject(manager.staticCast<QObject>());
    }

    QString copyFixture(const QString& name)
    {
        const QString target = QDir(dir.path()).filePath(name);
        EXPECT_TRUE(QFile::copy(dataPath(QStringLiteral("vgrdatacontrol/") + name), target));
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return target;
    }

    // Reads the package and, depth first, every package file it depends on
    // that is not read yet; then lists them all in one call.
    QList<PackageBox> loadWithDependencies(const QString& path)
    {
        QList<Tev::VGRDataControl::PackageLoadItem> items;
        read(path, 0, PackageBox(), items);
        QList<PackageBox> listed = manager->addPackages(items);
        // What the list did not take stays with the loader.
        for (const auto& item : items) {
            if (item.package && !item.package->isAttachedToRoot())
                delete item.package.get();
        }
        return listed;
    }

    Tev::VGRDataControl::PackagesListManager::SPtr manager;
    QSharedPointer<Tev::Core::CommandManager> commands;
    QSharedPointer<Tev::Data::DataModifierAsync> modifier;
    std::unique_ptr<UndoRecorder> recorder;
    QTemporaryDir dir;

private:
    void read(const QString& path, unsigned int uid, const PackageBox& owner,
              QList<Tev::VGRDataControl::PackageLoadItem>& items)
    {
        for (const auto& item : items) {
            if (QFileInfo(item.filePath) == QFileInfo(path))
                return;
        }
        Tev::VGRDataControl::PackagesListManager::Converters converters{
            std::make_shared<Tev::Core::XmlValueConverterURLRelativeToAbsolute>(path)};
        int failed = 1;
        int flags = Tev::VGRDataControl::PackageReader::NoBackup;
        QSharedPointer<Tev::Core::Report> report = QSharedPointer<Tev::Core::Report>::create();
        PackageBox package = Tev::VGRDataControl::PackagesListManager::load(path, &failed, nullptr, {}, &converters,
                                                                            &report, nullptr, flags);
        EXPECT_EQ(failed, 0) << path.toStdString() << "\n" << report->toText(2).toStdString();
        if (!package)
            return;
        const Tev::VGRDataControl::PackageLoadItem item{uid, path, package, owner};
        items.append(item);
        for (const auto& dependency : manager->resolveDependencies(item)) {
            if (!dependency.package)
                read(dependency.filePath, dependency.uid, dependency.owner, items);
        }
    }
};

// A package file read as a user opens it (no backup made), the URLs of each
// alias of `aliases` resolved to its folder; `report` says why when it fails.
inline PackagesHarness::PackageBox readPackageFile(const QString& path, const Tev::Core::UrlAliases& aliases,
                                                   QSharedPointer<Tev::Core::Report>& report)
{
    Tev::VGRDataControl::PackagesListManager::Converters converters;
    QStringList names = aliases.aliases();
    names.sort();
    for (const QString& alias : names)
        converters.push_back(std::make_shared<Tev::Core::XmlValueConverterURLPrefixReplacement>(
            alias, QList<QDir>{QDir(aliases.folder(alias))}));
    int failed = 1;
    int flags = Tev::VGRDataControl::PackageReader::NoBackup;
    report = QSharedPointer<Tev::Core::Report>::create();
    return Tev::VGRDataControl::PackagesListManager::load(path, &failed, nullptr, {}, &converters, &report, nullptr,
                                                         flags);
}

// The package of deps_b.vgr listed with deps_c.vgr, which it depends on, and
// its first graph: what the tests of the data services work on.
class ListedBricksPackage {
public:
    explicit ListedBricksPackage(bool history) : harness(history)
    {
        harness.copyFixture(QStringLiteral("deps_c.vgr"));
        const QString path = harness.copyFixture(QStringLiteral("deps_b.vgr"));
        EXPECT_EQ(harness.loadWithDependencies(path).size(), 2);
        bricks = harness.manager->packageByFilePath(path).get();
        graph = bricks ? dynamic_cast<Tev::VGRData::Content::Graph*>(bricks->content.at(0)) : nullptr;
    }

    // Appends the object to the list without history; returns it.
    template <class L, class T>
    T* insert(L& list, std::unique_ptr<T> object)
    {
        T* raw = object.get();
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
        objects.push_back(std::move(object));
        list.insert(context, list.count(), objects);
        return raw;
    }

    PackagesHarness harness;
    Tev::VGRData::Content::Package* bricks = nullptr;
    Tev::VGRData::Content::Graph* graph = nullptr;
};

} // namespace Tev::Test
