// The resources pre-configuration file: its JSON form, what reading makes of
// each member, the folders it creates, and its errors and their texts.
#include "SettingsTestSupport.h"

#include "settings/ResourcesPreConfiguration.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

using Tev::Settings::LinkedLocalFolder;
using Tev::Settings::ResourcesPreConfiguration;
using namespace Tev::SettingsTest;

namespace {

// Each test gets its own instance and with it an empty temporary folder, so the same file names
// can be used again in every test.
class ResourcesPreConfigurationTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Writes over an earlier file of the same name, which lets a loop reuse the default name for
    // each case.
    QUrl write(const QByteArray& text, const QString& name = QStringLiteral("resources.json"))
    {
        writeBytes(file(name), text);
        return QUrl::fromLocalFile(file(name));
    }
    std::string path(const QString& name) const { return file(name).toStdString(); }

    QTemporaryDir dir;
};

// Runs `read`, expects exception type E and returns its text.
template <class E, class Action>
std::string expectError(Action&& action)
{
    // E is caught first, because the handler for std::exception would otherwise take it as well.
    // On a wrong exception or none, the failure is recorded and an empty text returned, so the
    // caller's comparison fails too.
    try {
        action();
    } catch (const E& error) {
        return error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected exception: " << error.what();
        return {};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

using IOError0 = Tev::Exception::Exception<0, Tev::Exception::IOException>;
using IOError5 = Tev::Exception::Exception<5, Tev::Exception::IOException>;
using InternalError1 = Tev::Exception::Exception<1, Tev::Exception::InternalException>;
using SettingsError0 = Tev::Exception::Exception<0, Tev::Exception::Settings::SettingsException>;

} // namespace

TEST_F(ResourcesPreConfigurationTest, AConfigurationRoundTripsAsOneCompactSortedLine)
{
    // The default materials folder has to exist before the file is read, or reading throws. The
    // linked folders are left out on purpose, since reading creates them.
    QDir().mkpath(file("materials"));
    ResourcesPreConfiguration configuration;
    configuration.defaultMaterialsPath = path("materials");
    // One entry with a display name and one without: the absent name must be left out of the file,
    // not written as null.
    configuration.linkedLocalFolders = std::vector<LinkedLocalFolder>{
        {path("wood"), std::string("Bois \xc3\xa9"), true},
        {path("stone"), std::nullopt, false},
    };
    const QUrl url = QUrl::fromLocalFile(file("out.json"));
    Tev::Settings::writeResourcesPreConfiguration(configuration, url);

    // Members come out sorted by name and without spaces, and the accented letter as its two UTF-8
    // bytes. Those bytes stand in an ordinary literal because a raw literal would not interpret
    // the escapes.
    const QByteArray expected = QByteArray(R"({"defaultMaterialsPath":")") + path("materials").c_str()
        + R"(","linkedLocalFolders":[{"displayName":"Bois )" + QByteArray("\xc3\xa9") + R"(","path":")"
        + path("wood").c_str() + R"(","recursive":true},{"path":")" + path("stone").c_str()
        + R"(","recursive":false}]})";
    EXPECT_EQ(readBytes(file("out.json")), expected);
    EXPECT_EQ(Tev::Settings::readResourcesPreConfiguration(url), configuration);
    // Reading created the two linked folders.
    EXPECT_TRUE(QDir(file("wood")).exists());
    EXPECT_TRUE(QDir(file("stone")).exists());
}

TEST_F(ResourcesPreConfigurationTest, WritingOnlyAPathGivesOneMember)
{
    ResourcesPreConfiguration configuration;
    // A path that is present but empty is still written.
    configuration.defaultMaterialsPath = std::string();
    Tev::Settings::writeResourcesPreConfiguration(configuration, QUrl::fromLocalFile(file("a.json")));
    EXPECT_EQ(readBytes(file("a.json")), QByteArray(R"({"defaultMaterialsPath":""})"));
    // A configuration with nothing set becomes the text null, not an empty object.
    Tev::Settings::writeResourcesPreConfiguration(ResourcesPreConfiguration(), QUrl::fromLocalFile(file("b.json")));
    EXPECT_EQ(readBytes(file("b.json")), QByteArray("null"));
}

