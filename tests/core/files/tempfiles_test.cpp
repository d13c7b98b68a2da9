/*
 * Checks the per-user temporary folder, the process folders inside it and the settings front, in
 * good part by starting a helper program and reading what it prints. A separate process lets a
 * test choose TMPDIR, the working folder and the user, and keep several holders of temporary files
 * alive at once. Planted trees are compared through snapshot, taken before the helper starts and
 * again after it has reported. Tests that work on the in-process singletons put back the folder,
 * delegate or application names they changed. Cases that plant files of another user are skipped
 * unless the tests run as root.
 */
#include "core/settings/ApplicationSettings.h"
#include "core/files/TempFiles.h"
#include "core/Exception.h"

#include "TevBuildVersion.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Tev::Core;

namespace {

QString helperPath()
{
    return QStringLiteral(CORE_PROCESS_HELPER);
}

// The id of a process that has ended, to name a folder left by a crash.
qint64 endedPid()
{
    QProcess process;
    // The shell prints its own id and has ended when waitForFinished returns. Without any output
    // the conversion gives 0, which is why the callers assert a positive id before they build
    // folder names from it.
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    process.waitForFinished();
    return process.readAllStandardOutput().trimmed().toLongLong();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QProcessEnvironment environmentWithTemp(const QString& tmp)
{
    // Starts from the full environment of the tests and replaces TMPDIR alone, which is where Qt
    // looks up the system temporary folder on Unix.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tmp);
    return environment;
}

// The application's temporary folder a helper started with this system
// temporary folder uses, computed by the helper itself.
QString applicationBaseFor(const QString& tmp, const QStringList& asUser = QStringList())
{
    QProcess helper;
    helper.setProcessEnvironment(environmentWithTemp(tmp));
    // The user words go before the command: with "as-nobody" the helper receives "as-nobody
    // tempbase". The name depends on the user id, so it has to be asked for as the user who will
    // later hold the files.
    helper.start(helperPath(), asUser + QStringList{QStringLiteral("tempbase")});
    helper.waitForFinished(10000);
    return QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();
}

// A helper process holding its temporary files: the paths it reports for its
// folder, a temporary file and a device copy, and all it printed on the way.
class TempFilesProcess {
public:
    // Starts the helper and blocks until it has reported. On return the helper is normally still
    // running and holding its files, since it waits for its standard input to close; finish() does
    // that.
    TempFilesProcess(const QString& tmp, const QString& workingFolder = QString(),
                     const QStringList& asUser = QStringList())
    {
        m_process.setProcessEnvironment(environmentWithTemp(tmp));
        // Without a given folder the helper inherits the working folder of the tests.
        if (!workingFolder.isEmpty())
            m_process.setWorkingDirectory(workingFolder);
        m_process.start(helperPath(), asUser + QStringList{QStringLiteral("tempfiles")});
        // Output can arrive in pieces. Seeing "copy " alone could stop in the middle of its path,
        // so the text must also end with a newline. If ten seconds pass without output, or the
        // helper ends early, the loop gives up and the lines that did not arrive read as empty.
        while (!m_output.contains(QStringLiteral("\ncopy ")) || !m_output.endsWith(QLatin1Char('\n'))) {
            if (!m_process.waitForReadyRead(10000))
                break;
            m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        }
    }
    // Ends a helper that a failed assertion left running. The tests declare their QTemporaryDir
    // before the helper, so the helper is gone before the folder is deleted.
    ~TempFilesProcess() { finish(); }
    TempFilesProcess(const TempFilesProcess&) = delete;
    TempFilesProcess& operator=(const TempFilesProcess&) = delete;

    QString reported(const QString& what) const
    {
        // Finds the line that starts with the given word and returns the rest: "file" on the line
        // "file /tmp/a.txt" gives "/tmp/a.txt". A missing line and a line with nothing after the
        // space both give an empty string. The word goes into the pattern unescaped, so it must
        // hold no regular expression characters.
        const QRegularExpression line(QStringLiteral("(?:^|\n)%1 ([^\n]*)\n").arg(what));
        return line.match(m_output).captured(1);
    }
    QString folder() const { return reported(QStringLiteral("folder")); }
    QString output() const { return m_output; }
    // Qt answers 0 once the process has ended, so read this before finish().
    qint64 processId() const { return m_process.processId(); }
    // Lets the process end; its exit code.
    int finish()
    {
        // The state check allows a second call, as when the destructor runs after a test has
        // called finish() itself; the exit code is then returned again.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            m_process.waitForFinished(10000);
        }
        return m_process.exitCode();
    }

private:
    QProcess m_process;
    QString m_output;
};

// Every entry below `path`, links listed and never followed, with owners;
// one line each.
std::string snapshot(const QString& path)
{
    QStringList entries;
    // The Hidden and System filters bring in dot files and broken links, which a plain listing
    // leaves out. The result holds names and owners but no contents, so a changed byte in a file
    // does not show here. An empty folder gives an empty string.
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // A file sub/a.txt owned by root gives the line "sub/a.txt 0".
        entries << QStringLiteral("%1 %2").arg(QDir(path).relativeFilePath(it.filePath())).arg(it.fileInfo().ownerId());
    }
    // The iterator promises no order; without sorting, two snapshots of the same tree could
    // differ.
    entries.sort();
    return entries.join(QLatin1Char('\n')).toStdString();
}

