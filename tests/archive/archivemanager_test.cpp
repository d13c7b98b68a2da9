/*
 * Runs an archive manager against real files in a temporary folder and checks how a URL is
 * resolved to the archive that answers for it. The fixture writes four files and registers two
 * factories, a fake nested archive and the file-system one, so that a URL can pass through a
 * folder into a pack inside it. The tests register a folder or file, or let a lookup do so, then
 * compare the entries, lists, devices and signals that come back. Lookup flags decide whether the
 * default archive may answer and which filters apply. The URL helpers that split and join such
 * addresses are tested first, without the fixture.
 */
#include "archive/ArchiveManager.h"
#include "archive/ArchiveUrl.h"
#include "archive/FileSystemArchive.h"

#include "core/watchers/FileSystemWatcherMgr.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

using namespace Tev::Archive;
using Flags = ArchiveManager::LookupFlags;

namespace {

const Flags kDefault = ArchiveManager::UseDefaultArchive;

QString fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

// Creates the parent folders as needed and replaces the content of an existing file. A failed
// ASSERT_TRUE leaves this helper but not the calling test, which goes on without the file.
void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// An archive nested inside another one: a ".pack" file seen as a folder of two
// fixed entries, like a layered document seen as a folder of its layers.
class PackArchive : public IArchive {
public:
    explicit PackArchive(IArchiveSPtr parent)
        : m_parent(std::move(parent))
    {
    }
    const char* typeName() const override { return "PackArchive"; }
    IArchiveSPtr parent() const override { return m_parent; }
    // The content of an entry is its own path, so a test that reads "/layer1.png" back knows both
    // which entry was opened and what inner path the manager passed in.
    QIODeviceSPtr open(const QString& path) override
    {
        if (!entryInfo(path))
            return {};
        auto buffer = QSharedPointer<QBuffer>::create();
        buffer->setData(path.toUtf8());
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }
    // Names are returned without a leading slash, while entryInfo() expects "/layer1.png". The
    // manager is left to join the names to the archive's URL.
    QStringList entryList(const QString& path) override
    {
        return isRootPath(path) ? QStringList{"layer1.png", "layer2.png"} : QStringList();
    }
    EntryInfoSPtr entryInfo(const QString& path) override
    {
        if (!isRootPath(path) && path != "/layer1.png" && path != "/layer2.png")
            return {};
        auto entry = EntryInfoSPtr::create();
        entry->isDir = isRootPath(path);
        entry->isFile = !entry->isDir;
        entry->suffix = entry->isFile ? QStringLiteral("png") : QString();
        return entry;
    }
    // The two entries are fixed, so there is no change to report and no listener to keep.
    void setListener(IArchiveListener*) override {}

private:
    IArchiveSPtr m_parent;
};

class PackArchiveFactory : public IArchiveFactory {
public:
    // Counts calls of create(), which lets a test tell an archive found again from one newly made.
    int created = 0;
    bool canHandle(IArchiveSPtr, const QString& url) override
    {
        // Looks at the end of the URL alone. For ".../wall.pack/layer2.png" the answer is no, so
        // the pack is found only if the shorter URL ".../wall.pack" is offered too.
        return url.endsWith(QLatin1String(".pack"));
    }
    IArchiveSPtr create(IArchiveSPtr parent, const QString&, const QString&, bool) override
    {
        ++created;
        return IArchiveSPtr(new PackArchive(parent));
    }
};

class ArchiveManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path();
        write(root + "/maps/wall.png", "wall pixels");
        write(root + "/maps/notes.txt", "notes");
        write(root + "/maps/sub/deep.png", "deep");
        write(root + "/maps/wall.pack", "pack");
        packFactory = QSharedPointer<PackArchiveFactory>::create();
        manager.registerFactory(packFactory);
        manager.registerFactory(QSharedPointer<FileSystemArchiveFactory>::create());
    }

    // Declared before the manager and so destroyed after it: the folder is still on disk while the
    // manager lets go of its archives.
    QTemporaryDir dir;
    QString root;
    QSharedPointer<PackArchiveFactory> packFactory;
    ArchiveManager manager;
};

} // namespace

