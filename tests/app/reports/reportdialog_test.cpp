// The bug and crash report dialogs driven through their widgets under Xvfb,
// sending to a report server on 127.0.0.1.
#include "reports/BugReportDialog.h"
#include "reports/CrashReportDialog.h"

#include "ReportTestSupport.h"
#include "network/NetworkTestSupport.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Tev::BugReportDialog;
using Tev::CrashReportDialog;
using Tev::NetTest::HttpRequestRecord;
using Tev::NetTest::HttpResponse;
using Tev::NetTest::TestHttpServer;
using Tev::NetTest::waitFor;
using Tev::ReportTest::decodedAttachments;
using Tev::ReportTest::jsonResponse;
using Tev::ReportTest::ModalDriver;
using Tev::ReportTest::parseJson;
using Tev::ReportTest::writeFile;

// Looks a widget up by object name and type, so the names used in the tests must match those set
// in the dialogs. EXPECT_NE doesn't stop the test: a missing widget is reported by name, and the
// null pointer still goes back to the caller.
template <typename T>
T* child(QWidget& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// GoogleTest builds a new fixture for each test, so request counts, recorded boxes and stored
// choices start afresh. Member order matters: settings is constructed first and destroyed last, so
// the private stores are in place for as long as the server and the driver live.
class ReportDialogTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The server address goes into the
    // settings before a test builds its dialog, and the default reply is a success with reference
    // 42, so tests call answer() just to get something else.
    void SetUp() override
    {
        ASSERT_NE(Tev::NetTest::ensureNetworkService(), nullptr);
        ASSERT_TRUE(server.isListening());
        settings.set(Tev::Reports::reportServerKey(), server.origin());
        answer(jsonResponse(R"({"success":true,"bug_id":"42"})"));
    }

    void answer(const HttpResponse& response)
    {
        // The reply is captured by copy because the handler outlives the caller's argument, which
        // is often a temporary. It serves each later request until answer() is called again.
        server.setHandler([response](const HttpRequestRecord&) { return response; });
    }

    // Picks `path` in the next file dialog, or cancels it when `path` is empty.
    void chooseInFileDialog(const QString& path)
    {
        // Call this before clicking the button that opens the file dialog: the click doesn't
        // return until that dialog closes, and the driver's timer runs this handler meanwhile. The
        // path is captured by value since the handler stays installed after this method returns.
        driver.setHandler([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            // Returning false leaves the window unhandled, so the driver offers it again at its
            // next poll, 20 ms later.
            if (!dialog)
                return false;
            if (path.isEmpty()) {
                dialog->reject();
                return true;
            }
            // selectFile leaves the name field alone while that field has the
            // focus, so the path is typed into it as a user would.
            dialog->selectFile(path);
            // fileNameEdit is the name field inside Qt's own file dialog. A native platform dialog
            // has no such child, and then the selectFile call above is all that sets the path.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual, so QFileDialog's override still runs and may refuse to close, for
            // example when the file doesn't exist.
            static_cast<QDialog*>(dialog)->accept();
            // If accept() left the dialog open, this reports it as not handled and the next poll
            // tries again, so the click isn't left waiting on a single attempt.
            return !dialog->isVisible();
        });
    }

    // Types into the summary and description, which adds to the text already there, so it suits
    // dialogs built with empty texts. The email is cleared first because a dialog starts with the
    // stored address.
    void fillBugForm(BugReportDialog& dialog, const QString& email = QStringLiteral("user@example.org"))
    {
        QTest::keyClicks(child<QLineEdit>(dialog, "summary"), QStringLiteral("Viewport goes black"));
        QTest::keyClicks(child<QPlainTextEdit>(dialog, "description"), QStringLiteral("After loading a mesh."));
        child<QLineEdit>(dialog, "email")->clear();
        QTest::keyClicks(child<QLineEdit>(dialog, "email"), email);
    }

    // Returns without waiting for the reply, which arrives through the event loop, so callers wait
    // for a visible effect of it. After a successful bug report the same button reads "Close" and
    // ends the dialog.
    void submit(QWidget& dialog) { QTest::mouseClick(child<QPushButton>(dialog, "submit"), Qt::LeftButton); }

    // Needs at least one received request, since back() on an empty list is undefined. Callers
    // first wait until the dialog has finished or reports success.
    Json::Value lastReport() const { return parseJson(server.requests().back().body); }

    Tev::ReportTest::ScopedReportSettings settings;
    TestHttpServer server;
    ModalDriver driver;
};

