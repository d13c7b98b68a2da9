// The process-wide pre-configuration request: the command-line options that
// make it, its dispatch to consumers, the export, and the user settings
// controller as a consumer of the default materials path.
#include "SettingsTestSupport.h"

#include "settings/ResourcesPreConfigurationRequest.h"
#include "settings/UserSettingsController.h"
#include "settings/UserSettingsControllerPrivate.h"

#include "support/OtherUser.h"

#include <QCommandLineParser>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Tev::Settings::ResourcesPreConfiguration;
using Tev::Settings::ResourcesPreConfigurationRequest;
using namespace Tev::SettingsTest;

namespace {

// Keeps a copy of each configuration applied to it and counts the exports, so a test can tell
// which of the two calls a dispatch made, and how often.
class RecordingConsumer : public Tev::Settings::ResourcesPreConfigurationConsumer {
public:
    void applyPreConfiguration(const ResourcesPreConfiguration& configuration) override
    {
        applied.push_back(configuration);
    }
    void exportPreConfiguration(ResourcesPreConfiguration& configuration) override
    {
        ++exported;
        // The test of the export looks for this value in the file written, which shows that what a
        // consumer fills in here reaches the file.
        configuration.defaultMaterialsPath = std::string("/exported");
    }
    std::vector<ResourcesPreConfiguration> applied;
    int exported = 0;
};

// The request is state of the whole process, and one that is already set is not replaced. So it is
// released before and after each test; a request left behind would win over the options the next
// test parses.
class PreConfigurationRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        declareSettingsOnce();
        Tev::Settings::releaseResourcesPreConfigurationRequest();
        // The materials folder has to exist before a configuration names it: a path that does not
        // exist makes the whole configuration fail to parse.
        QDir().mkpath(file("materials"));
    }
    void TearDown() override { Tev::Settings::releaseResourcesPreConfigurationRequest(); }

    // Only puts the path together under the root of the private home; nothing is created, so tests
    // also use it for files and folders that must be missing.
    QString file(const QString& name) const { return QDir(home.root()).filePath(name); }

    // The three options as the application declares them.
    bool parse(const QStringList& arguments)
    {
        // The parser is gone when this returns, while the request lives on until it is released.
        QCommandLineParser parser;
        parser.addOption({{"c", "resources-config-file"}, "apply", "resources.json"});
        parser.addOption({"resources-config-file-silent", "apply and quit", "resources.json"});
        parser.addOption({{"e", "export-resources-config-file"}, "export", "resources.json"});
        // QCommandLineParser takes the first entry for the program's name and skips it, so one is
        // put in front; without it the first option would be lost. parse() reports a bad command
        // line by returning false, where process() would end the test program.
        if (!parser.parse(QStringList{"program"} + arguments))
            return false;
        // True does not mean that there is a request: without any of the options the result is
        // true as well. False also covers a configuration file that was refused.
        return Tev::Settings::parseResourcesPreConfigurationOptions(parser);
    }

    // Returns the path of the file it wrote, so that a call can stand directly in an argument
    // list.
    QString configuration(const QString& name, const QByteArray& text)
    {
        writeBytes(file(name), text);
        return file(name);
    }

    // As a member it is made before SetUp() and destroyed after TearDown(), so the private home is
    // there for as long as a request can refer to files in it.
    ScopedSettingsHome home;
};

} // namespace

