// Project packages written to real folders and read into fresh libraries: the
// file and folder names, the copied external files, a package moved with its
// folder, replacement rules on import, the question about unavailable assets,
// and foreign packages (malformed, truncated, mutated, crafted) that never
// break the library.
#include "projects/ProjectsTestSupport.h"

#include "assets/packages/AssetPackageControl.h"
#include "assets/packages/QQAssetPackageControl.h"
#include "assets/projects/Document.h"
#include "assets/projects/DocumentControl.h"
#include "assets/projects/ProjectAsset.h"
#include "assets/projects/ProjectControl.h"
#include "assets/projects/Session.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetsLogger.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "core/files/FileUtils.h"
#include "core/messaging/MessagingService.h"
#include "data/serialization/ClassRegistry.h"

#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QtEndian>

using namespace Tev::Assets;
namespace DocumentControl = Tev::CrucProject::DocumentControl;

namespace ProjectsTest {

// A filter asset whose filter this program does not have.
class UnsupportedFilterAsset : public Asset {
    Q_OBJECT
public:
    explicit UnsupportedFilterAsset(QObject* parent = nullptr)
        : Asset(parent)
    {
        // Set in the constructor, so an instance made while a package is read is unavailable too.
        // That is what leads to the question on import.
        setAvailable(false);
    }
    // The name is a single static string shared by the type registration, createAsset and
    // assetTypeName, so the three cannot drift apart.
    static const QString& typeName()
    {
        static const QString name = QStringLiteral("ProjectsTest::UnsupportedFilterAsset");
        return name;
    }
    const QString& assetTypeName() const override { return typeName(); }
    // Reports that no default items were added, so the asset brings no metadata of its own into
    // the counts.
    bool fillDefaultMetaData(MetaData&) override { return false; }
};

} // namespace ProjectsTest

namespace {

// Answers the questions with a fixed answer and remembers their keys.
class AnsweringMessaging : public Tev::CrucBase::MessagingService_ {
public:
    explicit AnsweringMessaging(bool answer)
        : m_answer(answer)
    {
        // Installs the object for the whole process, so the answer holds from construction until
        // the destructor.
        Tev::CrucBase::setMessagingService(this);
    }
    // Resets the service to null and does not bring back an earlier one. Two of these objects must
    // therefore not overlap in time.
    ~AnsweringMessaging() override { Tev::CrucBase::setMessagingService(nullptr); }
    bool requestConfirmation(const std::string& messageKey) override
    {
        // Recorded before answering, so a test can check both that a question was asked and which
        // one it was.
        keys.push_back(messageKey);
        return m_answer;
    }
    void showInformation(int, const std::string& text) override { informations.push_back(text); }
    std::vector<std::string> keys;
    std::vector<std::string> informations;

private:
    bool m_answer;
};

// Each test starts with an empty library folder of its own and usually plays two parts: it exports
// from one library, calls reopen(), and imports into a library that knows nothing of the project.
// Pointers taken before reopen() must not be used after it, so ids are copied first.
class Packages : public ProjectsTest::LibraryFixture {
protected:
    Packages()
    {
        // A function-local static runs its initialiser once per process, while the fixture is
        // constructed for each test. The type is therefore declared and registered a single time.
        static const bool declared = [] {
            Tev::Data::declareType<ProjectsTest::UnsupportedFilterAsset>(100);
            AssetDatabaseService::registerAssetType(ProjectsTest::UnsupportedFilterAsset::typeName());
            return true;
        }();
        (void)declared;
    }

    // A project whose document 0 holds a stack of two photographs of
    // `folder`, the first of which has a description.
    ProjectAsset* projectWithStack(const QString& name, const QString& folder)
    {
        // The name has two dots on purpose: tests check that the part from the first dot on,
        // ".albedo.png", survives in the packaged file name.
        first = photo(QStringLiteral("kir/photo_rgb8.png"), folder, QStringLiteral("wall.albedo.png"));
        second = photo(QStringLiteral("unshader/portrait.jpg"), folder, QStringLiteral("face.jpg"));
        // Gives the first photo a description that an import can be checked against, while the
        // second one keeps its defaults.
        service().getMetaData(first)->getItem(QStringLiteral("Description"))->value = QStringLiteral("red bricks");
        AssetReference* stack = stackOfTwoPhotos(name + QStringLiteral(" stack"), first, second);
        ProjectAsset* project = ProjectControl::create(name, defaultWorkflow());
        // The stack becomes the content of document 0, which ties both photos to the project and
        // so makes them part of an export.
        DocumentControl::open(*project->session->document(0), stack, project->rootCollection.value());
        return project;
    }
    // Compared before and after an import to see whether it left anything in the library.
    std::size_t assetCount() { return service().getDatabase()->assets.size(); }
    // Keeps the stored order and any duplicates, so a caller can compare the exact list or count
    // how often an id is listed. The collection's id is used rather than a pointer, which makes it
    // work after reopen() as well.
    QStringList memberIds(const QByteArray& collectionId)
    {
        QStringList ids;
        for (const AssetReference* member : service().getCollectionAsset(collectionId)->collectionAssetAssets)
            ids << QString::fromUtf8(member->id());
        return ids;
    }