struct stat lstatOf(const QString& path)
{
    // lstat describes a link itself, where stat would describe its target. If the path cannot be
    // read the struct stays zeroed, and a comparison of its mode with 0700 fails.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

uid_t nobody()
{
    const passwd* entry = ::getpwnam("nobody");
    // The fixed id stands in on a system that has no account of this name.
    return entry ? entry->pw_uid : 65534;
}

gid_t nogroup()
{
    // The group is taken from the user's own account entry, since the name of that group differs
    // between systems.
    const passwd* entry = ::getpwnam("nobody");
    return entry ? entry->pw_gid : 65534;
}

// Hands a planted file, folder or link over to the other user.
void giveToNobody(const QString& path)
{
    // lchown hands over a link itself; chown would follow it and give away the target, which has
    // to stay with the user running the tests. Changing the owner needs root.
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), nobody(), nogroup()), 0) << path.toStdString();
}

void makePrivateFolder(const QString& path)
{
    // The mode mkpath gives depends on the umask, so it is set explicitly afterwards.
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0700), 0);
}

} // namespace

TEST(TempFiles, ConcurrentProcessesKeepTheirOwnPrivateFoldersAndStaleOnesGo)
{
    QTemporaryDir tmp;
    const QString base = applicationBaseFor(tmp.path());
    ASSERT_EQ(QFileInfo(base).absolutePath(), QDir(tmp.path()).absolutePath());
    // The folder must exist with the expected owner and mode before the stale folders are planted
    // in it; a helper started later has to accept it as its own.
    makePrivateFolder(base);

    const qint64 dead = endedPid();
    ASSERT_GT(dead, 0);
    // Process folders are named by process id, a dash and six characters, the form checked below.
    // This one carries the id of an ended process, so the next start must clear it away.
    const QString stale = QDir(base).filePath(QString::number(dead) + QStringLiteral("-x1Y2z3"));
    writeFile(stale + QStringLiteral("/left.txt"), "crash");
    writeFile(stale + QStringLiteral("/sub/deeper.txt"), "crash");
    // This name starts with no process id, so the cleanup has to pass it over.
    const QString foreign = QDir(base).filePath(QStringLiteral("notes"));
    writeFile(foreign + QStringLiteral("/keep.txt"), "mine");

    // Both helpers stay alive together from here on, under the same user and the same application
    // folder.
    TempFilesProcess first(tmp.path());
    TempFilesProcess second(tmp.path());
    const QString firstFolder = first.folder();
    const QString secondFolder = second.folder();
    ASSERT_FALSE(firstFolder.isEmpty()) << first.output().toStdString();
    ASSERT_FALSE(secondFolder.isEmpty()) << second.output().toStdString();

    EXPECT_NE(firstFolder, secondFolder);
    EXPECT_EQ(QFileInfo(firstFolder).absolutePath(), base);
    // For process 1234 this accepts "1234-aB3xY9". The id is read while the helper is still
    // running.
    const QRegularExpression unpredictable(QStringLiteral("^%1-[A-Za-z0-9]{6}$").arg(first.processId()));
    EXPECT_TRUE(unpredictable.match(QFileInfo(firstFolder).fileName()).hasMatch()) << firstFolder.toStdString();
    EXPECT_EQ(lstatOf(base).st_uid, ::geteuid());
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky, so an extra special bit would fail the comparison too.
    EXPECT_EQ(lstatOf(base).st_mode & 07777, 0700u);
    EXPECT_EQ(lstatOf(firstFolder).st_mode & 07777, 0700u);
    EXPECT_TRUE(QFile::exists(firstFolder + QStringLiteral("/marker.txt")));
    EXPECT_TRUE(QFile::exists(secondFolder + QStringLiteral("/marker.txt")));
    EXPECT_EQ(QFileInfo(first.reported(QStringLiteral("file"))).absolutePath(), firstFolder);
    EXPECT_EQ(QFileInfo(first.reported(QStringLiteral("copy"))).absolutePath(), firstFolder);
    EXPECT_FALSE(QFileInfo::exists(stale)) << "the folder of a dead process is removed";
    EXPECT_TRUE(QFile::exists(foreign + QStringLiteral("/keep.txt"))) << "folders that name no process stay";

    // A third start while both run must leave their files alone.
    TempFilesProcess third(tmp.path());
    EXPECT_FALSE(third.folder().isEmpty());
    EXPECT_TRUE(QFile::exists(firstFolder + QStringLiteral("/marker.txt")));
    EXPECT_TRUE(QFile::exists(secondFolder + QStringLiteral("/marker.txt")));

    // The helpers must have ended before the next checks, because a process folder is removed when
    // its process exits.
    for (TempFilesProcess* p : {&first, &second, &third})
        EXPECT_EQ(p->finish(), 0);
    EXPECT_FALSE(QFileInfo::exists(firstFolder)) << "a process removes its own folder at exit";
    EXPECT_FALSE(QFileInfo::exists(secondFolder));
}

