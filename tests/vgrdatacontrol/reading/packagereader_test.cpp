// Reading project files through the package reader: importer choice, version
// checks, backup, the updater chain and the version stamps, with a small
// chain of test updaters registered in the interface database.
#include "support/TestSupport.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdata/content/Tree.h"
#include "vgrdatacontrol/updaters/BaseUpdater.h"
#include "vgrdatacontrol/reading/PackageReader.h"
#include "vgrdatacontrol/reading/VGRImporter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tev::VGRDataControl;
using Tev::Core::Report;
using Tev::Core::Extensions::IDataFormatUpdater;
using Tev::Core::Extensions::IDataImporter;
using Tev::Core::Extensions::IUpdater;
using Tev::VGRData::Content::Package;
using ReportSPtr = QSharedPointer<Report>;

namespace {

// Versions in these tests differ mostly in the last component, so the chain is described by build
// numbers alone.
Version v(uint32_t build)
{
    return Version{1, 1, 0, build};
}

// Renames the package on the document text, so the test sees that it ran
// before the import.
class TestFormatUpdater : public BaseUpdater<IDataFormatUpdater> {
public:
    // The minimum is the oldest file version the step can start from. With fails set, update()
    // gives up before it touches the text or the report.
    TestFormatUpdater(const Version& version, const Version& minimum, int flags, quint8 options, bool fails = false)
        : BaseUpdater(version, minimum, flags), m_options(options), m_fails(fails)
    {
    }
    QString title() const override { return QStringLiteral("Test format step %1").arg(m_version.fourth); }
    QString description() const override { return QStringLiteral("Renames the package"); }
    quint8 options() const override { return m_options; }
    bool accepts(const IDataImporter* importer) const override
    {
        // A null importer also fails the cast, so the step is not offered when no importer
        // matched.
        return dynamic_cast<const VGRImporter*>(importer) != nullptr;
    }
    bool update(QIODevice* device, ReportSPtr& item, Tev::Core::ProgressCB*) override
    {
        if (m_fails)
            return false;
        // The step works on the text in memory and refuses any other device, so an upgrade passes
        // only if the reader hands it a buffer and not the project file itself.
        auto* buffer = dynamic_cast<QBuffer*>(device);
        if (!buffer)
            return false;
        // The pattern includes the closing quote and so no longer matches after the rename. When
        // two format steps run in a row, the name still gains a single plus sign.
        buffer->buffer().replace("<identifier v=\"Wood Set\"/>", "<identifier v=\"Wood Set+\"/>");
        // The item can be null, and a step has to do its work without it.
        if (item)
            item->addChild(QStringLiteral("renamed"), 2);
        return true;
    }

private:
    quint8 m_options;
    bool m_fails;
};

// Notes each pass in its report item and what the preview URL was then.
class TestPackageUpdater : public BaseUpdater<IPackageUpdater> {
public:
    // A failing pass of -1 matches neither pass 0 nor pass 1, so by default both succeed.
    TestPackageUpdater(const Version& version, int flags, quint8 options, int failingPass = -1)
        : BaseUpdater(version, flags), m_options(options), m_failingPass(failingPass)
    {
    }
    QString title() const override { return QStringLiteral("Test package step"); }
    QString description() const override { return QStringLiteral("Notes its passes"); }
    quint8 options() const override { return m_options; }
    bool update(int pass, Package* package, const QString&, ReportSPtr& item, Tev::Core::ProgressCB*) override
    {
        // The note is written before the result is decided, so a failing pass leaves its note as
        // well.
        if (item)
            item->addChild(QStringLiteral("pass %1").arg(pass), 0);
        // The preview URL is the first tree element of the fixture. Its value is taken in each
        // pass because the reader makes URLs absolute between the two.
        if (package)
            previews.append(QString::fromStdString(
                dynamic_cast<Tev::VGRData::Content::TreeValueUrl*>(package->tree.elementAt(0))->value.value()));
        return pass != m_failingPass;
    }

