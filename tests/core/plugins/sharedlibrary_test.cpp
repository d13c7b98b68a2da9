/*
 * Loads a small test module and a resource pack through the SharedLibrary functions and checks
 * where each may be taken from. The module's number tells which copy was loaded: 42 from the
 * application folder, 7 from the planted one, and -1 when loading or resolving failed. The fixture
 * hooks a recording delegate into the log, so tests can also check the reported message. The last
 * test runs a helper process instead, since its case arises before an application object exists.
 */
#include "core/BaseLogger.h"
#include "core/files/FileUtils.h"
#include "core/logging/Log.h"
#include "core/plugins/SharedLibrary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>

using namespace Tev::CrucBase;

namespace {

using AnswerFunction = int (*)();

class RecordingDelegate : public Tev::Core::Log::AbstractDelegate {
public:
    // Keeps the level and text as one string, such as "2 some text", and drops the middle
    // argument, so expected lines below start with the level.
    void log(int level, const QString&, const QString& text) override { lines << QStringLiteral("%1 %2").arg(level).arg(text); }
    QStringList lines;
};

// The module's answer, or -1 when it cannot be loaded or resolved.
int answerOf(const QString& path)
{
    LibraryHandle library = loadSharedLibrary(path);
    if (!library)
        return -1;
    auto function = reinterpret_cast<AnswerFunction>(resolveSymbol(library, QStringLiteral("coreTestModuleAnswer")));
    // The call has to come before the library is freed, because the function pointer may dangle
    // once the code is unloaded.
    const int answer = function ? function() : -1;
    freeSharedLibrary(library);
    return answer;
}

QString moduleName()
{
    return QStringLiteral("libcore_test_module.so");
}

// The program mounts its packs for the whole run; a test unmounts each mount
// it made, or the pack's mapping outlives the test as a leak.
class MountedPack {
public:
    explicit MountedPack(const QString& fileName)
        : m_path(QDir(applicationDirPath()).filePath(QStringLiteral("Resources/") + fileName))
    {
    }
    ~MountedPack()
    {
        // Qt needs one unregister call for each successful registration, so a pack mounted twice
        // is released twice.
        for (; m_mounts > 0; --m_mounts)
            QResource::unregisterResource(m_path);
    }
    // A copy would carry the same count and release the same mounts a second time.
    MountedPack(const MountedPack&) = delete;
    MountedPack& operator=(const MountedPack&) = delete;
    void mounted() { ++m_mounts; }

private:
    QString m_path;
    int m_mounts = 0;
};

QString plantedCopy()
{
    return QStringLiteral(CORE_TEST_PLANTED_DIR) + QLatin1Char('/') + moduleName();
}

class SharedLibraryTest : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so the recorder starts empty and holds lines
    // from the current test only.
    void SetUp() override
    {
        Tev::Core::Log::bindLogger(baseLogger(), QStringLiteral("Base"));
        m_recorder = QSharedPointer<RecordingDelegate>::create();
        Tev::Core::Log::addDelegate(m_recorder);
    }
    // The log outlives the fixture, so without this the delegate would go on recording during
    // later tests.
    void TearDown() override { Tev::Core::Log::removeDelegate(m_recorder); }
    QStringList lines() const { return m_recorder->lines; }

private:
    QSharedPointer<RecordingDelegate> m_recorder;
};

} // namespace

TEST_F(SharedLibraryTest, LoadsFromTheApplicationFolderAndCallsASymbol)
{
    ASSERT_TRUE(QFile::exists(QDir(applicationDirPath()).filePath(moduleName())));
    EXPECT_EQ(answerOf(QDir(applicationDirPath()).filePath(moduleName())), 42);
    // The application folder's copy wins over a same-named file elsewhere.
    ASSERT_TRUE(QFile::exists(plantedCopy()));
    // The planted path is absolute and the file exists, yet the answer is 42: a library of that
    // file name in the application folder goes before the folder given in the path.
    EXPECT_EQ(answerOf(plantedCopy()), 42);
    EXPECT_EQ(answerOf(moduleName()), 42);
}

