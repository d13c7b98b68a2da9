// Package entries and their table: the uniqueness rules, lookups by file and
// uid, the relays of the file watcher through the event loop, and the
// manager's signals when packages enter and leave the list.
#include "LoadedPackages.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

using namespace Tev::VGRDataControl;
using Tev::VGRData::Content::Package;
using Tev::VGRData::Content::PackagesList;

using Tev::Test::waitUntil;

namespace {

// ASSERT_TRUE and ASSERT_EQ return from this helper alone, so it must be void, and the calling
// test goes on after a failure here. The QFile closes as it leaves scope, so the bytes are written
// out by the time the caller waits for a change.
void appendTo(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(PackageEntryTable, KeepsUidsPathsAndPackagesUnique)
{
    PackagesList list;
    const std::unique_ptr<Package> a = Package::create(QStringLiteral("A"), QString());
    const std::unique_ptr<Package> b = Package::create(QStringLiteral("B"), QString());
    const std::unique_ptr<Package> c = Package::create(QStringLiteral("C"), QString());
    // The table is reached through its list. Asking twice must give the same pointer and leave a
    // single listener on the list, so a lookup never registers a second one.
    PackageEntryTable* table = packageEntryTable(&list);
    EXPECT_EQ(packageEntryTable(&list), table);
    EXPECT_EQ(list.listenerEntries().size(), 1u);

    EXPECT_TRUE(table->addEntry(5, QString(), a.get()));
    EXPECT_TRUE(table->addEntry(6, QString(), b.get())); // two empty paths are fine
    // Refused for the uid alone: 5 belongs to a, while the path and package c are both new. The
    // next call is refused for package a, although uid 7 and its path are free.
    EXPECT_FALSE(table->addEntry(5, QStringLiteral("/tmp/other.vgr"), c.get()));
    EXPECT_FALSE(table->addEntry(7, QStringLiteral("/tmp/x.vgr"), a.get()));
    // Uid 0 is accepted for an entry but cannot be looked up: entryForUid(0) below gives null
    // although c is stored with it.
    EXPECT_TRUE(table->addEntry(0, QStringLiteral("/tmp/zero.vgr"), c.get()));
    EXPECT_FALSE(table->addEntry(8, QStringLiteral("/tmp/zero.vgr"), nullptr));
    // Three of the six calls were accepted: a with uid 5, b with uid 6 and c with uid 0. A refused
    // call must leave no partial entry behind.
    EXPECT_EQ(table->entries().size(), 3);

    EXPECT_EQ(table->entryForUid(0), nullptr);
    EXPECT_EQ(table->entryForUid(6)->package().get(), b.get());
    // The lookup compares normalized paths: "/tmp/./sub/../zero.vgr" reduces to "/tmp/zero.vgr",
    // the path of c.
    EXPECT_EQ(table->entryForFile(QStringLiteral("/tmp/./sub/../zero.vgr")), table->entryForPackage(c.get()));
    // An empty path matches nothing, even though a and b are both stored with one.
    EXPECT_EQ(table->entryForFile(QString()), nullptr);

    // Rebinding to a package that has an entry changes nothing.
    EXPECT_TRUE(table->rebindEntry(5, b.get()));
    // The rebind returned true, yet uid 5 still holds a, because b already belongs to uid 6. A
    // true result therefore does not prove that the binding changed.
    EXPECT_EQ(table->entryForUid(5)->package().get(), a.get());
    // Uid 0 is refused although the entry of c carries it, and 99 is refused because no entry has
    // it.
    EXPECT_FALSE(table->rebindEntry(0, nullptr));
    EXPECT_FALSE(table->rebindEntry(99, nullptr));

    // Removal goes by package. It takes the uid lookup with it, and setting a path for a fails
    // afterwards instead of creating a new entry.
    table->removeEntry(a.get());
    EXPECT_EQ(table->entryForUid(5), nullptr);
    EXPECT_TRUE(table->setEntryFilePath(b.get(), QStringLiteral("/tmp/b.vgr")));
    EXPECT_EQ(table->entryForUid(6)->filePath(), QStringLiteral("/tmp/b.vgr"));
    EXPECT_FALSE(table->setEntryFilePath(a.get(), QStringLiteral("/tmp/a.vgr")));

    // A package that is not held in a list has no table.
    EXPECT_EQ(packageEntryTableOfPackage(a.get()), nullptr);
}

TEST(PackageEntryTable, DiesWithItsListAndItsEntriesWithIt)
{
    auto list = std::make_unique<PackagesList>();
    const std::unique_ptr<Package> a = Package::create(QStringLiteral("A"), QString());
    ASSERT_TRUE(packageEntryTable(list.get())->addEntry(3, QString(), a.get()));
    // QPointer turns null when its QObject is deleted, so the checks after the reset need not
    // touch freed memory. The package a outlives the list, so the entry cannot have died because
    // of it.
    QPointer<PackageEntry> entry = packageEntryTable(list.get())->entryForUid(3);
    // value(0) gives null when the entry has no children, and the assertion then stops the test.
    // Without it, the last check could pass without a watcher ever having existed.
    QPointer<QObject> watcher = entry->children().value(0);
    ASSERT_TRUE(watcher);
    list.reset();
    EXPECT_TRUE(entry.isNull());
    EXPECT_TRUE(watcher.isNull());
}

TEST(PackageEntry, KnowsItsPackageOnlyWhileItLives)
{
    auto package = Package::create(QStringLiteral("A"), QString());
    // The entry gets a raw pointer and does not own the package. After the reset, package() must
    // give null instead of a dangling pointer, while the uid stays readable.
    PackageEntry entry(package.get(), QString(), 4);
    EXPECT_TRUE(entry.filePath().isEmpty());
    EXPECT_TRUE(entry.isWritable());
    EXPECT_EQ(entry.package().get(), package.get());
    package.reset();
    EXPECT_EQ(entry.package().get(), nullptr);
    EXPECT_EQ(entry.uid(), 4u);
}

TEST(PackageEntry, RelaysContentChangesOnlyWhileWatchingThem)
{
    Tev::Test::LoadedPackages packages;
    PackageEntry* entry = packages.manager->entryTable()->entryForPackage(packages.base);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->filePath(), packages.basePath);
    EXPECT_TRUE(entry->isWritable());

    QStringList order;
    // Both handlers append to the same list, which makes the order between the two kinds of signal
    // visible.
    entry->fileContentChangedSignal.connect([&order] { order << QStringLiteral("content"); });
    QObject::connect(entry, &PackageEntry::fileChangedSignal, [&order] { order << QStringLiteral("file"); });

    // Content watching is off: a change on disk reaches nobody.
    appendTo(packages.basePath, "<!-- one -->");
    // Nothing is expected to happen, so there is no condition to wait for. The sleep gives the
    // system time to report the change, and processEvents then delivers whatever is queued.
    QThread::msleep(300);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_TRUE(order.isEmpty());

    entry->watchFileContent(true);
    // A second connection would report "content" twice for one change and break the pairs checked
    // below.
    entry->watchFileContent(true); // still one connection
    appendTo(packages.basePath, "<!-- two -->");
    ASSERT_TRUE(waitUntil([&order] { return !order.isEmpty(); }));
    // waitUntil returns at the first signal. This extra wait collects further changes from the
    // same write before the list is counted.
    QThread::msleep(200);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    // One write can reach the watcher as more than one change; each change
    // must give the content signal, then the file signal.
    ASSERT_EQ(order.size() % 2, 0) << order.join(',').toStdString();
    // With two reported changes the list is content, file, content, file, and the loop checks the
    // pairs starting at 0 and 2.
    for (int i = 0; i < order.size(); i += 2)
        EXPECT_EQ(order.mid(i, 2), (QStringList{QStringLiteral("content"), QStringLiteral("file")}));

    entry->watchFileContent(false);
    order.clear();
    appendTo(packages.basePath, "<!-- three -->");
    QThread::msleep(300);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_TRUE(order.isEmpty());
}

TEST(PackageEntry, AMovedPathIsWatchedAtOnceWithoutSignals)
{
    Tev::Test::LoadedPackages packages;
    PackageEntry* entry = packages.manager->entryTable()->entryForPackage(packages.layered);
    ASSERT_TRUE(entry);
    int reports = 0;
    entry->isWritableChangedSignal.connect([&reports](bool) { ++reports; });
    const QString moved = QDir(packages.dir.path()).filePath(QStringLiteral("moved.vgr"));
    // The file is moved on disk first, so the new path already exists when the manager is told
    // about it.
    ASSERT_TRUE(QFile::rename(packages.layeredPath, moved));
    ASSERT_TRUE(packages.manager->setPackageFilePath(packages.layered, moved));
    EXPECT_EQ(entry->filePath(), moved);
    EXPECT_EQ(packages.manager->packageByFilePath(moved).get(), packages.layered);
    EXPECT_EQ(packages.manager->packageFilePath(packages.layered), moved);
    // A writable report raised during the calls above would have been counted here.
    EXPECT_EQ(reports, 0);
}

TEST(PackagesListManager, AnnouncesPackagesWithTheirEntries)
{
    // The recorders outlive the manager: its destructor still announces the
    // packages it unlists.
    QList<unsigned int> added;
    QList<const PackageEntry*> removed;
    Tev::Test::LoadedPackages packages;
    // A null entry is recorded as 0, so a package announced without its entry would show up as 0
    // instead of 3030.
    QObject::connect(packages.manager.data(), &PackagesListManager::packageAdded,
                     [&added](const PackageEntry* entry) { added << (entry ? entry->uid() : 0u); });
    QObject::connect(packages.manager.data(), &PackagesListManager::packageRemoved,
                     [&removed](const PackageEntry* entry) { removed << entry; });

    // Registered before it is inserted: the signal carries its entry.
    std::unique_ptr<Package> third = Package::create(QStringLiteral("Third"), QString());
    // The raw pointer is kept because the unique_ptr is moved into the list below, while the later
    // lookups still compare against the package.
    Package* raw = third.get();
    ASSERT_TRUE(packages.manager->entryTable()->addEntry(3030, QString(), raw));
    {
        std::vector<std::unique_ptr<Tev::Data::BaseObject>> inserted;
        inserted.push_back(std::move(third));
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        // Position 2 is behind the base and the layered package, so the erase calls below still
        // find those two at the front.
        packages.list()->content.insert(context, 2, inserted);
    }
    EXPECT_EQ(added, (QList<unsigned int>{3030u}));
    EXPECT_EQ(packages.manager->packageByUid(3030).get(), raw);
    EXPECT_EQ(packages.manager->packageUid(raw), 3030u);

    // The manager's removal drops the entries first: receivers see null.
    const PackageEntry* layeredEntry = packages.manager->entryTable()->entryForPackage(packages.layered);
    {
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        // This removes the base package. The layered one then moves to position 0, which is why
        // the second erase uses the same arguments.
        packages.list()->content.erase(context, 0, 1);
    }
    // With the entry dropped before the package leaves the list, packageRemoved has nothing to
    // pass but null.
    packages.manager->entryTable()->removeEntry(packages.layered);
    {
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        packages.list()->content.erase(context, 0, 1);
    }
    ASSERT_EQ(removed.size(), 2);
    // The recorded pointers are compared with null and not dereferenced, since an entry need not
    // outlive its signal.
    EXPECT_NE(removed[0], nullptr); // the base package, its entry still there
    EXPECT_EQ(removed[1], nullptr);
    // Shows that the layered package did have an entry at first, so the null above comes from
    // removeEntry.
    EXPECT_NE(layeredEntry, nullptr);
}