    // One entry for each pass that had a package, in the order of the passes.
    QStringList previews;

private:
    quint8 m_options;
    int m_failingPass;
};

// Gives empty bytes when the file cannot be opened, so a missing fixture shows up as failed
// expectations in the calling test.
QByteArray fixture()
{
    QFile file(Tev::Test::dataPath(QStringLiteral("vgrdatacontrol/two_graphs.vgr")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A copy of the fixture with its version elements set; an empty text drops the element.
QByteArray stamped(const QByteArray& formatVersion, const QByteArray& updaterVersion)
{
    // The replacement is by exact text. If the version elements in the fixture change, the strings
    // here have to change with them, or the copy keeps its current versions and no updater runs.
    QByteArray bytes = fixture();
    bytes.replace("<formatVersion v=\"1.1.0.201904\"/>",
                  formatVersion.isEmpty() ? QByteArray() : "<formatVersion v=\"" + formatVersion + "\"/>");
    bytes.replace("<updaterVersion v=\"1.1.0.201904\"/>",
                  updaterVersion.isEmpty() ? QByteArray() : "<updaterVersion v=\"" + updaterVersion + "\"/>");
    return bytes;
}

// Opening for writing truncates, so a second write under the same name replaces the first. The
// name may contain a folder, but that folder must exist already. The function returns a value,
// which rules out the ASSERT macros, so a failure is recorded and the test goes on.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// A missing file reads as empty bytes, the same as an empty one; tests that care about the
// difference check for existence.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives a test access to the package step inside the database. The pointer is not owned here and
// is good only while that database lives.
struct Chain {
    TestPackageUpdater* packageUpdater = nullptr;
};

// The database's own updaters would run on the fixture too; these tests
// watch a chain of test steps alone.
void removeRegisteredUpdaters(InterfaceDB& database)
{
    for (const QSharedPointer<QObject>& object : database.componentList<QObject>()->components()) {
        // The cast picks format and package updaters alike. Importers and version readers stay
        // registered, because the reads below still depend on them.
        if (dynamic_cast<IUpdater*>(object.data()))
            database.removeObject(object);
    }
}

// Format step 11000 (floor 7049), package step 11231, format step 201904.
std::unique_ptr<InterfaceDB> databaseWithChain(Chain* chain = nullptr, quint8 options = 0, int failingPass = -1,
                                               bool formatFails = false)
{
    std::unique_ptr<InterfaceDB> database = InterfaceDB::create();
    removeRegisteredUpdaters(*database);
    // The floor of 7049 is the oldest version the chain can start from: a file at 7049 is
    // upgraded, one at 7000 is refused. Unlike the later steps, this one is registered without the
    // SetsFormatVersion flag.
    database->addObject(new TestFormatUpdater(v(11000), v(7049), 0, options));
    auto* packageUpdater = new TestPackageUpdater(v(11231), TestPackageUpdater::SetsFormatVersion, options, failingPass);
    database->addObject(packageUpdater);
    // The formatFails switch reaches this step only. It is the one to break, since files at 11000
    // skip the first format step.
    database->addObject(
        new TestFormatUpdater(v(201904), Version(), TestFormatUpdater::SetsFormatVersion, options, formatFails));
    if (chain)
        chain->packageUpdater = packageUpdater;
    return database;
}

// Wraps the raw pointer from the reader at once, so the package is freed on each way out of a
// test. Without a confirm callback nobody is asked and the upgrade goes ahead.
std::unique_ptr<Package> readUrl(std::unique_ptr<InterfaceDB>& database, const QUrl& url, ReportSPtr& report,
                                 bool* updated = nullptr, quint8 options = 0,
                                 const PackageReader::ConfirmCallback& confirm = {})
{
    return std::unique_ptr<Package>(
        PackageReader::read(database, url, report, nullptr, confirm, nullptr, updated, options));
}

// Flattens one level of the report to "level|text" lines. Entries below a heading are not
// included; call it on the child to see them.
QStringList texts(const ReportSPtr& report)
{
    QStringList result;
    for (const ReportSPtr& child : report->children())
        result << QStringLiteral("%1|%2").arg(child->level()).arg(child->text());
    return result;
}

} // namespace

TEST(PackageReader, ReadsCurrentProjectFileWithoutTouchingIt)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("wood.vgr"), fixture());
    auto database = databaseWithChain();
    auto report = ReportSPtr::create();
    // Starts as true so that the reader has to write false itself for a file that needs no update.
    bool updated = true;
    std::unique_ptr<Package> package = readUrl(database, QUrl::fromLocalFile(path), report, &updated);
    ASSERT_NE(package, nullptr) << report->toText(2).toStdString();
    EXPECT_FALSE(updated);
    EXPECT_TRUE(report->children().isEmpty());
    // The name has no plus sign, so neither format step touched the text.
    EXPECT_EQ(package->identifier.value(), "Wood Set");
    ASSERT_EQ(package->content.count(), 2u);
    EXPECT_EQ(package->content.elementAt(0)->identifier().value(), "oak");
    EXPECT_EQ(package->content.elementAt(1)->identifier().value(), "walnut");
    EXPECT_EQ(package->formatVersion.value(), "1.1.0.201904");
    EXPECT_EQ(package->updaterVersion.value(), "1.1.0.201904");
    // Relative URLs become absolute in the file's folder; URLs with a scheme stay.
    auto* preview = dynamic_cast<Tev::VGRData::Content::TreeValueUrl*>(package->tree.elementAt(0));
    auto* home = dynamic_cast<Tev::VGRData::Content::TreeValueUrl*>(package->tree.elementAt(1));
    ASSERT_TRUE(preview && home);
    EXPECT_EQ(QString::fromStdString(preview->value.value()), QDir(dir.path()).filePath(QStringLiteral("previews/oak.png")));
    EXPECT_EQ(home->value.value(), "pkg:///oak");
    // The backup folder is created only when a backup is due, so a plain read leaves no folder
    // behind.
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral(".autosave"))).exists());
    EXPECT_EQ(readFile(path), fixture());
}