TEST_F(ResourcesPreConfigurationTest, MembersReadAsPresentEmptyOrAbsent)
{
    // An empty optional means that the member must read as absent, which differs from an empty
    // path or a list of no folders.
    struct Case {
        const char* text;
        std::optional<std::string> defaultMaterialsPath;
        std::optional<std::size_t> folderCount;
    };
    // A null path reads as present and empty, and raises no error for a missing folder, while a
    // number counts as absent. An empty array is a list of 0 folders, but an object or a string in
    // its place is no list. A top level that is not an object gives an empty configuration.
    const Case cases[] = {
        {"{}", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"[]", std::nullopt, std::nullopt},
        {"[1, 2]", std::nullopt, std::nullopt},
        {R"({"defaultMaterialsPath": null})", std::string(), std::nullopt},
        {R"({"defaultMaterialsPath": 5})", std::nullopt, std::nullopt},
        {R"({"linkedLocalFolders": []})", std::nullopt, std::size_t(0)},
        {R"({"linkedLocalFolders": {}})", std::nullopt, std::nullopt},
        {R"({"other": true, "linkedLocalFolders": "x"})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ResourcesPreConfiguration configuration = Tev::Settings::readResourcesPreConfiguration(write(c.text));
        EXPECT_EQ(configuration.defaultMaterialsPath, c.defaultMaterialsPath);
        // Has to be an ASSERT: the size check below reads the list whenever a count is expected,
        // so the list must be there.
        ASSERT_EQ(configuration.linkedLocalFolders.has_value(), c.folderCount.has_value());
        if (c.folderCount) {
            EXPECT_EQ(configuration.linkedLocalFolders->size(), *c.folderCount);
        }
    }
}

TEST_F(ResourcesPreConfigurationTest, FolderObjectsIgnoreMembersOfOtherTypesAndCreateTheirFolders)
{
    // In the first folder "yes" is no boolean and 5 no string, so recursive falls back to false
    // and the name stays absent. Neither spoils the entry, whose path is valid.
    const QByteArray text = QByteArray(R"({"linkedLocalFolders": [{"path": ")") + path("deep/a/b").c_str()
        + R"(", "recursive": "yes", "displayName": 5}, {"path": ")" + path("x").c_str()
        + R"(", "recursive": true, "displayName": "X"}]})";
    const ResourcesPreConfiguration configuration = Tev::Settings::readResourcesPreConfiguration(write(text));
    ASSERT_TRUE(configuration.linkedLocalFolders);
    ASSERT_EQ(configuration.linkedLocalFolders->size(), 2u);
    EXPECT_EQ((*configuration.linkedLocalFolders)[0], (LinkedLocalFolder{path("deep/a/b"), std::nullopt, false}));
    EXPECT_EQ((*configuration.linkedLocalFolders)[1], (LinkedLocalFolder{path("x"), std::string("X"), true}));
    // Missing parents are created along with the last folder.
    EXPECT_TRUE(QDir(file("deep/a/b")).exists());
}

