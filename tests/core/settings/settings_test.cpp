/*
 * Checks the settings stores at three depths: the XML reader and writer through in-memory buffers,
 * the XML and INI stores through real files, and the variant store in memory alone. File tests
 * write in an inner block and reopen the file afterwards, so what they compare has passed through
 * the disk. Log delegates pushed for the length of a test capture what the stores and the settings
 * report print. Groups and arrays are state of a store, so each begin call needs its end call
 * before root keys can be used again.
 */
#include "core/settings/ApplicationSettings.h"
#include "core/settings/DefaultSettings.h"
#include "core/logging/Log.h"
#include "core/settings/ScopedSettings.h"
#include "core/settings/VariantSettings.h"
#include "core/settings/XmlSettingsFormat.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

using namespace Tev::Core;

namespace {

// Keeps the texts logged at level 2 and drops the rest, so a test can count errors without being
// disturbed by other messages.
class RecordingDelegate : public Log::AbstractDelegate {
public:
    void log(int level, const QString&, const QString& text) override
    {
        if (level == 2)
            errors << text;
    }
    QStringList errors;
};

// Filters by tag instead of level, so the report can be compared line by line even when other
// parts of the code log meanwhile.
class ReportRecorder : public Log::AbstractDelegate {
public:
    void log(int, const QString& tag, const QString& text) override
    {
        if (tag == QLatin1String("ApplicationSettings"))
            lines << text;
    }
    QStringList lines;
};

// A file that cannot be opened gives an empty array, which then shows up as a failed comparison in
// the caller.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a void function and leaves only this helper on failure; the calling test runs
// on. The file is closed when the helper returns, so the bytes can be read right after the call.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Returns the map even when reading failed, so callers can check that a refused document left no
// keys behind.
QSettings::SettingsMap readXml(const QByteArray& bytes, bool* ok = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    const bool result = XmlSettingsFormat::read(buffer, map);
    if (ok)
        *ok = result;
    return map;
}

QByteArray writeXml(const QSettings::SettingsMap& map)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    XmlSettingsFormat::write(buffer, map);
    return buffer.data();
}

// GoogleTest builds a new fixture for each test, so every test gets its own empty folder, which is
// deleted with the fixture.
class SettingsFileTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SettingsFileTest, XmlFileNestsGroupsTagsTypesAndPrefixesDigitNamesAndReadsBack)
{
    const QString file = path(QStringLiteral("settings.xml"));
    {
        // The inner block destroys the store before the file is read below, so nothing is left
        // pending in memory.
        XmlSettingsFile store(file);
        EXPECT_EQ(store.format(), DefaultSettings::Xml);
        store.setValue(QStringLiteral("a/b"), QStringLiteral("x"));
        // The length 2 is required: the literal starts with a zero byte and would otherwise give
        // an empty array. The bytes 00 ff become AP8= in base64.
        store.setValue(QStringLiteral("a/c"), QByteArray("\x00\xff", 2));
        // An XML name cannot start with a digit, so group 1 is written as _1, and the prefix
        // attribute tells the reader what to strip.
        store.setValue(QStringLiteral("1/x"), 5);
    }
    // The comparison is byte for byte, tabs and order included. Siblings are expected in
    // descending key order: a before 1, and c before b.
    EXPECT_EQ(readAll(file), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<root>\n"
                                        "\t<a>\n"
                                        "\t\t<c type=\"ba\">AP8=</c>\n"
                                        "\t\t<b>x</b>\n"
                                        "\t</a>\n"
                                        "\t<_1 prefix=\"_\">\n"
                                        "\t\t<x>5</x>\n"
                                        "\t</_1>\n"
                                        "</root>\n"));

    XmlSettingsFile reread(file);
    EXPECT_EQ(reread.value(QStringLiteral("a/b")), QVariant(QStringLiteral("x")));
    EXPECT_EQ(reread.value(QStringLiteral("a/c")), QVariant(QByteArray("\x00\xff", 2)));
    // Only the byte array carries a type attribute. The number 5 is written as plain text and
    // therefore returns as the string "5".
    EXPECT_EQ(reread.value(QStringLiteral("1/x")), QVariant(QStringLiteral("5")));
    EXPECT_EQ(reread.fileName(), file);
}