TEST_F(ReportDialogTest, BugReportReachesTheServerWithItsMembersFilesAndSignature)
{
    const QString log = settings.path("log/a.txt");
    // The folders must exist beforehand: QFile doesn't create them, and writeFile silently writes
    // nothing when the file can't be opened.
    QDir().mkpath(settings.path("log"));
    QDir().mkpath(settings.path("one"));
    QDir().mkpath(settings.path("two"));
    writeFile(log, "log text");
    writeFile(settings.path("one/a.txt"), "second a");
    writeFile(settings.path("two/a.txt"), "third a");
    const QString shot = settings.path("shot.png");
    writeFile(shot, QByteArray(1000, 'p'));

    // QMap iterates in key order, not in the order written here, so "app" comes before "os" and
    // the tags below are expected as app=2.1.0, then os=linux.
    QMap<QString, QString> fields{{"os", "linux"}, {"app", "2.1.0"}};
    BugReportDialog dialog(QStringLiteral("crucivel"), {log, settings.path("one/a.txt"), settings.path("two/a.txt")},
                           QString(), QString(), QString(), 0, fields);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Bug Report");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    // isVisible() is false for every child of a window that isn't shown, so this check means
    // something only after show().
    EXPECT_FALSE(child<QLabel>(dialog, "result")->isVisible());
    fillBugForm(dialog);
    chooseInFileDialog(shot);
    QTest::mouseClick(child<QPushButton>(dialog, "attachment"), Qt::LeftButton);
    EXPECT_EQ(child<QPushButton>(dialog, "attachment")->text(), "shot.png");
    child<QCheckBox>(dialog, "sendReportFilesCheckBox")->setChecked(true);

    submit(dialog);
    ASSERT_TRUE(waitFor([&] { return child<QLabel>(dialog, "result")->isVisible(); }));
    // Fatal on purpose: front() on the next line needs a request to be there.
    ASSERT_EQ(server.requestCount(), 1);
    const HttpRequestRecord request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/bug");
    EXPECT_EQ(request.header("User-Agent"), "Quorvane");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The user name is a UUID in braces and the password is the Base64 SHA-1 of salt, user and
    // salt joined. A server that knows the salt can recompute the password from the user name
    // alone.
    const auto [user, password] = Tev::ReportTest::basicCredentials(request.header("Authorization"));
    EXPECT_FALSE(QUuid::fromString(user).isNull()) << user.toStdString();
    // fromString also accepts a UUID without braces, so they are checked separately. They count
    // because the digest is taken over the user name exactly as sent.
    EXPECT_TRUE(user.startsWith('{') && user.endsWith('}'));
    EXPECT_EQ(password, Tev::ReportTest::serverDigest(user));

    const Json::Value report = parseJson(request.body);
    EXPECT_EQ(report["product"].asString(), "crucivel");
    EXPECT_EQ(report["title"].asString(), "Viewport goes black");
    EXPECT_EQ(report["desc"].asString(), "After loading a mesh.");
    EXPECT_EQ(report["email"].asString(), "user@example.org");
    ASSERT_TRUE(report["tags"].isArray());
    ASSERT_EQ(report["tags"].size(), 2u);
    EXPECT_EQ(report["tags"][0].asString(), "app=2.1.0");
    EXPECT_EQ(report["tags"][1].asString(), "os=linux");
    const auto files = decodedAttachments(report);
    // Three of the files are called a.txt. The first keeps its name and the others get a number
    // before the extension, a_2.txt and a_3.txt, in the order of the list, so none replaces
    // another in the JSON object.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files.at("a.txt"), "log text");
    EXPECT_EQ(files.at("a_2.txt"), "second a");
    EXPECT_EQ(files.at("a_3.txt"), "third a");
    EXPECT_EQ(files.at("shot.png"), QByteArray(1000, 'p'));

    EXPECT_EQ(child<QLabel>(dialog, "result")->text(), "Your report was successfully sent (ref:42)!");
    EXPECT_EQ(child<QPushButton>(dialog, "submit")->text(), "Close");
    EXPECT_FALSE(child<QPushButton>(dialog, "cancel")->isVisible());
    EXPECT_TRUE(dialog.isReportSent());
    EXPECT_TRUE(driver.boxes().empty());

    // "Close" ends the dialog without sending again.
    submit(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    // Gives a second request time to arrive; counting at once could miss it.
    Tev::NetTest::spin(100);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(ReportDialogTest, WithConsentClearedOnlyTheChosenFileGoes)
{
    writeFile(settings.path("log.txt"), "log text");
    const QString shot = settings.path("shot.zip");
    writeFile(shot, "zip bytes");
    BugReportDialog dialog(QStringLiteral("crucivel"), {settings.path("log.txt")}, QString(), QString(), QString(), 0,
                           {});
    dialog.show();
    fillBugForm(dialog);
    chooseInFileDialog(shot);
    QTest::mouseClick(child<QPushButton>(dialog, "attachment"), Qt::LeftButton);
    child<QCheckBox>(dialog, "sendReportFilesCheckBox")->setChecked(false);
    submit(dialog);
    ASSERT_TRUE(waitFor([&] { return dialog.isReportSent(); }));
    const Json::Value report = lastReport();
    const auto files = decodedAttachments(report);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.at("shot.zip"), "zip bytes");
    // This dialog was given no fields, and tags must still be an array. The type is checked
    // because size() is 0 for a JSON null as well.
    ASSERT_TRUE(report["tags"].isArray());
    EXPECT_EQ(report["tags"].size(), 0u);
    EXPECT_FALSE(Tev::ReportDialog::storedSendAdditionalInformation());
}

// One dialog goes through all the replies, so each round also shows that the form can be submitted
// again after the failure before it. Success has to be the JSON boolean true inside an object: 1,
// "true" and a bare true all count as failures.
TEST_F(ReportDialogTest, EveryReplyButABooleanSuccessFailsAndTheFormStaysOpen)
{
    struct Case {
        const char* name;
        HttpResponse response;
    };
    // The body is valid JSON with success set to true and a little over 2 MiB long, so its size is
    // the one reason to refuse it.
    HttpResponse huge = jsonResponse("{\"success\":true,\"pad\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}");
    HttpResponse silent;
    silent.silent = true;
    HttpResponse slow = jsonResponse(R"({"success":true,"bug_id":"1"})");
    // The body is a valid success, but its 3000 ms trickle runs past the 500 ms reply timeout set
    // below, so the dialog has to give up on time and not on content.
    slow.trickleMs = 3000;
    const std::vector<Case> cases{
        {"success as 1", jsonResponse(R"({"success":1,"bug_id":"1"})")},
        {"success as text", jsonResponse(R"({"success":"true","bug_id":"1"})")},
        {"success false", jsonResponse(R"({"success":false,"bug_id":"1"})")},
        {"no success", jsonResponse(R"({"bug_id":"1"})")},
        {"array", jsonResponse(R"([{"success":true}])")},
        {"number", jsonResponse("42")},
        {"string", jsonResponse(R"("success")")},
        {"boolean", jsonResponse("true")},
        {"not json", jsonResponse("<html>oops</html>")},
        {"server error", jsonResponse("", 500)},
        {"huge body", huge},
        {"no answer", silent},
        {"slow body", slow},
    };
    BugReportDialog dialog(QStringLiteral("crucivel"), {}, QString(), QString(), QString(), 0, {});
    dialog.setReplyTimeout(500);
    dialog.show();
    fillBugForm(dialog, QStringLiteral("first@example.org"));
    child<QCheckBox>(dialog, "sendReportFilesCheckBox")->setChecked(false);
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.response);
        // Without this the boxes of earlier rounds would still be counted, and the wait for
        // exactly one box would fail from the second round on.
        driver.clear();
        submit(dialog);
        ++sent;
        ASSERT_TRUE(waitFor([&] { return driver.boxes().size() == 1; }, 10000));
        // One submission makes one request, so a failed report isn't resent on its own.
        EXPECT_EQ(server.requestCount(), sent);
        EXPECT_EQ(driver.boxes().front().icon, QMessageBox::Critical);
        // The link is the support forum address that ScopedReportSettings stores in its
        // constructor.
        EXPECT_EQ(driver.boxes().front().text,
                  "Your bug report could not be sent.<br>You can try again later or report it online now at "
                  "<br><a href='https://forum.test/support'>https://forum.test/support</a>");
        EXPECT_FALSE(dialog.isReportSent());
        EXPECT_FALSE(child<QLabel>(dialog, "result")->isVisible());
        EXPECT_EQ(child<QPushButton>(dialog, "submit")->text(), "Submit");
        EXPECT_TRUE(child<QPushButton>(dialog, "submit")->isEnabled());
        EXPECT_TRUE(child<QPushButton>(dialog, "cancel")->isVisible());
        EXPECT_TRUE(child<QPushButton>(dialog, "cancel")->isEnabled());
        EXPECT_TRUE(dialog.isVisible());
    }
    // The choices were stored although every report failed.
    EXPECT_EQ(Tev::ReportDialog::storedEmail(), "first@example.org");
    EXPECT_FALSE(Tev::ReportDialog::storedSendAdditionalInformation());

    // A success without a reference shows nothing in its place.
    answer(jsonResponse(R"({"success":true})"));
    // The fields still hold what was typed before the thirteen failures, so the form is sent again
    // without filling it in.
    submit(dialog);
    ASSERT_TRUE(waitFor([&] { return dialog.isReportSent(); }));
    EXPECT_EQ(child<QLabel>(dialog, "result")->text(), "Your report was successfully sent (ref:)!");
}

