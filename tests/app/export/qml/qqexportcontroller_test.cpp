// The QML export controller item: the files an export would overwrite, the
// import of user presets (accepted and refused names, a second import), a
// replacement that keeps the name and selection, a delete that never leaves
// the user presets folder, and a task queued with the item's workflow.
#include "ExportTestKit.h"

#include "export/models/ExportPresetsModel.h"
#include "export/models/ExportTaskModel.h"
#include "export/qml/QQExportController.h"
#include "export/queue/ExportController.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "assetutils/AssetUtils.h"
#include "assetutils/AssetUtilsLogger.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/qml/CrucSurfaceView.h"

#include "image/core/Surface.h"
#include "image/core/SurfaceDescription.h"

#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"

#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "support/LogCapture.h"
#include "support/OtherUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Tev::CrucGUI::AssetUtils;
using Tev::CrucGUI::ExportPresetsModelRoles;
using Tev::CrucGUI::QQExportController;
using Tev::MaterialUtils::ExportController;

using QQExportControllerTest = ExportTest::ExportFixture;

// Makes the missing folders, then an empty file. A failed assertion leaves just this helper; the
// test that called it goes on with the failure recorded.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Compares whole messages and ignores their position, so other lines in the same log do not
// disturb a check.
bool logged(const Tev::Test::LogCapture& log, const std::string& text)
{
    for (const std::string& message : log.messages()) {
        if (message == text)
            return true;
    }
    return false;
}

// An unreadable file gives the same empty array as an empty one, so existence has to be checked
// apart from the content.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lays out files in the forms an export can take: in a subfolder named after the export, flat in
// the folder, and as one archive. Each query must find its own form and leave the others out.
TEST_F(QQExportControllerTest, ListsOnlyTheFilesAnExportWouldOverwrite)
{
    QQExportController item;
    const QDir out(folder.filePath(QStringLiteral("out")));
    touch(out.filePath(QStringLiteral("Wood/Wood_normal.png")));
    touch(out.filePath(QStringLiteral("Wood_baseColor.png")));
    touch(out.filePath(QStringLiteral("Wood.vgrar")));
    touch(out.filePath(QStringLiteral("__x..xx/__x..xx_normal.png")));
    // This file lies beside the export folder, where the name "../x" would lead if it were used as
    // typed.
    touch(folder.filePath(QStringLiteral("x_normal.png")));
    const QVariantList channels = ExportTest::ExportFixture::channels({"baseColor", "normal"});
    const QUrl url = QUrl::fromLocalFile(out.path());
    // With the subfolder flag set, the search is in out/Wood, and the names come back without that
    // folder. Wood_baseColor.png lies flat, so it is not reported although its channel is asked
    // for.
    EXPECT_EQ(item.listExistingExportedFiles(channels, QStringLiteral("Wood"), url, true, QStringLiteral("png")),
              QStringList{"Wood_normal.png"});
    // For an archive the channels play no part in the file name: two channels, one Wood.vgrar.
    EXPECT_EQ(item.listExistingExportedFiles(channels, QStringLiteral("Wood"), url, false, QStringLiteral("vgrar")),
              QStringList{"Wood.vgrar"});
    EXPECT_EQ(item.listExistingExportedFiles(channels, QStringLiteral("Wood"), url, false, QStringLiteral("png")),
              QStringList{"Wood_baseColor.png"});
    // The name an export would clean is cleaned here too: nothing outside is seen.
    EXPECT_EQ(item.listExistingExportedFiles(channels, QStringLiteral("../../x"), url, true, QStringLiteral("png")),
              QStringList{"__x..xx_normal.png"});
    // Cleaning turns the leading dots into underscores and each slash into an x, so "../../x"
    // became "__x..xx" above. Here "../x" becomes "__xx", which matches no file.
    EXPECT_TRUE(item.listExistingExportedFiles(channels, QStringLiteral("../x"), url, false, QStringLiteral("png"))
                    .isEmpty());
}