TEST(XmlSettingsFormat, TreeShapeCases)
{
    // Keys a and a/b: the leaf a takes the child and loses its own value.
    EXPECT_EQ(readXml(writeXml({{QStringLiteral("a"), QStringLiteral("lost")}, {QStringLiteral("a/b"), 1}})),
              (QSettings::SettingsMap{{QStringLiteral("a/b"), QStringLiteral("1")}}));
    // Parts compare without case: both land under the first spelling.
    EXPECT_EQ(readXml(writeXml({{QStringLiteral("Group/x"), 1}, {QStringLiteral("group/y"), 2}})),
              (QSettings::SettingsMap{{QStringLiteral("Group/x"), QStringLiteral("1")},
                                      {QStringLiteral("Group/y"), QStringLiteral("2")}}));
    // Empty and blank values are written but do not come back.
    EXPECT_TRUE(readXml(writeXml({{QStringLiteral("e"), QString()}, {QStringLiteral("w"), QStringLiteral("  ")}}))
                    .isEmpty());
    // An empty store is an empty root element.
    bool ok = false;
    // An empty map alone would also fit a refused document, so the flag is checked as well.
    EXPECT_TRUE(readXml(writeXml({}), &ok).isEmpty());
    EXPECT_TRUE(ok);
}

TEST(XmlSettingsFormat, RejectsForeignOrTruncatedDocuments)
{
    struct Case {
        const char* document;
        bool accepted;
        int keys;
    };
    // The second row holds a complete element a, yet must give no keys because the root never
    // closes. The third row is accepted: what follows the closing root tag does not matter.
    const Case cases[] = {
        {"<settings><a>1</a></settings>", false, 0},
        {"<root><a>1</a><b>2", false, 0},
        {"<root><a>1</a></root><trailing/>", true, 1},
        {"not xml at all", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        bool ok = true;
        const QSettings::SettingsMap map = readXml(QByteArray(c.document), &ok);
        EXPECT_EQ(ok, c.accepted) << c.document;
        EXPECT_EQ(map.size(), c.keys) << c.document;
    }
}

TEST(XmlSettingsFormat, SurvivesMutatedFiles)
{
    const QByteArray valid = writeXml({{QStringLiteral("a/b"), QStringLiteral("x")},
                                       {QStringLiteral("a/c"), QByteArray("\x01\x02", 2)},
                                       {QStringLiteral("7/y"), QStringLiteral("z")}});
    // The fixed seed repeats the same mutations on every run, so a failure can be reproduced.
    QRandomGenerator random(1234);
    for (int i = 0; i < 600; ++i) {
        QByteArray bytes = valid;
        if (i % 2 == 0) {
            // bounded(n) stays below n, so at least one byte is cut off and sometimes nothing is
            // left.
            bytes.truncate(random.bounded(valid.size()));
        } else {
            // Overwrites one to five bytes: for i = 9 the count is 1 + 9 % 5 = 5. A position may
            // be hit twice.
            for (int m = 0; m < 1 + i % 5; ++m)
                bytes[random.bounded(bytes.size())] = char(random.bounded(256));
        }
        bool ok = false;
        const QSettings::SettingsMap map = readXml(bytes, &ok);
        if (!ok) {
            // A mutant may still be a valid document, for example when only a value changed, so
            // accepted maps are not judged.
            EXPECT_TRUE(map.isEmpty()) << "a rejected file yields no keys";
        }
    }
}

TEST_F(SettingsFileTest, MalformedFileGivesDefaultsAndAnError)
{
    const QString xml = path(QStringLiteral("broken.xml"));
    writeFile(xml, "<root><a>1</a>");
    const QString ini = path(QStringLiteral("directory.ini"));
    QDir().mkpath(ini); // a folder where the file should be: unreadable as a file

    // Pushed before the stores exist, so a message logged while they load is caught too.
    auto recorder = QSharedPointer<RecordingDelegate>::create();
    Log::ScopedPushLogDelegate scope(recorder);
    XmlSettingsFile brokenXml(xml);
    EXPECT_TRUE(brokenXml.allKeys().isEmpty());
    // The text does contain a = 1 before it breaks off, but no part of a malformed file may be
    // used.
    EXPECT_EQ(brokenXml.value(QStringLiteral("a"), 42).toInt(), 42);
    // Two reads were made above, yet the problem is reported once.
    ASSERT_EQ(recorder->errors.size(), 1);
    EXPECT_TRUE(recorder->errors.first().contains(xml));
    EXPECT_TRUE(recorder->errors.first().contains(QStringLiteral("malformed")));

    IniSettingsFile unreadable(ini);
    EXPECT_TRUE(unreadable.allKeys().isEmpty());
    // The list still holds the XML error, so 2 means exactly one more for the INI store.
    ASSERT_EQ(recorder->errors.size(), 2);
    EXPECT_TRUE(recorder->errors.last().contains(ini));
}

TEST_F(SettingsFileTest, IniFileRoundTripWithGroupsArraysAndVersion)
{
    const QString file = path(QStringLiteral("settings.ini"));
    {
        // Opened through a file URL here and through the plain path below; both must lead to the
        // same file.
        QSharedPointer<ISettings> store(new IniSettingsFile(QUrl::fromLocalFile(file).toString()));
        {
            // The guards are destroyed in reverse order, array before group, which is the nesting
            // the store needs.
            ScopedSettingsGroup group(store, QStringLiteral("recent"));
            ScopedSettingsArray array(store, QStringLiteral("files"));
            store->setArrayIndex(0);
            store->setValue(QStringLiteral("path"), QStringLiteral("/a b/c.vgr"));
            store->setArrayIndex(1);
            store->setValue(QStringLiteral("path"), QStringLiteral("/d.vgr"));
        }
        EXPECT_EQ(store->group(), QString());
        // Written after the guards have closed, so the version lands at the root and not below
        // recent/files.
        ISettings::setVersion(store, 3);
    }
    QSharedPointer<ISettings> reread(new IniSettingsFile(file));
    EXPECT_EQ(reread->fileName(), file) << "a file URL names the local file";
    unsigned int version = 0;
    EXPECT_TRUE(ISettings::getVersion(reread, version));
    EXPECT_EQ(version, 3u);
    reread->beginGroup(QStringLiteral("recent"));
    ASSERT_EQ(reread->beginReadArray(QStringLiteral("files")), 2);
    reread->setArrayIndex(1);
    EXPECT_EQ(reread->value(QStringLiteral("path")).toString(), QStringLiteral("/d.vgr"));
    reread->endArray();
    reread->endGroup();

    VariantSettings copy;
    reread->copyTo(copy);
    // Array index 0 is stored under the number 1, so the first path is found at recent/files/1.
    EXPECT_EQ(copy.value(QStringLiteral("recent/files/1/path")).toString(), QStringLiteral("/a b/c.vgr"));
    // Unlike copyTo, moveTo empties the source.
    reread->moveTo(copy);
    EXPECT_TRUE(reread->allKeys().isEmpty());
}

TEST(VariantSettings, GroupsArraysAndListings)
{
    VariantSettings s;
    s.beginGroup(QStringLiteral("g"));
    s.setValue(QStringLiteral("k"), 1);
    EXPECT_EQ(s.group(), QStringLiteral("g"));
    s.endGroup();
    EXPECT_TRUE(s.contains(QStringLiteral("g/k")));

    s.beginWriteArray(QStringLiteral("arr"));
    s.setArrayIndex(0);
    s.setValue(QStringLiteral("v"), 1);
    s.setArrayIndex(1);
    s.setValue(QStringLiteral("v"), 2);
    s.endArray();
    EXPECT_EQ(s.value(QStringLiteral("arr/1/v")).toInt(), 1);
    EXPECT_EQ(s.value(QStringLiteral("arr/2/v")).toInt(), 2);
    EXPECT_EQ(s.beginReadArray(QStringLiteral("arr")), 2);
    s.endArray();

    s.beginWriteArray(QStringLiteral("last"));
    // The size written is the last index plus one, here 0 + 1 = 1, and not the 3 that the highest
    // index would give.
    s.setArrayIndex(2);
    s.setArrayIndex(0);
    s.endArray();
    EXPECT_EQ(s.value(QStringLiteral("last/size")).toInt(), 1) << "the last index set decides";
    EXPECT_EQ(s.beginReadArray(QStringLiteral("absent")), 0);
    // endArray is needed even after a size of 0, since beginning an array changes the current
    // group.
    s.endArray();

    VariantSettings t;
    // The key ab only shares its first letter with group a. It must be listed as a root key and
    // must outlive the removal of a.
    t.setValues({{QStringLiteral("a/b/c"), 1}, {QStringLiteral("a/d"), 2}, {QStringLiteral("e"), 3},
                 {QStringLiteral("ab"), 4}});
    EXPECT_EQ(t.childGroups(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(t.childKeys(), (QStringList{QStringLiteral("ab"), QStringLiteral("e")}));
    EXPECT_EQ(t.allKeys().size(), 4);
    t.beginGroup(QStringLiteral("a"));
    EXPECT_EQ(t.childGroups(), QStringList{QStringLiteral("b")});
    EXPECT_EQ(t.childKeys(), QStringList{QStringLiteral("d")});
    t.setValues({{QStringLiteral("z"), 5}});
    t.endGroup();
    EXPECT_TRUE(t.contains(QStringLiteral("a/z"))) << "inside a group setValues merges";
    t.remove(QStringLiteral("a"));
    EXPECT_EQ(t.getValues(), (QVariantMap{{QStringLiteral("ab"), 4}, {QStringLiteral("e"), 3}}));
    t.setValues({{QStringLiteral("only"), 1}});
    EXPECT_EQ(t.allKeys(), QStringList{QStringLiteral("only")}) << "at the root setValues replaces";
}

TEST(VariantSettings, VersionOfALayout)
{
    QSharedPointer<ISettings> s(new VariantSettings());
    // Starts at 9 to prove that a store without a version sets the result to 0 and still succeeds.
    unsigned int version = 9;
    EXPECT_TRUE(ISettings::getVersion(s, version));
    EXPECT_EQ(version, 0u);
    ISettings::setVersion(s, 3);
    EXPECT_TRUE(s->contains(QStringLiteral("settingsInfo/version")));
    EXPECT_TRUE(ISettings::getVersion(s, version));
    EXPECT_EQ(version, 3u);
    // Text that is not a number makes the call fail, unlike a version that is absent.
    s->setValue(QStringLiteral("settingsInfo/version"), QStringLiteral("three"));
    EXPECT_FALSE(ISettings::getVersion(s, version));
}

TEST(ApplicationSettingsReport, SkipsOldVersionGroupsAndMarksInvalidValues)
{
    auto recorder = QSharedPointer<ReportRecorder>::create();
    Log::ScopedPushLogDelegate scope(recorder);
    QSharedPointer<ISettings> store(new VariantSettings());
    // Two keys in the same group must give a single skip line in the report.
    store->setValue(QStringLiteral("6_x/a"), 1);
    store->setValue(QStringLiteral("6_x/b"), 2);
    store->setValue(QStringLiteral("c"), QStringLiteral("text"));
    store->setValue(QStringLiteral("d"), QVariant());
    ApplicationSettings::logSettings(store);
    EXPECT_EQ(recorder->lines, (QStringList{QStringLiteral("Settings:"), QStringLiteral("   Skip all data under '6_x/'"),
                                            QStringLiteral("   c=text"), QStringLiteral("   d=INVALID")}));
}