TEST_F(ResourcesPreConfigurationTest, AFolderThatCannotBeCreatedIsLoggedAndKept)
{
    // An ordinary file stands where the parent folder would have to be, so creating "plain/sub"
    // fails whatever rights the test runs with.
    writeBytes(file("plain"), "a file, not a folder");
    LogCapture log;
    const QByteArray text = QByteArray(R"({"linkedLocalFolders": [{"path": ")") + path("plain/sub").c_str() + "\"}]}";
    const ResourcesPreConfiguration configuration = Tev::Settings::readResourcesPreConfiguration(write(text));
    ASSERT_TRUE(configuration.linkedLocalFolders);
    // The failure is not fatal: the entry stays in the result and a single warning is logged.
    EXPECT_EQ(configuration.linkedLocalFolders->at(0).path, path("plain/sub"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Warning);
    EXPECT_EQ(log.lines()[0].tag, "ResourcesPreConfigurationReader");
    // The whole text is compared, and the path follows the colon without a space.
    EXPECT_EQ(log.lines()[0].message,
              "Tev::Settings::`anonymous-namespace'::parseLinkedLocalConfig(): Impossible to create pre-configured "
              "linked folder:"
                  + path("plain/sub"));
}

TEST_F(ResourcesPreConfigurationTest, ErrorsCarryTheirTextsAndAreLoggedAsThrown)
{
    LogCapture log;
    const QUrl missing = QUrl::fromLocalFile(file("missing.json"));
    // The exception's number is part of its type: 0 stands here for a file that cannot be opened,
    // and 5 below for content that cannot be used.
    EXPECT_EQ(expectError<IOError0>([&] { Tev::Settings::readResourcesPreConfiguration(missing); }),
              "Tev::Settings::`anonymous-namespace'::readConfigurationFile(): cannot open file: "
                  + missing.toString().toStdString() + " (No such file or directory)");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Error);
    EXPECT_EQ(log.lines()[0].tag, "ResourcePreConfiguration");
    // The log repeats the thrown text behind a prefix; rfind() with position 0 compares just the
    // start.
    EXPECT_EQ(log.lines()[0].message.rfind("Exception thrown: Tev::Settings::", 0), 0u);

    // The text breaks off after the colon, where a value is due, so the parser itself reports the
    // error.
    const QUrl notJson = write("{ \"defaultMaterialsPath\": ", "bad.json");
    // Compared in two pieces, the fixed beginning and the position phrase, so that the column and
    // the parser's further wording stay open.
    const std::string parseText = expectError<IOError5>([&] { Tev::Settings::readResourcesPreConfiguration(notJson); });
    EXPECT_EQ(parseText.rfind("Tev::Settings::readResourcesPreConfiguration(): error while reading file: "
                                  + notJson.toString().toStdString() + ", ",
                              0),
              0u);
    EXPECT_NE(parseText.find("parse error at line 1, column"), std::string::npos) << parseText;

    // The first folder is valid and the second has no path. One such entry makes the whole read
    // fail, unlike a folder that cannot be created.
    const QUrl noPath = write(QByteArray(R"({"linkedLocalFolders": [{"path": ")") + path("kept").c_str()
                                  + R"("}, {"displayName": "No path"}]})",
                              "nopath.json");
    EXPECT_EQ(expectError<IOError5>([&] { Tev::Settings::readResourcesPreConfiguration(noPath); }),
              "Tev::Settings::`anonymous-namespace'::parseLinkedLocalConfig(): linked folder does not contain a valid "
              "path");

    // Drops the lines of the errors above, so that the single line expected next belongs to the
    // missing materials folder.
    log.clear();
    const QUrl noFolder = write(QByteArray(R"({"defaultMaterialsPath": ")") + path("nowhere").c_str() + "\"}",
                                "nofolder.json");
    // Unlike a linked folder, a missing default materials folder is an error and is not created,
    // as the check on the disk confirms.
    EXPECT_EQ(expectError<SettingsError0>([&] { Tev::Settings::readResourcesPreConfiguration(noFolder); }),
              "Invalid or inexistant path (" + path("nowhere") + ") for default materials folder");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].tag, "ResourcesPreConfigurationReader");
    EXPECT_FALSE(QDir(file("nowhere")).exists());

    // The writer does not create parent folders either; it fails with the same exception type as a
    // file that cannot be opened for reading.
    const QUrl unwritable = QUrl::fromLocalFile(file("no/such/folder/out.json"));
    EXPECT_EQ(expectError<IOError0>(
                  [&] { Tev::Settings::writeResourcesPreConfiguration(ResourcesPreConfiguration(), unwritable); }),
              "Tev::Settings::`anonymous-namespace'::writeConfigurationFile(): cannot open file: "
                  + unwritable.toString().toStdString() + " (Cannot use the folder of '"
                  + unwritable.toLocalFile().toStdString() + "': No such file or directory)");
}

TEST_F(ResourcesPreConfigurationTest, HostileFilesFailCleanly)
{
    const std::string unknown = "Tev::Settings::readResourcesPreConfiguration(): unknown error while reading file: ";
    // The brackets are balanced, so this is well-formed JSON nested 200,000 levels deep. It must
    // end in an exception, reported as an unknown error and not as a parse error.
    const QUrl deep = write(QByteArray(200000, '[') + QByteArray(200000, ']'), "deep.json");
    EXPECT_EQ(expectError<InternalError1>([&] { Tev::Settings::readResourcesPreConfiguration(deep); }),
              unknown + deep.toString().toStdString());

    const QUrl huge = QUrl::fromLocalFile(file("huge.json"));
    {
        QFile big(file("huge.json"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Grows the file to 104,857,600 bytes without writing its content from memory. The
        // surrounding block closes it before it is read.
        ASSERT_TRUE(big.resize(100 * 1024 * 1024));
    }
    EXPECT_EQ(expectError<InternalError1>([&] { Tev::Settings::readResourcesPreConfiguration(huge); }),
              unknown + huge.toString().toStdString());

    // Truncations of a valid file: an error or a configuration, never a crash.
    QDir().mkpath(file("m"));
    // Folder "m" exists, so the uncut text would read without error and any failure below comes
    // from the cut.
    const QByteArray valid = QByteArray(R"({"defaultMaterialsPath": ")") + path("m").c_str()
        + R"(", "linkedLocalFolders": [{"path": ")" + path("t").c_str() + R"(", "recursive": true}]})";
    // Sizes run from 0, an empty file, to one byte short of the whole, so cuts fall inside names,
    // strings and the nested list as well as between them.
    for (int size = 0; size < valid.size(); ++size) {
        const QUrl url = write(valid.left(size), "cut.json");
        // Both outcomes are accepted, but just the library's own exceptions are caught; one of
        // another type would escape and fail the test.
        try {
            Tev::Settings::readResourcesPreConfiguration(url);
        } catch (const Tev::Exception::BaseException&) {
        }
    }
}
