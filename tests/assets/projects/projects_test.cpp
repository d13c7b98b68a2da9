// Projects in a real library: creation with their own collections, listing in
// the projects' collection, the workflow on load, computation policies,
// dependencies, debug texts and sessions stored by version 100.
#include "ProjectsTestSupport.h"

#include "assets/projects/Document.h"
#include "assets/projects/ProjectAsset.h"
#include "assets/projects/ProjectControl.h"
#include "assets/projects/Session.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetsLogger.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "renderablebase/workflows/WorkflowControl.h"

#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/ObjectSerialization.h"
#include "data/serialization/SerializationNode.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using namespace Tev::Assets;
using Tev::CrucProject::Document;
using Tev::CrucProject::Session;
using Tev::RenderableBase::UsageEnums::ComputationPolicy;

namespace {

// Creates projects through ProjectControl in a real library and checks what they hold, refer to
// and store. A new project gets a root collection with one collection inside, an empty session and
// an entry in the shared projects' collection; that entry is what makes it count as existing.
// Loading a project also holds its workflow loaded. The default replaces a workflow that is null
// or of another kind, while a reference the library cannot find is kept and logged. Storage is
// tested with a database written and read back, and with session JSON built by hand in two class
// versions.
class Projects : public ProjectsTest::LibraryFixture {
protected:
    // An asset of another kind gives null here, as a missing one does, so callers assert the
    // result before using it.
    CollectionAsset* collectionOf(const AssetReference* reference)
    {
        return qobject_cast<CollectionAsset*>(service().getAsset(reference));
    }
    CollectionAsset* projectsCollection() { return service().getCollectionAsset(ProjectControl::projectsCollectionId()); }
};

} // namespace

TEST_F(Projects, TwoProjectsOfOneNameAreDistinctAndListed)
{
    ProjectAsset* first = ProjectControl::create(QStringLiteral("Rock"), defaultWorkflow());
    ProjectAsset* second = ProjectControl::create(QStringLiteral("Rock"), defaultWorkflow());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->ownReference()->id(), second->ownReference()->id());
    for (ProjectAsset* project : {first, second}) {
        const QByteArray id = project->ownReference()->id();
        EXPECT_TRUE(id.startsWith("project:")) << id.toStdString();
        // "project:" takes the first 8 characters, and the 36 after it are the part that the root
        // collection's id repeats.
        EXPECT_EQ(id.size(), 8 + 36);
        EXPECT_TRUE(project->ownReference()->isPersistent());
        EXPECT_EQ(project->name.value(), QStringLiteral("Rock"));
        ASSERT_NE(project->rootCollection.value(), nullptr);
        EXPECT_EQ(project->rootCollection->id(), "collection://project_root_" + id.mid(8));
        CollectionAsset* root = collectionOf(project->rootCollection.value());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->name.value(), QStringLiteral("Collections"));
        // Asserted rather than expected, because the next line reads entry 0.
        ASSERT_EQ(root->assetCount(), 1);
        CollectionAsset* firstCollection = collectionOf(root->collectionAssetAssets.at(0));
        ASSERT_NE(firstCollection, nullptr);
        EXPECT_EQ(firstCollection->name.value(), QStringLiteral("Rock's first collection"));
        ASSERT_NE(project->session.value(), nullptr);
        EXPECT_TRUE(project->session->documents.empty());
        EXPECT_TRUE(project->usageComputationPolicies.isEmpty());
        EXPECT_TRUE(ProjectControl::projectExists(project->ownReference()));
        EXPECT_TRUE(CollectionControl::containsAsset(projectsCollection(), project->ownReference()));
    }
    EXPECT_NE(first->rootCollection->id(), second->rootCollection->id());
    // The first collections carry the same name, "Rock's first collection", and must still be two
    // different assets.
    EXPECT_NE(collectionOf(first->rootCollection.value())->collectionAssetAssets.at(0)->id(),
              collectionOf(second->rootCollection.value())->collectionAssetAssets.at(0)->id());

    // Taken out of the projects' collection, it is no longer a project of the library.
    CollectionControl::removeAsset(projectsCollection(), first->ownReference());
    // projectExists goes by membership in the projects' collection. The asset itself stays in the
    // library, so finding it through getAsset does not show that it is a listed project.
    EXPECT_FALSE(ProjectControl::projectExists(first->ownReference()));
    EXPECT_NE(service().getAsset(first->ownReference()), nullptr);
}