// Other writers keep the depended-on package's GUID as a dependency's file
// uid: the package loads, and writes the text back as it was.
TEST(PackageReader, ADependencyFileUidHoldingABracedGuidLoadsAndIsKept)
{
    QTemporaryDir dir;
    QByteArray text = fixture();
    const QByteArray guid = "{0b7e4c21-0000-4000-8000-0000000000a1}";
    // Replacing a text that is not there does nothing and reports nothing; this check keeps the
    // test from running on the unchanged fixture.
    ASSERT_TRUE(text.contains("<fileUID v=\"0\"/>"));
    text.replace("<fileUID v=\"0\"/>", "<fileUID v=\"" + guid + "\"/>");
    const QString path = writeFile(dir, QStringLiteral("guid.vgr"), text);
    auto database = databaseWithChain();
    auto report = ReportSPtr::create();
    std::unique_ptr<Package> package = readUrl(database, QUrl::fromLocalFile(path), report);
    ASSERT_NE(package, nullptr) << report->toText(2).toStdString();
    ASSERT_EQ(package->dependencies.count(), 1u);
    const auto& fileUid = package->dependencies.elementAt(0)->fileUID;
    // The number reads as 0 when the text is a GUID, so 0 alone does not tell which of the two the
    // file held; guidText() does.
    EXPECT_EQ(fileUid.value(), 0u);
    EXPECT_EQ(fileUid.guidText(), guid.toStdString());
    EXPECT_TRUE(Tev::VGRData::Content::writePackageDocument(*package).contains("<fileUID v=\"" + guid + "\"/>"));

    // Any other text that is no number is still refused.
    text.replace(guid, "{not-a-guid}");
    // The braces alone are not enough: the text between them has to be a GUID.
    const QString bad = writeFile(dir, QStringLiteral("bad.vgr"), text);
    report = ReportSPtr::create();
    EXPECT_EQ(readUrl(database, QUrl::fromLocalFile(bad), report), nullptr);
}

