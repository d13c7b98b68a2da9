// Creating projects and telling whether a reference names a listed project,
// plus the two metadata edits the session front end makes. A project is
// listed in the collection of the URL "collection://crucivelProjects". Main thread only.
#pragma once

#include <QByteArray>
#include <QString>

class QUrl;

namespace Tev::Assets {

class AssetReference;
class ProjectAsset;

namespace ProjectControl {

// The projects' collection, and its id: the UTF-8 text of the URL, the one
// id project creation, project import and the asset utilities look it up by.
const QUrl& projectsCollectionUrl();
const QByteArray& projectsCollectionId();

// A new persistent project named `name` with a clone of the workflow
// reference, a root collection holding one first collection, an empty
// session, listed in the projects' collection. Throws on failure.
ProjectAsset* create(const QString& name, const AssetReference* workflow);
bool projectExists(const AssetReference* project);
void setDescription(ProjectAsset& project, const QString& text);
void updateModificationDate(ProjectAsset& project);

} // namespace ProjectControl

// Declares the project, session, document and package classes with their versions,
// old names and the session updater, and the project asset type. Once per
// process; a class that other code declared first makes it throw.
void registerProjectTypes();

} // namespace Tev::Assets