TEST_F(Projects, TheProjectsCollectionIdIsTheTextOfItsUrl)
{
    EXPECT_EQ(ProjectControl::projectsCollectionUrl(), QUrl(QStringLiteral("collection://crucivelProjects")));
    EXPECT_EQ(ProjectControl::projectsCollectionId(), ProjectControl::projectsCollectionUrl().toString().toUtf8());
    // Not the literal's own letters: the URL lower-cases its host.
    EXPECT_EQ(ProjectControl::projectsCollectionId(), QByteArray("collection://crucivelprojects"));
    // A project is listed in the collection that the URL's text names.
    ProjectAsset* project = ProjectControl::create(QStringLiteral("Sand"), defaultWorkflow());
    ASSERT_NE(project, nullptr);
    // The id has to be made from the URL's text, as here. The literal's own bytes have a capital P
    // and would be a different id.
    CollectionAsset* byUrl = service().getCollectionAsset(QUrl(QStringLiteral("collection://crucivelProjects")).toString().toUtf8());
    ASSERT_NE(byUrl, nullptr);
    EXPECT_EQ(byUrl, projectsCollection());
    EXPECT_TRUE(CollectionControl::containsAsset(byUrl, project->ownReference()));
}

TEST_F(Projects, LoadingKeepsTheWorkflowOrGivesTheDefault)
{
    ASSERT_NE(defaultWorkflow(), nullptr);
    AssetReference* specular = nullptr;
    for (const AssetReference* member :
         service().getCollectionAsset("collection://crucivel_workflows")->collectionAssetAssets) {
        // The workflow is picked by its displayed name among the members of the workflow
        // collection; if none has that name, the assertion below ends the test.
        if (service().getAsset(member)->name.value() == QStringLiteral("PBR Specular / Glossiness"))
            specular = const_cast<AssetReference*>(member);
    }
    ASSERT_NE(specular, nullptr);
    // Deliberately not the default workflow, so a load that replaced the given one would be
    // noticed.
    ProjectAsset* project = ProjectControl::create(QStringLiteral("Glossy"), specular);
    {
        // The checks need the lock to be alive, and the inner scope releases it before the second
        // project is tried.
        const LoadLocker lock = project->lockLoaded();
        EXPECT_EQ(project->workflow->id(), specular->id());
        EXPECT_TRUE(service().getAsset(specular)->isLoaded()) << "the workflow stays loaded with the project";
    }

    // A project read back without workflow gets the default one.
    ProjectAsset* bare = ProjectControl::create(QStringLiteral("Bare"), nullptr);
    // Before the load the workflow is still shown as null: the default is filled in by loading,
    // not by create.
    EXPECT_TRUE(bare->debugInfo().value(0).startsWith(QStringLiteral("workflow=[<null asset ref>]")));
    EXPECT_EQ(bare->debugInfo().mid(1), QStringList{QStringLiteral("unloaded")});
    // Loading changes the project itself: its workflow reference is set to the default, and the
    // debug text follows.
    const LoadLocker lock = bare->lockLoaded();
    ASSERT_NE(bare->workflow.value(), nullptr);
    EXPECT_EQ(bare->workflow->id(), defaultWorkflow()->id());
    EXPECT_EQ(bare->debugInfo().value(0), QStringLiteral("workflow=[%1]").arg(bare->workflow->toString()));
}

TEST_F(Projects, AWorkflowTheLibraryLacksLeavesTheLockEmpty)
{
    // A well-formed persistent reference whose id belongs to no asset of the library, unlike the
    // null reference of the test before.
    const AssetReference missing("nowhere", QString(), AssetReference::Scope::Persistent);
    ProjectAsset* project = ProjectControl::create(QStringLiteral("Lost"), &missing);
    Tev::Test::LogCapture log(assetsLogger());
    const LoadLocker lock = project->lockLoaded();
    // The load still ends as loaded, so the state alone does not tell that the workflow is absent;
    // the log line does. No default is put in, which keeps the project's choice in case the
    // workflow turns up later.
    EXPECT_TRUE(project->isLoaded());
    EXPECT_EQ(project->workflow->id(), QByteArray("nowhere")) << "the project keeps what it was given";
    EXPECT_TRUE(ProjectsTest::logged(log, "Tev::Assets::ProjectAsset::load(): cannot find the workflow "));
}

// A damaged library may name any asset as a project's workflow: the project
// itself made its load wait for itself for ever, at start, on the GUI thread.
TEST_F(Projects, AWorkflowThatIsNoWorkflowGivesTheDefault)
{
    ASSERT_NE(defaultWorkflow(), nullptr);
    for (const bool itself : {true, false}) {
        SCOPED_TRACE(itself ? "the project itself" : "its root collection");
        ProjectAsset* project = ProjectControl::create(QStringLiteral("Tangled"), nullptr);
        // Set after creation, because the project's own reference and root collection do not exist
        // before it. The clone's parent is the project, so it lives as long as the project does.
        project->workflow = (itself ? project->ownReference() : project->rootCollection.value())->cloneReference(project);
        Tev::Test::LogCapture log(assetsLogger());
        // With the project as its own workflow, returning from this call is already part of the
        // test: a load that waited for itself would never come back.
        const LoadLocker lock = project->lockLoaded();
        EXPECT_TRUE(project->isLoaded());
        ASSERT_NE(project->workflow.value(), nullptr);
        EXPECT_EQ(project->workflow->id(), defaultWorkflow()->id());
        EXPECT_TRUE(service().getAsset(defaultWorkflow())->isLoaded()) << "the default workflow is held instead";
        EXPECT_TRUE(ProjectsTest::logged(log, "is no workflow; the default workflow is used instead"));
    }
}