TEST(ArchiveUrl, NormalizeJoinAndInnerPaths)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The drive letter becomes upper case and a trailing slash goes, even one that stands before a
    // query: "/maps/?a=1" becomes "/maps?a=1". The bare scheme keeps its two slashes, and an empty
    // URL stays empty.
    for (const Case c : {Case{"c:/maps/", "C:/maps"}, Case{"file:///C:/maps/", "file:///C:/maps"}, Case{"file:///", "file://"},
                         Case{"file://", "file://"}, Case{"file:///C:/maps/?a=1", "file:///C:/maps?a=1"}, Case{"", ""}})
        EXPECT_EQ(normalizeUrl(c.in), c.out) << c.in;

    struct Join {
        const char* base;
        const char* relative;
        const char* out;
    };
    // A "." gives the base itself, and exactly one slash ends up between the parts whichever side
    // brings it. The base loses its query and the relative part keeps its own: "a?p=1" and "b?q=2"
    // give "a/b?q=2".
    for (const Join j : {Join{"", "x/y", "x/y"}, Join{"file:///C:/a.psd", ".", "file:///C:/a.psd"},
                         Join{"file:///C:/dir", "sub/a.png", "file:///C:/dir/sub/a.png"},
                         Join{"file:///C:/dir", "/a.png", "file:///C:/dir/a.png"}, Join{"file:///", "C:/x", "file:///C:/x"},
                         Join{"a?p=1", "b?q=2", "a/b?q=2"}})
        EXPECT_EQ(joinUrl(j.base, j.relative), j.out) << j.base << " + " << j.relative;

    EXPECT_EQ(innerPath("file:///C:/dir", "file:///C:/dir/a.png"), "/a.png");
    // With an empty archive URL nothing is cut off, so an archive registered under "" is addressed
    // by full URLs.
    EXPECT_EQ(innerPath("", "file:///C:/dir/a.png"), "file:///C:/dir/a.png");
    EXPECT_TRUE(isRootPath(""));
    EXPECT_TRUE(isRootPath("/"));
    EXPECT_FALSE(isRootPath("/a"));
    EXPECT_EQ(childPath("/a", "b"), "/a/b");
    EXPECT_EQ(childPath("/a", "/b"), "/a/b");
}

TEST_F(ArchiveManagerTest, RootRecordAndDefaultArchive)
{
    // The empty URL stands for the root of the manager: a folder that exists without the default
    // archive, has no device, and survives removeUrl().
    EXPECT_TRUE(manager.entry(QString(), kDefault)->isDir);
    EXPECT_TRUE(manager.open(QString(), kDefault).isNull());
    EXPECT_TRUE(manager.exists(QString(), Flags()));
    manager.removeUrl(QString());
    EXPECT_TRUE(manager.exists(QString(), Flags()));

    // Without the file-system factory only the default archive answers.
    ArchiveManager bare;
    const QString url = fileUrl(root + "/maps/wall.png");
    const EntryInfoSPtr entry = bare.entry(url, kDefault);
    ASSERT_TRUE(entry);
    // An empty archive URL marks an answer of the default archive. The name comes without its
    // suffix, "wall" and not "wall.png".
    EXPECT_EQ(entry->archiveUrl, "");
    EXPECT_EQ(entry->suffix, "png");
    EXPECT_EQ(entry->name, "wall");
    // The same URL without the default flag has no archive to answer it, which gives a null entry.
    EXPECT_TRUE(bare.entry(url, Flags()).isNull());
    QIODeviceSPtr device = bare.open(url, kDefault);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->readAll(), "wall pixels");
    EXPECT_TRUE(bare.entry("http://localhost/x.png", kDefault).isNull());
}