    QQAssetPackageControl control;
    // Both are set by projectWithStack and belong to the library that is open at that time.
    AssetReference* first = nullptr;
    AssetReference* second = nullptr;
};

QUrl fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

TEST_F(Packages, AMovedPackageIsImportedIntoAFreshLibrary)
{
    const QString out = scratch.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    ProjectAsset* project = projectWithStack(QStringLiteral("X"), scratch.filePath(QStringLiteral("photos")));
    // Copied as bytes because the references themselves go away with the library at reopen().
    const QByteArray projectId = project->ownReference()->id();
    const QByteArray firstId = first->id();
    const QByteArray secondId = second->id();
    {
        Tev::Test::LogCapture log(assetsLogger());
        // The target has no extension; the export adds ".cruc" to the file and "_dependencies" to
        // the folder.
        control.exportProject(project->ownReference(), fileUrl(QDir(out).filePath(QStringLiteral("X"))));
        EXPECT_TRUE(ProjectsTest::logged(log, "exportProject(): Project X exported successfully to "
                                                  + fileUrl(QDir(out).filePath(QStringLiteral("X"))).toString().toStdString()))
            << "the message names the URL as given";
    }
    ASSERT_TRUE(QFileInfo(QDir(out).filePath(QStringLiteral("X.cruc"))).isFile());
    const QDir dependencies(QDir(out).filePath(QStringLiteral("X_dependencies")));
    // The copy is named by the id and not by the original name, so two photos called the same
    // cannot collide. Only the extension is taken over: "wall.albedo.png" gives the id's text
    // followed by ".albedo.png".
    const QString firstCopy = Tev::CrucBase::FileUtils::hashToString(firstId) + QStringLiteral(".albedo.png");
    EXPECT_TRUE(dependencies.exists(firstCopy));
    EXPECT_TRUE(dependencies.exists(Tev::CrucBase::FileUtils::hashToString(secondId) + QStringLiteral(".jpg")));
    // Compares the bytes with the source picture, because an empty or shortened file would pass
    // the existence check.
    EXPECT_EQ(ProjectsTest::readFile(dependencies.filePath(firstCopy)),
              ProjectsTest::readFile(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png"))));

    const QString moved = scratch.filePath(QStringLiteral("moved"));
    // Package and folder move together. An absolute path stored in the package would point at
    // nothing from here on.
    ASSERT_TRUE(QDir().rename(out, moved));
    reopen();
    // Makes sure the library really is fresh; otherwise the import below could pass on data left
    // from the export.
    ASSERT_EQ(service().getAssetById(projectId), nullptr);

    AssetReference* imported = nullptr;
    {
        Tev::Test::LogCapture log(assetsLogger());
        imported = control.importProject(fileUrl(QDir(moved).filePath(QStringLiteral("X.cruc"))));
        ASSERT_NE(imported, nullptr);
        EXPECT_TRUE(ProjectsTest::logged(log, "importProject(): Project X imported successfully from "));
    }
    EXPECT_EQ(imported->id(), projectId);
    EXPECT_TRUE(ProjectControl::projectExists(imported));
    auto* importedProject = qobject_cast<ProjectAsset*>(service().getAsset(imported));
    ASSERT_NE(importedProject, nullptr);
    ASSERT_NE(importedProject->session->documentAt(0), nullptr);
    // The document's asset must resolve in the new library, not just be named by a reference.
    EXPECT_NE(service().getAsset(importedProject->session->documentAt(0)->assetRef.value()), nullptr);
    EXPECT_NE(service().getAsset(importedProject->rootCollection.value()), nullptr);

    for (const QByteArray& id : {firstId, secondId}) {
        Asset* image = service().getAssetById(id);
        ASSERT_NE(image, nullptr);
        const QUrl url = image->assetExternalFileURL.value();
        // The stored URL is relative and is resolved against the place the package was read from,
        // so the image now points into the moved folder.
        EXPECT_TRUE(url.toLocalFile().startsWith(QDir(moved).filePath(QStringLiteral("X_dependencies/")))) << url.toString().toStdString();
        EXPECT_TRUE(Tev::CrucBase::FileUtils::isExistingFileUrl(url));
        EXPECT_TRUE(image->assetExternalFileBackupURL.value().isEmpty()) << "packaged backup URLs are dropped";
    }
    // Metadata travels in the package beside its asset, and here it is looked up through the
    // image's id in the new library.
    MetaData* metaData = service().getMetaData(service().getAssetById(firstId)->ownReference());
    EXPECT_EQ(metaData->getItem(QStringLiteral("Description"))->value.value().toString(), QStringLiteral("red bricks"));

    // Imported once more, the project is replaced in place and listed once.
    const std::size_t count = assetCount();
    AssetReference* again = control.importProject(fileUrl(QDir(moved).filePath(QStringLiteral("X.cruc"))));
    ASSERT_NE(again, nullptr);
    // The second import meets the same ids and replaces those assets, so the number of assets
    // stays as it was.
    EXPECT_EQ(assetCount(), count);
    EXPECT_EQ(memberIds(ProjectControl::projectsCollectionId()).count(QString::fromUtf8(projectId)), 1);
}

TEST_F(Packages, FileAndFolderNamesFollowTheTarget)
{
    ProjectAsset* project = projectWithStack(QStringLiteral("Rock"), scratch.filePath(QStringLiteral("photos")));
    struct Case {
        const char* given;
        const char* file;
        const char* folder;
    };
    // Only a lower-case ".cruc" ending counts as the extension. "Upper.CRUC" therefore gets a
    // second one, while "Plain.cruc" is kept. The folder takes the name up to the first dot:
    // "Rock.final" gives "Rock_dependencies".
    for (const Case& c : {Case{"Rock.final", "Rock.final.cruc", "Rock_dependencies"},
                          Case{"Upper.CRUC", "Upper.CRUC.cruc", "Upper_dependencies"},
                          Case{"Plain.cruc", "Plain.cruc", "Plain_dependencies"}}) {
        // Each case gets its own folder, named by the part before the first dot, so the results do
        // not mix. The first one, "Rock", is used again at the end of the test.
        const QString folder = scratch.filePath(QString::fromLatin1(c.given).section(QLatin1Char('.'), 0, 0));
        QDir().mkpath(folder);
        control.exportProject(project->ownReference(), fileUrl(QDir(folder).filePath(QString::fromLatin1(c.given))));
        EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QString::fromLatin1(c.file))).isFile()) << c.given;
        EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QString::fromLatin1(c.folder))).isDir()) << c.given;
    }

    // A 16-byte id is used as it is: two little-endian 64-bit numbers.
    const QByteArray id = first->id();
    // The two reads below cover bytes 0 to 7 and 8 to 15, so the id has to be exactly 16 bytes
    // long.
    ASSERT_EQ(id.size(), 16);
    // Reading with a fixed byte order makes the name the same on every platform, so a package can
    // move between machines.
    const QString expected = QStringLiteral("%1-%2").arg(qFromLittleEndian<quint64>(id.constData())).arg(
        qFromLittleEndian<quint64>(id.constData() + 8));
    EXPECT_TRUE(QFileInfo::exists(scratch.filePath(QStringLiteral("Rock/Rock_dependencies/") + expected
                                                   + QStringLiteral(".albedo.png"))));
}

