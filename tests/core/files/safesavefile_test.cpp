/*
 * Tests how files are saved, opened, copied and judged when other users may have a hand in the
 * folder. SafeSaveFile is driven through open, write and commit, and the target must keep its old
 * content until the commit. The RegularFile tests cover functions that open or copy a path only if
 * its type, and for some its owner and link count, are acceptable. Typical checks look at three
 * things: the result, the error text, and what is left on disk, including the files a link led to.
 * Several tests change owners and are skipped without root.
 */
#include "core/files/RegularFile.h"
#include "core/files/SafeSaveFile.h"

#include "support/OtherUser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using Tev::CrucBase::SafeSaveFile;

namespace {

// The marker keeps a file that cannot be opened apart from an empty one. A symbolic link is
// followed, so tests that care about the link itself check isSymLink() as well.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The chain stops at the first step that fails, so a short write is never committed; the file
// object then goes out of scope with the save unfinished. The error text is fetched while the
// object still exists.
bool saveBytes(const QString& path, const QByteArray& bytes, QString* error = nullptr)
{
    SafeSaveFile file(path);
    const bool saved = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (error)
        *error = file.errorString();
    return saved;
}

// Only what a save should leave: no temporary files beside the target.
QStringList folderEntries(const QString& folder)
{
    // Hidden brings in names that start with a dot, and System brings in FIFOs and broken links,
    // so leftovers of these kinds show up too. Sorting by name lets callers compare with a fixed
    // list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

uid_t nobodyId()
{
    const passwd* entry = ::getpwnam("nobody");
    return entry ? entry->pw_uid : uid_t(65534);
}

// Saves in a child process that runs as `user`; 0 saved, 1 refused.
int saveAs(uid_t user, const QString& path)
{
    // Root rights given up with setuid cannot be regained, so the switch happens in a child and
    // the test process stays root for the cases that follow.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is changed, the process no longer has the right to
        // change its group. The user's number serves as the group's number too. _exit ends the
        // child without running the exit handlers it inherited from the test program.
        if (::setgid(user) != 0 || ::setuid(user) != 0)
            ::_exit(3);
        ::_exit(saveBytes(path, "child") ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which callers see as not saved.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(SafeSaveFile, ReplacesAFileWholeAndKeepsItsRights)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("out.bin"));
    // Much longer than the new content, so that a save which wrote over the old bytes without
    // shortening the file would leave a visible tail.
    writeFile(path, QByteArray(4096, 'x'));
    // With the common umask 022 a newly created file would get 0644, so finding 0640 afterwards
    // shows that the rights came from the replaced file.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(saveBytes(path, "new"));
    EXPECT_EQ(contentOf(path), QByteArray("new"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(folder.path()), QStringList{QStringLiteral("out.bin")});

    // A cancelled save leaves the old file and nothing else.
    SafeSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("discarded");
    file.cancelWriting();
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(contentOf(path), QByteArray("new"));
    EXPECT_EQ(folderEntries(folder.path()), QStringList{QStringLiteral("out.bin")});
}

TEST(SafeSaveFile, OpenedForReadingTooReadsBackWhatItWrote)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("out.bin"));
    writeFile(path, "old");
    SafeSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << file.errorString().toStdString();
    ASSERT_EQ(file.write("header body"), 11);
    ASSERT_TRUE(file.seek(0));
    EXPECT_EQ(file.read(6), QByteArray("header"));
    // The read left the position at 6. Going back to 0 makes the next write replace the first six
    // bytes and leave " body" in place.
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write("HEADER"), 6);
    // Writing has not touched the target yet; it changes at commit().
    EXPECT_EQ(contentOf(path), QByteArray("old"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(contentOf(path), QByteArray("HEADER body"));

    SafeSaveFile readOnly(path);
    // Reading alone is not a save: the open is refused, and the listing below shows that it leaves
    // no temporary file.
    EXPECT_FALSE(readOnly.open(QIODevice::ReadOnly));
    EXPECT_EQ(folderEntries(folder.path()), QStringList{QStringLiteral("out.bin")});
}

TEST(SafeSaveFile, NeverWritesThroughASymbolicLink)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString secret = dir.filePath(QStringLiteral("secret"));
    writeFile(secret, "root only");
    const QString output = dir.filePath(QStringLiteral("out.vgrar"));
    ASSERT_TRUE(QFile::link(secret, output));

    QString error;
    EXPECT_FALSE(saveBytes(output, "archive", &error));
    // Checking the text makes sure that the link was the reason, and not some other failure that
    // would also return false.
    EXPECT_TRUE(error.contains(QStringLiteral("symbolic link"))) << error.toStdString();
    EXPECT_EQ(contentOf(secret), QByteArray("root only"));
    EXPECT_TRUE(QFileInfo(output).isSymLink());

    // A link planted after the open is replaced by the new file, not followed.
    const QString late = dir.filePath(QStringLiteral("late.vgrar"));
    SafeSaveFile file(late);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Nothing was at this path when the save was opened, so a check at open time cannot have seen
    // the link. The commit must put the new file in the link's place.
    ASSERT_TRUE(QFile::link(secret, late));
    file.write("archive");
    ASSERT_TRUE(file.commit());
    EXPECT_FALSE(QFileInfo(late).isSymLink());
    EXPECT_EQ(contentOf(late), QByteArray("archive"));
    EXPECT_EQ(contentOf(secret), QByteArray("root only"));
}

TEST(SafeSaveFile, RefusesAFifoOrAFolderAtTheOutput)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // Nobody reads from this FIFO, so an ordinary blocking open for writing would hang the test;
    // the refusal has to come without waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(dir.mkdir(QStringLiteral("sub")));
    for (const QString& path : {fifo, dir.filePath(QStringLiteral("sub"))}) {
        QString error;
        EXPECT_FALSE(saveBytes(path, "x", &error)) << path.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();
    }
}