TEST(TempFiles, CreatesTheApplicationFolderPrivate)
{
    QTemporaryDir tmp;
    const QString base = applicationBaseFor(tmp.path());
    // Even a process started with no umask keeps it to its owner.
    const mode_t previous = ::umask(0);
    // The child inherits the mask of 0 when it is started. The constructor returns after the
    // report, so the folder has been made by the time the former mask comes back. A directory
    // created with the usual 0777 would now be open to everybody.
    TempFilesProcess process(tmp.path());
    ::umask(previous);
    ASSERT_FALSE(process.folder().isEmpty()) << process.output().toStdString();
    EXPECT_EQ(QFileInfo(process.folder()).absolutePath(), base);
    EXPECT_FALSE(S_ISLNK(lstatOf(base).st_mode));
    EXPECT_EQ(lstatOf(base).st_uid, ::geteuid());
    EXPECT_EQ(lstatOf(base).st_mode & 07777, 0700u);
}

// Another user got to the application's temporary folder first. The victim
// refuses it and says so, writes nothing into it nor into the working folder,
// and the victim's own files behind a planted link survive.
TEST(TempFiles, FolderHeldByAnotherUserOrALinkIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting files of another user needs root";
    const qint64 dead = endedPid();
    ASSERT_GT(dead, 0);

    // One state in which the helper can find its folder. The plant function runs after the path is
    // known and before the helper that must refuse it starts.
    struct Case {
        const char* name;
        // Plants at `base`; returns the folder whose content must not change.
        std::function<QString(const QString& base, const QString& tmp)> plant;
    };
    const Case cases[] = {
        {"folder of another user",
         [](const QString& base, const QString&) {
             makePrivateFolder(base);
             ::chmod(QFile::encodeName(base).constData(), 0755);
             giveToNobody(base);
             return base;
         }},
        {"own folder open to everybody",
         [](const QString& base, const QString&) {
             // The owner is right in this case; mode 0777, which lets others add and rename
             // entries, is the reason to refuse.
             makePrivateFolder(base);
             ::chmod(QFile::encodeName(base).constData(), 0777);
             return base;
         }},
        {"link of another user to the victim's files",
         [dead](const QString& base, const QString& tmp) {
             const QString victim = QDir(tmp).filePath(QStringLiteral("victim"));
             writeFile(victim + QStringLiteral("/precious.txt"), "mine");
             // These two folders inside the victim are named like leftovers of an ended process,
             // "<id>" and "<id>-abcdef". A cleanup that went through the link would take them for
             // stale folders and delete precious.txt.
             writeFile(QStringLiteral("%1/%2/precious.txt").arg(victim).arg(dead), "mine");
             writeFile(QStringLiteral("%1/%2-abcdef/precious.txt").arg(victim).arg(dead), "mine");
             QDir().mkpath(QFileInfo(base).absolutePath());
             QFile::link(victim, base);
             // The link now belongs to the other user while the folder it leads to stays with the
             // victim.
             giveToNobody(base);
             // The target is watched, not the link, because damage done through the link would
             // appear there.
             return victim;
         }},
        {"file of another user",
         [](const QString& base, const QString&) {
             writeFile(base, "bait");
             giveToNobody(base);
             // A plain file has nothing below it, so the folder around it is watched. That
             // snapshot covers the name and owner of the bait, and its bytes are compared
             // separately at the end of the loop.
             return QFileInfo(base).absolutePath();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh folders, so nothing planted for one can influence the next.
        QTemporaryDir tmp;
        QTemporaryDir work;
        const QString base = applicationBaseFor(tmp.path());
        ASSERT_FALSE(base.isEmpty());
        const QString watched = c.plant(base, tmp.path());
        const std::string before = snapshot(watched);
        // Of the four cases just the planted file passes isFile, because the link leads to a
        // folder. For the others this stays empty and the comparison of bytes is skipped.
        const QByteArray baseBytes = QFileInfo(base).isFile() ? QByteArray("bait") : QByteArray();

        // The helper runs as root here, whom file modes do not normally stop. The refusal
        // therefore has to come from its own check of the folder, not from a failed write.
        TempFilesProcess process(tmp.path(), work.path());
        EXPECT_TRUE(process.folder().isEmpty()) << process.output().toStdString();
        EXPECT_TRUE(process.reported(QStringLiteral("file")).isEmpty());
        EXPECT_TRUE(process.reported(QStringLiteral("copy")).isEmpty());
        // The class collects standard output alone, so the message has to be printed there and has
        // to name the refused path.
        EXPECT_TRUE(process.output().contains(QStringLiteral("Refusing the temporary directory '%1'").arg(base)))
            << process.output().toStdString();
        EXPECT_EQ(snapshot(watched), before) << "nothing goes into or out of the planted folder";
        // An empty folder path joined with a file name would give a relative path, which lands in
        // the working folder. That is why the helper was given an empty one to watch.
        EXPECT_EQ(snapshot(work.path()), std::string()) << "nothing goes to the working folder";
        EXPECT_EQ(process.finish(), 0);
        // Compared again after the exit, since that is when a process removes its files.
        EXPECT_EQ(snapshot(watched), before);
        EXPECT_EQ(snapshot(work.path()), std::string());
        if (!baseBytes.isEmpty()) {
            QFile file(base);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), baseBytes);
        }
    }
}