// Without a report address the dialog says at once that nothing can be
// sent, and Submit cannot be pressed: filled in, the form seemed to send and
// stayed open.
TEST_F(ReportDialogTest, WithoutAReportServerTheDialogSaysItCannotSend)
{
    settings.set(Tev::Reports::reportServerKey(), QString());
    BugReportDialog dialog(QStringLiteral("crucivel"), {}, QString(), QString(), QStringLiteral("The disclaimer."), 0,
                           {});
    dialog.show();
    // With every field valid, the disabled Submit below can't be put down to a faulty form.
    fillBugForm(dialog);
    EXPECT_EQ(child<QLabel>(dialog, "disclaimer")->text().toStdString(),
              "No report address is set in this build: the report cannot be sent. File > Export log… saves the log "
              "to hand it on another way.");
    EXPECT_FALSE(child<QPushButton>(dialog, "submit")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(dialog, "cancel")->isEnabled());
    EXPECT_EQ(server.requestCount(), 0);
    // In the program's colours the disabled Submit looks it: its text is
    // dimmer than Cancel's beside it.
    QFile styleSheet(Tev::Test::dataPath(QStringLiteral("../../crucgui/StyleSheets/QWidgets.qss")));
    ASSERT_TRUE(styleSheet.open(QIODevice::ReadOnly | QIODevice::Text));
    dialog.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    // Renders the button and returns its highest grey value, from 0 to 255. This stands for the
    // text colour as long as the text is lighter than the rest of the button.
    const auto brightestText = [&dialog](const char* name) {
        const QImage image = child<QPushButton>(dialog, name)->grab().toImage();
        int brightest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                brightest = std::max(brightest, qGray(image.pixel(x, y)));
        }
        return brightest;
    };
    // The margin of 60 grey levels asks for a difference that shows: if Submit peaks at 120,
    // Cancel must reach at least 181.
    EXPECT_LT(brightestText("submit") + 60, brightestText("cancel"));

    // With the address back, a new dialog shows the caller's disclaimer and enables Submit
    // although its form is empty, as the fields are checked when Submit is pressed.
    settings.set(Tev::Reports::reportServerKey(), server.origin());
    BugReportDialog served(QStringLiteral("crucivel"), {}, QString(), QString(), QStringLiteral("The disclaimer."), 0,
                           {});
    EXPECT_EQ(child<QLabel>(served, "disclaimer")->text(), QStringLiteral("The disclaimer."));
    EXPECT_TRUE(child<QPushButton>(served, "submit")->isEnabled());
}