TEST_F(PreConfigurationRequestTest, OptionsMakeAtMostOneRequest)
{
    // No option at all is a valid command line: parsing succeeds, no request is made, and a
    // dispatch then calls neither method of the consumer.
    EXPECT_TRUE(parse({}));
    EXPECT_EQ(Tev::Settings::resourcesPreConfigurationRequest(), nullptr);
    RecordingConsumer idle;
    Tev::Settings::dispatchResourcesPreConfiguration(&idle);
    EXPECT_TRUE(idle.applied.empty());
    EXPECT_EQ(idle.exported, 0);

    // Both files must exist with valid content, because an option that applies a file reads it
    // while the options are parsed. The paths differ, so the url shows which option won.
    const QString first = configuration("first.json", R"({"defaultMaterialsPath": null})");
    const QString second = configuration("second.json", R"({"linkedLocalFolders": []})");
    struct Case {
        QStringList arguments;
        bool applyMode;
        bool quit;
        QString file;
    };
    // The order on the command line does not decide. Applying wins over applying silently, and
    // that wins over exporting: in the third row the silent option comes first, yet the request
    // names the first file and does not quit; in the last row -e comes first, yet the second file
    // is applied and the program quits.
    const Case cases[] = {
        {{"-c", first}, true, false, first},
        {{"--resources-config-file-silent", first}, true, true, first},
        {{"--resources-config-file-silent", second, "--resources-config-file", first}, true, false, first},
        {{"-e", file("export.json")}, false, true, file("export.json")},
        {{"-e", file("export.json"), "--resources-config-file-silent", second}, true, true, second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Without this each later row would still see the request of the first one.
        Tev::Settings::releaseResourcesPreConfigurationRequest();
        ASSERT_TRUE(parse(c.arguments));
        const ResourcesPreConfigurationRequest* request = Tev::Settings::resourcesPreConfigurationRequest();
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(Tev::Settings::isApplyMode(*request), c.applyMode);
        EXPECT_EQ(Tev::Settings::quitAfterwards(*request), c.quit);
        EXPECT_EQ(request->url, QUrl::fromLocalFile(c.file));
    }
    // The second request of a process is ignored.
    Tev::Settings::setResourcesPreConfigurationRequest(true, false, QUrl::fromLocalFile(first));
    // The request still in place is that of the last row, the silent one for the second file, so
    // its url must have survived the call above.
    EXPECT_EQ(Tev::Settings::resourcesPreConfigurationRequest()->url, QUrl::fromLocalFile(second));
}

TEST_F(PreConfigurationRequestTest, AnUnreadableFileLeavesNoRequestAndEndsStartUp)
{
    LogCapture log;
    // The JSON itself is well formed; it is the folder it names that does not exist. That is
    // enough to refuse the file as a whole, so no request is left with the path merely dropped.
    const QString bad = configuration("bad.json", R"({"defaultMaterialsPath": "/no/such/materials"})");
    EXPECT_FALSE(parse({"-c", bad}));
    EXPECT_EQ(Tev::Settings::resourcesPreConfigurationRequest(), nullptr);
    EXPECT_FALSE(log.startingWith("Exception thrown: Invalid or inexistant path (/no/such/materials)").empty());
}

TEST_F(PreConfigurationRequestTest, ApplyAndExportReachTheConsumer)
{
    // Gives {"defaultMaterialsPath": "<home>/materials", "linkedLocalFolders": [{"path":
    // "<home>/linked"}]}. SetUp() made the materials folder; the linked folder is not made here
    // and the configuration is accepted all the same.
    const QByteArray text = QByteArray(R"({"defaultMaterialsPath": ")") + file("materials").toUtf8()
        + R"(", "linkedLocalFolders": [{"path": ")" + file("linked").toUtf8() + "\"}]}";
    ASSERT_TRUE(parse({"-c", configuration("apply.json", text)}));
    RecordingConsumer consumer;
    Tev::Settings::dispatchResourcesPreConfiguration(&consumer);
    // Dispatched twice on purpose: a dispatch does not use the request up, so several consumers,
    // or one that asks again, get the same configuration.
    Tev::Settings::dispatchResourcesPreConfiguration(&consumer);
    ASSERT_EQ(consumer.applied.size(), 2u);
    EXPECT_EQ(consumer.applied[0].defaultMaterialsPath, file("materials").toStdString());
    ASSERT_TRUE(consumer.applied[0].linkedLocalFolders);
    EXPECT_EQ(consumer.applied[0].linkedLocalFolders->at(0).path, file("linked").toStdString());
    EXPECT_EQ(consumer.exported, 0);

    Tev::Settings::releaseResourcesPreConfigurationRequest();
    ASSERT_TRUE(parse({"-e", file("export.json")}));
    RecordingConsumer exporter;
    // In export mode the dispatch only lets the consumer fill in the configuration of the request.
    // The file appears with the separate call that writes it, so all consumers must have been
    // dispatched to before that call.
    Tev::Settings::dispatchResourcesPreConfiguration(&exporter);
    EXPECT_EQ(exporter.exported, 1);
    EXPECT_FALSE(QFile::exists(file("export.json")));
    EXPECT_TRUE(Tev::Settings::writeRequestedPreConfiguration(*Tev::Settings::resourcesPreConfigurationRequest()));
    // The text is compact and holds only what was filled in: the consumer left the linked folders
    // unset, so there is no key for them.
    EXPECT_EQ(readBytes(file("export.json")), QByteArray(R"({"defaultMaterialsPath":"/exported"})"));
}

TEST_F(PreConfigurationRequestTest, AFailedExportIsLoggedWithItsReason)
{
    // The target of an export is not looked at while parsing, so a path in a folder that does not
    // exist still makes a request; the failure comes with the write.
    ASSERT_TRUE(parse({"-e", file("missing/export.json")}));
    LogCapture log;
    EXPECT_FALSE(Tev::Settings::writeRequestedPreConfiguration(*Tev::Settings::resourcesPreConfigurationRequest()));
    const auto lines = log.startingWith("Failed to export the resources configuration file <");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tag, "main");
    EXPECT_EQ(lines[0].severity, Tev::Logger::Error);
    // Compared as a whole: the path as the option gave it, the function that failed with the path
    // as a file URL, then the reason with the system's own words. A change to any of these texts
    // shows here.
    EXPECT_EQ(lines[0].message, "Failed to export the resources configuration file <"
                                    + file("missing/export.json").toStdString()
                                    + "> because: Tev::Settings::`anonymous-namespace'::writeConfigurationFile(): cannot "
                                      "open file: "
                                    + QUrl::fromLocalFile(file("missing/export.json")).toString().toStdString()
                                    + " (Cannot use the folder of '" + file("missing/export.json").toStdString()
                                    + "': No such file or directory)");
}

// The file the export is given may be in anybody's folder: a folder another
// user can change, or his link in a folder all may add to, leads the write
// where he wants it (a 0700 folder of the user's own received it). Each is
// refused in the words of the writer every export goes through, and nothing
// is written where his folder or link leads.
TEST_F(PreConfigurationRequestTest, AnExportIsRefusedWhereAnotherUserLeadsIt)
{
    // Making files and folders that belong to somebody else takes root, so without it the test is
    // skipped rather than failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root and the user \"nobody\": run the test program as root";
    const Tev::Test::LedAwayFolders folders;
    ASSERT_TRUE(folders.isMade());
    for (const Tev::Test::LedAwayFolders::Case& c : folders.cases()) {
        SCOPED_TRACE(c.name);
        Tev::Settings::releaseResourcesPreConfigurationRequest();
        ASSERT_TRUE(parse({"-e", c.folder + QStringLiteral("/resources.json")}));
        // A new capture for each case, so that the one line expected below belongs to this case
        // and not to an earlier one.
        LogCapture log;
        EXPECT_FALSE(Tev::Settings::writeRequestedPreConfiguration(*Tev::Settings::resourcesPreConfigurationRequest()));
        const auto lines = log.startingWith("Failed to export the resources configuration file <");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].message.find(c.refusal.toStdString()), std::string::npos) << lines[0].message;
    }
    // Hidden entries are listed too, so a temporary file with a leading dot that a refused write
    // had left behind would also be found.
    for (const QString& folder : folders.mustStayEmpty())
        EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << folder.toStdString();
}