// An unprivileged victim whose application folder another user (here root)
// made first: its files go nowhere, in particular not to its working folder.
TEST(TempFiles, UnprivilegedUserRefusesAFolderMadeByAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running as another user needs root";
    const QStringList asNobody{QStringLiteral("as-nobody")};
    QTemporaryDir tmp;
    QTemporaryDir work;
    // QTemporaryDir makes its folder private to root. The unprivileged helper needs to pass
    // through it to reach the application folder.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    // The other user owns the working folder, so a stray write there would succeed and show in the
    // snapshot below instead of failing unnoticed.
    giveToNobody(work.path());
    // The path ends in the user id, so it is computed as the other user and then created by root.
    const QString base = applicationBaseFor(tmp.path(), asNobody);
    ASSERT_FALSE(base.isEmpty());
    ASSERT_TRUE(QDir().mkpath(base));
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);

    TempFilesProcess process(tmp.path(), work.path(), asNobody);
    EXPECT_TRUE(process.folder().isEmpty()) << process.output().toStdString();
    EXPECT_TRUE(process.reported(QStringLiteral("file")).isEmpty());
    EXPECT_TRUE(process.reported(QStringLiteral("copy")).isEmpty());
    // The message names the owner it found, which is root with id 0.
    EXPECT_TRUE(process.output().contains(QStringLiteral("Refusing the temporary directory '%1': it belongs to the user id 0").arg(base)))
        << process.output().toStdString();
    EXPECT_EQ(process.finish(), 0);
    EXPECT_EQ(snapshot(work.path()), std::string()) << "nothing goes to the working folder";
    EXPECT_EQ(snapshot(base), std::string());
}