TEST(PackageReader, UpgradesOlderFileWithBackupHeadingsAndNewVersions)
{
    QTemporaryDir dir;
    // At version 11000 the step of the same number no longer applies, which leaves 11231 and
    // 201904.
    const QByteArray original = stamped("1.1.0.11000", "1.1.0.11000");
    const QString path = writeFile(dir, QStringLiteral("my.pkg.vgr"), original);
    // The backup name takes the file name up to its first dot, so my.pkg.vgr becomes my, and then
    // adds the file's version with underscores for dots.
    const QString backup = dir.filePath(QStringLiteral(".autosave/my_1_1_0_11000.vgr"));
    // The folder has to exist before the stale file can be written into it.
    QDir().mkpath(dir.filePath(QStringLiteral(".autosave")));
    writeFile(dir, QStringLiteral(".autosave/my_1_1_0_11000.vgr"), "stale backup");

    Chain chain;
    auto database = databaseWithChain(&chain);
    auto report = ReportSPtr::create();
    bool updated = false;
    QList<Version> confirmed;
    // The callback sees the list before any step has run. It is in version order, package step
    // 11231 ahead of format step 201904, while the report below follows the order in which the
    // steps ran.
    const PackageReader::ConfirmCallback confirm = [&](const QList<PackageReader::UpdaterSPtr>& list, const QUrl& url,
                                                       const Version& from) {
        for (const auto& updater : list)
            confirmed << updater->updaterVersion();
        EXPECT_EQ(url, QUrl::fromLocalFile(path));
        EXPECT_EQ(from, v(11000));
        return true;
    };
    std::unique_ptr<Package> package = readUrl(database, QUrl::fromLocalFile(path), report, &updated, 0, confirm);
    ASSERT_NE(package, nullptr) << report->toText(2).toStdString();
    EXPECT_TRUE(updated);
    EXPECT_EQ(confirmed, (QList<Version>{v(11231), v(201904)}));
    // The rename was done on the document text, so finding it in the package means that the format
    // step ran before the import.
    EXPECT_EQ(package->identifier.value(), "Wood Set+");
    EXPECT_EQ(package->formatVersion.value(), "1.1.0.201904");
    EXPECT_EQ(package->updaterVersion.value(), "1.1.0.201904");
    EXPECT_EQ(package->content.count(), 2u);

    // The format step reports first (it runs before the import); the package
    // step has one heading over both passes.
    EXPECT_EQ(texts(report), (QStringList{QStringLiteral("0|1.1.0.201904 : Test format step 201904"),
                                          QStringLiteral("0|1.1.0.11231 : Test package step"),
                                          QStringLiteral("1|Backup file generation done (\"%1\")").arg(backup)}));
    // The step's own notes hang below its heading and do not appear in the top level of the
    // report.
    EXPECT_EQ(texts(report->children()[0]), QStringList{QStringLiteral("2|renamed")});
    EXPECT_EQ(texts(report->children()[1]), (QStringList{QStringLiteral("0|pass 0"), QStringLiteral("0|pass 1")}));
    // Pass 0 sees the stored URL, pass 1 the absolute one.
    ASSERT_EQ(chain.packageUpdater->previews.size(), 2);
    EXPECT_EQ(chain.packageUpdater->previews[0], QStringLiteral("previews/oak.png"));
    EXPECT_EQ(chain.packageUpdater->previews[1], QDir(dir.path()).filePath(QStringLiteral("previews/oak.png")));

    // The backup holds the bytes from before the upgrade, and the old content under the same name
    // is gone.
    EXPECT_EQ(readFile(backup), original);
    // The project file keeps its old text as well. The upgrade exists only in the returned package
    // until someone saves it.
    EXPECT_EQ(readFile(path), original);
    // A single file means that the stale backup was replaced and no second name was made beside
    // it.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral(".autosave"))).entryList(QDir::Files).size(), 1);
}

