// The service's references of files and ids on real files in a temporary data
// folder: moved and edited files, new versions with their metadata, the
// up-to-date walk that hashes a file once per modification time, and the
// per-asset backups in "assetsBackup".
#include "AssetsTestSupport.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

namespace {

using Tev::Assets::Asset;
using Tev::Assets::AssetReference;
using Tev::AssetsTest::AssetsLogCapture;
using Tev::AssetsTest::ProcessLibrary;
using Tev::AssetsTest::SwatchAsset;
using Tev::AssetsTest::swatchPath;
using Tev::CrucBase::FileUtils::hashFile;
using Tev::CrucBase::FileUtils::hashToString;

using NoScheme = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;
using BadUrlType = Tev::Exception::Exception<0, Tev::Exception::Assets::AssetsDatabaseException>;
using BadIdType = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;
using NoFolder = Tev::Exception::Exception<4, Tev::Exception::IOException>;

// A file of the test's own holding a copy of a fixture swatch.
QString placeSwatch(const QString& folder, const QString& fileName, const QString& swatch)
{
    // An earlier file of that name is removed before the write, so calling this twice with one
    // name replaces the content under an unchanged path. On the first call there is nothing to
    // remove, which is why the result of the removal is ignored.
    const QString path = QDir(folder).filePath(fileName);
    QFile::remove(path);
    Tev::AssetsTest::writeFile(path, Tev::AssetsTest::readFile(swatchPath(swatch)));
    return path;
}

// A fatal assertion in here returns from this helper and not from the calling test, so the test
// goes on with the failure recorded.
void setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    // ReadWrite opens the file without truncating it: the content, and with it the hash, stays the
    // same while the time changes.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Counts the captured messages that begin with the given text. Searching backwards from position 0
// can match at the start alone, so the text further along a message, such as an id, does not
// matter.
int lineCount(const AssetsLogCapture& log, const std::string& start)
{
    int found = 0;
    for (const auto& line : log.lines())
        found += line.message.rfind(start, 0) == 0 ? 1 : 0;
    return found;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// ProcessLibrary. The helpers place a swatch in the library's folder and ask the service for the
// reference of its path.
class FileReferences : public ::testing::Test {
protected:
    Tev::Assets::AssetDatabaseService& service() { return library.service(); }
    QString place(const QString& fileName, const QString& swatch)
    {
        return placeSwatch(library.path(), fileName, swatch);
    }
    // The status tells how the call ended: 0 for a new asset, 1 for a new version of a known file,
    // 2 for an asset already known, 3 for no result and 4 when the call throws. Callers that don't
    // need it pass null.
    AssetReference* referenceOf(const QString& path, int* status)
    {
        return service().getOrCreateReference(QUrl::fromLocalFile(path), SwatchAsset::typeName(), status);
    }
    std::size_t assetCount() { return service().getDatabase()->assets.size(); }

    // Built together with the fixture object, so the path is already there when a derived
    // fixture's SetUp runs.
    ProcessLibrary library;
};

TEST_F(FileReferences, UrlsWithoutSchemeThrowAndUrlsOfNoLocalFileGiveNothing)
{
    // No expected status is -1, so a call that leaves the variable untouched fails the comparison.
    int status = -1;
    EXPECT_THROW(service().getOrCreateReference(QUrl("relative/brick.png"), SwatchAsset::typeName(), &status), NoScheme);
    // The status is written before the exception leaves the call, so a caller that catches it can
    // still read 4.
    EXPECT_EQ(status, 4);
    const std::size_t before = assetCount();
    // Three ways to name no readable file: another scheme, a missing file, and a folder that
    // exists but is not a file. Each gives null with status 3 and throws nothing.
    for (const QUrl& url : {QUrl("collection://crucivelProjects"), QUrl::fromLocalFile(library.path() + "/none.png"),
                            QUrl::fromLocalFile(library.path())}) {
        status = -1;
        EXPECT_EQ(service().getOrCreateReference(url, SwatchAsset::typeName(), &status), nullptr) << url.toString().toStdString();
        EXPECT_EQ(status, 3);
    }
    EXPECT_EQ(assetCount(), before);
}

TEST_F(FileReferences, OneContentAtTwoPathsIsOneAssetThatMovesOnceTheFirstFileIsGone)
{
    const QString first = place("first.png", "brick");
    const QString second = place("second copy.png", "brick");
    int status = -1;
    AssetReference* reference = referenceOf(first, &status);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(status, 0);
    Asset* asset = service().getAsset(reference);
    ASSERT_NE(asset, nullptr);
    // The id of a file's asset is the hash of its content. Two files with equal bytes therefore
    // lead to one id, whatever their names and paths are.
    EXPECT_EQ(reference->id(), hashFile(first));
    EXPECT_EQ(asset->name.value(), "first.png");

    EXPECT_EQ(referenceOf(second, &status), reference);
    EXPECT_EQ(status, 2);
    // While the first file exists the asset stays bound to it; asking through the second path does
    // not move the URL.
    EXPECT_EQ(asset->assetExternalFileURL.value(), QUrl::fromLocalFile(first));

    // With the first file gone, the next request through the second path rebinds the asset to that
    // path. The name is not derived again: it remains "first.png" although the file is now "second
    // copy.png".
    ASSERT_TRUE(QFile::remove(first));
    EXPECT_EQ(referenceOf(second, &status), reference);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(asset->assetExternalFileURL.value(), QUrl::fromLocalFile(second));
    EXPECT_EQ(asset->name.value(), "first.png");

    // The content is already known as a swatch, so asking for it under another asset type is an
    // error and not a second asset.
    EXPECT_THROW(service().getOrCreateReference(QUrl::fromLocalFile(second), Tev::Assets::CollectionAsset::typeName(),
                                                &status),
                 BadUrlType);
    EXPECT_EQ(status, 4);
}

TEST_F(FileReferences, AFileEditedInPlaceGetsANewVersionWithTheOldMetaData)
{
    const QString path = place("wall.png", "brick");
    int status = -1;
    AssetReference* oldReference = referenceOf(path, &status);
    ASSERT_NE(oldReference, nullptr);
    // The id is kept as a value of its own, to show further down that the edit left the old
    // asset's id alone.
    const QByteArray oldId = oldReference->id();
    Asset* old = service().getAsset(oldReference);
    Tev::Assets::MetaData* oldMetaData = service().getMetaData(oldReference);
    ASSERT_NE(oldMetaData, nullptr);
    // A value set on the old version before the edit; finding it again on the new version shows
    // that the metadata was carried over.
    oldMetaData->getItem("Description")->value = QVariant(QStringLiteral("a red wall"));
    // The bound lies one second back, so an update date stored without its milliseconds still
    // passes: at 5.400 s the bound is 4.400 s, and a stored 5.000 s is not below it.
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-1);

    // Same path, other bytes: the hash no longer matches the id known for this path, which makes
    // the next request give status 1.
    place("wall.png", "moss");
    AssetReference* newReference = referenceOf(path, &status);
    ASSERT_NE(newReference, nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(newReference->id(), hashFile(path));
    EXPECT_NE(newReference->id(), oldId);
    Asset* fresh = service().getAsset(newReference);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->name.value(), "wall.png");
    // An edit does not rewrite the old asset. It keeps its id and gains a link to the new one,
    // while a lookup by URL now leads to the new version.
    EXPECT_EQ(old->ownReference()->id(), oldId);
    ASSERT_NE(old->nextVersion.value(), nullptr);
    EXPECT_EQ(old->nextVersion->id(), newReference->id());
    EXPECT_EQ(service().getReferenceByUrl(QUrl::fromLocalFile(path))->id(), newReference->id());

    ASSERT_TRUE(service().hasMetaData(newReference));
    Tev::Assets::MetaData* newMetaData = service().getMetaData(newReference);
    // The metadata is a separate object with the same description, so the two versions don't share
    // one record. The update date is set anew, in UTC.
    ASSERT_NE(newMetaData, oldMetaData);
    EXPECT_EQ(newMetaData->getItem("Description")->value.value().toString(), "a red wall");
    const QDateTime updated = newMetaData->getItem("Update date")->value.value().toDateTime();
    EXPECT_EQ(updated.timeSpec(), Qt::UTC);
    EXPECT_GE(updated, stamp);
    EXPECT_LE(updated, QDateTime::currentDateTimeUtc());

    // The new version continues the old one's children once its own are
    // known, and only once.
    auto* freshSwatch = qobject_cast<SwatchAsset*>(fresh);
    ASSERT_NE(freshSwatch, nullptr);
    EXPECT_EQ(freshSwatch->adoptions.load(), 0);
    freshSwatch->discoverChildrenRecursively();
    EXPECT_EQ(freshSwatch->adoptions.load(), 1);
    freshSwatch->discoverChildrenRecursively();
    EXPECT_EQ(freshSwatch->adoptions.load(), 1);

    // The same content again: the known asset, no third version.
    EXPECT_EQ(referenceOf(path, &status), newReference);
    EXPECT_EQ(status, 2);
}

TEST_F(FileReferences, IdsGiveTheirAssetOrANewOne)
{
    int status = -1;
    // An empty id asks for a fresh asset. Two such requests must not meet in one asset, so each
    // gets an id of its own.
    AssetReference* first = service().getOrCreateReference(QByteArray(), SwatchAsset::typeName(), &status);
    EXPECT_EQ(status, 0);
    AssetReference* second = service().getOrCreateReference(QByteArray(), SwatchAsset::typeName(), &status);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->id(), second->id());
    // QUuid is null for text it cannot parse, so this shows that the generated id is the text form
    // of a UUID.
    EXPECT_FALSE(QUuid(QString::fromUtf8(first->id())).isNull());