// The folders of dead processes are removed without following a link and
// without touching what another user owns in them.
TEST(TempFiles, StaleCleanupFollowsNoLinkAndLeavesOtherUsersEntries)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting files of another user needs root";
    QTemporaryDir tmp;
    const QString base = applicationBaseFor(tmp.path());
    makePrivateFolder(base);
    const qint64 dead = endedPid();
    ASSERT_GT(dead, 0);
    // Builds names such as "1234-gone12". The suffixes used below have six characters, like those
    // of real process folders, so the name gives the cleanup no reason to skip them.
    const auto stale = [&](const QString& suffix) {
        return QDir(base).filePath(QStringLiteral("%1-%2").arg(dead).arg(suffix));
    };

    const QString victim = QDir(tmp.path()).filePath(QStringLiteral("victim"));
    writeFile(victim + QStringLiteral("/precious.txt"), "mine");
    writeFile(victim + QStringLiteral("/folder/inner.txt"), "mine");
    // Taken before any link to the folder exists, so it describes the untouched state.
    const std::string victimBefore = snapshot(victim);

    // A link named like a process folder.
    ASSERT_TRUE(QFile::link(victim, stale(QStringLiteral("lnkabc"))));
    // A process folder of another user.
    writeFile(stale(QStringLiteral("nobody")) + QStringLiteral("/theirs.txt"), "theirs");
    giveToNobody(stale(QStringLiteral("nobody")) + QStringLiteral("/theirs.txt"));
    giveToNobody(stale(QStringLiteral("nobody")));
    // An own process folder holding links out and a folder of another user.
    const QString mixed = stale(QStringLiteral("oldone"));
    writeFile(mixed + QStringLiteral("/left.txt"), "crash");
    ASSERT_TRUE(QFile::link(victim, mixed + QStringLiteral("/folderlink")));
    ASSERT_TRUE(QFile::link(victim + QStringLiteral("/precious.txt"), mixed + QStringLiteral("/filelink")));
    writeFile(mixed + QStringLiteral("/theirs/theirs.txt"), "theirs");
    giveToNobody(mixed + QStringLiteral("/theirs/theirs.txt"));
    giveToNobody(mixed + QStringLiteral("/theirs"));
    // An own process folder, entirely ours.
    writeFile(stale(QStringLiteral("gone12")) + QStringLiteral("/sub/left.txt"), "crash");

    // The cleanup has been done by the time the helper reports its folder. As root it would be
    // able to delete the entries of the other user, so their survival rests on its check of the
    // owner.
    TempFilesProcess process(tmp.path());
    ASSERT_FALSE(process.folder().isEmpty()) << process.output().toStdString();

    EXPECT_EQ(snapshot(victim), victimBefore) << "no link was followed";
    // exists() follows a link and would answer for the target; isSymLink tells whether the link
    // itself is still there. The link at the top stays, while the links inside the folder oldone
    // must be gone.
    EXPECT_TRUE(QFileInfo(stale(QStringLiteral("lnkabc"))).isSymLink());
    EXPECT_TRUE(QFile::exists(stale(QStringLiteral("nobody")) + QStringLiteral("/theirs.txt")));
    EXPECT_FALSE(QFileInfo::exists(mixed + QStringLiteral("/left.txt")));
    EXPECT_FALSE(QFileInfo(mixed + QStringLiteral("/folderlink")).isSymLink()) << "own links are removed themselves";
    EXPECT_FALSE(QFileInfo(mixed + QStringLiteral("/filelink")).isSymLink());
    EXPECT_TRUE(QFile::exists(mixed + QStringLiteral("/theirs/theirs.txt")));
    // The counterpart to the entries that stay: a stale folder owned throughout by the current
    // user goes away with its subfolder.
    EXPECT_FALSE(QFileInfo::exists(stale(QStringLiteral("gone12"))));
    EXPECT_EQ(process.finish(), 0);
    EXPECT_EQ(snapshot(victim), victimBefore);
}

