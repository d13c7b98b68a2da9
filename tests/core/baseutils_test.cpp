/*
 * Checks text, URL, user name and version helpers, the cache folder controller and the class that
 * gives a device's content a local file name. The file cases work below a temporary folder of
 * their own, which goes when the case ends. Environment variables and the working folder belong to
 * the whole process, so the cases that change them put the former state back for the tests that
 * follow.
 */
#include "core/BaseUtils.h"
#include "core/files/DeviceLocalFile.h"
#include "core/files/GenericCacheController.h"
#include "core/files/TempFiles.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace Tev::CrucBase;

namespace {

// The smallest concrete controller: it only stores the path, so what happens on disk comes from
// the base class.
class FolderCache : public GenericCacheController {
public:
    explicit FolderCache(QString path) : m_path(std::move(path)) {}
    QString cacheFolderPath() const override { return m_path; }
    void setCacheFolderPath(QString path) override { m_path = std::move(path); }

private:
    QString m_path;
};

// Creates missing parent folders first. A failed ASSERT_TRUE leaves just this helper; the failure
// is recorded, but the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Sets a variable for one scope; a null value removes it, while an empty but non-null one would
// set it to empty text. The former state is read in the initialisers, before the body changes it,
// and m_had remembers whether the variable existed at all. The name's pointer is kept, not copied,
// so it has to outlive the object, as a literal does.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(StdUtils, TextHelpers)
{
    const std::map<std::string, std::string> values{{"name", "Oak"}, {"n", "2"}};
    struct Case {
        const char* text;
        const char* expected;
    };
    // An unknown name is replaced by nothing, while an opening marker without its end and a stray
    // closing one stay as they are.
    const Case cases[] = {
        {"{{name}} x{{n}} {{name}}", "Oak x2 Oak"},
        {"a{{unknown}}b", "ab"},
        {"open {{name", "open {{name"},
        {"}}{{n}}", "}}2"},
        {"{", "{"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StdUtils::replaceVariables(c.text, values), c.expected) << c.text;

    std::string text = "  --a b--  ";
    // The second argument is a set of characters, not a word: blanks and dashes go from both ends
    // in whatever order they come, and the blank inside stays.
    StdUtils::trim(text, " -");
    EXPECT_EQ(text, "a b");
    text = "----";
    StdUtils::trim(text, "-");
    EXPECT_EQ(text, "");
    // Trimming text that is already empty has to leave it empty.
    StdUtils::trim(text, "-");
    EXPECT_EQ(text, "");
    text = "MiXeD";
    StdUtils::toLower(text);
    EXPECT_EQ(text, "mixed");

    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    // The number must keep its point and six decimals under a locale that writes a decimal comma.
    EXPECT_EQ(StdUtils::toString(1.5f), "1.500000");

    QHash<QString, int> map{{QStringLiteral("a"), 3}};
    EXPECT_EQ(StdUtils::getValueOrDefaultAndAssert(map, QStringLiteral("a")), 3);
    // A missing key gives the value type's default, which is 0 for int.
    EXPECT_EQ(StdUtils::getValueOrDefaultAndAssert(map, QStringLiteral("b")), 0);
}

TEST(BaseUrlUtils, NamesAndUrls)
{
    // The base name ends at the first dot, not the last: "b.tar.gz" gives "b", not "b.tar".
    EXPECT_EQ(UrlUtils::fileBaseName(QUrl::fromLocalFile(QStringLiteral("/a/b.tar.gz"))), QStringLiteral("b"));
    EXPECT_EQ(UrlUtils::fileBaseName(QUrl()), QString());
    EXPECT_TRUE(UrlUtils::isFileName(QStringLiteral("a.png")));
    EXPECT_FALSE(UrlUtils::isFileName(QStringLiteral("a/b.png")));
    EXPECT_FALSE(UrlUtils::isFileName(QString()));

    const QUrl unique = UrlUtils::uniqueUrl(QStringLiteral("project"));
    // The scheme is followed by a UUID in lower-case hexadecimal, without the braces QUuid puts
    // around it by default.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^project:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(unique.toString())
                    .hasMatch())
        << unique.toString().toStdString();
    EXPECT_NE(unique, UrlUtils::uniqueUrl(QStringLiteral("project")));

    // One image among the files is enough, and the extension's case does not matter.
    EXPECT_TRUE(UrlUtils::urlsContainImageFile({QStringLiteral("/a/readme.txt"), QStringLiteral("/a/b.PNG")}));
    EXPECT_FALSE(UrlUtils::urlsContainImageFile({QStringLiteral("/a/readme.txt")}));
    EXPECT_FALSE(UrlUtils::urlsContainImageFile({}));
    EXPECT_EQ(UrlUtils::toNativePath(QStringLiteral("/tmp/plain")), "/tmp/plain");
}

TEST(BaseUtils, UserNameAndVersion)
{
    {
        // With both variables set USER wins; the next block removes it to reach the fallback,
        // USERNAME.
        ScopedEnv user("USER", "alice");
        ScopedEnv other("USERNAME", "bob");
        EXPECT_EQ(userName(), QStringLiteral("alice"));
    }
    {
        ScopedEnv user("USER", QByteArray());
        ScopedEnv other("USERNAME", "bob");
        EXPECT_EQ(userName(), QStringLiteral("bob"));
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(versionString()).hasMatch());
}

TEST(GenericCacheController, ClearPurgeAndRelocate)
{
    QTemporaryDir root;
    const QString first = root.path() + QStringLiteral("/cache");
    FolderCache cache(first);
    cache.ensureDirectoryExists();
    ASSERT_TRUE(QFileInfo(first).isDir());
    writeFile(first + QStringLiteral("/a.tif"), "a");
    writeFile(first + QStringLiteral("/sub/b.tif"), "b");

    // clear() empties the folder, subfolders included, but keeps the folder itself.
    cache.clear();
    EXPECT_TRUE(QFileInfo(first).isDir());
    // The filter lists hidden entries too, as a leftover one would otherwise go unnoticed.
    EXPECT_TRUE(QDir(first).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    const QString second = root.path() + QStringLiteral("/moved");
    writeFile(second + QStringLiteral("/kept.tif"), "k");
    writeFile(first + QStringLiteral("/gone.tif"), "g");
    // Moving to another folder deletes the old one with its content and leaves alone what the new
    // one already holds.
    cache.resetCacheFolder(second);
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFile::exists(second + QStringLiteral("/kept.tif")));

    // Unlike clear(), purge() removes the folder as well.
    cache.purge();
    EXPECT_FALSE(QFileInfo::exists(second));

    const QString aFile = root.path() + QStringLiteral("/file");
    writeFile(aFile, "x");
    FolderCache blocked(aFile);
    // The path is taken by a plain file, which must be neither replaced nor removed.
    blocked.ensureDirectoryExists();
    EXPECT_TRUE(QFileInfo(aFile).isFile());

    // An empty path must never stand for the working folder.
    const QString previous = QDir::currentPath();
    // Qt reads an empty path as the current folder. With the temporary root made current, a
    // mistaken clear or purge would delete `aFile`, the witness checked below, and not the folder
    // the tests were started in.
    QDir::setCurrent(root.path());
    FolderCache empty{QString()};
    empty.ensureDirectoryExists();
    empty.clear();
    empty.purge();
    EXPECT_TRUE(QFile::exists(aFile));
    QDir::setCurrent(previous);
}

TEST(DeviceLocalFile, FileDevicesAndCopies)
{
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/scene.obj");
    writeFile(path, "v 0 0 0\n");
    QFile file(path);
    {
        // A QFile already has a path on disk, so that path is handed out and no copy is made.
        Tev::Core::DeviceLocalFile local(&file, QString());
        EXPECT_EQ(local.fileName(), path);
    }

    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 6 + 1 + 7 = 14 bytes.
    QByteArray bytes("binary\0content", 14);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Kept outside the block to check that the temporary copy goes together with the object that
    // made it.
    QString copy;
    {
        Tev::Core::DeviceLocalFile local(&buffer, QStringLiteral("temp.XXXXXX.%1").arg(QStringLiteral("fbx")));
        copy = local.fileName();
        EXPECT_TRUE(copy.endsWith(QStringLiteral(".fbx")));
        EXPECT_EQ(QFileInfo(copy).absolutePath(), Tev::Core::TempFiles::defaultTemporaryDirectory());
        QFile written(copy);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), bytes);
        EXPECT_FALSE(buffer.isOpen()) << "the device is closed afterwards";
    }
    EXPECT_FALSE(QFile::exists(copy));

    // A device that was never opened must still be copied in full, and an empty name template
    // falls back to one that starts with "qt_temp.".
    QBuffer unopened(&bytes);
    Tev::Core::DeviceLocalFile local(&unopened, QString());
    EXPECT_TRUE(QFileInfo(local.fileName()).fileName().startsWith(QStringLiteral("qt_temp.")));
    EXPECT_EQ(QFileInfo(local.fileName()).size(), bytes.size());
    // A null device gives an empty file name, which a caller has to check for.
    EXPECT_TRUE(Tev::Core::DeviceLocalFile(static_cast<QIODevice*>(nullptr), QString()).fileName().isEmpty());

}