TEST_F(Packages, ExportingAgainRebuildsTheFolderButNeverAForeignOne)
{
    ProjectAsset* project = projectWithStack(QStringLiteral("Again"), scratch.filePath(QStringLiteral("photos")));
    const QString target = scratch.filePath(QStringLiteral("Again"));
    control.exportProject(project->ownReference(), fileUrl(target));
    const QString stale = scratch.filePath(QStringLiteral("Again_dependencies/stale.png"));
    // A file the package does not name, placed in the folder between two exports to see whether
    // the second one clears it.
    ProjectsTest::writeFile(stale, "old");
    // The package file from the first export stands beside the folder. This marks the folder as
    // the exporter's own, so it may be removed and written anew.
    control.exportProject(project->ownReference(), fileUrl(target));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo(target + QStringLiteral(".cruc")).isFile());

    // A folder of that name without its package file is not ours.
    const QString foreign = scratch.filePath(QStringLiteral("Mine_dependencies/keep.txt"));
    ProjectsTest::writeFile(foreign, "mine");
    Tev::Test::LogCapture log(assetsLogger());
    control.exportProject(project->ownReference(), fileUrl(scratch.filePath(QStringLiteral("Mine"))));
    EXPECT_TRUE(ProjectsTest::logged(log, "exportProject(): saveAssetPackage failed, fileUrl: "));
    // The refusal happens while the folder is being prepared, before anything is written into it.
    EXPECT_TRUE(ProjectsTest::logged(log, "Could not remove data directory: "));
    EXPECT_FALSE(ProjectsTest::logged(log, "exported successfully"));
    EXPECT_EQ(ProjectsTest::readFile(foreign), QByteArray("mine"));
    // A failed export leaves no package file, which would otherwise mark the foreign folder as the
    // exporter's own on the next attempt.
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(QStringLiteral("Mine.cruc"))));
}