TEST(ApplicationSettings, StoreLivesUnderTheVersionGroupOfTheRealConfigFile)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The home, configuration, data and temporary locations are all moved into one throwaway
    // folder, so the helper cannot change the settings of the real user.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("TMPDIR"), home.path());

    QProcess helper;
    helper.setProcessEnvironment(environment);
    // The helper stores the value 4242 under the key and prints the path of the settings file it
    // used.
    helper.start(helperPath(), {QStringLiteral("settings"), QStringLiteral("session/instancePID"),
                                QStringLiteral("4242")});
    ASSERT_TRUE(helper.waitForFinished(10000));
    ASSERT_EQ(helper.exitCode(), 0);

    // Native settings on Linux live in a folder named after the organization, in a file named
    // after the application.
    const QString expectedFile = home.path() + QStringLiteral("/config/SorbexTests/SorbexCrucivelTests.conf");
    EXPECT_EQ(QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed(), expectedFile);
    QFile file(expectedFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    static_assert(TEV_VERSION_MAJOR <= 6, "versions above 6 keep their settings at the root");
    // With a major version of 5 the section would read "[5_x]". QSettings takes the first part of
    // a key as the section and writes later slashes as backslashes, so session/instancePID appears
    // as session\instancePID. The search expects it directly below the section line.
    const QString section = QStringLiteral("[%1_x]").arg(TEV_VERSION_MAJOR);
    EXPECT_TRUE(text.contains(section + QStringLiteral("\nsession\\instancePID=4242"))) << text.toStdString();
}