// Exports a small surface under a name that points out of the folder, then gives both bitmap calls
// values that hold no surface.
TEST_F(QQExportControllerTest, WritesTheShownSurfaceInsideTheFolder)
{
    QQExportController item;
    Tev::Surfaces::Surface pixels;
    // Width and height differ, so an image written with its sides swapped would fail the size
    // check below.
    pixels.allocate(Tev::Surfaces::SurfaceDescription(8, 4, Tev::Surfaces::PF_RGBA8));
    auto surface = std::make_shared<Tev::RenderableBase::CrucSurface>(
        std::move(pixels), Tev::RenderableBase::Usage("normal", "", "normal", Tev::RenderableBase::Usage::Normal), 0,
        false);
    Tev::RenderableBase::CrucSurfaceView view(surface);
    const QDir out(folder.filePath(QStringLiteral("shown")));
    QDir().mkpath(out.path());
    item.exportBitmap(QVariant::fromValue(&view), QStringLiteral("../Shown"), QUrl::fromLocalFile(out.path()),
                      QStringLiteral("png"));
    const QString written = out.filePath(QStringLiteral("__xShown.png"));
    // The file may appear after exportBitmap has returned, so the test pumps until it is there,
    // for 20 seconds at most.
    ASSERT_TRUE(pumpUntil([&written] { return QFileInfo::exists(written); }, 20000));
    EXPECT_EQ(QImage(written).size(), QSize(8, 4));
    // The complete listing, hidden files included, shows that no second file was left beside the
    // image.
    EXPECT_EQ(ExportTest::filesBelow(folder.filePath(QStringLiteral("shown"))), QStringList{"__xShown.png"});

    Tev::Test::LogCapture log(Tev::CrucGUI::assetUtilsLogger());
    item.exportBitmap(QVariant(12), QStringLiteral("Nothing"), QUrl::fromLocalFile(out.path()), QStringLiteral("png"));
    item.copyBitmapToClipboard(QVariant());
    // Comparing the whole vector fixes the number and the order of the messages: one for each
    // refused call and nothing else.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"Tev::CrucGUI::QQExportController::exportBitmap(): null surface given to export "
                                        "as Nothing to " + QUrl::fromLocalFile(out.path()).toString().toStdString()
                                        + ". Aborting.",
                                        "Tev::CrucGUI::QQExportController::copyBitmapToClipboard(): null surface given. "
                                        "Aborting."}));
}