// Tests run as root: root and "nobody" each meet folders the other owns.
TEST(SafeSaveFile, RefusesFoldersAnotherUserCanChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing owners needs root";
    const uid_t nobody = nobodyId();
    struct Case {
        const char* name;
        // 0 saves in the test process itself; another user's id goes through saveAs().
        uid_t runAs;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool saved;
    };
    // The expected results come from who can swap entries in the folder. Its owner can, and so can
    // those with write permission, unless the sticky bit limits them to their own entries. Root as
    // owner is accepted when nobody saves, while nobody as owner is refused when root saves.
    const Case cases[] = {
        {"own folder", 0, 0, 0, 0755, true},
        {"folder of another user", 0, nobody, 0, 0755, false},
        {"world-writable without sticky bit", 0, 0, 0, 0777, false},
        {"world-writable with sticky bit", 0, 0, 0, 01777, true},
        {"writable by another group", 0, 0, nobody, 0775, false},
        {"nobody in its own folder", nobody, nobody, nobody, 0755, true},
        {"nobody in a sticky folder of root", nobody, 0, 0, 01777, true},
        {"nobody in an open folder of root", nobody, 0, 0, 0777, false},
    };
    QTemporaryDir base;
    // QTemporaryDir creates its folder with rights for the owner alone. The child that runs as
    // nobody must be able to pass through it to reach the case folders.
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    int index = 0;
    for (const Case& c : cases) {
        const QString folder = QDir(base.path()).filePath(QString::number(index++));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QByteArray name = QFile::encodeName(folder);
        ASSERT_EQ(::chown(name.constData(), c.owner, c.group), 0);
        // chmod sets the mode exactly, whereas the rights mkdir gives are narrowed by the umask.
        ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
        const QString path = folder + QStringLiteral("/out.vgrar");
        const bool saved = c.runAs == 0 ? saveBytes(path, "child") : saveAs(c.runAs, path) == 0;
        EXPECT_EQ(saved, c.saved) << c.name;
        EXPECT_EQ(QFileInfo::exists(path), c.saved) << c.name;
    }
    // A folder of the user's own inside one that anybody can change: the
    // other user could rename it away and leave a link to a folder of the
    // user's in its place.
    const QString open = QDir(base.path()).filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open + QStringLiteral("/own")));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    QString error;
    EXPECT_FALSE(saveBytes(open + QStringLiteral("/own/out.vgrar"), "x", &error));
    // The message must name the outer folder that is open to change, not the folder the file would
    // go into, whose own rights are fine.
    EXPECT_TRUE(error.contains(QStringLiteral("another user can change the folder '%1'").arg(open)))
        << error.toStdString();
    EXPECT_FALSE(Tev::CrucBase::unsafeFolderReason(open + QStringLiteral("/own")).isEmpty());
    // Folders above count as well, so this also needs the place where temporary folders are made
    // to be acceptable, as a sticky one is.
    EXPECT_TRUE(Tev::CrucBase::unsafeFolderReason(base.path()).isEmpty());
}