TEST_F(SharedLibraryTest, RefusesPlantedAndWildcardNames)
{
    QTemporaryDir dir;
    // The copy gets a new name because, under the module's own name, the application folder's copy
    // would be loaded instead.
    const QString elsewhere = QDir(dir.path()).filePath(QStringLiteral("libelsewhere.so"));
    ASSERT_TRUE(QFile::copy(plantedCopy(), elsewhere));
    EXPECT_EQ(answerOf(elsewhere), 7) << "an exact absolute path is loaded";

    const QString previous = QDir::currentPath();
    // The file now lies in the working folder, so the two failures below show that a bare or "./"
    // name is not looked up there. The working folder belongs to the whole process and is put back
    // before the temporary one is deleted.
    QDir::setCurrent(dir.path());
    EXPECT_EQ(answerOf(QStringLiteral("libelsewhere.so")), -1) << "never from the working folder";
    EXPECT_EQ(answerOf(QStringLiteral("./libelsewhere.so")), -1);
    QDir::setCurrent(previous);

    // This is the module's file name without its last four characters, "e.so".
    EXPECT_EQ(answerOf(QStringLiteral("libcore_test_modul")), -1) << "no first match of a name prefix";
    EXPECT_EQ(answerOf(QString()), -1);
    EXPECT_TRUE(lines().contains(
        QStringLiteral("2 Tev::CrucBase::loadSharedLibrary(): Failed to retrieve dynamic library: libcore_test_modul")));
}

TEST_F(SharedLibraryTest, MissingSymbolsAndNullHandles)
{
    LibraryHandle library = loadSharedLibrary(moduleName());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(resolveSymbol(library, QStringLiteral("noSuchSymbol")), nullptr);
    freeSharedLibrary(library);
    EXPECT_EQ(resolveSymbol(nullptr, QStringLiteral("coreTestModuleAnswer")), nullptr);
    // Has no result to compare; the test passes if the call returns without crashing.
    freeSharedLibrary(nullptr);

    QTemporaryDir dir;
    const QString notALibrary = QDir(dir.path()).filePath(QStringLiteral("libbroken.so"));
    QFile file(notALibrary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an ELF file");
    // Closing flushes the buffered text, so the loader meets a file with content that is not a
    // library.
    file.close();
    EXPECT_EQ(loadSharedLibrary(notALibrary), nullptr);
}

TEST_F(SharedLibraryTest, MountsResourcePacks)
{
    MountedPack pack(QStringLiteral("corepack.rcc"));
    ASSERT_TRUE(registerExternalResource(QStringLiteral("corepack.rcc")));
    // Counted only after the assertion above: if mounting fails, the test ends there and the
    // destructor has nothing to release.
    pack.mounted();
    QFile packed(QStringLiteral(":/corepack/hello.txt"));
    ASSERT_TRUE(packed.open(QIODevice::ReadOnly));
    EXPECT_EQ(packed.readAll(), QByteArray("packed text\n"));

    // One missing name makes the whole call return false, but the pack after it is still mounted,
    // hence the second count.
    EXPECT_FALSE(registerExternalResource(QStringList{QStringLiteral("missing.rcc"), QStringLiteral("corepack.rcc")}));
    pack.mounted();
    // An empty list has nothing that could fail and counts as success.
    EXPECT_TRUE(registerExternalResource(QStringList()));
    bool reported = false;
    for (const QString& line : lines())
        reported = reported || line.startsWith(QStringLiteral("2 Tev::CrucBase::registerExternalResource(): Resource file missing.rcc not found"));
    EXPECT_TRUE(reported);
}

// Before the application object exists the application folder is unknown; the
// working folder holds a library and a pack of the right names and neither may
// be taken from there.
TEST(SharedLibraryBeforeApplication, NothingIsTakenFromTheWorkingFolder)
{
    QTemporaryDir work;
    ASSERT_TRUE(QFile::copy(plantedCopy(), QDir(work.path()).filePath(moduleName())));
    ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("Resources")));
    ASSERT_TRUE(QFile::copy(QDir(applicationDirPath()).filePath(QStringLiteral("Resources/corepack.rcc")),
                            QDir(work.path()).filePath(QStringLiteral("Resources/corepack.rcc"))));

    QProcess helper;
    helper.setWorkingDirectory(work.path());
    helper.start(QStringLiteral(CORE_PROCESS_HELPER),
                 {QStringLiteral("before-application"), moduleName(), QStringLiteral("corepack.rcc")});
    // Also returns false if the helper could not be started, so the exit code is read only after a
    // completed run.
    ASSERT_TRUE(helper.waitForFinished(10000));
    ASSERT_EQ(helper.exitCode(), 0);
    const QString output = QString::fromLocal8Bit(helper.readAllStandardOutput());
    EXPECT_TRUE(output.contains(QStringLiteral("library -1\npack 0\n"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("loadSharedLibrary(): The application folder is not known before the "
                                               "application object exists; refusing to load dynamic library: ")
                                + moduleName()))
        << output.toStdString();
}