TEST(TempFiles, SetTemporaryDirectoryRules)
{
    TempFiles& files = TempFiles::instance();
    const QString own = TempFiles::defaultTemporaryDirectory();
    // The singleton is shared with the other tests in this program. This stops the test at once if
    // an earlier one left a different folder behind.
    ASSERT_EQ(files.temporaryPath(), own);
    EXPECT_TRUE(files.setTemporaryDirectory(own)) << "the current folder is accepted as is";

    QTemporaryDir dir;
    const QString aFile = QDir(dir.path()).filePath(QStringLiteral("file"));
    writeFile(aFile, "x");
    // The path exists but is a file, so it cannot become the temporary folder.
    EXPECT_FALSE(files.setTemporaryDirectory(aFile));
    EXPECT_EQ(files.temporaryPath(), own) << "a refused folder keeps the former one";

    // Neither a nor b exists yet, so accepting the path includes creating both.
    const QString fresh = QDir(dir.path()).filePath(QStringLiteral("a/b"));
    EXPECT_TRUE(files.setTemporaryDirectory(fresh));
    // Asking for a subfolder also creates it, as the next line checks.
    EXPECT_EQ(files.temporaryPath(QStringLiteral("sub")), fresh + QStringLiteral("/sub"));
    EXPECT_TRUE(QFileInfo(fresh + QStringLiteral("/sub")).isDir());
    EXPECT_TRUE(QFileInfo::exists(own)) << "the former folder stays on disk";
    // The folder under dir is deleted when the test ends, so the singleton must be back on its
    // default before that.
    EXPECT_TRUE(files.setTemporaryDirectory(own));
}

TEST(TempFiles, TimestampReplacesTheFirstMarkerOnly)
{
    // Clock readings on both sides of the call bound the stamp, so its exact value need not be
    // known.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString path = TempFiles::instance().temporaryFilePath(
        QStringLiteral("scene_%TIMESTAMP%_%TIMESTAMP%.tmp"), QStringLiteral("scenes"));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(QFileInfo(path).absolutePath(), TempFiles::defaultTemporaryDirectory() + QStringLiteral("/scenes"));
    // The first marker becomes the milliseconds since the epoch in lowercase hexadecimal, so
    // 1700000000000 would be written 18bcfe56800. The second marker has to come through unchanged.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^scene_([0-9a-f]+)_%TIMESTAMP%\\.tmp$")).match(QFileInfo(path).fileName());
    ASSERT_TRUE(match.hasMatch()) << path.toStdString();
    bool ok = false;
    // Read back in base 16; ok turns false if the digits do not fit into 64 bits.
    const qint64 stamp = match.captured(1).toLongLong(&ok, 16);
    EXPECT_TRUE(ok);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST(ApplicationSettings, NumberedTempFoldersAndFileLookup)
{
    // The front's native store must not touch the real user's configuration.
    static QTemporaryDir config;
    // The variable stays set after this test, and the folder is static so that it outlives the
    // test as well.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    ApplicationSettings& front = ApplicationSettings::instance();
    QDir first = front.newTempDir(QString());
    QDir second = front.newTempDir(QString());
    // The first folder still exists when the second is requested, so the number moves on from 0 to
    // 1.
    EXPECT_EQ(first.dirName(), QStringLiteral("tmp0"));
    EXPECT_EQ(second.dirName(), QStringLiteral("tmp1"));
    EXPECT_TRUE(first.exists());
    EXPECT_EQ(QFileInfo(first.absolutePath()).absolutePath(), TempFiles::defaultTemporaryDirectory());
    first.removeRecursively();
    second.removeRecursively();

    EXPECT_EQ(front.userPreferences(), front.settings());
    // The helper is found by its bare name, so the single search folder has to be the one it was
    // built into.
    EXPECT_EQ(front.searchDirs().size(), 1);
    const QString helper = front.findExecutable(QStringLiteral("core_process_helper"));
    EXPECT_EQ(helper, QFileInfo(QStringLiteral(CORE_PROCESS_HELPER)).absoluteFilePath());
    EXPECT_TRUE(front.locateFile(QStringLiteral("no_such_file")).isEmpty());
}