// One user preset is followed through its life: import, rename, replacement, refused replacements,
// replacement under the same file name, and deletion. Each stage starts from the state the one
// before left, so the order of the blocks matters.
TEST_F(QQExportControllerTest, ImportsReplacesAndDeletesUserPresets)
{
    QQExportController item;
    Tev::Assets::CollectionAsset* custom = qobject_cast<Tev::Assets::CollectionAsset*>(
        library.service().getAsset(AssetUtils::getCustomExportPresetsCollectionRef()));
    ASSERT_NE(custom, nullptr);
    const QDir downloads(folder.filePath(QStringLiteral("downloads")));
    QDir().mkpath(downloads.path());
    const QDir presets(QStringLiteral(TEV_EXPORT_PRESETS_DIR));
    // The suffix is accepted in capitals, while the further dot in "metal.old.vgrar" below makes
    // that name a refused one.
    ASSERT_TRUE(QFile::copy(presets.filePath(QStringLiteral("normal_green_flipped.vgrar")),
                            downloads.filePath(QStringLiteral("Metal.VGRAR"))));
    ASSERT_TRUE(QFile::copy(presets.filePath(QStringLiteral("specular_glossiness.vgrar")),
                            downloads.filePath(QStringLiteral("metal.old.vgrar"))));
    ASSERT_TRUE(QFile::copy(presets.filePath(QStringLiteral("specular_glossiness.vgrar")),
                            downloads.filePath(QStringLiteral("Shiny.vgrar"))));
    const QDir userFolder(ExportController::userExportPresetsFolder());
    // The folder does not exist until the first import makes it.
    EXPECT_FALSE(userFolder.exists());

    Tev::Test::LogCapture log(Tev::MaterialUtils::materialUtilsLogger());
    const QString refused = downloads.filePath(QStringLiteral("metal.old.vgrar"));
    item.importExportPreset(QUrl::fromLocalFile(refused));
    EXPECT_TRUE(logged(log, "Tev::MaterialUtils::ExportController::importExportPreset(): unsupported file format: "
                                + refused.toStdString()));
    item.importExportPreset(QUrl::fromLocalFile(downloads.filePath(QStringLiteral("Metal.VGRAR"))));
    EXPECT_TRUE(QFileInfo::exists(userFolder.filePath(QStringLiteral("Metal.VGRAR"))));
    // The copy is in place as soon as the call returns, but the preset joins the collection later,
    // through the event loop.
    ASSERT_TRUE(pumpUntil([custom] { return custom->collectionAssetAssets.size() == 1; }, 60000));
    // The file name is taken now, so the copy fails and the first import stays as it was.
    item.importExportPreset(QUrl::fromLocalFile(downloads.filePath(QStringLiteral("Metal.VGRAR"))));
    EXPECT_TRUE(logged(log, "Tev::MaterialUtils::ExportController::importExportPreset(): failed to copy user preset "
                            "Metal.VGRAR"));
    EXPECT_EQ(userFolder.entryList(QDir::Files), QStringList{"Metal.VGRAR"});

    // Renamed and unselected, then replaced by another file.
    Tev::CrucGUI::ExportPresetsModel* model = item.presets();
    ASSERT_EQ(model->rowCount(), 1);
    // A name and a selection that differ from the defaults, so that the checks after the
    // replacement can tell kept values from fresh ones.
    ASSERT_TRUE(model->setData(model->index(0), QStringLiteral("My metal"), ExportPresetsModelRoles::DisplayNameRole));
    ASSERT_TRUE(model->setData(model->index(0), false, ExportPresetsModelRoles::SelectedRole));
    Tev::Assets::AssetReference* old = custom->collectionAssetAssets[0];
    // The id is copied out because the replacement takes the old reference out of the collection.
    const QByteArray oldId = old->id();
    EXPECT_TRUE(item.containsPreset(QStringLiteral("My metal")));
    item.replaceCustomExportPreset(old, QUrl::fromLocalFile(downloads.filePath(QStringLiteral("Shiny.vgrar"))));
    ASSERT_TRUE(pumpUntil([model] { return model->rowCount() == 1; }, 60000));
    ASSERT_TRUE(pumpUntil([custom] { return custom->collectionAssetAssets.size() == 1; }, 60000));
    EXPECT_NE(custom->collectionAssetAssets[0]->id(), oldId);
    EXPECT_EQ(model->data(model->index(0), ExportPresetsModelRoles::DisplayNameRole), QVariant("My metal"));
    EXPECT_EQ(model->data(model->index(0), ExportPresetsModelRoles::SelectedRole), QVariant(false));
    // The replacement brings its own file name, and the file of the old preset is gone.
    EXPECT_EQ(userFolder.entryList(QDir::Files), QStringList{"Shiny.vgrar"});

    // A replacement that does not read, would take another preset's file name,
    // is no preset file or a material's leaves the preset as it was, says why under the
    // preset's name, and is a warning: the user's choice is no fault.
    ASSERT_TRUE(QFile::copy(presets.filePath(QStringLiteral("specular_glossiness.vgrar")),
                            downloads.filePath(QStringLiteral("Broken.vgrar"))));
    {
        QFile broken(downloads.filePath(QStringLiteral("Broken.vgrar")));
        // Opened for reading as well, since WriteOnly alone would truncate the file and leave a
        // size of 0 to divide.
        ASSERT_TRUE(broken.open(QIODevice::ReadWrite));
        broken.resize(broken.size() / 3);
    }
    const QByteArray shinyId = custom->collectionAssetAssets[0]->id();
    // Placed in the folder by hand and not imported: the file name alone is enough to be refused
    // as another preset's.
    ASSERT_TRUE(QFile::copy(downloads.filePath(QStringLiteral("Broken.vgrar")), userFolder.filePath("Other.vgrar")));
    // The content is that of a good preset, so the suffix is the one reason left to refuse it.
    ASSERT_TRUE(QFile::copy(downloads.filePath(QStringLiteral("Shiny.vgrar")),
                            downloads.filePath(QStringLiteral("Shiny.txt"))));
    // A material's archive reads, but holds no export filter.
    Tev::Sorbex::SorbexMaterialAsset* material = starterMaterial(QStringLiteral("tiles"));
    ASSERT_NE(material, nullptr);
    ASSERT_TRUE(QFile::copy(material->externalFileUrl().toLocalFile(), downloads.filePath(QStringLiteral("Tiles.vgrar"))));
    Tev::Test::LogCapture guiLog(Tev::CrucGUI::assetUtilsLogger());
    // Each row pairs a file with the exact sentence the user is shown; the rows differ in the
    // reason for the refusal, not in the outcome.
    const struct {
        QString path;
        std::string shown;
    } refusals[] = {
        {downloads.filePath(QStringLiteral("Broken.vgrar")), "The preset \"My metal\" is kept: \"Broken.vgrar\" is not "
                                                             "readable as a preset."},
        {userFolder.filePath(QStringLiteral("Other.vgrar")), "The preset \"My metal\" is kept: another preset of yours "
                                                             "has the file name \"Other.vgrar\"."},
        {downloads.filePath(QStringLiteral("Shiny.txt")), "The preset \"My metal\" is kept: \"Shiny.txt\" is not a "
                                                          "preset file."},
        {downloads.filePath(QStringLiteral("Tiles.vgrar")), "The preset \"My metal\" is kept: \"Tiles.vgrar\" holds no "
                                                            "export preset."},
    };
    for (const auto& refused : refusals) {
        SCOPED_TRACE(refused.path.toStdString());
        // Both logs are emptied in every round, so the counts of one below belong to this refusal
        // alone.
        log.clear();
        guiLog.clear();
        const std::string shown =
            item.replaceCustomExportPreset(custom->collectionAssetAssets[0], QUrl::fromLocalFile(refused.path))
                .toStdString();
        EXPECT_EQ(shown, refused.shown);
        EXPECT_EQ(log.messages().size(), 1u);
        // Fatal, unlike the count before it, because the next check reads the first line.
        ASSERT_EQ(guiLog.lines().size(), 1u);
        // The reference's text, never its raw id bytes.
        EXPECT_NE(guiLog.lines()[0].message.find("AssetReference;id="), std::string::npos);
        for (const Tev::Test::LogCapture::Line& line : log.lines())
            EXPECT_EQ(line.severity, Tev::Logger::Warning) << line.message;
        for (const Tev::Test::LogCapture::Line& line : guiLog.lines())
            EXPECT_EQ(line.severity, Tev::Logger::Warning) << line.message;
        // Nothing may have moved: the same id, the user's name for the preset, and both files
        // still in the folder.
        ASSERT_EQ(custom->collectionAssetAssets.size(), 1u);
        EXPECT_EQ(custom->collectionAssetAssets[0]->id(), shinyId);
        EXPECT_EQ(model->data(model->index(0), ExportPresetsModelRoles::DisplayNameRole), QVariant("My metal"));
        EXPECT_EQ(userFolder.entryList(QDir::Files), (QStringList{"Other.vgrar", "Shiny.vgrar"}));
    }
    // The planted file has done its work; the later listings expect the preset's file alone.
    ASSERT_TRUE(QFile::remove(userFolder.filePath("Other.vgrar")));

    // A newer file under the same name takes the preset's place.
    const QDir newer(folder.filePath(QStringLiteral("newer")));
    QDir().mkpath(newer.path());
    ASSERT_TRUE(QFile::copy(presets.filePath(QStringLiteral("normal_green_flipped.vgrar")),
                            newer.filePath(QStringLiteral("Shiny.vgrar"))));
    item.replaceCustomExportPreset(custom->collectionAssetAssets[0],
                                   QUrl::fromLocalFile(newer.filePath(QStringLiteral("Shiny.vgrar"))));
    // The size is 1 before the replacement as well, so the wait needs the changed id to know that
    // the new preset has arrived.
    ASSERT_TRUE(pumpUntil([custom, &shinyId] {
        return custom->collectionAssetAssets.size() == 1 && custom->collectionAssetAssets[0]->id() != shinyId;
    }, 60000));
    EXPECT_EQ(model->data(model->index(0), ExportPresetsModelRoles::DisplayNameRole), QVariant("My metal"));
    EXPECT_EQ(userFolder.entryList(QDir::Files), QStringList{"Shiny.vgrar"});
    // With the file name unchanged, only the bytes show that the new file was really copied over
    // the old one.
    EXPECT_EQ(readBytes(userFolder.filePath(QStringLiteral("Shiny.vgrar"))),
              readBytes(newer.filePath(QStringLiteral("Shiny.vgrar"))));

    // A preset whose file lies elsewhere leaves the collection, its file stays.
    Tev::Sorbex::SorbexFilterAsset* shipped = exportPreset(QStringLiteral("packed_occlusion_roughness_metallic"));
    ASSERT_NE(shipped, nullptr);
    // Added to the collection directly, without an import, so its file stays in the folder of the
    // built presets.
    Tev::Assets::CollectionControl::addAsset(custom, shipped->ownReference());
    // The messages of the earlier steps go, so that the single warning counted below comes from
    // this delete.
    log.clear();
    item.deleteCustomExportPreset(shipped->ownReference());
    EXPECT_EQ(custom->collectionAssetAssets.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(presets.filePath(QStringLiteral("packed_occlusion_roughness_metallic.vgrar"))));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("is not in the user presets folder"), std::string::npos);
    // The shipped preset is out again, so index 0 is the user's own. Its file lies in the user
    // folder and is deleted along with the entry and the model's row.
    item.deleteCustomExportPreset(custom->collectionAssetAssets[0]);
    EXPECT_TRUE(custom->collectionAssetAssets.empty());
    EXPECT_TRUE(userFolder.entryList(QDir::Files).isEmpty());
    EXPECT_EQ(model->rowCount(), 0);
}

