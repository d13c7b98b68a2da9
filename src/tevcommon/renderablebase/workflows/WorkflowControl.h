// The workflow files and their assets: writing a description as a workflow
// file of the "workflows" folder and getting its asset, and the two built-in
// workflows with their collection and the project default. Main thread only.
#pragma once

#include <QString>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::RenderableBase {

class WorkflowData;

namespace WorkflowControl {

// The "workflows" folder of the application data folder, made when missing.
QString workflowsFolderPath();

// Writes the description as "<file base name>.json" (a free numbered name
// unless `overwrite`) and returns the reference of its workflow asset, owned
// by the asset; null when the file cannot be written.
Tev::Assets::AssetReference* createWorkflowReference(const WorkflowData& description, const QString& name,
                                                     const QString& fileBaseName, bool overwrite);

// The built-in descriptions: "PBR Metallic / Roughness" and "PBR Specular /
// Glossiness". Made on first use and never changed afterwards.
const WorkflowData& metallicRoughnessWorkflow();
const WorkflowData& specularGlossinessWorkflow();

// Rewrites the two built-in workflow files and makes their assets members of
// the "collection://crucivel_workflows" collection.
void createBuiltInWorkflows();
// The reference of the metallic-roughness workflow asset, made by the
// built-in steps the first time; null while its file cannot be written, and
// then tried again by the next call. Owned by this module.
Tev::Assets::AssetReference* defaultWorkflowReference();
// Forgets the stored default, so that the next call runs the built-in steps again.
void clearDefaultWorkflowReference();

} // namespace WorkflowControl

} // namespace Tev::RenderableBase