TEST(PackageReader, RefusesUnreadableVersionsWithTheirMessagesAndWritesNothing)
{
    // 7000 lies below the chain's floor of 7049. 201905 is above the newest step, so no updater
    // applies and the newer format counts as a refusal. The last two cases have no updater version
    // to fall back on, and a format version of three parts counts as none.
    const struct {
        const char* name;
        QByteArray formatVersion;
        QByteArray updaterVersion;
        const char* message; // %1 is the URL text
    } cases[] = {
        {"too_old", "1.1.0.7000", "1.1.0.7000",
         "Cannot open package: the format is too old, and is not supported anymore"},
        {"too_new", "1.1.0.201905", "1.1.0.201905",
         "Application is too old to open URL\nURL : \"%1\"\nCurrent application manages format version "
         "\"1.1.0.201904\" instead of \"1.1.0.201905\""},
        {"no_version", "", "", "Failed to read version of URL \"%1\""},
        {"three_parts", "1.1.0", "", "Failed to read version of URL \"%1\""},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so that a backup folder left by one case cannot hide or
        // cause a failure in the next.
        QTemporaryDir dir;
        const QString path = writeFile(dir, QString::fromLatin1(c.name) + QStringLiteral(".vgr"),
                                       stamped(c.formatVersion, c.updaterVersion));
        const QUrl url = QUrl::fromLocalFile(path);
        auto database = databaseWithChain();
        auto report = ReportSPtr::create();
        bool updated = true;
        EXPECT_EQ(readUrl(database, url, report, &updated), nullptr) << c.name;
        EXPECT_FALSE(updated) << c.name;
        QString message = QString::fromUtf8(c.message);
        // The message for too old files has no place marker, and QString::arg() prints a warning
        // when there is nothing to replace.
        if (message.contains(QLatin1String("%1")))
            message = message.arg(url.toString());
        EXPECT_EQ(texts(report), QStringList{QStringLiteral("4|") + message})
            << c.name;
        EXPECT_FALSE(QDir(dir.filePath(QStringLiteral(".autosave"))).exists()) << c.name;

        // The refusal must not depend on having a report to write to.
        ReportSPtr none;
        EXPECT_EQ(readUrl(database, url, none), nullptr) << c.name;
    }
}

TEST(PackageReader, SelectsUpdatersByTheFilesUpdaterVersion)
{
    // A step applies when its version is above the file's updater version. At 7049 the three steps
    // all apply, and both format steps run before package step 11231 although one of them has a
    // higher number. At 11231 and at 201903 only 201904 is left.
    const struct {
        QByteArray formatVersion;
        QByteArray updaterVersion;
        QStringList headings;
    } cases[] = {
        // The floor of the oldest step equals the file's version: accepted.
        {"1.1.0.7049", "1.1.0.7049",
         {"1.1.0.11000 : Test format step 11000", "1.1.0.201904 : Test format step 201904",
          "1.1.0.11231 : Test package step"}},
        // Without an updater version the format version stands in.
        {"1.1.0.11231", "", {"1.1.0.201904 : Test format step 201904"}},
        // A newer format version is no refusal while an updater still applies.
        {"1.1.0.201905", "1.1.0.201903", {"1.1.0.201904 : Test format step 201904"}},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("wood.vgr"), stamped(c.formatVersion, c.updaterVersion));
        auto database = databaseWithChain();
        auto report = ReportSPtr::create();
        // The NoBackup option drops the copy but not the upgrade, hence the check below that no
        // backup folder appears.
        std::unique_ptr<Package> package =
            readUrl(database, QUrl::fromLocalFile(path), report, nullptr, PackageReader::NoBackup);
        ASSERT_NE(package, nullptr) << report->toText(2).toStdString();
        QStringList headings;
        for (const ReportSPtr& child : report->children())
            headings << child->text();
        EXPECT_EQ(headings, c.headings);
        // Whatever the starting version and the number of steps, the package ends up stamped with
        // the newest step.
        EXPECT_EQ(package->updaterVersion.value(), "1.1.0.201904");
        EXPECT_FALSE(QDir(dir.filePath(QStringLiteral(".autosave"))).exists());
    }
}