TEST_F(ArchiveManagerTest, AddedFolderAnswersEntriesListsAndDevices)
{
    QSignalSpy added(&manager, &ArchiveManager::urlAdded);
    const QString maps = fileUrl(root + "/maps");
    // The trailing slash is there to be normalized away: the signal and urls() carry the address
    // without it, and adding that shorter form again finds the same registration.
    ASSERT_TRUE(manager.addUrl(maps + "/", {"txt"}, true));
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toString(), maps);
    EXPECT_TRUE(manager.addUrl(maps, {}, true)); // registered already: nothing happens
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(manager.urls(), QStringList{maps});

    QStringList children = manager.entryList(maps, kDefault);
    // Sorted first so that the comparison does not depend on the order in which the folder is
    // listed.
    children.sort();
    // The list holds full URLs of direct children: notes.txt is missing because "txt" was excluded
    // on registration, and deep.png because it lies one level down.
    EXPECT_EQ(children, QStringList({maps + "/sub", maps + "/wall.pack", maps + "/wall.png"}));

    // Below a registered folder the folder's archive answers.
    const EntryInfoSPtr wall = manager.entry(maps + "/wall.png", kDefault);
    ASSERT_TRUE(wall);
    EXPECT_EQ(wall->archiveUrl, maps);
    EXPECT_EQ(wall->url, maps + "/wall.png");
    EXPECT_EQ(wall->name, "wall");
    EXPECT_TRUE(wall->isFile);
    QIODeviceSPtr device = manager.open(maps + "/sub/deep.png", kDefault);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->readAll(), "deep");
    EXPECT_TRUE(manager.entry(maps + "/notes.txt", kDefault).isNull()); // excluded suffix, whatever the flags
    EXPECT_TRUE(manager.entry(maps + "/missing.png", kDefault).isNull());

    // Listing the root gives the registered archives.
    EXPECT_EQ(manager.entryList(QString(), kDefault), QStringList{maps});
}

TEST_F(ArchiveManagerTest, AFileMetThroughTheDefaultArchiveBecomesAnArchive)
{
    const QString wall = fileUrl(root + "/maps/wall.png");
    QSignalSpy added(&manager, &ArchiveManager::urlAdded);
    const EntryInfoSPtr entry = manager.entry(wall, kDefault);
    ASSERT_TRUE(entry);
    // With the file-system factory present the file is its own archive, whereas the manager
    // without factories answers the same kind of lookup with an empty archive URL.
    EXPECT_EQ(entry->archiveUrl, wall);
    EXPECT_EQ(entry->suffix, "png");
    EXPECT_EQ(manager.entryList(QString(), kDefault), QStringList{wall});
    EXPECT_EQ(added.count(), 0); // lookups register silently
    // urls() reports what addUrl() registered. An archive made by a lookup shows up in the root
    // listing but not here.
    EXPECT_TRUE(manager.urls().isEmpty());
    QIODeviceSPtr device = manager.open(wall, kDefault);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->readAll(), "wall pixels");
}

TEST_F(ArchiveManagerTest, NestedArchivesWinAndLeaveWithTheirAncestor)
{
    const QString maps = fileUrl(root + "/maps");
    ASSERT_TRUE(manager.addUrl(maps, {}, true));
    const EntryInfoSPtr layer = manager.entry(maps + "/wall.pack/layer2.png", kDefault);
    ASSERT_TRUE(layer);
    // Both the folder and the pack are prefixes of this URL, and the longer one answers. The pack
    // then sees the inner path "/layer2.png".
    EXPECT_EQ(layer->archiveUrl, maps + "/wall.pack");
    EXPECT_EQ(packFactory->created, 1);
    QIODeviceSPtr device = manager.open(maps + "/wall.pack/layer1.png", kDefault);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->readAll(), "/layer1.png");
    EXPECT_EQ(packFactory->created, 1); // found by prefix, no factory asked again
    EXPECT_EQ(manager.entryList(maps + "/wall.pack", kDefault),
              QStringList({maps + "/wall.pack/layer1.png", maps + "/wall.pack/layer2.png"}));

    QSignalSpy removed(&manager, &ArchiveManager::urlRemoved);
    manager.removeUrl(maps);
    // One signal for two archives: the nested one goes without a signal of its own.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toString(), maps);
    EXPECT_TRUE(manager.urls().isEmpty());
    // The nested archive left with its folder: the next lookup creates it again.
    EXPECT_TRUE(manager.entry(maps + "/wall.pack/layer2.png", kDefault));
    EXPECT_EQ(packFactory->created, 2);
}