    // An id that is given but unknown is taken as it stands for the new asset. Asking again
    // returns the same reference with status 2, and asking with another type throws.
    AssetReference* named = service().getOrCreateReference(QByteArray("collection://library"),
                                                           Tev::Assets::CollectionAsset::typeName(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(service().getOrCreateReference(QByteArray("collection://library"),
                                             Tev::Assets::CollectionAsset::typeName(), &status),
              named);
    EXPECT_EQ(status, 2);
    EXPECT_THROW(service().getOrCreateReference(QByteArray("collection://library"), SwatchAsset::typeName(), &status),
                 BadIdType);
    EXPECT_EQ(status, 4);
}

TEST_F(FileReferences, UpToDateAssetsHashAFileOncePerModificationTime)
{
    const QString path = place("tile.png", "brick");
    Asset* asset = service().getAsset(referenceOf(path, nullptr));
    ASSERT_NE(asset, nullptr);
    // The time is read before the service looks at the file, so that the very same value can be
    // put back after the content changes.
    const QDateTime seen = QFileInfo(path).lastModified();
    EXPECT_EQ(service().getUpToDateAsset(asset), asset);

    // New content under the remembered time: not hashed again.
    place("tile.png", "slate");
    // Writing the file gave it a new time. Without restoring the old one the service would hash
    // the file again and find the new content.
    setModified(path, seen);
    EXPECT_EQ(service().getUpToDateAsset(asset), asset);
    EXPECT_EQ(asset->nextVersion.value(), nullptr);

    // Ten seconds later is a different time, so the file is hashed, its id differs from the
    // asset's, and a new version is created and linked.
    setModified(path, seen.addSecs(10));
    // The cast gives null both for a null result and for an asset of another class, so the check
    // below covers both.
    auto* newer = qobject_cast<SwatchAsset*>(service().getUpToDateAsset(asset));
    ASSERT_NE(newer, nullptr);
    ASSERT_NE(newer, asset);
    EXPECT_EQ(newer->ownReference()->id(), hashFile(path));
    ASSERT_NE(asset->nextVersion.value(), nullptr);
    EXPECT_EQ(asset->nextVersion->id(), newer->ownReference()->id());
    EXPECT_EQ(newer->nextVersion.value(), nullptr);
    // Its children were not known: they were discovered, then continue the
    // previous version's as known ones do.
    EXPECT_TRUE(newer->areChildrenDiscovered());
    EXPECT_EQ(newer->adoptions.load(), 1);
    // Starting from the outdated asset, the walk follows the link and ends at the newest version;
    // the reference form of the call gives the same answer.
    EXPECT_EQ(service().getUpToDateAsset(asset), newer);
    EXPECT_EQ(service().getUpToDateReference(asset->ownReference()), newer->ownReference());

    // Back to the first content: the first asset is the newest again, and
    // its known children let it adopt what the previous version had.
    auto* first = qobject_cast<SwatchAsset*>(asset);
    first->discoverChildrenRecursively();
    place("tile.png", "brick");
    // The time must differ again, since the content at +10 seconds was already hashed. The hash of
    // this content is the first asset's id, so that asset is reused.
    setModified(path, seen.addSecs(20));
    EXPECT_EQ(service().getUpToDateAsset(asset), asset);
    // The link now runs from the second version to the first asset, and the first asset's own link
    // is cleared. Had it stayed, the two would point at each other and form a cycle.
    EXPECT_EQ(newer->nextVersion->id(), asset->ownReference()->id());
    EXPECT_EQ(asset->nextVersion.value(), nullptr);
    EXPECT_EQ(first->adoptions.load(), 1);
}

// The holder has no file to hash, so the walk has to go on to its dependencies. One of them has
// changed on disk, the other is not in the database.
TEST_F(FileReferences, WithoutItsFileAnAssetRefreshesItsDependenciesAndSkipsUnknownOnes)
{
    const QString path = place("leaf.png", "moss");
    Asset* dependency = service().getAsset(referenceOf(path, nullptr));
    SwatchAsset* holder = library.insert("coal");
    holder->assetExternalFileURL = QUrl::fromLocalFile(library.path() + "/gone.png");
    holder->dependencies.append(dependency->ownReference()->cloneReference(holder));
    AssetReference unknown(QByteArray("no such asset"), QString(), AssetReference::Scope::Persistent);
    holder->dependencies.append(unknown.cloneReference(holder));
    // This first walk makes the service remember the file's current time before the file is
    // changed.
    EXPECT_EQ(service().getUpToDateAsset(dependency), dependency);

    place("leaf.png", "ice");
    // A time 30 seconds ahead differs from the remembered one even if both writes fall into the
    // same tick of the file system's clock.
    setModified(path, QDateTime::currentDateTime().addSecs(30));
    AssetsLogCapture log;
    // The holder itself has no newer version and is returned unchanged. The new version of its
    // dependency comes about as a side effect, and the unknown reference costs one log line
    // without ending the walk.
    EXPECT_EQ(service().getUpToDateAsset(holder), holder);
    ASSERT_NE(dependency->nextVersion.value(), nullptr);
    EXPECT_EQ(dependency->nextVersion->id(), hashFile(path));
    EXPECT_EQ(lineCount(log, "Tev::Assets::AssetDatabaseService::getUpToDateAsset(): skip asset, cannot be found "
                             "from reference AssetReference;id=no such asset"),
              1);
}

TEST_F(FileReferences, AVersionCycleEndsTheWalkWithAWarning)
{
    SwatchAsset* a = library.insert("brick");
    SwatchAsset* b = library.insert("moss");
    // The two assets name each other as next version, so following the links would never end. From
    // the first asset the walk reaches the second, sees that the next one was already visited, and
    // stops there with one warning.
    a->nextVersion = b->ownReference()->cloneReference(a);
    b->nextVersion = a->ownReference()->cloneReference(b);
    AssetsLogCapture log;
    Asset* found = service().getUpToDateAsset(a);
    EXPECT_EQ(found, b);
    EXPECT_EQ(lineCount(log, "Tev::Assets::AssetDatabaseService::getUpToDateAsset(): the versions of"), 1);
}

// The backup folder is a static setting of the service, shared by the whole process. SetUp points
// it into the current test's library, so a test does not write into the folder of the one before.
class Backups : public FileReferences {
protected:
    void SetUp() override
    {
        folder = QDir(library.path()).filePath("assetsBackup");
        Tev::Assets::AssetDatabaseService::setAssetsBackupPath(folder);
    }
    Asset* assetOf(const QString& fileName, const QString& swatch)
    {
        return service().getAsset(referenceOf(place(fileName, swatch), nullptr));
    }
    // A backup is named by the text of the asset's id, a dot and the complete suffix of the file,
    // so files with different content don't collide even when their names are equal.
    QString backupOf(const Asset* asset, const QString& suffix) const
    {
        return QDir(folder).filePath(hashToString(asset->ownReference()->id()) + "." + suffix);
    }

    QString folder;
};

TEST_F(Backups, TheFolderIsMadeAndCopiesAreNamedByIdAndCompleteSuffix)
{
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(Tev::Assets::AssetDatabaseService::assetsBackupPath(), folder);
    // The name has two dots on purpose: the complete suffix is everything after the first one,
    // "tile.png", and not just "png".
    Asset* asset = assetOf("stone.tile.png", "slate");
    service().backupAssetToDisk(asset->ownReference());
    const QString backup = backupOf(asset, "tile.png");
    EXPECT_EQ(Tev::AssetsTest::readFile(backup), Tev::AssetsTest::readFile(swatchPath("slate")));
    EXPECT_EQ(asset->assetExternalFileBackupURL.value(), QUrl::fromLocalFile(backup));

    // Done once: a changed backup file is left as it is.
    Tev::AssetsTest::writeFile(backup, "kept");
    service().backupAssetToDisk(asset->ownReference());
    EXPECT_EQ(Tev::AssetsTest::readFile(backup), QByteArray("kept"));
    // The asset reads from its backup once its own file is gone.
    QFile::remove(asset->assetExternalFileURL.value().toLocalFile());
    EXPECT_EQ(asset->resolveExternalFileUrl(), QUrl::fromLocalFile(backup));

    // Neither the file nor the recorded backup exists, so there is nothing to copy. The outdated
    // backup URL is cleared, and no longer names a missing file.
    SwatchAsset* fileless = library.insert("coal");
    fileless->assetExternalFileURL = QUrl::fromLocalFile(library.path() + "/gone.png");
    fileless->assetExternalFileBackupURL = QUrl::fromLocalFile(library.path() + "/gone-too.png");
    service().backupAssetToDisk(fileless->ownReference());
    EXPECT_TRUE(fileless->assetExternalFileBackupURL.value().isEmpty());

    // A plain file stands where a parent folder would be needed, so the folder cannot be created
    // and the call throws.
    const QString blocker = QDir(library.path()).filePath("plain-file");
    Tev::AssetsTest::writeFile(blocker, "x");
    EXPECT_THROW(Tev::Assets::AssetDatabaseService::setAssetsBackupPath(blocker + "/assetsBackup"), NoFolder);
}

TEST_F(Backups, AncestorsAndDependenciesAreBackedUpOnceAndSelfReferencesSkipped)
{
    Asset* parent = assetOf("parent.png", "brick");
    Asset* child = assetOf("child.png", "moss");
    Asset* dependency = assetOf("dependency.png", "sand");
    // The request names the child alone; the parent is reached through this reference and the
    // dependency through the list below.
    child->parentAsset = parent->ownReference()->cloneReference(child);
    child->dependencies.append(dependency->ownReference()->cloneReference(child));
    child->dependencies.append(child->ownReference()->cloneReference(child));
    // The dependency names the child again: a loop.
    dependency->dependencies.append(child->ownReference()->cloneReference(dependency));

    AssetsLogCapture log;
    service().backupAssetToDisk(child->ownReference());
    // The first pair spells out its type so that the braced list has one; the others are converted
    // to it.
    for (const auto& [asset, swatch] : {std::pair<Asset*, QString>{parent, "brick"}, {child, "moss"},
                                        {dependency, "sand"}})
        EXPECT_EQ(Tev::AssetsTest::readFile(backupOf(asset, "png")), Tev::AssetsTest::readFile(swatchPath(swatch)));
    // The self reference and the loop are told apart: the first is skipped with its own warning,
    // the second ends with a warning about the dependencies. Neither leads to a second copy, so
    // three files remain for three assets.
    EXPECT_EQ(log.count("Tev::Assets::AssetDatabaseService::backupAssetToDisk(): A dependency has the same "
                        "reference as the asset! It will be ignored..."),
              1);
    EXPECT_EQ(lineCount(log, "Tev::Assets::AssetDatabaseService::backupAssetToDisk(): the dependencies of"), 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
}

TEST_F(Backups, ADependencySharedByTwoAssetsIsNoCycle)
{
    // A stack whose two stages use the same filter: the filter is reached
    // twice, and backed up once without a word.
    Asset* stack = assetOf("stack.png", "brick");
    Asset* first = assetOf("first.png", "moss");
    Asset* second = assetOf("second.png", "sand");
    Asset* shared = assetOf("shared.png", "ice");
    // Two paths lead from the stack to the shared asset, but no path leads back to the stack.
    // Detecting cycles by "seen before" alone would mistake this for a loop.
    stack->dependencies.append(first->ownReference()->cloneReference(stack));
    stack->dependencies.append(second->ownReference()->cloneReference(stack));
    first->dependencies.append(shared->ownReference()->cloneReference(first));
    second->dependencies.append(shared->ownReference()->cloneReference(second));

    AssetsLogCapture log;
    service().backupAssetToDisk(stack->ownReference());
    EXPECT_EQ(Tev::AssetsTest::readFile(backupOf(shared, "png")), Tev::AssetsTest::readFile(swatchPath("ice")));
    // One file for each of the four assets: the second path to the shared one adds none.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
    EXPECT_EQ(lineCount(log, "form a cycle"), 0);
}

TEST_F(Backups, WithoutABackupFolderNothingIsCopiedIntoTheWorkingFolder)
{
    Asset* asset = assetOf("loose.png", "ice");
    // An empty path is refused with an exception, and afterwards no folder is set, as the warning
    // expected below shows.
    EXPECT_THROW(Tev::Assets::AssetDatabaseService::setAssetsBackupPath(QString()), NoFolder);
    const QString working = QDir::currentPath();
    const QDir scratch(library.path());
    // A file name joined to an empty folder is a relative path and would land in the working
    // folder. Moving that into the temporary library lets the test look for such a stray copy
    // without touching the real one.
    ASSERT_TRUE(QDir::setCurrent(scratch.path()));
    AssetsLogCapture log;
    service().backupAssetToDisk(asset->ownReference());
    // The working folder and the backup folder both belong to the process, so both are put back
    // before the checks.
    QDir::setCurrent(working);
    Tev::Assets::AssetDatabaseService::setAssetsBackupPath(folder);
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(hashToString(asset->ownReference()->id()) + ".png")));
    EXPECT_TRUE(asset->assetExternalFileBackupURL.value().isEmpty());
    EXPECT_EQ(lineCount(log, "Tev::Assets::AssetDatabaseService::Impl_::backupAssetToDisk(): no backup folder is set"),
              1);
}

TEST_F(Backups, TemporaryAndUnknownReferencesAreSkippedWithAWarning)
{
    Asset* asset = assetOf("brick.png", "brick");
    // The copy has a temporary reference, and such assets are not backed up, even though the asset
    // it was made from could be.
    Asset* temporary = service().createTemporaryCopy(asset);
    AssetsLogCapture log;
    service().backupAssetToDisk(temporary->ownReference());
    AssetReference unknown(QByteArray("missing"), QString(), AssetReference::Scope::Persistent);
    service().backupAssetToDisk(&unknown);
    EXPECT_EQ(lineCount(log, "Tev::Assets::AssetDatabaseService::backupAssetToDisk(): The asset AssetReference;"), 1);
    EXPECT_EQ(lineCount(log, "Tev::Assets::AssetDatabaseService::Impl_::backupAssetToDisk(): Cannot find asset from "
                             "ref AssetReference;id=missing"),
              1);
    // The unknown reference is reported twice by the outer function and once by the inner one, and
    // the call returns without throwing.
    EXPECT_EQ(lineCount(log, "Tev::Assets::AssetDatabaseService::backupAssetToDisk(): Cannot find asset from ref "
                             "AssetReference;id=missing"),
              2);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    // The test made the temporary copy and so removes it itself, after the last use of its
    // reference.
    service().deleteAsset(temporary);
}

} // namespace