TEST(PackageReader, StopsOnRefusalOrFailingUpdater)
{
    const QByteArray old = stamped("1.1.0.11000", "1.1.0.11000");
    struct Case {
        const char* name;
        int failingPass;
        bool formatFails;
        bool refuse;
        QString last;
        bool backupWritten;
    };
    // The backup is written after the user agrees and before the first step runs. A refusal
    // therefore leaves no file, while a step that fails later leaves the backup in place.
    const Case cases[] = {
        {"refused", -1, false, true, QStringLiteral("4|Update process stopped by user"), false},
        {"format fails", -1, true, false,
         QStringLiteral("4|Failed to apply format updater \"Test format step 201904\""), true},
        {"pass 0 fails", 0, false, false, QStringLiteral("4|Failed to update package"), true},
        {"pass 1 fails", 1, false, false, QStringLiteral("4|Failed to update package"), true},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("wood.vgr"), old);
        auto database = databaseWithChain(nullptr, 0, c.failingPass, c.formatFails);
        auto report = ReportSPtr::create();
        bool updated = true;
        const PackageReader::ConfirmCallback confirm = [&](const QList<PackageReader::UpdaterSPtr>&, const QUrl&,
                                                           const Version&) { return !c.refuse; };
        EXPECT_EQ(readUrl(database, QUrl::fromLocalFile(path), report, &updated, 0, confirm), nullptr) << c.name;
        // Starts as true, so a failed read has to reset it, even when some steps had already
        // succeeded.
        EXPECT_FALSE(updated) << c.name;
        ASSERT_FALSE(report->children().isEmpty()) << c.name;
        // Only the last entry is compared, because headings and the backup line may come before
        // the error.
        EXPECT_EQ(texts(report).last(), c.last) << c.name;
        EXPECT_EQ(QFile::exists(dir.filePath(QStringLiteral(".autosave/wood_1_1_0_11000.vgr"))), c.backupWritten)
            << c.name;
        // A format step that fails, or one that succeeds before a failing pass, must not have
        // reached the file on disk.
        EXPECT_EQ(readFile(path), old) << c.name;
    }
}

TEST(PackageReader, SilentUpdatersNeitherHeadNorAnnounceTheBackup)
{
    const QByteArray old = stamped("1.1.0.11000", "1.1.0.11000");
    // Runs the same silent upgrade with an empty report and with one that already has an entry,
    // because the backup line depends on that.
    for (const bool reportHadRecords : {false, true}) {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("wood.vgr"), old);
        auto database = databaseWithChain(nullptr, IUpdater::Silent | IUpdater::NoConfirmation);
        auto report = ReportSPtr::create();
        if (reportHadRecords)
            report->addChild(QStringLiteral("earlier"), 0);
        bool asked = false;
        // The assignment is also the return value: a call would be noted and agreed to, so the
        // upgrade would still succeed and only the check on asked would fail.
        const PackageReader::ConfirmCallback confirm = [&](const QList<PackageReader::UpdaterSPtr>&, const QUrl&,
                                                           const Version&) { return asked = true; };
        std::unique_ptr<Package> package = readUrl(database, QUrl::fromLocalFile(path), report, nullptr, 0, confirm);
        ASSERT_NE(package, nullptr);
        EXPECT_FALSE(asked);
        const QString backup = dir.filePath(QStringLiteral(".autosave/wood_1_1_0_11000.vgr"));
        // Silence concerns the report only; the backup is written in both rounds.
        EXPECT_TRUE(QFile::exists(backup));
        // With an earlier entry the backup line is added after it. With an empty report nothing is
        // added, so the report stays empty although the file was upgraded.
        const QStringList expected =
            reportHadRecords
                ? QStringList{QStringLiteral("0|earlier"),
                              QStringLiteral("1|Backup file generation done (\"%1\")").arg(backup)}
                : QStringList{};
        EXPECT_EQ(texts(report), expected);
    }
}

