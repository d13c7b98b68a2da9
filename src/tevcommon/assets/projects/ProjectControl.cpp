/*
 * Creates projects, answers whether one is listed, edits two of its metadata items and declares
 * the project classes for serialization. A new project is built in steps: a persistent reference
 * under a fresh id, the asset behind it, its workflow and root collection, a first sub-collection,
 * and last its entry in the projects' collection, which is also what the existence test reads.
 * Creation and the existence test throw when the database gives them nothing to work with, while
 * the metadata edits do nothing. The database service has to be running before a project is
 * created.
 */
#include "assets/projects/ProjectControl.h"

#include "assets/projects/Document.h"
#include "assets/projects/ProjectAsset.h"
#include "assets/projects/Session.h"
#include "assets/packages/AssetPackage.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetsLogger.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/ClassRegistry.h"
#include "data/serialization/DocumentNames.h"
#include "data/serialization/SerializationNode.h"

#include "core/Exception.h"

#include <QDateTime>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <mutex>

namespace Tev::Assets {

namespace {

const char* tag()
{
    return "ProjectControl";
}

// Looks for the service the project belongs to and falls back on the process-wide one. Gives null
// when there is no service, or when the project has no reference of its own or one that is not
// persistent, so both metadata setters below have to test the result.
MetaData* metaDataOf(ProjectAsset& project)
{
    AssetDatabaseService* service = AssetDatabaseService::fromAsset(&project);
    if (!service)
        service = AssetDatabaseService::instance();
    const AssetReference* reference = project.ownReference();
    if (!service || !reference || !reference->isPersistent())
        return nullptr;
    return service->getMetaData(reference);
}

} // namespace

namespace ProjectControl {

const QUrl& projectsCollectionUrl()
{
    static const QUrl url(QStringLiteral("collection://crucivelProjects"), QUrl::TolerantMode);
    return url;
}

const QByteArray& projectsCollectionId()
{
    static const QByteArray id = projectsCollectionUrl().toString().toUtf8();
    return id;
}

// The loop repeats only when the id turns out to be taken; every other path returns or throws. A
// null workflow reference is accepted and gives a project without a workflow.
ProjectAsset* create(const QString& name, const AssetReference* workflowReference)
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    const std::string nameText = name.toStdString();
    for (;;) {
        QUrl url;
        url.setScheme(QStringLiteral("project"));
        // A scheme and a path without a host give an id of the form "project:" followed by the
        // UUID with its dashes but no braces.
        url.setPath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QByteArray id = url.toString().toUtf8();

        // Starts at a failure value, so a call that left the status untouched would end in the
        // exception below and not pass for a success.
        int status = 4;
        AssetReference* reference = service->getOrCreateReference(id, ProjectAsset::typeName(), &status);
        // An id that exists already: try another.
        if (status == 1 || status == 2)
            continue;
        if (status == 3 || status == 4)
            Tev::Exception::throwAssetsDatabaseException<1>(
                assetsLogger(), tag(),
                "Tev::Assets::ProjectControl::create(): Unexpected failure to create an asset for the project "
                    + nameText);
        if (!reference)
            Tev::Exception::throwInternalException<1>(
                assetsLogger(), tag(), "Tev::Assets::ProjectControl::create(): Null reference for the project " + nameText);
        auto* project = qobject_cast<ProjectAsset*>(service->getAsset(reference));
        if (!project)
            Tev::Exception::throwInternalException<1>(assetsLogger(), tag(),
                                                      "Tev::Assets::ProjectControl::create(): Null asset for the project "
                                                          + nameText + ", asset ref = " + reference->toString().toStdString());

        project->name = name;
        project->workflow = workflowReference ? workflowReference->cloneReference(project) : nullptr;

        // The path is the bare UUID set above, so the root collection's id carries the same UUID
        // as the project's id and the two can be matched by eye.
        const QString uuidText = url.path(QUrl::FullyDecoded);
        CollectionAsset* root = service->getCollectionAsset("collection://project_root_" + uuidText.toUtf8());
        if (!root)
            Tev::Exception::throwInternalException<1>(
                assetsLogger(), tag(),
                "Tev::Assets::ProjectControl::create(): Failed to create a root collection for the project "
                    + project->debugString().toStdString());
        root->name = qtTrId("Collections");
        {
            // The root collection is a read-only field of the project. The option is lifted for
            // this one assignment, and the braces bring it back before anything else runs.
            Tev::Data::ScopedOptionInhibitor writable(project, Tev::Data::ScopedOptionInhibitor::ReadOnly);
            project->rootCollection = root->ownReference()->cloneReference(project);
        }
        if (!CollectionControl::getOrCreateSubCollection(root, qtTrId("%1's first collection").arg(name)))
            Tev::Exception::throwInternalException<1>(
                assetsLogger(), tag(),
                "Tev::Assets::ProjectControl::create(): Failed to create the first collection for the project "
                    + project->debugString().toStdString());
        CollectionAsset* projects = service->getCollectionAsset(projectsCollectionId());
        if (!projects)
            Tev::Exception::throwInternalException<1>(
                assetsLogger(), tag(),
                "Tev::Assets::ProjectControl::create(): Failed to fetch the projets' collection for "
                    + project->debugString().toStdString());
        // Listing comes last: if an earlier step throws, the unfinished project does not appear in
        // the projects' collection and projectExists() does not report it.
        CollectionControl::addAsset(projects, project->ownReference());
        return project;
    }
}

// Membership in the projects' collection is the test, not whether the database knows the asset. A
// missing service is treated like a missing collection and throws, so false always means "not
// listed".
bool projectExists(const AssetReference* project)
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    CollectionAsset* projects = service ? service->getCollectionAsset(projectsCollectionId()) : nullptr;
    if (!projects)
        Tev::Exception::throwInternalException<1>(
            assetsLogger(), tag(), "Tev::Assets::ProjectControl::projectExists(): Failed to fetch the projets' collection");
    return CollectionControl::containsAsset(projects, project);
}

