// The start-up check of the crash reporter on a crash database filled by a
// real crashed child and by hand, with the crash dialog answered through its
// widgets and the report posted to a server on 127.0.0.1.
#include "crash/CrashCapture.h"
#include "crash/CrashReportDatabase.h"
#include "crash/CrashReporter.h"

#include "reports/CrashReportDialog.h"

#include "network/NetworkTestSupport.h"
#include "reports/ReportTestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Tev::CrashCheckResult;
using Tev::CrashReporter;
using Tev::CrashReporterSettings;
using Tev::NetTest::HttpRequestRecord;
using Tev::NetTest::HttpResponse;
using Tev::NetTest::TestHttpServer;
using Tev::ReportTest::decodedAttachments;
using Tev::ReportTest::jsonResponse;
using Tev::ReportTest::ModalDriver;
using Tev::ReportTest::parseJson;
using Tev::ReportTest::writeFile;

// How the driver closes the crash dialog for the test. Submit fills in the fields first, Cancel
// clicks at once.
enum class Answer { Submit, Cancel };

// GoogleTest builds a new fixture for each test, so the server, the settings and the dialog count
// start fresh. A test places dumps in the database folder, chooses the server's reply and the
// dialog's answer, and only then runs a CrashReporter, because the dialog is answered from within
// that call.
class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Tev::NetTest::ensureNetworkService(), nullptr);
        ASSERT_TRUE(server.isListening());
        // Reports go to the origin of the local test server. This has to be set before a check
        // runs, or the posted report would not reach the server whose requests the tests count.
        settings.set(Tev::Reports::reportServerKey(), server.origin());
        answer(jsonResponse(R"({"success":true,"bug_id":"5"})"));
        database = CrashReporter::databasePath();
        // The tests put dumps here before any reporter has run, so the folder must exist
        // beforehand.
        ASSERT_TRUE(QDir().mkpath(database));
        writeFile(settings.path("log.txt"), "log text");
        reporterSettings.productName = QStringLiteral("Sorbex Crucivel");
        reporterSettings.product = QStringLiteral("crucivel");
        reporterSettings.buildId = QStringLiteral("2.1.0 (abc)");
        // One attachment exists and the other does not, so each sent report also shows that a
        // missing file is left out without stopping the sending.
        reporterSettings.attachments = QStringList{settings.path("log.txt"), settings.path("gone.txt")};
        reporterSettings.extraFieldsPath = settings.path("log.txt.json");
        respondToDialog(Answer::Submit);
    }

    // The handler keeps its own copy of the response and gives it to each request until the next
    // call replaces it. A test may therefore pass a temporary.
    void answer(const HttpResponse& response)
    {
        server.setHandler([response](const HttpRequestRecord&) { return response; });
    }

    // Installs the answer for later dialogs and replaces the previous one. It must be in place
    // before the check starts, as the test's own code does not go on until the dialog has closed.
    void respondToDialog(Answer response)
    {
        driver.setHandler([this, response](QWidget* modal) {
            auto* dialog = qobject_cast<Tev::CrashReportDialog*>(modal);
            // Other modal windows, such as the critical message box, are not handled here and do
            // not add to dialogsShown.
            if (!dialog)
                return false;
            ++dialogsShown;
            if (response == Answer::Cancel) {
                QTest::mouseClick(dialog->findChild<QPushButton*>("cancel"), Qt::LeftButton);
                return true;
            }
            dialog->findChild<QPlainTextEdit*>("description")->setPlainText(QStringLiteral("It crashed."));
            dialog->findChild<QLineEdit*>("email")->setText(QStringLiteral("user@example.org"));
            // The box is ticked explicitly, so the checks on attachments do not depend on its
            // initial state.
            dialog->findChild<QCheckBox*>("sendReportFilesCheckBox")->setChecked(true);
            QTest::mouseClick(dialog->findChild<QPushButton*>("submit"), Qt::LeftButton);
            return true;
        });
    }

    // Writes a dump under a new random UUID and returns its full path. The age moves the
    // modification time into the past, which decides what counts as newest: with ages 600 and 5,
    // the second dump is the newer one whatever the order of the calls.
    QString addDump(const QByteArray& content, const QString& suffix = QStringLiteral(".dmp"), int ageSeconds = 0)
    {
        const QString path = database + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix;
        writeFile(path, content);
        QFile file(path);
        // ReadWrite keeps the content just written, where WriteOnly alone would empty the file.
        // The time is set after the writing, since writing would move it to the present again.
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        return path;
    }

    // Gives bare file names, so a caller has to put the database folder in front to open one.
    QStringList reportFiles() const { return QDir(database).entryList({"*.dmp", "*.DMP"}, QDir::Files); }

    Tev::ReportTest::ScopedReportSettings settings;
    TestHttpServer server;
    ModalDriver driver;
    QString database;
    // Tests change these fields and then construct a new CrashReporter, so that the reporter sees
    // the changed values.
    CrashReporterSettings reporterSettings;
    int dialogsShown = 0;
};