TEST_F(Packages, AFailedCopyFailsTheExport)
{
    ProjectAsset* project = projectWithStack(QStringLiteral("Blocked"), scratch.filePath(QStringLiteral("photos")));
    // A file where the dependencies folder should go: no copy can land.
    ProjectsTest::writeFile(scratch.filePath(QStringLiteral("Blocked_dependencies")), "not a folder");
    Tev::Test::LogCapture log(assetsLogger());
    control.exportProject(project->ownReference(), fileUrl(scratch.filePath(QStringLiteral("Blocked"))));
    EXPECT_TRUE(ProjectsTest::logged(log, "exportProject(): saveAssetPackage failed, fileUrl: "));
    EXPECT_TRUE(ProjectsTest::logged(log, "Cannot copy file "));
    EXPECT_FALSE(ProjectsTest::logged(log, "exported successfully"));
    // The package file must not appear when a copy failed, because it would name files that are
    // not there.
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(QStringLiteral("Blocked.cruc"))));
}

TEST_F(Packages, DependenciesArePackagedOnceAndAssetsWithoutFilesKeepTheirUrls)
{
    ProjectAsset* project = projectWithStack(QStringLiteral("Once"), scratch.filePath(QStringLiteral("photos")));
    // The stack names both photos, and a second document names the first one
    // again (an image is refused as a document, but the document names it).
    EXPECT_ANY_THROW(DocumentControl::open(*project->session->document(1), first, nullptr));
    // The walk starts from the project alone and gathers what it refers to, directly or through
    // other assets.
    const AssetPackageContent content = AssetPackageControl::buildContent({project->ownReference()});
    QList<QByteArray> ids;
    for (const AssetPackageEntry& entry : content.entries) {
        // The flag is set on each entry, including those without a file such as the collection.
        // Whether something is copied is decided later, from the URL.
        EXPECT_TRUE(entry.copyExternalFile);
        ids.append(entry.reference->id());
    }
    // Reached twice but listed once. A duplicate entry would put the same asset into the package's
    // database twice.
    EXPECT_EQ(ids.count(first->id()), 1);
    EXPECT_EQ(ids.count(second->id()), 1);
    EXPECT_EQ(ids.count(project->ownReference()->id()), 1);
    EXPECT_EQ(ids.count(project->rootCollection->id()), 1);
    // The metadata of an asset and of the asset a reference names.
    EXPECT_EQ(metaDataOfAsset(service().getAsset(first)), service().getMetaData(first));
    EXPECT_EQ(metaDataOfReference(first, &service()), service().getMetaData(first));
    // A null reference is accepted and gives no metadata.
    EXPECT_EQ(metaDataOfReference(nullptr, &service()), nullptr);

    const QUrl url = fileUrl(scratch.filePath(QStringLiteral("Once.cruc")));
    // Saved and loaded without going through the control, so the package can be looked at as
    // stored, before an import rewrites its URLs.
    AssetPackageControl::saveAssetPackage(content, url);
    std::unique_ptr<AssetPackage> package = AssetPackageControl::loadAssetPackage(url);
    ASSERT_NE(package->assetDatabase.value(), nullptr);
    // The main assets are those passed to buildContent, here the project. The dependencies appear
    // in the package's database only.
    ASSERT_EQ(package->mainAssets.size(), 1u);
    EXPECT_EQ(package->mainAssets.at(0)->id(), project->ownReference()->id());
    for (const Asset* asset : package->assetDatabase->assets) {
        if (asset->ownReference()->id() == project->rootCollection->id()) {
            EXPECT_TRUE(asset->assetExternalFileURL.value().isEmpty()) << "a collection has no file";
        }
        if (asset->ownReference()->id() == first->id()) {
            // The stored URL is relative to the package file, which is what allows the package to
            // be moved.
            EXPECT_EQ(asset->assetExternalFileURL.value().toString(),
                      QStringLiteral("Once_dependencies/") + Tev::CrucBase::FileUtils::hashToString(first->id())
                          + QStringLiteral(".albedo.png"));
            // The packaged backup URL points at the same copy, so the exporting machine's own path
            // does not end up in the package.
            EXPECT_EQ(asset->assetExternalFileBackupURL.value(), asset->assetExternalFileURL.value());
        }
    }
}