TEST_F(Projects, PoliciesAreKeptByLowerCaseName)
{
    ProjectAsset* project = ProjectControl::create(QStringLiteral("P"), defaultWorkflow());
    // The setter lower-cases the name: "BaseColor" and "BASECOLOR" both end up under "basecolor",
    // and the second policy replaces the first. Code that reads the map directly must use the
    // lower-case key, since QString keys are case-sensitive.
    project->setUsageComputationPolicy(QStringLiteral("BaseColor"), ComputationPolicy::AlwaysIgnore);
    EXPECT_EQ(project->usageComputationPolicies.keys(), QStringList{QStringLiteral("basecolor")});
    project->setUsageComputationPolicy(QStringLiteral("BASECOLOR"), ComputationPolicy::AlwaysCompute);
    ASSERT_EQ(project->usageComputationPolicies.size(), 1);
    EXPECT_EQ(project->usageComputationPolicies.value(QStringLiteral("basecolor")), ComputationPolicy::AlwaysCompute);
}

TEST_F(Projects, DependenciesAreTheSessionsPersistentAssetsTheRootAndTheWorkflowOnce)
{
    ProjectAsset* project = ProjectControl::create(QStringLiteral("Deps"), defaultWorkflow());
    AssetReference* image = photo(QStringLiteral("kir/photo_rgb8.png"), scratch.path(), QStringLiteral("a.png"));
    // Its reference is not persistent, so the dependencies must leave it out although document 1
    // names it.
    Asset* temporary = service().createAsset(QByteArray(), QStringLiteral("Tev::MetaCompositing::TreeAsset"));
    Session* session = project->session.value();
    // Each document holds its own copy of a reference, as opening one makes it.
    session->document(0)->assetRef = image->cloneReference(session->document(0));
    session->document(1)->assetRef = temporary->ownReference()->cloneReference(session->document(1));
    // A document naming the root collection does not list it twice.
    session->document(3)->assetRef = project->rootCollection->cloneReference(session->document(3));
    // The list is worked out by this call, so it has to follow the changes to the documents.
    project->updateDependencies();
    QList<QByteArray> ids;
    for (const AssetReference* dependency : project->dependencies)
        ids.append(dependency->id());
    // Both lists are sorted, so the order of the dependencies is not part of the check.
    std::sort(ids.begin(), ids.end());
    // Five references go in: the image, the temporary asset and the root collection from the
    // documents, then the project's own root collection and workflow. Without the temporary one
    // and the repeated root, three are left.
    QList<QByteArray> expected{image->id(), project->rootCollection->id(), project->workflow->id()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    // Document 1 holds its own clone, so the asset can go while the session still lives.
    service().deleteAsset(temporary);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(Projects, AProjectSurvivesTheDatabaseDocument)
{
    ProjectAsset* project = ProjectControl::create(QStringLiteral("Stored"), defaultWorkflow());
    project->setUsageComputationPolicy(QStringLiteral("Height"), ComputationPolicy::AlwaysIgnore);
    ProjectControl::setDescription(*project, QStringLiteral("for the wall"));
    AssetReference* image = photo(QStringLiteral("kir/photo_rgb8.png"), scratch.path(), QStringLiteral("a.png"));
    // One of the two calls makes document 2 and the other returns the same one, so the clone
    // belongs to the document that holds it. Entries 0 and 1 stay null and have to survive storage
    // as gaps.
    project->session->document(2)->assetRef = image->cloneReference(project->session->document(2));
    const QByteArray id = project->ownReference()->id();

    const QUrl url = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("copy.json")));
    writeDatabaseFile(*service().getDatabase(), url);
    // A database apart from the service, so what is read cannot be confused with the live project.
    // It has to be searched by hand for the id, since the service does not look in it.
    AssetDatabase database;
    readDatabaseFile(url, database);
    ProjectAsset* read = nullptr;
    for (Asset* asset : database.assets)
        if (asset->ownReference()->id() == id)
            read = qobject_cast<ProjectAsset*>(asset);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->name.value(), QStringLiteral("Stored"));
    EXPECT_EQ(read->rootCollection->id(), project->rootCollection->id());
    EXPECT_EQ(read->workflow->id(), project->workflow->id());
    EXPECT_EQ(read->usageComputationPolicies.value(QStringLiteral("height")), ComputationPolicy::AlwaysIgnore);
    ASSERT_NE(read->session.value(), nullptr);
    // The session read from the file must belong to the project that was read, not be left without
    // an owner.
    EXPECT_EQ(read->session->parent(), read);
    ASSERT_EQ(read->session->documents.size(), 3u);
    EXPECT_EQ(read->session->documentAt(0), nullptr);
    ASSERT_NE(read->session->documentAt(2), nullptr);
    EXPECT_EQ(read->session->documentAt(2)->assetRef->id(), image->id());

    // The description lies in the asset's metadata, not in the project's own fields, and is read
    // here from the open library instead of the copy.
    MetaData* metaData = service().getMetaData(project->ownReference());
    ASSERT_NE(metaData, nullptr);
    EXPECT_EQ(metaData->getItem(QStringLiteral("Description"))->value.value().toString(), QStringLiteral("for the wall"));
    // One second of slack lets a time stored in whole seconds pass: an update at 5.7 s stored as 5
    // s is still later than 4.7 s.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    ProjectControl::updateModificationDate(*project);
    EXPECT_GE(metaData->getItem(QStringLiteral("Update date"))->value.value().toDateTime(), before);
}

