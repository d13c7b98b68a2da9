// The thumbnail cache on a temporary data folder: the folder from the user
// setting (and its default), the file of each asset, and the QML service's
// clear, purge and move.
#include "AssetsTestSupport.h"

#include "support/LogCapture.h"

#include "assets/AssetDatabaseService.h"
#include "assets/thumbnails/QQThumbnailCacheService.h"
#include "assets/thumbnails/ThumbnailCacheController.h"

#include "core/BaseLogger.h"
#include "core/files/FileUtils.h"
#include "core/settings/ApplicationSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>

namespace {

using Tev::Assets::QQThumbnailCacheService;
using Tev::Assets::ThumbnailCacheController;
using Tev::AssetsTest::ScopedDataFolder;
using Tev::AssetsTest::writeFile;

// A cache folder of the test's own in the user setting while it lives.
class ScopedCacheFolder {
public:
    // The path is set through the controller, which writes it to the user preferences when no
    // other setting has been handed over.
    explicit ScopedCacheFolder(const QString& path) { ThumbnailCacheController::instance().setCacheFolderPath(path); }
    // Removes the key instead of putting an earlier value back, so two of these alive at once
    // would disturb each other. The tests declare it after the data folder, so the setting goes
    // before the folder does.
    ~ScopedCacheFolder()
    {
        Tev::Core::ApplicationSettings::instance().userPreferences()->remove(QStringLiteral("thumbnailCacheFolderPath"));
    }
    // A copy's destructor would remove the setting while the original still counts on it.
    ScopedCacheFolder(const ScopedCacheFolder&) = delete;
    ScopedCacheFolder& operator=(const ScopedCacheFolder&) = delete;
};

// Calls the method by name, as QML does. The direct connection runs it before invokeMethod
// returns, which a return value needs. If the call fails, a failure is recorded and the text stays
// empty.
QString invokeString(QObject& object, const char* method)
{
    QString result;
    EXPECT_TRUE(QMetaObject::invokeMethod(&object, method, Qt::DirectConnection, Q_RETURN_ARG(QString, result)));
    return result;
}

TEST(ThumbnailCache, TheFolderComesFromTheUserSettingWithItsDefault)
{
    ScopedDataFolder data;
    const QString expected = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                 .filePath(QStringLiteral("thumbnailCache"));
    EXPECT_EQ(ThumbnailCacheController::instance().cacheFolderPath(), expected);
    // Made only for the effect of its constructor, which leaves the cache folder in place. The
    // shared instance may have been constructed earlier, for another folder.
    ThumbnailCacheController made;
    EXPECT_TRUE(QFileInfo(expected).isDir());

    const QString chosen = QDir(data.path()).filePath("elsewhere");
    ScopedCacheFolder folder(chosen);
    EXPECT_EQ(ThumbnailCacheController::instance().cacheFolderPath(), chosen);
    EXPECT_EQ(Tev::Core::ApplicationSettings::instance().userPreferences()->value("thumbnailCacheFolderPath").toString(),
              chosen);
}

// The program hands the setting to its user settings: reads and moves go
// there; an empty value there, or no hand-over, falls back on the preferences.
TEST(ThumbnailCache, AHandedOverSettingHoldsTheFolder)
{
    ScopedDataFolder data;
    const QString preferred = QDir(data.path()).filePath("preferred");
    ScopedCacheFolder folder(preferred);
    QString stored = QDir(data.path()).filePath("from the user settings");
    // Both functions refer to the local string and are kept beyond this call, so they have to be
    // withdrawn before the test ends. Only EXPECT is used until then, because a failing ASSERT
    // would return early and leave them behind.
    ThumbnailCacheController::setFolderSetting(
        {[&stored] { return stored; }, [&stored](const QString& path) { stored = path; }});
    EXPECT_EQ(ThumbnailCacheController::instance().cacheFolderPath(), stored);

    QQThumbnailCacheService service;
    const QString moved = QDir(data.path()).filePath("moved");
    EXPECT_TRUE(QMetaObject::invokeMethod(&service, "resetCacheFolder", Qt::DirectConnection, Q_ARG(QString, moved)));
    EXPECT_EQ(stored, moved);
    EXPECT_EQ(invokeString(service, "cacheFolderPath"), moved);
    EXPECT_TRUE(QFileInfo(moved).isDir());
    // While a setting is handed over, a reset writes there alone and the preference keeps its old
    // value.
    EXPECT_EQ(Tev::Core::ApplicationSettings::instance().userPreferences()->value("thumbnailCacheFolderPath").toString(),
              preferred);

    stored.clear();
    EXPECT_EQ(ThumbnailCacheController::instance().cacheFolderPath(), preferred);
    ThumbnailCacheController::setFolderSetting({});
    // A non-empty value again, so the preferred folder below shows that the withdrawn functions
    // are no longer asked.
    stored = moved;
    EXPECT_EQ(ThumbnailCacheController::instance().cacheFolderPath(), preferred);
}

TEST(ThumbnailCache, EachAssetHasItsOwnFileThatOutlivesARestart)
{
    ScopedDataFolder data;
    const QString cache = QDir(data.path()).filePath("thumbs");
    ScopedCacheFolder folder(cache);
    QString brickFile;
    QByteArray brickId;
    {
        // The inner scope ends the first library before the second one opens the same data; only
        // the id and the file path are carried over.
        Tev::AssetsTest::SwatchLibrary library(true);
        Tev::AssetsTest::SwatchAsset* brick = library.insert("brick");
        Tev::AssetsTest::SwatchAsset* moss = library.insert("moss");
        brickId = brick->ownReference()->id();
        brickFile = brick->thumbnailFilePath();
        // The file name is the hash of the asset's id with ".png" added. It depends on nothing
        // that changes between runs, so a reloaded asset finds its thumbnail again.
        EXPECT_EQ(brickFile, QDir(cache).filePath(Tev::CrucBase::FileUtils::hashToString(
                                                      Tev::CrucBase::FileUtils::hashBytes(brickId))
                                                  + ".png"));
        EXPECT_NE(moss->thumbnailFilePath(), brickFile);
        library.service().close();
    }
    Tev::AssetsTest::SwatchLibrary reloaded(true);
    Tev::Assets::Asset* brick = reloaded.service().getAssetById(brickId);
    ASSERT_NE(brick, nullptr);
    EXPECT_EQ(brick->thumbnailFilePath(), brickFile);
    reloaded.service().close();

    // Without an own reference there is no file to name.
    Tev::AssetsTest::SwatchAsset orphan;
    ASSERT_EQ(orphan.ownReference(), nullptr);
    EXPECT_TRUE(orphan.thumbnailFilePath().isEmpty());
}

class ThumbnailService : public ::testing::Test {
protected:
    ThumbnailService()
        : cache(QDir(data.path()).filePath("thumbs"))
        , folder(cache)
    {
        // Runs after the folder member has set the path, so the directory made is the test's own.
        ThumbnailCacheController::instance().ensureDirectoryExists();
        writeFile(QDir(cache).filePath("1-2.png"), "png");
        // A file two levels down, so clear and purge have to work through subfolders too.
        writeFile(QDir(cache).filePath("nested/deeper/3-4.png"), "png");
    }