TEST_F(Packages, AnImportNeverTakesOverTheLibrarysOwnCollections)
{
    // The exporting library lists its projects' collection inside the project's tree.
    ProjectAsset* project = projectWithStack(QStringLiteral("Crafted"), scratch.filePath(QStringLiteral("photos")));
    CollectionAsset* root = qobject_cast<CollectionAsset*>(service().getAsset(project->rootCollection.value()));
    CollectionAsset* projects = service().getCollectionAsset(ProjectControl::projectsCollectionId());
    // Puts the library's own list of projects into the exported tree, so the package carries a
    // collection with the same id as one that the importing library has.
    CollectionControl::addAsset(root, projects->ownReference());
    // And two collections that hold each other.
    CollectionAsset* loopA = CollectionControl::getOrCreateSubCollection(root, QStringLiteral("A"));
    CollectionAsset* loopB = CollectionControl::getOrCreateSubCollection(loopA, QStringLiteral("B"));
    // Written straight into the list, as an older library could store it.
    loopB->collectionAssetAssets.append(loopA->ownReference());
    const QByteArray loopAId = loopA->ownReference()->id();
    const QByteArray loopBId = loopB->ownReference()->id();
    const QString target = scratch.filePath(QStringLiteral("Crafted"));
    control.exportProject(project->ownReference(), fileUrl(target));
    // Reaching this point also shows that the export's walk ends although the collections hold
    // each other.
    ASSERT_TRUE(QFileInfo(target + QStringLiteral(".cruc")).isFile());

    reopen();
    // Gives the new library a project of its own before the import, so a replaced list of projects
    // would be noticed.
    ProjectAsset* own = ProjectControl::create(QStringLiteral("Own"), defaultWorkflow());
    const QString ownId = QString::fromUtf8(own->ownReference()->id());
    ASSERT_EQ(memberIds(ProjectControl::projectsCollectionId()), QStringList{ownId});
    AssetReference* imported = control.importProject(fileUrl(target + QStringLiteral(".cruc")));
    ASSERT_NE(imported, nullptr);
    // The list keeps its own project first and gains just the imported one. The packaged list is
    // not put in its place.
    EXPECT_EQ(memberIds(ProjectControl::projectsCollectionId()),
              (QStringList{ownId, QString::fromUtf8(imported->id())}));

    // The imported loop is cut where the walk finds it close: one of the two
    // collections keeps the other, never both. Which one depends on the order
    // the import walks its collections in.
    auto* importedA = qobject_cast<CollectionAsset*>(service().getAssetById(loopAId));
    auto* importedB = qobject_cast<CollectionAsset*>(service().getAssetById(loopBId));
    ASSERT_NE(importedA, nullptr);
    ASSERT_NE(importedB, nullptr);
    const bool aHoldsB = CollectionControl::containsAsset(importedA, importedB->ownReference());
    const bool bHoldsA = CollectionControl::containsAsset(importedB, importedA->ownReference());
    // On two booleans, unequal means exactly one is true: a link is cut, but not both, so the ring
    // is gone and no collection is lost.
    EXPECT_NE(aHoldsB, bHoldsA) << "A holds B: " << aHoldsB << ", B holds A: " << bHoldsA;
}

// Package names holding URL syntax: the copied files are found again after a
// move into a fresh library, and the import reports success.
TEST_F(Packages, NamesWithUrlCharactersKeepTheirFiles)
{
    // Read as a relative URL, "Rock #2_dependencies/..." would end its path at the "#", "Rock?2"
    // would start a query, "Rock:2" would look like a scheme and "50% grey" holds a percent sign.
    // Each of them loses the file unless the name is encoded when written and decoded when read.
    for (const QString& name : {QStringLiteral("Rock #2"), QStringLiteral("Rock?2"), QStringLiteral("Rock:2"),
                                QStringLiteral("50% grey")}) {
        SCOPED_TRACE(name.toStdString());
        // Each name starts in a library without the project of the previous round.
        reopen();
        // The folder is named by a number, so the special characters occur in the package name
        // alone and a failure points there.
        const QString folder = scratch.filePath(QStringLiteral("names/") + QString::number(qHash(name)));
        QDir().mkpath(folder);
        ProjectAsset* project = projectWithStack(name, scratch.filePath(QStringLiteral("photos")));
        const QByteArray firstId = first->id();
        const QByteArray secondId = second->id();
        control.exportProject(project->ownReference(), fileUrl(QDir(folder).filePath(name)));
        ASSERT_TRUE(QFileInfo(QDir(folder).filePath(name + QStringLiteral(".cruc"))).isFile());

        reopen();
        Tev::Test::LogCapture log(assetsLogger());
        AssetReference* imported = control.importProject(fileUrl(QDir(folder).filePath(name + QStringLiteral(".cruc"))));
        ASSERT_NE(imported, nullptr);
        EXPECT_TRUE(ProjectsTest::logged(log, "imported successfully from "));
        EXPECT_FALSE(ProjectsTest::logged(log, "of its files: "));
        const QString dependencies = QDir(folder).filePath(name + QStringLiteral("_dependencies/"));
        for (const QByteArray& id : {firstId, secondId}) {
            Asset* image = service().getAssetById(id);
            ASSERT_NE(image, nullptr);
            // toLocalFile() undoes the URL encoding, so the path can be compared with the plain
            // names on disk.
            const QString path = image->assetExternalFileURL.value().toLocalFile();
            EXPECT_TRUE(path.startsWith(dependencies)) << path.toStdString();
            EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        }
    }
}