TEST(PackageReader, ReportsUnreadableUrlsAndDamagedFiles)
{
    QTemporaryDir dir;
    // The name has a space where the dot would be, so no importer takes it, whatever the content.
    const QString text = writeFile(dir, QStringLiteral("notes txt"), "hello");
    // Half of the file still holds the version elements. Otherwise the read would stop at the
    // version check and never reach the XML error expected below.
    const QString truncated = writeFile(dir, QStringLiteral("cut.vgr"), fixture().left(fixture().size() / 2));
    QByteArray badValue = fixture();
    // The XML stays well formed here; only a value that should be a number is not one. It is
    // reported in the same way as broken syntax.
    badValue.replace("<versionUID v=\"1\"/>", "<versionUID v=\"one\"/>");
    const QString malformed = writeFile(dir, QStringLiteral("bad.vgr"), badValue);

    auto database = databaseWithChain();
    {
        auto report = ReportSPtr::create();
        EXPECT_EQ(readUrl(database, QUrl::fromLocalFile(text), report), nullptr);
        ASSERT_EQ(texts(report), QStringList{QStringLiteral("4|No importer found")});
        // The details sit one level below the error: the path that was tried and the reader's own
        // format version, which is above the newest step of the test chain.
        EXPECT_EQ(texts(report->children()[0]),
                  (QStringList{QStringLiteral("0|Url: %1").arg(QFileInfo(text).absoluteFilePath()),
                               QStringLiteral("0|Current Format Version: 3.0.0.0")}));
    }
    {
        // The name passes the importer choice, so the read fails one step later, when the importer
        // makes no device for a remote URL.
        const QUrl remote(QStringLiteral("http://example.invalid/wood.vgr"));
        auto report = ReportSPtr::create();
        EXPECT_EQ(readUrl(database, remote, report), nullptr);
        EXPECT_EQ(texts(report), QStringList{QStringLiteral("4|Failed to create device for \"%1\"").arg(remote.toString())});
    }
    {
        // The importer creates a device without looking at the disk, so a missing file is noticed
        // only when the device is opened.
        const QUrl missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.vgr")));
        auto report = ReportSPtr::create();
        EXPECT_EQ(readUrl(database, missing, report), nullptr);
        EXPECT_EQ(texts(report), QStringList{QStringLiteral("4|Failed to open \"%1\"").arg(missing.toString())});
    }
    for (const QString& damaged : {truncated, malformed}) {
        auto report = ReportSPtr::create();
        EXPECT_EQ(readUrl(database, QUrl::fromLocalFile(damaged), report), nullptr);
        const QStringList lines = texts(report);
        // Two entries, in this order: the importer's cause first, then the reader's general
        // failure.
        ASSERT_EQ(lines.size(), 2) << report->toText(2).toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("4|Xml read error :\n"))) << lines[0].toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("4|Failed to create package"));
    }
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral(".autosave"))).exists());
}

TEST(PackageReader, LatestUpdaterAndFormatVersionFollowTheRegisteredChain)
{
    auto database = databaseWithChain();
    // The choice goes by the URL alone; the reader is not asked to open anything here.
    const QUrl project = QUrl::fromLocalFile(QStringLiteral("/p/wood.vgr"));
    const PackageReader::UpdaterSPtr latest = PackageReader::latestUpdater(database.get(), project);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->updaterVersion(), v(201904));
    EXPECT_EQ(PackageReader::latestFormatVersion(database.get(), project), v(201904));

    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/p/wood.txt"));
    // Where no importer takes the URL there is no updater either, and the format version is zero.
    // Callers have to test for both before using them.
    EXPECT_FALSE(PackageReader::latestUpdater(database.get(), other));
    EXPECT_EQ(PackageReader::latestFormatVersion(database.get(), other), Version());

    // Updaters above the reader's own format version are ignored.
    database->addObject(new TestFormatUpdater(Version{3, 0, 0, 1}, Version(), TestFormatUpdater::SetsFormatVersion, 0));
    EXPECT_EQ(PackageReader::latestUpdater(database.get(), project)->updaterVersion(), v(201904));
}