    // The order of the members matters: the cache path is built from the data folder, and the
    // setting from the cache path. Destruction runs the other way round.
    ScopedDataFolder data;
    QString cache;
    ScopedCacheFolder folder;
    QQThumbnailCacheService service;
};

TEST_F(ThumbnailService, ClearEmptiesTheFolderAndKeepsIt)
{
    EXPECT_EQ(invokeString(service, "cacheFolderPath"), cache);
    EXPECT_TRUE(QMetaObject::invokeMethod(&service, "clear", Qt::DirectConnection));
    EXPECT_TRUE(QFileInfo(cache).isDir());
    // Hidden entries are listed as well, so a leftover dot file would fail the test.
    EXPECT_TRUE(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(ThumbnailService, PurgeRemovesTheFolderAndKeepsThePath)
{
    EXPECT_TRUE(QMetaObject::invokeMethod(&service, "purge", Qt::DirectConnection));
    EXPECT_FALSE(QFileInfo::exists(cache));
    // Purge removes the directory but not the setting, so the path may name a folder that does not
    // exist.
    EXPECT_EQ(invokeString(service, "cacheFolderPath"), cache);
}

TEST_F(ThumbnailService, ResettingMovesTheCacheUnlessThePathIsTheSame)
{
    // The same path has to be recognised, because a real reset deletes the old folder and its
    // thumbnails.
    EXPECT_TRUE(QMetaObject::invokeMethod(&service, "resetCacheFolder", Qt::DirectConnection, Q_ARG(QString, cache)));
    EXPECT_TRUE(QFileInfo::exists(QDir(cache).filePath("1-2.png")));

    // Neither "moved" nor "thumbs" exists yet, so the parent folder has to be made too.
    const QString moved = QDir(data.path()).filePath("moved/thumbs");
    EXPECT_TRUE(QMetaObject::invokeMethod(&service, "resetCacheFolder", Qt::DirectConnection, Q_ARG(QString, moved)));
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_TRUE(QFileInfo(moved).isDir());
    // The old thumbnails are not carried over: the old folder is deleted and the new one starts
    // empty.
    EXPECT_TRUE(QDir(moved).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(service.cacheFolderPath(), moved);
}

TEST_F(ThumbnailService, AFileInThePlaceOfTheFolderLeavesTheCacheUnusableWithAnError)
{
    const QString blocked = QDir(data.path()).filePath("blocked");
    writeFile(blocked, "not a folder");
    Tev::Test::LogCapture log(Tev::CrucBase::baseLogger());
    service.resetCacheFolder(blocked);
    EXPECT_FALSE(QFileInfo(blocked).isDir());
    // Exactly one line is expected, which also makes reading entry 0 valid.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].message.find("a file with the same path already exists"), std::string::npos);
    // The old folder is gone although the new one could not be made, so a failed reset leaves no
    // cache folder at all.
    EXPECT_FALSE(QFileInfo::exists(cache));
}

} // namespace