// Every entry of a folder's access list counts, as far as the list's mask
// lets it: only the entries that let a user other than root write refuse it.
TEST(SafeSaveFile, AFolderIsJudgedByEveryEntryOfItsAccessList)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root and the user \"nobody\": run the test program as root";
    // entries uses the short text form of access lists: u for a user, g for a group, m for the
    // mask, then the name and the rights.
    struct AclCase {
        const char* name;
        const char* entries;
        bool refused;
    };
    // The effective rights of a named entry are those that the mask also grants: rwx under the
    // mask r-x leaves r-x, so the third case cannot write and is accepted.
    const AclCase cases[] = {
        {"another user may write", "u:nobody:rwx", true},
        {"another user may read", "u:nobody:r-x", false},
        {"another user held back by the mask", "u:nobody:rwx,m::r-x", false},
        {"another group may write", "g:nogroup:rwx", true},
        {"root named", "u:root:rwx", false},
    };
    QTemporaryDir base;
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    int index = 0;
    for (const AclCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QDir(base.path()).filePath(QString::number(index++));
        ASSERT_TRUE(QDir().mkdir(folder));
        // Starts without write permission for group and others, so that the added entry alone
        // decides the case.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        ASSERT_TRUE(Tev::Test::addToAccessList(folder, QString::fromLatin1(c.entries)));
        // Asks for the verdict without saving anything; an empty string means that the output may
        // be written.
        const QString reason = Tev::CrucBase::unsafeOutputReason(folder + QStringLiteral("/out.png"));
        if (c.refused)
            EXPECT_TRUE(reason.contains(QStringLiteral("another user can change the folder '%1'").arg(folder)))
                << reason.toStdString();
        else
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
    }
}

// A link on the way is judged where it leads and where it lies, as the kernel
// follows it: a folder of the user's own reached through a folder anybody can
// change is anybody's, however the link to it is spelled.
TEST(SafeSaveFile, JudgesALinkedFolderWhereItReallyLies)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing owners needs root";
    QTemporaryDir base;
    const QDir dir(base.path());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("open/d"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("own/d"))));
    const QString open = dir.filePath(QStringLiteral("open"));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    struct LinkCase {
        const char* link;
        const char* target;
        const char* refusal; // empty when the folder may be written
    };
    // Relative targets start from the folder that holds the link. "upAndOver" climbs from own/d
    // back to the base and then enters open/d. "throughOpen" ends in own/d, which is acceptable in
    // itself, but passes a link stored in the open folder, which others could exchange.
    const LinkCase cases[] = {
        {"toOwn", "own/d", ""},
        {"toOwnAbsolute", "", ""}, // the absolute path of own/d
        {"toOpen", "open/d", "another user can change the folder '%1'"},
        {"throughOpen", "open/hop", "another user can change the folder '%1'"},
        {"upAndOver", "own/d/../../open/d", "another user can change the folder '%1'"},
        {"loop", "loop", "Too many levels of symbolic links"},
    };
    // A link inside the open folder that leads to the user's own folder.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("own/d")), dir.filePath(QStringLiteral("open/hop"))));
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.link);
        // The absolute path depends on the random name of the temporary folder, so the table
        // leaves it empty and it is built here.
        const QByteArray target = *c.target ? QByteArray(c.target) : QFile::encodeName(dir.filePath("own/d"));
        // symlink() stores the text as given and does not require the target to exist, which is
        // how "loop" can point to itself.
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(dir.filePath(c.link)).constData()), 0);
        const QString output = dir.filePath(QString::fromLatin1(c.link)) + QStringLiteral("/out.png");
        const QString reason = Tev::CrucBase::unsafeOutputReason(output);
        if (*c.refusal) {
            // The text for "loop" contains no %1, so arg() returns it unchanged and only prints a
            // Qt warning.
            EXPECT_TRUE(reason.contains(QString::fromLatin1(c.refusal).arg(open))) << reason.toStdString();
            EXPECT_FALSE(saveBytes(output, "x"));
        } else {
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
            // Both accepted links lead to own/d, so the second save replaces the file that the
            // first one left there.
            EXPECT_TRUE(saveBytes(output, "x"));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("open/d/out.png"))));
    EXPECT_EQ(contentOf(dir.filePath(QStringLiteral("own/d/out.png"))), QByteArray("x"));
}