// A package is outside input: external-file URLs naming files outside it
// (absolute, or climbing out of its folder) are not followed, the import says
// so, and a later export of the project copies nothing from there.
TEST_F(Packages, ExternalFilesOutsideThePackageAreNotFollowed)
{
    // Lies beside the package's folder and not inside it. The file really exists, so an import
    // that followed the URL would find it.
    const QString secret = scratch.filePath(QStringLiteral("private/secret.png"));
    QDir().mkpath(QFileInfo(secret).path());
    ASSERT_TRUE(QFile::copy(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")), secret));
    const QString folder = scratch.filePath(QStringLiteral("edited"));
    QDir().mkpath(folder);
    ProjectAsset* project = projectWithStack(QStringLiteral("Edited"), scratch.filePath(QStringLiteral("photos")));
    const QByteArray projectId = project->ownReference()->id();
    const QByteArray firstId = first->id();
    const QByteArray secondId = second->id();
    // The name already ends in ".cruc", so this is the exact file the export writes and the test
    // edits below.
    const QString packagePath = QDir(folder).filePath(QStringLiteral("Edited.cruc"));
    control.exportProject(project->ownReference(), fileUrl(packagePath));

    // Hand-edited: one image names an absolute file, the other climbs out.
    QByteArray text = ProjectsTest::readFile(packagePath);
    // Built in the form the package stores, so it can be searched for in the raw text.
    const QByteArray firstUrl = "Edited_dependencies/" + Tev::CrucBase::FileUtils::hashToString(firstId).toUtf8() + ".albedo.png";
    const QByteArray secondUrl = "Edited_dependencies/" + Tev::CrucBase::FileUtils::hashToString(secondId).toUtf8() + ".jpg";
    // A replace() that finds nothing changes nothing and says nothing, so the test first makes
    // sure that both URLs are there.
    ASSERT_TRUE(text.contains(firstUrl));
    ASSERT_TRUE(text.contains(secondUrl));
    text.replace(firstUrl, QUrl::fromLocalFile(secret).toString().toUtf8());
    // Begins like a proper packaged URL, so looking at its start is not enough. Resolved from
    // "edited", the first ".." returns to "edited" and the second leaves it, which ends at
    // "private/secret.png".
    text.replace(secondUrl, "Edited_dependencies/../../private/secret.png");
    ProjectsTest::writeFile(packagePath, text);

    reopen();
    Tev::Test::LogCapture log(assetsLogger());
    AssetReference* imported = control.importProject(fileUrl(packagePath));
    // Refusing the files does not refuse the project, which is still imported without them.
    ASSERT_NE(imported, nullptr);
    EXPECT_TRUE(ProjectsTest::logged(log, "external files outside the package are not followed: "));
    // Both edited images are counted: one absolute path and one that climbs out.
    EXPECT_TRUE(ProjectsTest::logged(log, "without 2 of its files: "));
    EXPECT_FALSE(ProjectsTest::logged(log, "imported successfully"));
    for (const QByteArray& id : {firstId, secondId}) {
        Asset* image = service().getAssetById(id);
        ASSERT_NE(image, nullptr);
        // The URL is emptied and not merely left unresolved, so nothing later in the library can
        // pick it up.
        EXPECT_TRUE(image->assetExternalFileURL.value().isEmpty()) << image->assetExternalFileURL.value().toString().toStdString();
        EXPECT_TRUE(image->resolveExternalFileUrl().isEmpty());
    }

    const QString again = scratch.filePath(QStringLiteral("again/Again"));
    QDir().mkpath(QFileInfo(again).path());
    // The project is fetched again by id, since the pointer from the first library is no longer
    // usable.
    control.exportProject(service().getAssetById(projectId)->ownReference(), fileUrl(again));
    const QDir copied(scratch.filePath(QStringLiteral("again/Again_dependencies")));
    const QByteArray secretBytes = ProjectsTest::readFile(secret);
    // Compares contents instead of names, because an export renames the files it copies.
    for (const QString& file : copied.entryList(QDir::Files))
        EXPECT_NE(ProjectsTest::readFile(copied.filePath(file)), secretBytes) << file.toStdString();
}

TEST_F(Packages, UnavailableAssetsNeedTheUsersYes)
{
    ProjectAsset* project = projectWithStack(QStringLiteral("Filters"), scratch.filePath(QStringLiteral("photos")));
    Asset* filter = service().createAsset(QByteArray("filter:unsupported"), ProjectsTest::UnsupportedFilterAsset::typeName());
    filter->name = QStringLiteral("Exotic filter");
    service().insertAsset(filter);
    // Membership in the root collection makes the filter part of the project's tree, so the export
    // takes it along.
    CollectionControl::addAsset(qobject_cast<CollectionAsset*>(service().getAsset(project->rootCollection.value())),
                                filter->ownReference());
    const QString target = scratch.filePath(QStringLiteral("Filters"));
    control.exportProject(project->ownReference(), fileUrl(target));
    const QUrl package = fileUrl(target + QStringLiteral(".cruc"));

    reopen();
    // Counted after reopen(), so it is the size of the new library before the import.
    const std::size_t before = assetCount();
    {
        // Nobody to ask: declined.
        EXPECT_EQ(control.importProject(package), nullptr);
        EXPECT_EQ(assetCount(), before);
    }
    {
        // Lives in its own block, so its destructor has cleared the service before the next one is
        // installed.
        AnsweringMessaging no(false);
        EXPECT_EQ(control.importProject(package), nullptr);
        // A single question with this key, asked before anything is added to the library.
        EXPECT_EQ(no.keys, std::vector<std::string>{"ImportProjectWithUnavailableAsset"});
        EXPECT_EQ(assetCount(), before);
    }
    AnsweringMessaging yes(true);
    EXPECT_NE(control.importProject(package), nullptr);
    // One question covers the whole import, and after a yes the same package that was declined
    // twice goes in.
    EXPECT_EQ(yes.keys.size(), 1u);
    EXPECT_GT(assetCount(), before);
}

TEST_F(Packages, MissingFilesAreImportedAndNamedInOneWarning)
{
    ProjectAsset* project = projectWithStack(QStringLiteral("Missing"), scratch.filePath(QStringLiteral("photos")));
    const QString target = scratch.filePath(QStringLiteral("Missing"));
    control.exportProject(project->ownReference(), fileUrl(target));
    // Built with the exporter's naming rule, the id's text plus the extension, since the copy does
    // not carry the original name.
    const QString gone = scratch.filePath(QStringLiteral("Missing_dependencies/"))
        + Tev::CrucBase::FileUtils::hashToString(second->id()) + QStringLiteral(".jpg");
    ASSERT_TRUE(QFile::remove(gone));
    // Taken while the first library is still open; second cannot be used after reopen().
    const QByteArray secondId = second->id();

    reopen();
    // Would decline if asked, so an import that succeeds and leaves no keys shows that no question
    // was put.
    AnsweringMessaging never(false);
    Tev::Test::LogCapture log(assetsLogger());
    EXPECT_NE(control.importProject(fileUrl(target + QStringLiteral(".cruc"))), nullptr);
    EXPECT_TRUE(never.keys.empty()) << "missing files ask nothing";
    int warnings = 0;
    for (const auto& line : log.lines()) {
        // Matches the severity as well as the text, so the same words logged at another level are
        // not counted.
        if (line.severity == 1 && line.message.find("missing external files: ") != std::string::npos) {
            ++warnings;
            EXPECT_NE(line.message.find(gone.toStdString()), std::string::npos) << line.message;
        }
    }
    EXPECT_EQ(warnings, 1);
    // The URL is kept although the file is gone, and it still names the place inside the package's
    // folder. This differs from files outside the package, whose URLs are emptied.
    EXPECT_EQ(service().getAssetById(secondId)->assetExternalFileURL.value().toLocalFile(), gone);
    EXPECT_TRUE(ProjectsTest::logged(log, "without 1 of its files: " + QUrl::fromLocalFile(gone).toString().toStdString()));
    EXPECT_FALSE(ProjectsTest::logged(log, "imported successfully"));
}

TEST_F(Packages, ForeignFilesAreRefusedAndLeaveTheLibraryAlone)
{
    ProjectAsset* project = projectWithStack(QStringLiteral("Valid"), scratch.filePath(QStringLiteral("photos")));
    const QString target = scratch.filePath(QStringLiteral("Valid"));
    control.exportProject(project->ownReference(), fileUrl(target));
    const QByteArray valid = ProjectsTest::readFile(target + QStringLiteral(".cruc"));
    ASSERT_FALSE(valid.isEmpty());
    // A package whose main asset is an image, not a project.
    const QUrl imagePackage = fileUrl(scratch.filePath(QStringLiteral("Image.cruc")));
    // A well-formed package, so only the kind of its main asset gives a reason to refuse it.
    AssetPackageControl::saveAssetPackage(AssetPackageControl::buildContent({first}), imagePackage);

    reopen();
    const std::size_t before = assetCount();
    const QString path = scratch.filePath(QStringLiteral("Foreign.cruc"));
    // The inputs get closer to a real package step by step: no bytes, broken JSON, the wrong root,
    // an object without a class, the right class without or with empty fields, an unknown class,
    // and finally a real package cut in half.
    const QList<QByteArray> malformed{
        QByteArray(),
        "{",
        "[]",
        "{\"CrucivelObject\":{}}",
        "{\"CrucivelObject\":{\"className\":\"Tev::Assets::AssetPackage\",\"classVersion\":100}}",
        "{\"CrucivelObject\":{\"className\":\"Tev::Assets::AssetPackage\",\"classVersion\":100,\"Fields\":{}}}",
        "{\"CrucivelObject\":{\"className\":\"Tev::Assets::Nothing\",\"classVersion\":1,\"Fields\":{}}}",
        valid.left(valid.size() / 2),
    };
    for (const QByteArray& bytes : malformed) {
        ProjectsTest::writeFile(path, bytes);
        EXPECT_EQ(control.importProject(fileUrl(path)), nullptr) << bytes.left(80).toStdString();
        // Checked after each input, so a partial import is pinned to the bytes that caused it.
        EXPECT_EQ(assetCount(), before) << bytes.left(80).toStdString();
    }
    EXPECT_EQ(control.importProject(fileUrl(scratch.filePath(QStringLiteral("absent.cruc")))), nullptr);
    EXPECT_EQ(control.importProject(imagePackage), nullptr);
    EXPECT_EQ(assetCount(), before);

    // Truncations and byte mutations: a clean refusal or an import, never a crash.
    QRandomGenerator random(1234);
    for (int i = 0; i < 300; ++i) {
        QByteArray bytes = valid;
        // Of the 300 rounds, 100 truncate and 200 overwrite bytes. Round 3 truncates, while round
        // 4 changes 1 + 4 = 5 bytes, the most in one round.
        if (i % 3 == 0) {
            // The bound is exclusive, so at least one byte is cut off and the file may even become
            // empty.
            bytes.truncate(int(random.bounded(quint32(bytes.size()))));
        } else {
            for (int k = 0; k < 1 + i % 5; ++k)
                bytes[int(random.bounded(quint32(bytes.size())))] = char(random.bounded(256));
        }
        ProjectsTest::writeFile(path, bytes);
        // The result is left open, because a changed byte can still give a readable package. The
        // library is not reopened between rounds, so later ones meet whatever an earlier one
        // imported.
        control.importProject(fileUrl(path));
    }
    SUCCEED();
}

TEST_F(Packages, QmlExportsAndImportsThroughTheItem)
{
    ProjectAsset* project = projectWithStack(QStringLiteral("Qml"), scratch.filePath(QStringLiteral("photos")));
    // The type must be registered before the component is compiled, or its import statement would
    // not resolve.
    QQAssetPackageControl::registerQmlType();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QQCrucivel 1.0\nQQAssetPackageControl {}", QUrl());
    // The test owns the created object. It is declared after the engine and therefore destroyed
    // before it.
    std::unique_ptr<QObject> item(component.create());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    const QUrl target = fileUrl(scratch.filePath(QStringLiteral("Qml")));
    // The call goes by name through Qt's meta-object, as it does from QML. invokeMethod returns
    // false when no invokable method matches the name and the type names given, so those must be
    // spelled as in the declaration.
    ASSERT_TRUE(QMetaObject::invokeMethod(item.get(), "exportProject",
                                          Q_ARG(Tev::Assets::AssetReference*, project->ownReference()),
                                          Q_ARG(QUrl, target)));
    const QByteArray id = project->ownReference()->id();
    // The item created by QML stays alive across the change of library, so it has to work on the
    // library open at the time of each call.
    reopen();
    AssetReference* imported = nullptr;
    // The returned reference is written into the local variable. The assertion here covers only
    // the dispatch, and the import itself is judged by the checks below.
    ASSERT_TRUE(QMetaObject::invokeMethod(item.get(), "importProject",
                                          Q_RETURN_ARG(Tev::Assets::AssetReference*, imported),
                                          Q_ARG(QUrl, fileUrl(scratch.filePath(QStringLiteral("Qml.cruc"))))));
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->id(), id);
}

#include "assetpackages_test.moc"
