/*
 * Checks the file helpers: changing extensions, opening and reading, making valid or numbered
 * names, listing folders and telling image files apart. Tests that need real files create them
 * with touch in a temporary folder of their own, which is removed when the test ends. Failures are
 * compared by their full message or its beginning, fetched through messageOf. The last test runs
 * the image look-up from several threads at once.
 */
#include "core/Exception.h"
#include "core/files/FileUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tev::CrucBase;
using ParameterError = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;

namespace {

// Only parameter exceptions with code 1 are turned into text; another type passes through and
// fails the test. The fixed text for a call that does not throw matches none of the expected
// messages.
std::string messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ParameterError& e) {
        return e.what();
    }
    return "<no exception>";
}

// Creates or empties the file; the content is on disk once the call returns, because the QFile
// closes as it goes out of scope. A failed assertion leaves only this function, not the calling
// test.
void touch(const QString& path, const QByteArray& content = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

TEST(FileUtils, ChangeFilePathExtension)
{
    EXPECT_EQ(FileUtils::changeFilePathExtension("a/b.c", "d"), "a/b.d");
    // Everything after the first dot of the name counts as the extension, so ".tar.gz" is replaced
    // as a whole.
    EXPECT_EQ(FileUtils::changeFilePathExtension("folder/name.tar.gz", "zip"), "folder/name.zip");
    // The separating dot is added in any case, so a leading dot in the new extension gives two.
    EXPECT_EQ(FileUtils::changeFilePathExtension("a/b.c", ".d"), "a/b..d");

    const std::string prefix = "Tev::CrucBase::FileUtils::changeFilePathExtension";
    struct Case {
        QString path;
        QString extension;
        std::string message;
    };
    // The first row has both arguments empty and expects the path's message, which fixes the order
    // of the checks.
    const Case cases[] = {
        {"", "", prefix + "(): FilePath is empty."},
        {"a/b.c", "", prefix + "(): Extension is empty."},
        {"a/b.c", "x/y", prefix + "(): Extension contains some invalid characters: / or \\"},
        {"a/b.c", "x\\y", prefix + "(): Extension contains some invalid characters: / or \\"},
        {"a/b", "d", prefix + "(): FilePath is not a supported file path (is a directory, ends with a dot, or has no extension)."},
        {"a/b.", "d", prefix + "(): FilePath is not a supported file path (is a directory, ends with a dot, or has no extension)."},
        {"a/b.c/", "d", prefix + "(): FilePath is not a supported file path (is a directory, ends with a dot, or has no extension)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf([&] { FileUtils::changeFilePathExtension(c.path, c.extension); }), c.message)
            << c.path.toStdString();
}

TEST(FileUtils, VerifyAccessAndReading)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("text.txt");
    touch(file, "line one\nline two");

    QByteArray bytes;
    FileUtils::readFile(file, bytes);
    EXPECT_EQ(bytes, "line one\nline two");
    EXPECT_EQ(FileUtils::readTextFile(file), "line one\nline two");

    // A folder is reported as a file that does not exist.
    EXPECT_EQ(messageOf([&] { QFile f; verifyAccessToFile(dir.path(), f, QIODevice::ReadOnly); }),
              "Tev::CrucBase::verifyAccessToFile(): File " + dir.path().toStdString() + " does not exist");
    const QString missing = dir.filePath("missing.txt");
    EXPECT_EQ(messageOf([&] { FileUtils::hashFile(missing); }),
              "Tev::CrucBase::verifyAccessToFile(): File " + missing.toStdString() + " does not exist");

    // An asset's file that is a device or a FIFO would never end (or never
    // start) hashing: refused at once.
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {QStringLiteral("/dev/zero"), fifo}) {
        const std::string message = messageOf([&] { FileUtils::hashFile(path); });
        // A search from position 0 that must return 0 is a prefix test; the reason that follows
        // comes from the system and is left open.
        EXPECT_EQ(message.rfind("Tev::CrucBase::verifyAccessToFile(): Error opening file " + path.toStdString() + ": ", 0), 0u)
            << message;
    }

    // Removes every permission, so the file exists but cannot be opened by an ordinary user.
    QFile::setPermissions(file, QFileDevice::Permissions());
    if (geteuid() != 0) { // root reads anything
        const std::string message = messageOf([&] { QByteArray b; FileUtils::readFile(file, b); });
        EXPECT_EQ(message.rfind("Tev::CrucBase::verifyAccessToFile(): Error opening file " + file.toStdString() + ": ", 0), 0u)
            << message;
    }
}

TEST(FileUtils, ValidFileNames)
{
    struct Case {
        QString name;
        QString valid;
    };
    // Reserved device names get an underscore in either case, also before a single suffix, but
    // "COM10" and a name with two suffixes stay as they are. Forbidden and control characters each
    // become "x", so "a:b*c?.png" gives "axbxcx.png", and a null character ends the name.
    const Case cases[] = {
        {"", "file"},
        {"LPT9", "_LPT9"},
        {"lpt9.png", "_lpt9.png"},
        {"aux.txt", "_aux.txt"},
        {"COM10", "COM10"},
        {"con.tar.gz", "con.tar.gz"},
        {"a:b*c?.png", "axbxcx.png"},
        {QString("ab") + QChar(0) + "cd", "ab"},
        {QString("t") + QChar(0x1f) + "ab", "txab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileUtils::toValidFileName(c.name), c.valid) << c.name.toStdString();
        // A name is valid exactly when the conversion leaves it unchanged, so one table serves
        // both functions.
        EXPECT_EQ(FileUtils::isValidFileName(c.name), c.name == c.valid) << c.name.toStdString();
    }
}

TEST(FileUtils, NumberedFilePaths)
{
    QTemporaryDir dir;
    QString chosen;
    EXPECT_EQ(FileUtils::makeNumberedFilePath(dir.path(), "name", ".png", chosen), dir.filePath("name.png"));
    EXPECT_EQ(chosen, "name");
    // The number is taken off first, and since "name.png" is still free the plain name wins over
    // "name_003".
    EXPECT_EQ(FileUtils::makeNumberedFilePath(dir.path(), "name_003", ".png", chosen), dir.filePath("name.png"));

    touch(dir.filePath("name.png"));
    EXPECT_EQ(FileUtils::makeNumberedFilePath(dir.path(), "name", ".png", chosen), dir.filePath("name_001.png"));
    EXPECT_EQ(chosen, "name_001");
    touch(dir.filePath("name_001.png"));
    EXPECT_EQ(FileUtils::makeNumberedFilePath(dir.path(), "name", ".png", chosen), dir.filePath("name_002.png"));
    // A numbered base name continues from its number.
    EXPECT_EQ(FileUtils::makeNumberedFilePath(dir.path(), "name_001", ".png", chosen), dir.filePath("name_002.png"));

    touch(dir.filePath("x_1000"));
    // Four digits are not read as a counter, so the taken name is kept whole and gets its own
    // "_001".
    EXPECT_EQ(FileUtils::makeNumberedFilePath(dir.path(), "x_1000", "", chosen), dir.filePath("x_1000_001"));

    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // Only files make a name taken; a folder of the same name does not.
    EXPECT_EQ(FileUtils::makeNumberedFilePath(dir.path(), "folder", "", chosen), dir.filePath("folder"));
}

TEST(FileUtils, ListingAndPathParts)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("sub/deeper");
    touch(dir.filePath("b.vgrar"));
    touch(dir.filePath("a.vgrar"));
    touch(dir.filePath("c.png"));
    touch(dir.filePath("sub/deeper/d.vgrar"));

    QStringList flat = FileUtils::listFiles(dir.path(), "*.vgrar", false);
    // Sorted here so that the test does not depend on the order in which the files are listed.
    flat.sort();
    EXPECT_EQ(flat, QStringList({dir.filePath("a.vgrar"), dir.filePath("b.vgrar")}));
    // The recursive search adds the file two folders down to the two at the top.
    EXPECT_EQ(FileUtils::listFiles(dir.path(), "*.vgrar", true).size(), 3);
    EXPECT_TRUE(FileUtils::listFiles(dir.filePath("nothing"), "*", true).isEmpty());

    EXPECT_EQ(FileUtils::baseName("/x/name.tar.gz"), "name");
    EXPECT_EQ(FileUtils::completeSuffix("/x/name.tar.gz"), "tar.gz");
    EXPECT_EQ(FileUtils::suffix("/x/name.tar.gz"), "gz");
    EXPECT_EQ(FileUtils::parentDirectoryPath("/x/y/name.png"), "/x/y");
    EXPECT_EQ(FileUtils::existingFileCompleteSuffix(dir.filePath("c.png")), "png");
    // Unlike completeSuffix, this one looks at the disk and gives an empty text for a missing
    // file.
    EXPECT_EQ(FileUtils::existingFileCompleteSuffix(dir.filePath("none.png")), "");
    EXPECT_TRUE(FileUtils::isExistingFile(dir.filePath("c.png")));
    EXPECT_FALSE(FileUtils::isExistingFile(dir.filePath("sub")));
    EXPECT_TRUE(FileUtils::isExistingFileUrl(QUrl::fromLocalFile(dir.filePath("c.png"))));
    EXPECT_FALSE(FileUtils::isExistingFileUrl(QUrl("http://localhost/c.png")));
    EXPECT_TRUE(FileUtils::dirExists(dir.filePath("sub")));
    EXPECT_TRUE(FileUtils::ensureDirExists(dir.filePath("new/one/two")));
    EXPECT_TRUE(FileUtils::dirExists(dir.filePath("new/one/two")));
    // A folder cannot be made below a regular file, so the call reports failure.
    EXPECT_FALSE(FileUtils::ensureDirExists(dir.filePath("c.png/below")));
}

TEST(FileUtils, SmallPredicatesAndLists)
{
    EXPECT_TRUE(FileUtils::isVgrarExtension("VGRAR"));
    EXPECT_FALSE(FileUtils::isVgrarExtension(".vgrar"));
    EXPECT_TRUE(FileUtils::isSupportedImageFile("photo.PNG"));
    // A bare extension is accepted as well as a file name.
    EXPECT_TRUE(FileUtils::isSupportedImageFile("exr"));
    EXPECT_FALSE(FileUtils::isSupportedImageFile("notes.txt"));

    QString list = "a";
    FileUtils::appendToList(list, "b");
    EXPECT_EQ(list, "a;b");
    QString empty;
    // The separator goes only between two items: none before the first, and none for an empty
    // addition.
    FileUtils::appendToList(empty, "b");
    EXPECT_EQ(empty, "b");
    QString unchanged = "a";
    FileUtils::appendToList(unchanged, "");
    EXPECT_EQ(unchanged, "a");
    EXPECT_EQ(FileUtils::listSeparator(), ';');
}

// Image files are told apart from many threads at once (channel images are
// written in parallel): each look-up still gives its own answer.
TEST(FileUtils, ImageFormatsAreToldApartFromManyThreadsAtOnce)
{
    const std::vector<std::pair<QByteArray, bool>> names{
        {"a.png", true}, {"b.exr", true}, {"c.tif", true}, {"d.txt", false}, {"e.jpg", true}, {"f.vgrar", false}};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop changes it, while the names and
        // the counter are shared by reference.
        threads.emplace_back([&names, &wrong, t] {
            for (int i = 0; i < 500; ++i) {
                // The offset lets the threads ask for different names at the same moment: in round
                // 0 thread 3 starts at "d.txt" while thread 0 starts at "a.png".
                const auto& [name, image] = names[std::size_t(i + t) % names.size()];
                // A negative format means the name is not an image; mismatches are only counted
                // here and checked once on the main thread.
                if ((FileUtils::freeImageFormatFromFileName(name) >= 0) != image)
                    ++wrong;
            }
        });
    }
    // The joins must come before the counter is read and before the shared locals go out of scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