namespace {

// Answers a fixed temporary folder and nothing else.
class TempOnlyDelegate : public ApplicationSettings::IDelegate {
public:
    explicit TempOnlyDelegate(QDir temp) : m_temp(std::move(temp)) {}
    // Empty pointers are enough here, because newTempDir is the one call the test makes on the
    // front while this delegate is installed.
    Tev::Core::ISettingsSPtr settings(const QString&) override { return {}; }
    Tev::Core::ISettingsSPtr defaultSettings() override { return {}; }
    Tev::Core::ISettingsSPtr globalSettings() override { return {}; }
    QList<Tev::Core::ISettingsSPtr> allSettings() override { return {}; }
    QDir applicationDir() override { return m_temp; }
    QDir applicationInstallDir() override { return m_temp; }
    QDir applicationDataDir() override { return m_temp; }
    QDir applicationDocumentsDir() override { return m_temp; }
    QDir applicationTempDir() override { return m_temp; }

private:
    QDir m_temp;
};

} // namespace

TEST(ApplicationSettings, NoNumberedTempFolderWithoutATemporaryFolder)
{
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    // A default QDir means the working folder. Moving to an empty one makes a folder created there
    // by mistake visible and keeps it out of the real working folder.
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    ApplicationSettings& front = ApplicationSettings::instance();
    QTemporaryDir readOnly;
    // Mode 0500 lets the owner list and enter the folder but not create anything in it.
    ASSERT_EQ(chmod(QFile::encodeName(readOnly.path()).constData(), 0500), 0);
    // Both QDir() and a QDir made from an empty string have the path ".", which must count as
    // having no temporary folder. The third names a real folder that cannot be written to.
    const std::vector<QDir> temps{QDir(), QDir(QString()), QDir(readOnly.path())};
    for (const QDir& temp : temps) {
        front.setDelegate(ApplicationSettings::IDelegateSPtr(new TempOnlyDelegate(temp)));
        // root could write anywhere: the read-only case only holds for a user.
        if (temp.path() == readOnly.path() && geteuid() == 0)
            continue;
        EXPECT_THROW(front.newTempDir(QStringLiteral("pkg_export")), Tev::Exception::IOException) << temp.path().toStdString();
    }
    // Later tests use the same front, so the default delegate returns before the folders named by
    // the test delegates are deleted.
    front.setDelegate(ApplicationSettings::IDelegateSPtr(new Tev::Core::ApplicationSettingsDefaultDelegate));
    // Nothing landed in the working folder.
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // The process has to leave the folder before QTemporaryDir deletes it.
    QDir::setCurrent(previous);
    chmod(QFile::encodeName(readOnly.path()).constData(), 0700);
}

TEST(TempFiles, ApplicationFolderIsPerUserDirectlyInTheSystemTemporaryFolder)
{
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    // Qt answers the program's file name for an empty application name.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());
    // Read back after clearing, because the name Qt substitutes depends on how the test program is
    // called.
    const QString programName = QCoreApplication::applicationName();
    const QString unnamed = TempFiles::applicationTemporaryDirectory();
    // The application name is still empty here, so the expected path combines the changed
    // organization with the program name.
    QCoreApplication::setOrganizationName(QStringLiteral("a/b"));
    const QString slashed = TempFiles::applicationTemporaryDirectory();
    // The names are restored before the last expectation, which needs the real ones.
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(application);

    const QString user = QString::number(::geteuid());
    const QString systemTemp = QDir::temp().absolutePath();
    // With an empty organization its part and its dash are left out, as in "/tmp/prog-1000" for
    // user 1000.
    EXPECT_EQ(unnamed.toStdString(), QStringLiteral("%1/%2-%3").arg(systemTemp, programName, user).toStdString())
        << "never the system's temporary folder itself";
    // The slash becomes an underscore, giving "/tmp/a_b-prog-1000". Kept as it is, it would place
    // the folder inside a parent "a" shared between users.
    EXPECT_EQ(slashed.toStdString(), QStringLiteral("%1/a_b-%2-%3").arg(systemTemp, programName, user).toStdString())
        << "no shared folder above it";
    EXPECT_EQ(TempFiles::applicationTemporaryDirectory().toStdString(),
              QStringLiteral("%1/SorbexTests-SorbexCrucivelTests-%2").arg(systemTemp, user).toStdString());
}