// Files written in place (a log) in a folder of the program's own: created
// when missing, appended to when they are the user's alone; whatever else
// another user could leave there is refused and left as it was.
TEST(RegularFile, WritesInPlaceOnlyFilesOfThisUserAlone)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString victim = dir.filePath(QStringLiteral("victim"));
    writeFile(victim, "the user's");
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(victim, link));
    const QString dangling = dir.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dangling));
    const QString hard = dir.filePath(QStringLiteral("hard"));
    // A second name for the same file, not a link that can be recognised by its type. It belongs
    // to this user and is a regular file; what tells is its link count of 2. Writing to it would
    // change "victim".
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(hard).constData()), 0);
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::vector<QString> refused{link, dangling, hard, fifo, folder.path()};
    // Only root can give a file to another user, so this case is added only then.
    if (::geteuid() == 0) {
        const QString theirs = dir.filePath(QStringLiteral("theirs"));
        writeFile(theirs, "theirs");
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), nobodyId(), nobodyId()), 0);
        refused.push_back(theirs);
    }
    for (const QString& path : refused) {
        QFile file;
        QString error;
        // Truncate is requested on purpose: a file emptied before it was checked would show as a
        // changed "victim" below.
        EXPECT_FALSE(Tev::CrucBase::openOwnFileForWriting(file, path, QIODevice::ReadWrite | QIODevice::Truncate,
                                                          &error))
            << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(file.isOpen());
    }
    EXPECT_EQ(contentOf(victim), QByteArray("the user's"));
    // Creating a file through the dangling link would have made its target appear.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nowhere"))));

    const QString own = dir.filePath(QStringLiteral("own"));
    for (const QByteArray& line : {QByteArray("one\n"), QByteArray("two\n")}) {
        QFile file;
        ASSERT_TRUE(Tev::CrucBase::openOwnFileForWriting(file, own, QIODevice::ReadWrite));
        // The file opens at position 0. Without the seek the second round would write "two\n" over
        // "one\n", as both are four bytes long.
        file.seek(file.size());
        file.write(line);
    }
    EXPECT_EQ(contentOf(own), QByteArray("one\ntwo\n"));
    QFile file;
    // Without truncation the three new bytes would leave the other five of the old eight behind
    // them.
    ASSERT_TRUE(Tev::CrucBase::openOwnFileForWriting(file, own, QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("new");
    file.close();
    EXPECT_EQ(contentOf(own), QByteArray("new"));
}

TEST(RegularFile, OpensOnlyRegularFilesAndNeverBlocks)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString plain = dir.filePath(QStringLiteral("plain"));
    writeFile(plain, "bytes");
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(plain, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // Reading accepts a link that leads to a regular file, unlike openOwnRegularFile(), which
    // refuses links.
    for (const QString& path : {plain, link}) {
        QFile file;
        ASSERT_TRUE(Tev::CrucBase::openRegularFile(file, path)) << path.toStdString();
        EXPECT_EQ(file.readAll(), QByteArray("bytes"));
        EXPECT_TRUE(Tev::CrucBase::isRegularFile(path));
    }
    // No writer ever opens the FIFO: a blocking open would hang here.
    for (const QString& path : {fifo, folder.path(), QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("missing"))}) {
        QFile file;
        QString error;
        // /dev/null could be opened and read without trouble; it is refused for its type, being a
        // character device.
        EXPECT_FALSE(Tev::CrucBase::openRegularFile(file, path, QIODevice::ReadOnly, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(Tev::CrucBase::isRegularFile(path));
    }
}

// The program's own documents: a link in a document's place is replaced by
// the saved document, and what it pointed to stays as it was.
TEST(SafeSaveFile, ADocumentSaveReplacesALinkWithoutFollowingIt)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
    writeFile(elsewhere, "theirs");
    const QString document = dir.filePath(QStringLiteral("document.json"));
    ASSERT_TRUE(QFile::link(elsewhere, document));

    SafeSaveFile file(document);
    // Set before open(), because a link at the target is refused there by default, as the symbolic
    // link test shows.
    file.setReplaceSymbolicLink(true);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
    EXPECT_TRUE(file.replacesSymbolicLink());
    file.write("the work");
    ASSERT_TRUE(file.commit()) << file.errorString().toStdString();

    EXPECT_FALSE(QFileInfo(document).isSymLink());
    EXPECT_EQ(contentOf(document), QByteArray("the work"));
    EXPECT_EQ(contentOf(elsewhere), QByteArray("theirs"));
    // A link that points nowhere goes the same way.
    const QString dangling = dir.filePath(QStringLiteral("dangling.json"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dangling));
    SafeSaveFile second(dangling);
    second.setReplaceSymbolicLink(true);
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write("more work");
    ASSERT_TRUE(second.commit());
    EXPECT_EQ(contentOf(dangling), QByteArray("more work"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nowhere"))));
    // Both links have become ordinary files, "nowhere" was not created and no temporary file is
    // left.
    EXPECT_EQ(folderEntries(folder.path()),
              (QStringList{"dangling.json", "document.json", "elsewhere.json"}));
    // A FIFO is still refused: only links give way.
    const QString fifo = dir.filePath(QStringLiteral("fifo.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    SafeSaveFile third(fifo);
    third.setReplaceSymbolicLink(true);
    EXPECT_FALSE(third.open(QIODevice::WriteOnly));
}

// A crash dump is sent only when this user wrote it: never through a link,
// never a file of another user or one hard-linked from elsewhere.
TEST(RegularFile, OwnRegularFilesAreThoseOfThisUserAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing owners needs root";
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString own = dir.filePath(QStringLiteral("own.dmp"));
    writeFile(own, "dump");
    const QString link = dir.filePath(QStringLiteral("link.dmp"));
    ASSERT_TRUE(QFile::link(own, link));
    const QString theirs = dir.filePath(QStringLiteral("theirs.dmp"));
    writeFile(theirs, "dump");
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), nobodyId(), nobodyId()), 0);
    const QString original = dir.filePath(QStringLiteral("original"));
    writeFile(original, "elsewhere");
    const QString hard = dir.filePath(QStringLiteral("hard.dmp"));
    // "hard.dmp" is a regular file of this user, so type and owner do not give it away; its link
    // count of 2 does. The symbolic link to "own.dmp" leaves that file's count at 1.
    ASSERT_EQ(::link(QFile::encodeName(original).constData(), QFile::encodeName(hard).constData()), 0);
    const QString fifo = dir.filePath(QStringLiteral("fifo.dmp"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QFile file;
    ASSERT_TRUE(Tev::CrucBase::openOwnRegularFile(file, own));
    EXPECT_EQ(file.readAll(), QByteArray("dump"));
    EXPECT_TRUE(Tev::CrucBase::isOwnRegularFile(own));
    // "link" leads to the very file accepted above, so it is refused for being a link and not for
    // what it points to.
    for (const QString& path : {link, theirs, hard, fifo, dir.filePath(QStringLiteral("missing"))}) {
        QFile refused;
        QString error;
        EXPECT_FALSE(Tev::CrucBase::openOwnRegularFile(refused, path, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(Tev::CrucBase::isOwnRegularFile(path)) << path.toStdString();
    }
}

// Another user's 0666 file, copied into the user's folder, must not stay his
// to rewrite: the copy is a new file of the user's, with the umask's rights.
TEST(RegularFile, ACopyIsANewFileOfThisUserWhateverTheSourcesRights)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString source = dir.filePath(QStringLiteral("theirs.vgrar"));
    // Not a multiple of 4096 or 65536, so a copy made in chunks of such a size has to handle a
    // short last one.
    writeFile(source, QByteArray(200000, 'p'));
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0666), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(source).constData(), Tev::Test::otherUserId(), Tev::Test::otherUserId()), 0);
    }
    ASSERT_TRUE(dir.mkdir(QStringLiteral("mine")));
    const QString fresh = dir.filePath(QStringLiteral("mine/fresh.vgrar"));
    // Left by an earlier copy that kept the source's rights.
    const QString earlier = dir.filePath(QStringLiteral("mine/earlier.vgrar"));
    writeFile(earlier, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(earlier).constData(), 0666), 0);

    // Fixes the expected rights whatever the environment: 0666 without the bits of 022 is 0644,
    // while rights taken over from the source would give 0666. The umask belongs to the whole
    // process, so the old one is put back after the loop.
    const mode_t previousMask = ::umask(022);
    for (const QString& destination : {fresh, earlier}) {
        QString error;
        EXPECT_TRUE(Tev::CrucBase::copyRegularFile(source, destination, &error)) << error.toStdString();
        EXPECT_EQ(contentOf(destination), QByteArray(200000, 'p'));
        struct stat info {};
        // lstat looks at the entry itself, so a link left at the destination would not pass for
        // the file it leads to.
        ASSERT_EQ(::lstat(QFile::encodeName(destination).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u) << destination.toStdString();
        // As root the source belongs to someone else, so a copy that took over the owner would
        // fail here.
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    ::umask(previousMask);
    EXPECT_EQ(folderEntries(dir.filePath(QStringLiteral("mine"))),
              (QStringList{QStringLiteral("earlier.vgrar"), QStringLiteral("fresh.vgrar")}));
}

TEST(RegularFile, ACopyTakesOnlyRegularFilesAndNeverBlocks)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString fifo = dir.filePath(QStringLiteral("pipe.vgrar"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    ASSERT_TRUE(dir.mkdir(QStringLiteral("sub.vgrar")));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("mine")));
    const QString destination = dir.filePath(QStringLiteral("mine/preset.vgrar"));
    // The destination exists beforehand, so the final checks can show that a refused copy neither
    // empties nor replaces it.
    writeFile(destination, "kept");
    // No writer ever opens the FIFO: a copy that opens it before looking at
    // its type waits for one.
    for (const QString& source : {fifo, dir.filePath(QStringLiteral("sub.vgrar")), QStringLiteral("/dev/null"),
                                  dir.filePath(QStringLiteral("missing.vgrar"))}) {
        SCOPED_TRACE(source.toStdString());
        QString error;
        // The copy runs in a second thread so that a hang becomes a failed check instead of a
        // stuck test. It uses source and error by reference; both outlive it, because get() below
        // waits for its end.
        std::future<bool> copied = std::async(std::launch::async, [&] {
            return Tev::CrucBase::copyRegularFile(source, destination, &error);
        });
        const bool answered = copied.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!answered) {
            // A writer that comes and goes lets the blocked copy end.
            const int writer = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_TRUE(answered) << "the copy blocked";
        // get() waits for the thread to finish, so error can be read after it without a race.
        EXPECT_FALSE(copied.get());
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(contentOf(destination), QByteArray("kept"));
    EXPECT_EQ(folderEntries(dir.filePath(QStringLiteral("mine"))), QStringList{QStringLiteral("preset.vgrar")});
}