void setDescription(ProjectAsset& project, const QString& text)
{
    if (MetaData* metaData = metaDataOf(project)) {
        // Only an item that is already there is changed; without a "Description" item the text is
        // dropped silently.
        if (MetaDataItem* item = metaData->getItem(QStringLiteral("Description")))
            item->value = QVariant(text);
    }
}

void updateModificationDate(ProjectAsset& project)
{
    if (MetaData* metaData = metaDataOf(project)) {
        // Stored in UTC, so dates written in different time zones compare correctly; a display has
        // to convert to local time.
        if (MetaDataItem* item = metaData->getItem(QStringLiteral("Update date")))
            item->value = QVariant(QDateTime::currentDateTimeUtc());
    }
}

} // namespace ProjectControl

namespace {

using Tev::Data::Serialization::Node;
namespace Names = Tev::Data::Serialization::Names;

// Version 100 sessions kept the documents of tabs 1 and 2 the other way round.
void session100To200(Node& object)
{
    std::unique_ptr<Node> fields = object.childNode(Names::fields());
    if (!fields)
        return;
    std::size_t count = 0;
    const bool found = fields->hasArraySubnode(QStringLiteral("documents"), Names::fieldArray());
    if (found) {
        Node array = fields->findArraySubnode(QStringLiteral("documents"), Names::fieldArray());
        array.forEachArrayItem([&count](Node&) { ++count; });
        // Swapping entries 1 and 2 needs at least three of them. Documents A, B, C, D become A, C,
        // B, D; a session with two documents, or without the array, stays as it is and only the
        // warning is logged.
        if (count > 2) {
            array.swapArrayItems(1, 2);
            return;
        }
    }
    assetsLogger().warning("CrucProject::Serialization")
        << "Session updater from 100 to 200 could not find the documents to swap.";
}

// Declares the class to the serializer under its version, and its pointer type to Qt's meta-type
// system under the name with a star added, such as "Tev::CrucProject::Session*", so that the
// pointer type can be found by that text.
template <class T>
void declareProjectClass(const QString& className, int version)
{
    Tev::Data::declareType<T>(version);
    qRegisterMetaType<T*>((className + QLatin1Char('*')).toLatin1().constData());
}

} // namespace

void registerProjectTypes()
{
    static std::atomic<bool> registered{false};
    static std::mutex mutex;
    // Held until every declaration is done, so a second thread calling at the same time waits and
    // then returns with the types ready, not half declared.
    std::lock_guard<std::mutex> lock(mutex);
    if (registered.load())
        return;
    registered.store(true);
    declareProjectClass<Tev::CrucProject::Document>(QStringLiteral("Tev::CrucProject::Document"),
                                                    Tev::CrucProject::Document::ClassVersion);
    declareProjectClass<Tev::CrucProject::Session>(QStringLiteral("Tev::CrucProject::Session"),
                                                   Tev::CrucProject::Session::ClassVersion);
    declareProjectClass<ProjectAsset>(ProjectAsset::typeName(), ProjectAsset::ClassVersion);
    AssetDatabaseService::registerAssetType(ProjectAsset::typeName());
    // Data saved under the earlier class names DocumentData and SessionData resolves to the
    // present classes through these aliases.
    Tev::Data::declareClassNameAlias(QStringLiteral("Tev::CrucProject::DocumentData"),
                                     QStringLiteral("Tev::CrucProject::Document"));
    Tev::Data::declareClassNameAlias(QStringLiteral("Tev::CrucProject::SessionData"),
                                     QStringLiteral("Tev::CrucProject::Session"));
    // The target version has to agree with Session::ClassVersion, which is 200. A further change
    // of the session's layout needs a higher class version and another updater from 200 on.
    Tev::Data::declareClassUpdater(QStringLiteral("Tev::CrucProject::Session"), 100, 200, &session100To200);
    // Package files carry the projects from one library to another.
    Tev::Data::declareType<AssetPackage>(AssetPackage::ClassVersion);
}

} // namespace Tev::Assets