// Presets another user left in a shared place: his 0666 file becomes the
// user's own file with the rights of a new one (he cannot rewrite it after),
// and a FIFO under a preset's name is refused at once, not waited on.
TEST_F(QQExportControllerTest, ImportedAndReplacedPresetsAreTheUsersOwnFilesAndAFifoIsRefusedAtOnce)
{
    QQExportController item;
    Tev::Assets::CollectionAsset* custom = qobject_cast<Tev::Assets::CollectionAsset*>(
        library.service().getAsset(AssetUtils::getCustomExportPresetsCollectionRef()));
    ASSERT_NE(custom, nullptr);
    const QDir shared(folder.filePath(QStringLiteral("shared")));
    QDir().mkpath(shared.path());
    const QDir presets(QStringLiteral(TEV_EXPORT_PRESETS_DIR));
    const struct {
        const char* shipped;
        const char* planted;
    } theirs[] = {{"normal_green_flipped.vgrar", "Theirs.vgrar"}, {"specular_glossiness.vgrar", "Newer.vgrar"}};
    for (const auto& file : theirs) {
        const QString path = shared.filePath(QLatin1String(file.planted));
        ASSERT_TRUE(QFile::copy(presets.filePath(QLatin1String(file.shipped)), path));
        // The rights are set outright, since those of the copy depend on the source file and the
        // mask.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        // Giving a file away takes root. Without it the files stay the user's own, and the test
        // still checks the rights of the copies.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), Tev::Test::otherUserId(),
                              Tev::Test::otherUserId()), 0);
        }
    }
    const QString fifo = shared.filePath(QStringLiteral("Pipe.vgrar"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    const QDir userFolder(ExportController::userExportPresetsFolder());
    // A known mask makes the expected rights certain: 0666 without 022 is 0644. The mask belongs
    // to the whole process, so the previous one is put back later.
    const mode_t previousMask = ::umask(022);
    auto rightsOf = [](const QString& path) {
        struct stat info {};
        // Gives -1, which equals no expected mode, when the file is missing or belongs to someone
        // else. lstat looks at the entry itself, so a symbolic link is not followed to its target.
        // The mask 07777 drops the file type and keeps the permission bits, including setuid,
        // setgid and sticky.
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && info.st_uid == ::geteuid()
                   ? int(info.st_mode & 07777)
                   : -1;
    };

    item.importExportPreset(QUrl::fromLocalFile(shared.filePath(QStringLiteral("Theirs.vgrar"))));
    ASSERT_TRUE(pumpUntil([custom] { return custom->collectionAssetAssets.size() == 1; }, 60000));
    // The planted file had 0666; 0644 shows that the copy got the rights of a new file and did not
    // inherit them.
    EXPECT_EQ(rightsOf(userFolder.filePath(QStringLiteral("Theirs.vgrar"))), 0644);

    // Nobody ever writes to the FIFO. A call that waits on it holds it open
    // for reading, so a writer can open it: past the bound, such a writer,
    // coming and going, lets the call return, and the test says it blocked.
    // A call that is only slow (a loaded machine) holds no reader and is
    // waited for; the bound keeps the refusal's own brief open, which does not
    // wait, from being taken for a wait.
    std::atomic<bool> answered{false};
    std::atomic<bool> blocked{false};
    std::thread watchdog([&] {
        // 500 sleeps of 10 ms make the bound of five seconds, which the import and the replacement
        // share. An answer ends the wait early.
        for (int waited = 0; waited < 5000 && !answered; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!answered) {
            // With O_NONBLOCK, opening a FIFO for writing fails at once while nobody has it open
            // for reading, so a success here means there is a reader.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                blocked = true;
                ::close(writer);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // From here to the join no fatal assertion may stand: leaving the test with the thread still
    // joinable would end the program.
    Tev::Test::LogCapture log(Tev::MaterialUtils::materialUtilsLogger());
    item.importExportPreset(QUrl::fromLocalFile(fifo));
    const QString shown = item.replaceCustomExportPreset(custom->collectionAssetAssets[0], QUrl::fromLocalFile(fifo));
    answered = true;
    // Joined before blocked is read, so the watchdog can no longer change it.
    watchdog.join();
    EXPECT_FALSE(blocked) << "Import… or Replace… waited on a FIFO";
    EXPECT_TRUE(logged(log, "Tev::MaterialUtils::ExportController::importExportPreset(): failed to copy user preset "
                            "Pipe.vgrar: '" + fifo.toStdString() + "' is not a regular file"))
        << (log.messages().empty() ? std::string() : log.messages()[0]);
    // The name in the sentence is that of the preset inside the archive, not of the file
    // Theirs.vgrar it was imported from.
    EXPECT_EQ(shown.toStdString(), "The preset \"Normal With Green Flipped\" is kept: \"Pipe.vgrar\" is not a preset "
                                 "file.");
    // QDir lists a FIFO only with the System flag; with it and Hidden, a copied pipe or a leftover
    // temporary file would show here.
    EXPECT_EQ(userFolder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"Theirs.vgrar"});

    const QByteArray importedId = custom->collectionAssetAssets[0]->id();
    item.replaceCustomExportPreset(custom->collectionAssetAssets[0],
                                   QUrl::fromLocalFile(shared.filePath(QStringLiteral("Newer.vgrar"))));
    // As the collection holds one preset before and after, the changed id is what marks the end of
    // the replacement.
    ASSERT_TRUE(pumpUntil([custom, &importedId] {
        return custom->collectionAssetAssets.size() == 1 && custom->collectionAssetAssets[0]->id() != importedId;
    }, 60000));
    ::umask(previousMask);
    EXPECT_EQ(rightsOf(userFolder.filePath(QStringLiteral("Newer.vgrar"))), 0644);
    EXPECT_EQ(userFolder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"Newer.vgrar"});
}

// A collection goes only into a folder that exists, as one material does:
// a folder typed with a slip was made, and the files went there.
TEST_F(QQExportControllerTest, ACollectionIsExportedOnlyIntoAnExistingFolder)
{
    Tev::Sorbex::SorbexMaterialAsset* material = starterMaterial(QStringLiteral("tiles"));
    ASSERT_NE(material, nullptr);
    Tev::Assets::CollectionAsset* collection = collectionOf("set", {material});
    QQExportController item;
    item.setUserWorkflow(workflow());
    // Two levels are missing, so the later check on "typo" also catches a call that made just the
    // upper one.
    const QString missing = folder.filePath(QStringLiteral("typo/out"));
    QFile file(folder.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        const char* title;
        QUrl folder;
        QString refusal;
    };
    // A plain file in the folder's place gets the same sentence as a missing folder, while an
    // empty URL has its own.
    const std::vector<Case> cases = {
        {"a missing folder", QUrl::fromLocalFile(missing),
         QStringLiteral("The export folder \"%1\" does not exist.").arg(missing)},
        {"a file", QUrl::fromLocalFile(file.fileName()),
         QStringLiteral("The export folder \"%1\" does not exist.").arg(file.fileName())},
        {"none", QUrl(), QStringLiteral("No export folder is chosen.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The returned text is the refusal; an accepted export returns an empty string, as the
        // call further down shows.
        EXPECT_EQ(item.addExportCollectionTask(collection->ownReference(), 4, channels({"baseColor"}),
                                               QStringLiteral("Set"), c.folder, false, true, QStringLiteral("png"),
                                               nullptr)
                      .toStdString(),
                  c.refusal.toStdString());
        // A refusal must not leave a task behind that would show in the list.
        EXPECT_EQ(item.tasks()->rowCount(), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("typo"))));

    const QDir out(folder.filePath(QStringLiteral("out")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    EXPECT_EQ(item.addExportCollectionTask(collection->ownReference(), 4, channels({"baseColor"}),
                                           QStringLiteral("Set"), QUrl::fromLocalFile(out.path()), false, true,
                                           QStringLiteral("png"), nullptr),
              QString());
    EXPECT_GT(item.tasks()->rowCount(), 0);
    // A file alone is not enough: the task has to be finished too, so that the item is not
    // destroyed in the middle of an export. The collection is the newest task and therefore row 0.
    ASSERT_TRUE(pumpUntil([&] {
        return !ExportTest::filesBelow(out.path()).isEmpty()
               && item.tasks()->data(item.tasks()->index(0), Tev::CrucGUI::ExportTaskModel::StatusRole)
                          .value<Tev::MaterialUtils::ExportStatus>()
                      == Tev::MaterialUtils::ExportStatus::Finished;
    }));
}

TEST_F(QQExportControllerTest, QueuesWithItsWorkflowAndShowsTheTasksNewestFirst)
{
    Tev::Sorbex::SorbexMaterialAsset* material = starterMaterial(QStringLiteral("tiles"));
    ASSERT_NE(material, nullptr);
    QQExportController item;
    item.setUserWorkflow(workflow());
    const QUrl out = QUrl::fromLocalFile(folder.filePath(QStringLiteral("out")));
    // The two calls with a null reference queue nothing, which is why two rows are expected after
    // four calls.
    item.addExportRenderableAssetTask(nullptr, 4, channels({"baseColor"}), QStringLiteral("None"), out, false,
                                      QStringLiteral("png"), nullptr);
    item.addExportCollectionTask(nullptr, 4, channels({"baseColor"}), QStringLiteral("None"), out, false, false,
                                 QStringLiteral("png"), nullptr);
    item.addExportRenderableAssetTask(material->ownReference(), 4, channels({"baseColor"}), QStringLiteral("First"),
                                      out, false, QStringLiteral("png"), nullptr);
    item.addExportRenderableAssetTask(material->ownReference(), 4, channels({"normal"}), QStringLiteral("Second"),
                                      out, false, QStringLiteral("png"), nullptr);
    Tev::CrucGUI::ExportTaskModel* tasks = item.tasks();
    ASSERT_EQ(tasks->rowCount(), 2);
    EXPECT_EQ(tasks->data(tasks->index(0), Tev::CrucGUI::ExportTaskModel::ExportNameRole), QVariant("Second"));
    // "Second" was queued last and is row 0. The listing below also needs the file of "First", so
    // the wait relies on the earlier task having ended by then.
    ASSERT_TRUE(pumpUntil([tasks] {
        return tasks->data(tasks->index(0), Tev::CrucGUI::ExportTaskModel::StatusRole)
                   .value<Tev::MaterialUtils::ExportStatus>()
               == Tev::MaterialUtils::ExportStatus::Finished;
    }));
    EXPECT_EQ(ExportTest::filesBelow(out.toLocalFile()), (QStringList{"First_baseColor.png", "Second_normal.png"}));
    // Both tasks are finished at this point, so clearing empties the list.
    item.clearFinishedTopLevelTasks();
    EXPECT_EQ(tasks->rowCount(), 0);
}

} // namespace