// In a folder all may add to (as /tmp) another user's file at the name given
// stays his: the kernel keeps other users from renaming over it, not root,
// and the export run as root replaced it with a file of root's. It is refused
// in words, logged as the failed export it is, and his file is left as it was.
TEST_F(PreConfigurationRequestTest, AnotherUsersFileInAFolderAllMayAddToIsNotReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root and the user \"nobody\": run the test program as root";
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString shared = QDir(base.path()).filePath(QStringLiteral("t1777"));
    ASSERT_TRUE(QDir().mkdir(shared));
    // QTemporaryDir makes its folder for the owner alone (0700). The other user must be able to
    // pass through it to reach the shared folder, hence 0755.
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    // The mode is set by chmod because the umask cuts down what mkdir gives. 01777 lets everybody
    // add files, and its sticky bit lets a file be renamed or removed only by its owner, the
    // folder's owner or root.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString path = shared + QStringLiteral("/resources.json");
    const QByteArray his = R"({"defaultMaterialsPath":"/his"})";
    const QByteArray name = QFile::encodeName(path);
    ASSERT_TRUE(Tev::Test::asOtherUser([&] {
        // O_EXCL fails if the name already exists, so success means the file was created here and
        // belongs to the other user.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool written = fd >= 0 && ::write(fd, his.constData(), size_t(his.size())) == his.size();
        // The file is closed before the result of the write is looked at, so a short write does
        // not leave the descriptor open.
        return fd >= 0 && ::close(fd) == 0 && written;
    }));

    ASSERT_TRUE(parse({"-e", path}));
    LogCapture log;
    EXPECT_FALSE(Tev::Settings::writeRequestedPreConfiguration(*Tev::Settings::resourcesPreConfigurationRequest()));
    const auto lines = log.startingWith("Failed to export the resources configuration file <");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].message.find("(Refusing to write '" + path.toStdString() + "': it is another user's file)"),
              std::string::npos)
        << lines[0].message;
    EXPECT_TRUE(log.startingWith("Failed to load").empty());
    EXPECT_EQ(Tev::Test::entryAt(path).owner, Tev::Test::otherUserId());
    EXPECT_EQ(readBytes(path), his);
    // The list must hold his file and nothing else: the refused write leaves no temporary file
    // beside it either.
    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("resources.json")});

    // A file of the user's own there is replaced as before.
    ASSERT_TRUE(QFile::remove(path));
    // Written by root, so the file now belongs to the user who runs the export. The request is
    // still in place, and the same call that was refused above now succeeds.
    writeBytes(path, "{}");
    EXPECT_TRUE(Tev::Settings::writeRequestedPreConfiguration(*Tev::Settings::resourcesPreConfigurationRequest()));
    EXPECT_EQ(Tev::Test::entryAt(path).owner, ::geteuid());
    // Nothing was dispatched in this test, so no consumer filled in the configuration, and one
    // without any value is written as null. It also shows that the "{}" was really replaced.
    EXPECT_EQ(readBytes(path), QByteArray("null"));
}