TEST_F(ArchiveManagerTest, StaleArchivesAreRemovedByTheNextLookup)
{
    const QString wall = fileUrl(root + "/maps/wall.png");
    ASSERT_TRUE(manager.addUrl(wall, {}, false));
    QSignalSpy removed(&manager, &ArchiveManager::urlRemoved);
    ASSERT_TRUE(QFile::remove(root + "/maps/wall.png"));
    // No event loop is run between the deletion and this call, so the lookup itself has to notice
    // that the file is gone and report the removal.
    EXPECT_TRUE(manager.entry(wall, kDefault).isNull());
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toString(), wall);
}

TEST_F(ArchiveManagerTest, FiltersByUrlPatternAndSuffix)
{
    const QString maps = fileUrl(root + "/maps");
    ASSERT_TRUE(manager.addUrl(maps, {}, true));

    manager.setExcludedUrlPatterns({"(unclosed"});
    // A pattern that is not a valid regular expression excludes nothing and does not break the
    // filter.
    EXPECT_TRUE(manager.entry(maps + "/wall.png", kDefault | ArchiveManager::FilterUrls));
    // Replaces the previous list. The first pattern needs "/sub/" inside the URL, which
    // ".../maps/sub/deep.png" has.
    manager.setExcludedUrlPatterns({".*/sub/.*", ".*\\.pack"});
    EXPECT_TRUE(manager.entry(maps + "/sub/deep.png", kDefault | ArchiveManager::FilterUrls).isNull());
    // Patterns and allowed suffixes count only when the lookup asks for them by flag, unlike the
    // suffixes excluded in addUrl().
    EXPECT_TRUE(manager.entry(maps + "/sub/deep.png", kDefault));

    manager.addAllowedSuffixes({"PNG"});
    EXPECT_TRUE(manager.entry(maps + "/notes.txt", kDefault | ArchiveManager::FilterSuffixes).isNull());
    EXPECT_TRUE(manager.entry(maps + "/notes.txt", kDefault));
    EXPECT_TRUE(manager.entry(maps + "/sub", kDefault | ArchiveManager::FilterSuffixes)); // never folders
}

TEST_F(ArchiveManagerTest, ChangesOfWatchedFilesArriveAsUrlsAndWatchesAreReleased)
{
    const QString maps = fileUrl(root + "/maps");
    ASSERT_TRUE(manager.addUrl(maps, {}, true));
    ASSERT_TRUE(manager.open(maps + "/wall.png", kDefault));

    QSignalSpy changed(&manager, &ArchiveManager::urlChanged);
    // Sets the second write apart in time from the one in SetUp(), so that the modification times
    // can differ.
    QThread::msleep(20);
    write(root + "/maps/wall.png", "new wall pixels");
    // wait() runs the event loop, without which queued notifications would not be delivered, and
    // returns at the first signal or after five seconds.
    ASSERT_TRUE(changed.wait(5000));
    QStringList urls;
    // One write may cause several signals, for the folder as well as the file, so the test looks
    // for the file's URL among those received and does not fix their number or order.
    for (const auto& args : changed)
        urls << args.at(0).toString();
    EXPECT_TRUE(urls.contains(maps + "/wall.png")) << urls.join(' ').toStdString();

    const auto watcher = Tev::Core::FileSystemWatcherMgr::instance();
    ASSERT_TRUE(watcher);
    // The watcher is asked with plain absolute paths, whereas the manager's signals carry URLs.
    const QString wallPath = QFileInfo(root + "/maps/wall.png").absoluteFilePath();
    EXPECT_TRUE(watcher->files().contains(wallPath));
    // The archive that watched the file leaves the registry: nothing needs the watch any more.
    manager.removeUrl(maps);
    EXPECT_FALSE(watcher->files().contains(wallPath));
    EXPECT_FALSE(watcher->directories().contains(QFileInfo(root + "/maps").absoluteFilePath()));
}