TEST_F(ReportDialogTest, AttachmentLimitIsThirtyMebibytesAndCancellingClearsTheChoice)
{
    const QString exact = settings.path("exact.zip");
    const QString over = settings.path("over.zip");
    // 30 * 1024 * 1024 is 31457280, so the first file sits exactly on the limit and is accepted,
    // and the second is one byte over. resize() sets the length without writing the content.
    for (const auto& [path, size] : {std::pair{exact, qint64(31457280)}, std::pair{over, qint64(31457281)}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    BugReportDialog dialog(QStringLiteral("crucivel"), {}, QString(), QString(), QString(), 0, {});
    dialog.show();
    auto* button = child<QPushButton>(dialog, "attachment");

    chooseInFileDialog(exact);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "exact.zip");
    // "error" is a dynamic property. While it is unset, property() returns an invalid QVariant,
    // which reads as false.
    EXPECT_FALSE(button->property("error").toBool());

    // A refused file sets the error mark but leaves the earlier choice, so the button still shows
    // exact.zip. Cancelling afterwards clears both the mark and the choice.
    chooseInFileDialog(over);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->property("error").toBool());
    EXPECT_EQ(button->text(), "exact.zip");

    chooseInFileDialog(QString());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->property("error").toBool());
    EXPECT_EQ(button->text(), "No attachment");

    // Nothing chosen: the report carries no attachment.
    fillBugForm(dialog);
    submit(dialog);
    ASSERT_TRUE(waitFor([&] { return dialog.isReportSent(); }));
    EXPECT_TRUE(lastReport()["attachments"].isObject());
    EXPECT_EQ(lastReport()["attachments"].size(), 0u);
}