TEST(PackageReader, MutatedProjectFilesFailCleanly)
{
    const QByteArray original = fixture();
    ASSERT_FALSE(original.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.vgr"));
    // Uses the database with its own updaters, not the test chain, so damaged version numbers may
    // lead into the real steps.
    auto database = InterfaceDB::create();
    // The fixed seed gives the same 400 files in each run, so a round number from a failure
    // message can be reproduced.
    QRandomGenerator random(20261217);
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = original;
        // Even rounds cut the file at a random length from 0 to one byte short of the whole. Odd
        // rounds overwrite one to five bytes, since the upper bound of 6 is excluded, and a byte
        // may happen to get its old value again.
        if (round % 2 == 0) {
            bytes.truncate(random.bounded(bytes.size()));
        } else {
            for (int flips = random.bounded(1, 6); flips > 0; --flips)
                bytes[random.bounded(bytes.size())] = static_cast<char>(random.bounded(256));
        }
        writeFile(dir, QStringLiteral("fuzz.vgr"), bytes);
        auto report = ReportSPtr::create();
        std::unique_ptr<Package> package = readUrl(database, QUrl::fromLocalFile(path), report);
        // Damage may still leave a readable package, so success is accepted. What is not accepted
        // is a null result without an error of level 4 in the report.
        if (!package) {
            EXPECT_EQ(report->worstLevel(), 4) << "round " << round;
        }
    }
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral(".autosave"))).exists());
}

namespace {

// The fixture with its content nested inside `depth` folders.
QByteArray nestedInFolders(int depth)
{
    QByteArray bytes = fixture();
    // Each folder adds two levels of elements, a group and its content. A depth of 100 adds 200
    // levels and stays under the limit of 256, while 20000 adds 40000.
    bytes.replace("<content>", "<content>" + QByteArray("<group><uid v=\"1\"/><identifier v=\"g\"/><content>").repeated(depth));
    // Matches the end of the content together with the end of the package, so the closing tags go
    // in at the outermost level only and balance the ones opened above.
    bytes.replace("</content></package>", QByteArray("</content></group>").repeated(depth) + "</content></package>");
    return bytes;
}

// The fixture with a document type whose entities a description references.
QByteArray withEntities(bool nested)
{
    const Tev::Test::HostileEntities entities = Tev::Test::hostileEntities(nested);
    QByteArray bytes = fixture();
    // XML wants the document type after the declaration and before the root element, so it is put
    // directly in front of the package tag.
    bytes.replace("<package>", "<!DOCTYPE package [" + entities.declarations + "]><package>");
    // The reference stands in an attribute value, where a parser that accepted the declarations
    // would have to expand it while reading.
    bytes.replace("<desc v=\"Two wood graphs\"/>", "<desc v=\"" + entities.reference + "\"/>");
    return bytes;
}

} // namespace

// Hostile project files are refused with the reader's error, before the
// reader recurses through them or expands what they declare.
TEST(PackageReader, DeepAndEntityLadenFilesAreRefused)
{
    QTemporaryDir dir;
    {
        // The counterpart to the refusals below: deep but allowed nesting has to load, so the
        // limit does not hit ordinary folders.
        const QString path = writeFile(dir, QStringLiteral("folders.vgr"), nestedInFolders(100));
        auto database = databaseWithChain();
        auto report = ReportSPtr::create();
        std::unique_ptr<Package> package = readUrl(database, QUrl::fromLocalFile(path), report);
        ASSERT_NE(package, nullptr) << report->toText(2).toStdString();
    }
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"20000 folders", nestedInFolders(20000), "Elements nested deeper than 256"},
        {"nested entities", withEntities(true), "Document type declarations are not accepted"},
        {"one entity 200000 times", withEntities(false), "Document type declarations are not accepted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is used again for each case; writing truncates, so nothing of a longer earlier
        // file remains.
        const QString path = writeFile(dir, QStringLiteral("hostile.vgr"), c.bytes);
        auto database = databaseWithChain();
        auto report = ReportSPtr::create();
        EXPECT_EQ(readUrl(database, QUrl::fromLocalFile(path), report), nullptr);
        const QStringList lines = texts(report);
        ASSERT_EQ(lines.size(), 2) << report->toText(2).toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("4|Xml read error :\n"))) << lines[0].toStdString();
        // Only the reason is looked for, because the message around it may carry more text. It
        // tells the depth limit and the refused declaration apart from an ordinary syntax error.
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.reason))) << lines[0].toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("4|Failed to create package"));
    }
}