TEST_F(PreConfigurationRequestTest, TheSettingsControllerTakesTheDefaultMaterialsPath)
{
    // Apply with a path: every load ends with it, and the change is saved.
    const QByteArray withPath = QByteArray(R"({"defaultMaterialsPath": ")") + file("materials").toUtf8() + "\"}";
    ASSERT_TRUE(parse({"-c", configuration("apply.json", withPath)}));
    {
        Tev::Settings::UserSettingsController controller;
        EXPECT_EQ(controller.settings()->defaultMaterialsPath(), file("materials"));
        EXPECT_TRUE(readBytes(home.settingsFile()).contains(file("materials").toUtf8()));
        // The setter saves, so the file now says /changed and the load reads that back. The path
        // of the request is put over it afterwards, which is why a load cannot undo the
        // pre-configuration.
        controller.settings()->setDefaultMaterialsPath(QStringLiteral("/changed"));
        controller.loadFromDisk();
        EXPECT_EQ(controller.settings()->defaultMaterialsPath(), file("materials"));
    }

    // Apply with a null path: only "defaultMaterialsPath" goes back to its default.
    Tev::Settings::releaseResourcesPreConfigurationRequest();
    ASSERT_TRUE(parse({"--resources-config-file-silent", configuration("reset.json", R"({"defaultMaterialsPath": null})")}));
    auto part = std::make_unique<Tev::Settings::UserSettingsControllerPrivate>();
    // Taken before the move, since the controller owns the object from then on; the pointer is
    // good for as long as the controller lives.
    Tev::Settings::UserSettingsControllerPrivate* raw = part.get();
    Tev::Settings::UserSettingsController controller(std::move(part));
    EXPECT_EQ(controller.settings()->defaultMaterialsPath(), home.materialsPath());
    // A second setting away from its default. It must still be 12 after the reset, which tells
    // resetting one path from resetting everything.
    controller.settings()->setCameraFov(12);
    controller.settings()->setDefaultMaterialsPath(QStringLiteral("/elsewhere"));
    // The spies come after the setters above, so they count only what applyPreConfiguration()
    // does.
    QSignalSpy changes(raw->data.get(), &Tev::Data::SerializableData::changed);
    QSignalSpy announced(controller.settings(), &Tev::Settings::UserSettingsView::defaultMaterialsPathChanged);
    controller.applyPreConfiguration(Tev::Settings::resourcesPreConfigurationRequest()->configuration);
    ASSERT_EQ(changes.count(), 1);
    // The first argument of the first signal names the field that changed; together with the count
    // of one it shows that no other field was touched.
    EXPECT_EQ(changes.at(0).at(0).value<Tev::Data::FieldEvent>().fieldName, "defaultMaterialsPath");
    // The value goes from /elsewhere to the default, yet the view does not emit its own signal for
    // it; the change is seen only on the data object.
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(controller.settings()->defaultMaterialsPath(), home.materialsPath());
    EXPECT_EQ(controller.settings()->cameraFov(), 12);

    // An absent path changes nothing; the export always names the path.
    controller.applyPreConfiguration(ResourcesPreConfiguration());
    EXPECT_EQ(changes.count(), 1);
    ResourcesPreConfiguration exported;
    controller.exportPreConfiguration(exported);
    EXPECT_EQ(exported.defaultMaterialsPath, home.materialsPath().toStdString());
}