TEST_F(ReportDialogTest, FaultyFieldsAreMarkedAndNothingIsSentOrStored)
{
    struct Case {
        const char* summary;
        const char* description;
        const char* email;
        bool summaryError, descriptionError, emailError;
    };
    const Case cases[] = {
        {"", "text", "a@b.org", true, false, false},
        {"s", "", "a@b.org", false, true, false},
        {"s", "text", "@b.org", false, false, true},
        {"s", "text", "a@b.abcde", false, false, true},
        {"s", "text", "not an address", false, false, true},
        {"", "", "", true, true, true},
    };
    // Each case gets its own dialog, so no error mark carries over. The marks are read straight
    // after submit() because the fields are checked during the click, before anything goes to the
    // network.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.summary) + "|" + c.description + "|" + c.email);
        BugReportDialog dialog(QStringLiteral("crucivel"), {}, QString::fromUtf8(c.summary),
                               QString::fromUtf8(c.description), QString(), 0, {});
        dialog.show();
        child<QLineEdit>(dialog, "email")->setText(QString::fromUtf8(c.email));
        submit(dialog);
        EXPECT_EQ(child<QLineEdit>(dialog, "summary")->property("error").toBool(), c.summaryError);
        EXPECT_EQ(child<QPlainTextEdit>(dialog, "description")->property("error").toBool(), c.descriptionError);
        EXPECT_EQ(child<QLineEdit>(dialog, "email")->property("error").toBool(), c.emailError);
        EXPECT_TRUE(child<QPushButton>(dialog, "submit")->isEnabled());
    }
    Tev::NetTest::spin(100);
    EXPECT_EQ(server.requestCount(), 0);
    // The first two cases have a valid email and still nothing is stored: one faulty field holds
    // back the storing too. A report that passes the checks but fails to send does store its
    // choices.
    EXPECT_TRUE(Tev::ReportDialog::storedEmail().isEmpty());
}