namespace {

// A stored session of the given version with documents naming "a", "b", ...
QByteArray sessionDocument(int version, int documents)
{
    QJsonArray entries;
    for (int i = 0; i < documents; ++i) {
        // The letter follows from the index, so four documents name "a", "b", "c" and "d", and the
        // order after loading can be read off as a short text.
        QJsonObject reference{{"className", "Tev::Assets::AssetReference"},
                              {"classVersion", 300},
                              {"Fields",
                               QJsonObject{{"referenceID", QJsonObject{{"className", "QByteArray"},
                                                                       {"value", QString(QLatin1Char(char('a' + i)))}}}}}};
        entries.append(QJsonObject{{"className", "Tev::CrucProject::DocumentData"},
                                   {"classVersion", 100},
                                   {"Fields", QJsonObject{{"assetRef", reference}}}});
    }
    // Only this class version varies. Those of the references and documents are fixed, so a
    // different order after loading comes from the session's version alone.
    QJsonObject session{{"className", "Tev::CrucProject::SessionData"},
                        {"classVersion", version},
                        {"Fields", QJsonObject{{"documents", QJsonObject{{"className", "FieldArray"}, {"value", entries}}}}}};
    return QJsonDocument(QJsonObject{{"CrucivelObject", session}}).toJson(QJsonDocument::Compact);
}

} // namespace

TEST_F(Projects, Version100SessionsSwapTheirSecondAndThirdDocuments)
{
    struct Case {
        int version;
        int documents;
        QByteArray order;
        bool warned;
    };
    // Version 100 turns a, b, c, d into a, c, b, d, and version 200 is left as it is. With two
    // documents there is no third to swap with, so the order stays and a warning is logged.
    for (const Case& c : {Case{100, 4, "acbd", false}, Case{200, 4, "abcd", false}, Case{100, 2, "ab", true}}) {
        const QString path = scratch.filePath(QStringLiteral("session.json"));
        ProjectsTest::writeFile(path, sessionDocument(c.version, c.documents));
        // A new capture and a new session in each round, so a warning or document from one case
        // cannot count for the next.
        Tev::Test::LogCapture log(assetsLogger());
        Session session;
        Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(path), session);
        QByteArray order;
        // A gap or a document without an asset shows up as "-", so it fails the comparison instead
        // of being dereferenced.
        for (const Document* document : session.documents)
            order += document && document->assetRef.value() ? document->assetRef->id() : QByteArray("-");
        EXPECT_EQ(order, c.order) << c.version << " " << c.documents;
        // Compared with the flag in both directions, so a warning in a case that should have none
        // fails as well.
        EXPECT_EQ(ProjectsTest::logged(log, "Session updater from 100 to 200 could not find the documents to swap."),
                  c.warned);
    }
}

TEST_F(Projects, RegistrationRunsOnce)
{
    EXPECT_NO_THROW(registerProjectTypes());
    // A stored session below this version goes through the updater tested above. Raising the
    // number without an updater for the step would change how old sessions are read.
    EXPECT_EQ(Tev::Data::getClassVersion(QStringLiteral("Tev::CrucProject::SessionData")), 200);
    EXPECT_EQ(Tev::Data::getClassVersion(QStringLiteral("Tev::CrucProject::Document")), 100);
    EXPECT_EQ(Tev::Data::getClassVersion(QStringLiteral("Tev::Assets::ProjectAsset")), 100);
    EXPECT_TRUE(AssetDatabaseService::isAssetTypeRegistered(ProjectAsset::typeName()));
}