TEST_F(CrashReporterTest, ACrashedChildsReportIsOfferedOnceAndPostedWithItsDump)
{
    QProcess child;
    child.start(QStringLiteral(CRASH_CHILD_PATH), {database, QStringLiteral("segv")});
    ASSERT_TRUE(child.waitForFinished(20000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(reportFiles().size(), 1);
    QFile dumpFile(database + "/" + reportFiles().front());
    ASSERT_TRUE(dumpFile.open(QIODevice::ReadOnly));
    // The dump is read before the check because a successful sending deletes it. The copy is
    // compared with the attachment below.
    const QByteArray dump = dumpFile.readAll();
    dumpFile.close();

    CrashReporter reporter(reporterSettings);
    // The fields are given with "session" first, but the map orders them by key, so the tags
    // arrive as gpu and then session.
    reporter.saveExtraFields({{"session", "42"}, {"gpu", "llvmpipe"}});
    const CrashCheckResult result = reporter.checkForPreviousCrash(database);
    EXPECT_TRUE(result.crashFound);
    EXPECT_TRUE(result.reportSent);
    EXPECT_EQ(dialogsShown, 1);
    ASSERT_EQ(server.requestCount(), 1);
    const HttpRequestRecord request = server.requests().front();
    EXPECT_EQ(request.target, "/api/crash");
    const Json::Value report = parseJson(request.body);
    EXPECT_EQ(report["build_id"].asString(), "2.1.0 (abc)");
    const auto files = decodedAttachments(report);
    // The dump travels under the fixed name dump.dmp and not under its UUID. With log.txt that
    // makes two files, and gone.txt is not among them.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at("dump.dmp"), dump);
    // The attachment that no longer exists was dropped before the dialog opened.
    EXPECT_EQ(files.at("log.txt"), "log text");
    ASSERT_EQ(report["tags"].size(), 2u);
    EXPECT_EQ(report["tags"][0].asString(), "gpu=llvmpipe");
    EXPECT_EQ(report["tags"][1].asString(), "session=42");
    EXPECT_TRUE(reportFiles().isEmpty());

    // The same reporter looks again after the dump was sent and removed. It finds nothing, and the
    // dialog count stays at one.
    const CrashCheckResult again = reporter.checkForPreviousCrash(database);
    EXPECT_FALSE(again.crashFound);
    EXPECT_FALSE(again.reportSent);
    EXPECT_EQ(dialogsShown, 1);
}

TEST_F(CrashReporterTest, OnlyAFailedSendingKeepsTheDump)
{
    // Pairs a server reply and a user's answer with the expected outcome. A cancelled dialog
    // counts as dealt with, so its dump goes although nothing was sent; a refused report keeps its
    // dump for another attempt.
    struct Case {
        const char* name;
        HttpResponse response;
        Answer answer;
        bool sent;
        bool kept;
    };
    const Case cases[] = {
        {"sent", jsonResponse(R"({"success":true})"), Answer::Submit, true, false},
        {"sending failed", jsonResponse(R"({"success":false})"), Answer::Submit, false, true},
        {"cancelled", jsonResponse(R"({"success":true})"), Answer::Cancel, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case with the failed sending leaves its dump behind. Without emptying the folder,
        // the cancelled case would start with two dumps.
        QDir(database).removeRecursively();
        QDir().mkpath(database);
        const QString dump = addDump("dump");
        answer(c.response);
        respondToDialog(c.answer);
        driver.clear();
        const CrashCheckResult result = CrashReporter(reporterSettings).checkForPreviousCrash(database);
        // A crash counts as found in all three cases, whether or not its report was sent. The two
        // results are therefore independent.
        EXPECT_TRUE(result.crashFound);
        EXPECT_EQ(result.reportSent, c.sent);
        EXPECT_EQ(QFile::exists(dump), c.kept);
    }
}

TEST_F(CrashReporterTest, OfTwoDumpsOnlyTheNewestIsOfferedAndTheOtherDeleted)
{
    const QString older = addDump("older", QStringLiteral(".dmp"), 600);
    const QString newer = addDump("newer", QStringLiteral(".dmp"), 5);
    // The server refuses the report so that the newer dump stays. The missing older one then shows
    // that it was deleted for being older, not as part of a successful sending.
    answer(jsonResponse(R"({"success":false})"));
    const CrashCheckResult result = CrashReporter(reporterSettings).checkForPreviousCrash(database);
    EXPECT_TRUE(result.crashFound);
    EXPECT_FALSE(result.reportSent);
    EXPECT_EQ(dialogsShown, 1);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(decodedAttachments(parseJson(server.requests().front().body)).at("dump.dmp"), "newer");
    // The failed one stays for the next start; the other is gone whatever the outcome.
    EXPECT_TRUE(QFile::exists(newer));
    EXPECT_FALSE(QFile::exists(older));
}

// Only dumps this user wrote are offered and sent: a link named like a dump
// (to a file of the user's or of anyone else) and a dump of another user are
// passed over, and the file a link names is never read.
TEST_F(CrashReporterTest, LinksAndDumpsOfOtherUsersAreNeverSent)
{
    // Only root can give a file to another user here, so the test is skipped for other accounts.
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing owners needs root";
    const QString secret = settings.path("secret.txt");
    writeFile(secret, "private text");
    // The link has a valid report name and its target belongs to the current user. Checking the
    // owner of the target would let it through, so the link itself has to be recognised.
    const QString link = database + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".dmp";
    ASSERT_TRUE(QFile::link(secret, link));
    const QString theirs = addDump("their dump");
    // Root can read the file whoever owns it, so a failed read cannot be what hides this dump.
    // Only a check of the owner can pass over it.
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);

    CrashCheckResult result = CrashReporter(reporterSettings).checkForPreviousCrash(database);
    EXPECT_FALSE(result.crashFound);
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_EQ(server.requestCount(), 0);

    // With a dump of its own beside them, that one alone is sent.
    const QString own = addDump("own dump", QStringLiteral(".dmp"), 600);
    result = CrashReporter(reporterSettings).checkForPreviousCrash(database);
    EXPECT_TRUE(result.crashFound);
    EXPECT_TRUE(result.reportSent);
    ASSERT_EQ(server.requestCount(), 1);
    const std::string body = server.requests().front().body.toStdString();
    EXPECT_EQ(decodedAttachments(parseJson(server.requests().front().body)).at("dump.dmp"), "own dump");
    EXPECT_EQ(body.find("private text"), std::string::npos);
    EXPECT_FALSE(QFile::exists(own));
    // The text is 12 bytes long. The size shows that the file behind the link was neither deleted
    // nor cut short while the database was cleaned up.
    EXPECT_EQ(QFileInfo(secret).size(), 12);
}

// The dialog reads the dump again when it sends it: by then it must still be
// this user's own file, so a link swapped in after the check adds nothing.
TEST_F(CrashReporterTest, ADumpSwappedForALinkIsNotAttached)
{
    const QString secret = settings.path("secret.txt");
    writeFile(secret, "private text");
    // The attachment functions are called directly, without the database, so the name needs no
    // UUID. The link stands for a dump that was replaced between the check and the sending.
    const QString path = database + "/swapped.dmp";
    ASSERT_TRUE(QFile::link(secret, path));
    Tev::NetUtils::JsonVal report(Json::objectValue);
    // The report starts with an empty attachments object, so a member found later can only come
    // from the calls below.
    report["attachments"] = Tev::NetUtils::JsonVal(Json::objectValue);
    Tev::ReportDialog::addOwnAttachment(report, QStringLiteral("dump.dmp"), path);
    EXPECT_FALSE(report["attachments"].isMember("dump.dmp"));
    // A bug report's attachment the user picked may be a link.
    Tev::ReportDialog::addAttachment(report, QStringLiteral("picked.txt"), path);
    EXPECT_TRUE(report["attachments"].isMember("picked.txt"));
}

// The database lists a file ending in .DMP, but the reporter rejects it as a bad dump file. An
// empty build id is rejected as well. In both cases a crash is found, yet neither the dialog nor
// the server is reached.
TEST_F(CrashReporterTest, FaultyEntriesGiveTheCriticalBoxAndAreDeleted)
{
    struct Case {
        const char* name;
        QString suffix;
        QString buildId;
        QString error;
    };
    const Case cases[] = {
        {"capital suffix", QStringLiteral(".DMP"), QStringLiteral("2.1.0"), QStringLiteral("bad dump file")},
        {"no build id", QStringLiteral(".dmp"), QString(), QStringLiteral("no build id")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the boxes recorded in the previous round, so the count of one below refers to this
        // case alone.
        driver.clear();
        const QString dump = addDump("dump", c.suffix);
        reporterSettings.buildId = c.buildId;
        const CrashCheckResult result = CrashReporter(reporterSettings).checkForPreviousCrash(database);
        EXPECT_TRUE(result.crashFound);
        EXPECT_FALSE(result.reportSent);
        ASSERT_EQ(driver.boxes().size(), 1u);
        EXPECT_EQ(driver.boxes().front().icon, QMessageBox::Critical);
        EXPECT_EQ(driver.boxes().front().title, "crucivel");
        EXPECT_EQ(driver.boxes().front().text, "Crash reporter critical error: " + c.error);
        // The faulty entry is removed even though nothing was sent. If it stayed, the next check
        // would find it and show the same box again.
        EXPECT_FALSE(QFile::exists(dump));
    }
    // Checked after the loop, so these zeros cover both cases together.
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CrashReporterTest, ExtraFieldsFileRoundTripsAndBadFilesGiveNoFields)
{
    CrashReporter reporter(reporterSettings);
    reporter.saveExtraFields({{"b", "two"}, {"a", "one \"quoted\""}});
    QFile file(reporterSettings.extraFieldsPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    // Comparing the exact bytes fixes the format: keys in map order although "b" was given first,
    // four spaces of indentation, escaped quotes and a line break at the end.
    EXPECT_EQ(text, "{\n    \"a\": \"one \\\"quoted\\\"\",\n    \"b\": \"two\"\n}\n");
    EXPECT_EQ(reporter.readExtraFields(), (QMap<QString, QString>{{"a", "one \"quoted\""}, {"b", "two"}}));

    // An array, a cut object, an empty file and bytes that are not valid text all give an empty
    // map. In a valid object, a value that is no string keeps its key and becomes empty, so the
    // number 3 under "n" reads as "".
    const std::pair<QByteArray, QMap<QString, QString>> cases[] = {
        {"[\"a\", \"b\"]", {}},
        {"{\"a\": ", {}},
        {"", {}},
        {"\xff\xfe garbage", {}},
        {"{\"n\": 3, \"o\": {\"x\": 1}, \"s\": \"text\"}", {{"n", ""}, {"o", ""}, {"s", "text"}}},
    };
    for (const auto& [content, expected] : cases) {
        writeFile(reporterSettings.extraFieldsPath, content);
        EXPECT_EQ(reporter.readExtraFields(), expected) << content.toStdString();
    }
    // A missing file is treated like a faulty one and gives no fields.
    QFile::remove(reporterSettings.extraFieldsPath);
    EXPECT_TRUE(reporter.readExtraFields().isEmpty());

    // A file that cannot be written leaves nothing behind.
    reporterSettings.extraFieldsPath = settings.path("no/such/folder/fields.json");
    // The parent folders do not exist, so the file cannot be opened for writing. The call has to
    // return normally all the same.
    CrashReporter(reporterSettings).saveExtraFields({{"a", "b"}});
    EXPECT_FALSE(QFile::exists(reporterSettings.extraFieldsPath));
}

TEST_F(CrashReporterTest, MutatedExtraFieldsFilesReadWithoutHarm)
{
    CrashReporter reporter(reporterSettings);
    reporter.saveExtraFields({{"gpu", "llvmpipe"}, {"session", "42"}, {"path", "/home/user/a b.txt"}});
    QFile file(reporterSettings.extraFieldsPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    // Every cut before the closing brace leaves no object.
    for (int length = 0; length <= text.lastIndexOf('}'); ++length) {
        writeFile(reporterSettings.extraFieldsPath, text.left(length));
        EXPECT_TRUE(reporter.readExtraFields().isEmpty()) << length;
    }
    // The fixed start value gives the same 300 mutations in each run, so a failure can be
    // repeated. The unsigned arithmetic wraps around by definition.
    quint32 seed = 99;
    for (int round = 0; round < 300; ++round) {
        QByteArray mutated = text;
        // Replaces one to three bytes: round 0 gives one, round 5 gives three, as 5 % 3 is 2. The
        // position comes from the remainder and the new byte from the top eight bits. A position
        // may come up twice.
        for (int flips = 0; flips < 1 + round % 3; ++flips) {
            seed = seed * 1664525u + 1013904223u;
            mutated[static_cast<int>(seed % static_cast<quint32>(mutated.size()))] = static_cast<char>(seed >> 24);
        }
        writeFile(reporterSettings.extraFieldsPath, mutated);
        // Damage may lose fields or change their text, so the content is not compared. The test
        // asks only that reading returns and gives no more than the three fields saved.
        EXPECT_LE(reporter.readExtraFields().size(), 3);
    }
}

TEST_F(CrashReporterTest, StartMakesTheDatabaseChecksItAndInstallsTheCapture)
{
    // Undoes the folder made in SetUp, so that start has to create the database itself.
    QDir(database).removeRecursively();
    const CrashCheckResult result = CrashReporter(reporterSettings).start();
    EXPECT_FALSE(result.crashFound);
    EXPECT_FALSE(result.reportSent);
    EXPECT_TRUE(QDir(database).exists());
    // The temporary reporter is already destroyed at this point, so the installed capture must not
    // depend on its lifetime.
    EXPECT_TRUE(Tev::CrashCapture::isHandlerInstalled());
    EXPECT_EQ(dialogsShown, 0);
}

} // namespace