TEST(ReportDialogServicesTest, EmailCheck)
{
    // The whole text must match, so a leading space or trailing words fail. The ending may have
    // four letters, as in INFO, but not six, as in museum; the form test above refuses five.
    const std::pair<const char*, bool> cases[] = {
        {"user@example.org", true},   {"First.Last+tag@mail.example.co", true}, {"USER@EXAMPLE.INFO", true},
        {"a_b%c-d@x-y.fr", true},     {"@example.org", false},                  {"user@example.museum", false},
        {"user@example", false},      {"user example@x.org", false},            {" user@example.org", false},
        {"user@example.org x", false}, {"", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(Tev::ReportDialog::isValidEmail(QString::fromUtf8(text)), valid) << text;
}

// Four paths are given and two files arrive: the empty one and the missing one are left out
// without stopping the report. The disabled summary still supplies the title.
TEST_F(ReportDialogTest, RepeatedNamesWithoutADotAndEmptyFilesAndTheInitialTexts)
{
    QDir().mkpath(settings.path("x"));
    QDir().mkpath(settings.path("y"));
    writeFile(settings.path("x/notes"), "first");
    writeFile(settings.path("y/notes"), "second");
    writeFile(settings.path("empty.txt"), "");
    BugReportDialog dialog(QStringLiteral("crucivel"),
                           {settings.path("x/notes"), settings.path("y/notes"), settings.path("empty.txt"),
                            settings.path("missing.txt")},
                           QStringLiteral("Given summary"), QStringLiteral("Given text"), QStringLiteral("My disclaimer"),
                           BugReportDialog::HideAttachment | BugReportDialog::DisableSummary, {});
    dialog.show();
    EXPECT_FALSE(child<QPushButton>(dialog, "attachment")->isVisible());
    EXPECT_FALSE(child<QLabel>(dialog, "attachment_label")->isVisible());
    EXPECT_FALSE(child<QLineEdit>(dialog, "summary")->isEnabled());
    EXPECT_EQ(child<QLabel>(dialog, "disclaimer")->text(), "My disclaimer");
    child<QLineEdit>(dialog, "email")->setText(QStringLiteral("user@example.org"));
    child<QCheckBox>(dialog, "sendReportFilesCheckBox")->setChecked(true);
    submit(dialog);
    ASSERT_TRUE(waitFor([&] { return dialog.isReportSent(); }));
    const Json::Value report = lastReport();
    EXPECT_EQ(report["title"].asString(), "Given summary");
    EXPECT_EQ(report["desc"].asString(), "Given text");
    const auto files = decodedAttachments(report);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at("notes"), "first");
    // The number goes between the base name and the dot, and the dot is written even when there is
    // no extension, hence "notes_2." with a dot at its end.
    EXPECT_EQ(files.at("notes_2."), "second");

    // The next dialog starts from the stored choices.
    BugReportDialog next(QStringLiteral("crucivel"), {}, QString(), QString(), QString(), 0, {});
    // This dialog isn't shown or filled in; it takes the address from the settings that the
    // previous submission wrote.
    EXPECT_EQ(child<QLineEdit>(next, "email")->text(), "user@example.org");
    EXPECT_TRUE(child<QCheckBox>(next, "sendReportFilesCheckBox")->isChecked());
}

// Inherits the server, settings and driver, and adds a helper for the crash form, where just the
// description and the email are filled in. The email is set rather than typed, which replaces an
// address stored by an earlier dialog.
class CrashReportDialogTest : public ReportDialogTest {
protected:
    void fillCrashForm(CrashReportDialog& dialog)
    {
        QTest::keyClicks(child<QPlainTextEdit>(dialog, "description"), QStringLiteral("It crashed on export."));
        child<QLineEdit>(dialog, "email")->setText(QStringLiteral("user@example.org"));
    }
};

TEST_F(CrashReportDialogTest, SendsTheDumpAndBuildIdAndClosesWithItsCode)
{
    const QString dump = settings.path("report.dmp");
    writeFile(dump, "dump bytes");
    writeFile(settings.path("log.txt"), "log text");
    struct Case {
        const char* name;
        HttpResponse response;
        bool consent;
        // The crash dialog closes itself after either outcome, with 1 when the report was accepted
        // and 100 when it was refused, whereas the bug dialog stays open after a failure.
        int code;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {"sent with consent", jsonResponse(R"({"success":true,"bug_id":"7"})"), true, 1, QMessageBox::Information},
        {"sent without consent", jsonResponse(R"({"success":true})"), false, 1, QMessageBox::Information},
        {"refused", jsonResponse(R"({"success":"true"})"), true, 100, QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.response);
        driver.clear();
        CrashReportDialog dialog(QStringLiteral("crucivel"), dump, {settings.path("log.txt")},
                                 QStringLiteral("Sorbex Crucivel"), QStringLiteral("2.1.0 (abc)"), QString(),
                                 {{"gpu", "llvmpipe"}});
        EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(child<QLabel>(dialog, "label_info")->text().contains("Sorbex Crucivel didn't shut down correctly."));
        // Attached before submitting, because the dialog finishes by itself and the signal would
        // otherwise be missed.
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        fillCrashForm(dialog);
        child<QCheckBox>(dialog, "sendReportFilesCheckBox")->setChecked(c.consent);
        // The server is shared by all the cases, so the count is compared with its value before
        // this submission.
        const int before = server.requestCount();
        submit(dialog);
        ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
        EXPECT_EQ(finished.front().front().toInt(), c.code);
        EXPECT_EQ(dialog.result(), c.code);
        ASSERT_EQ(server.requestCount(), before + 1);
        EXPECT_EQ(server.requests().back().target, "/api/crash");
        ASSERT_EQ(driver.boxes().size(), 1u);
        EXPECT_EQ(driver.boxes().front().icon, c.icon);
        EXPECT_EQ(driver.boxes().front().title, "Sorbex Crucivel");
        const Json::Value report = lastReport();
        EXPECT_EQ(report["build_id"].asString(), "2.1.0 (abc)");
        EXPECT_EQ(report["product"].asString(), "crucivel");
        // Expected in the case without consent too: in a crash report, clearing the check box
        // holds back the log but not the tags.
        EXPECT_EQ(report["tags"][0].asString(), "gpu=llvmpipe");
        const auto files = decodedAttachments(report);
        // The dump is sent under the fixed name dump.dmp, whatever its file is called; here it is
        // report.dmp.
        EXPECT_EQ(files.at("dump.dmp"), "dump bytes");
        // The dump goes in every case and consent decides about the log alone, so there are two
        // files with it and one without.
        EXPECT_EQ(files.size(), c.consent ? 2u : 1u);
        if (c.consent) {
            EXPECT_EQ(files.at("log.txt"), "log text");
        }
    }
}

TEST_F(CrashReportDialogTest, MissingDumpStillSendsAndCancelEndsWithZero)
{
    {
        CrashReportDialog dialog(QStringLiteral("crucivel"), settings.path("gone.dmp"), {}, QStringLiteral("Sorbex"),
                                 QStringLiteral("2.1.0"), QStringLiteral("Own disclaimer"), {});
        EXPECT_EQ(child<QLabel>(dialog, "label_disclaimer")->text(), "Own disclaimer");
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        fillCrashForm(dialog);
        submit(dialog);
        ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
        EXPECT_EQ(dialog.result(), 1);
        const Json::Value report = lastReport();
        // With no dump and no other files, attachments must still be an object; a null would pass
        // the isMember check below just as well.
        EXPECT_TRUE(report["attachments"].isObject());
        EXPECT_FALSE(report["attachments"].isMember("dump.dmp"));
    }
    {
        CrashReportDialog dialog(QStringLiteral("crucivel"), settings.path("gone.dmp"), {}, QStringLiteral("Sorbex"),
                                 QStringLiteral("2.1.0"), QString(), {});
        dialog.show();
        // Faulty fields first: marked, nothing sent.
        EXPECT_EQ(child<QLineEdit>(dialog, "email")->text(), "user@example.org");
        // The address was prefilled from the report sent in the first block. It is now made
        // invalid while the description is left empty, so both fields must be marked.
        child<QLineEdit>(dialog, "email")->setText(QStringLiteral("user@"));
        const int before = server.requestCount();
        submit(dialog);
        EXPECT_TRUE(child<QLineEdit>(dialog, "email")->property("error").toBool());
        EXPECT_TRUE(child<QPlainTextEdit>(dialog, "description")->property("error").toBool());
        QTest::mouseClick(child<QPushButton>(dialog, "cancel"), Qt::LeftButton);
        // Zero is QDialog::Rejected, which sets a cancelled report apart from a sent one (1) and a
        // refused one (100).
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_FALSE(dialog.isVisible());
        Tev::NetTest::spin(100);
        EXPECT_EQ(server.requestCount(), before);
    }
}

} // namespace
