// The building blocks of modification callbacks: each creates one content
// object (or a small group that belongs together), fills it, gives it a uid
// that no other element of its list holds and inserts it into that list
// inside the modification, so undo removes it again. Package-level objects
// get a package-wide uid and an identifier unique in the package. The list
// owns what is returned. Main thread only.
#pragma once

#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"

#include <QByteArray>
#include <QString>

#include <boost/any.hpp>

#include <memory>

namespace Tev::VGRDataControl {


namespace Content = Tev::VGRData::Content;
using Tev::Data::ModificationContext;

// Compositing nodes. An unknown filter type creates nothing (null).
Content::CompNode* createAtomicNode(ModificationContext& context, Content::Graph& graph, int filterType);
Content::CompNode* createInputNode(ModificationContext& context, Content::Graph& graph,
                                   const Content::ParamInput& input, int index);
// A gone or detached graph gives an instance with an empty path.
Content::CompNode* createInstanceNode(ModificationContext& context, Content::Graph& graph,
                                      const Tev::Data::SecuredPtr<Content::Graph>& instanced);
Content::CompNode* createOutputNode(ModificationContext& context, Content::Graph& graph,
                                    const Content::GraphOutput& output, int index);

// Graph interface, presets and node parts; a uid of 0 draws one.
Content::GraphOutput* createGraphOutput(ModificationContext& context, Content::Graph& graph,
                                        const QString& identifier, unsigned int uid, int index);
Content::ParamInput* createParamInput(ModificationContext& context, Content::GraphInputsList& inputs,
                                      unsigned int type, bool isConnectable, const QString& identifier,
                                      unsigned int uid, int index);
Content::RootOutput* createRootOutput(ModificationContext& context, Content::RootOutputList& rootOutputs,
                                      const Content::GraphOutput& output);
Content::Preset* createPreset(ModificationContext& context, Content::Graph& graph, const QString& label);
Content::PresetInput* createPresetInput(ModificationContext& context, Content::Preset& preset, unsigned int uid,
                                        const QString& identifier, const boost::any& value, unsigned int type);
Content::Usage* createUsage(ModificationContext& context, Tev::Data::ContainerList<Content::Usage>& usages,
                            const QString& name, const QString& colorSpace, const QString& components);
Content::Option* createOption(ModificationContext& context, Content::Options& options, const QString& name,
                              const QString& value);
Content::Option* createFloatOption(ModificationContext& context, Content::Options& options, const QString& name,
                                   float value);
Content::Connection* createConnection(ModificationContext& context, Content::ConnectionList& connections,
                                      const QString& identifier, unsigned int connRef, unsigned int connRefOutput);

Content::GUIObject* createGUIObject(ModificationContext& context, Content::GUIObjectList& objects,
                                    const QString& guiName, const QString& type, const QString& dependency);
Content::Parameter* createParameter(ModificationContext& context, Tev::Data::ContainerList<Content::Parameter>& parameters,
                                    const QString& name);
Content::ParamsArray* createParamsArray(ModificationContext& context,
                                        Tev::Data::ContainerList<Content::ParamsArray>& arrays, const QString& name);
Content::ParamsArrayCell* createParamsArrayCell(ModificationContext& context,
                                                Tev::Data::ContainerList<Content::ParamsArrayCell>& cells);

// FX-map items.
Content::FxMapGraph* createFxMapGraph(ModificationContext& context, Content::CompFilter& filter,
                                      const QString& name);
Content::FxMapNode* createFxMapDataNode(ModificationContext& context, Content::FxMapGraph& graph,
                                        const QString& type);
Content::FxMapNode* createFxMapNodeSharingData(ModificationContext& context, Content::FxMapGraph& graph,
                                               const Content::FxMapNode& node);

// Function-graph nodes. An unknown function type creates nothing (null).
Content::FuncNode* createFuncNode(ModificationContext& context, Content::FuncGraph& graph, unsigned int type);

// A gone or detached function gives an instance node without function data.
Content::FuncNode* createFunctionInstanceNode(ModificationContext& context, Content::FuncGraph& graph,
                                              const Tev::Data::SecuredPtr<Content::Function>& function);

// Package level. `holder` is a Package or a Group; the object enters it
// through addContentItem (PackageContentUtils.h).
Content::Function* createFunction(ModificationContext& context, Tev::Data::BaseObject& holder,
                                  const QString& identifier, const QString& description, int index);
Content::Graph* createGraph(ModificationContext& context, Tev::Data::BaseObject& holder, const QString& identifier,
                            const QString& description, int index);
Content::Group* createGroup(ModificationContext& context, Tev::Data::BaseObject& holder, const QString& identifier,
                            const QString& description, int index);
Content::Resource* createResource(ModificationContext& context, Tev::Data::BaseObject& holder,
                                  const QString& identifier, const QString& type, const QString& format,
                                  const QString& filepath, int index);
Content::Resource* createEmbeddedResource(ModificationContext& context, Tev::Data::BaseObject& holder,
                                          const QString& identifier, const QString& type, const QString& format,
                                          const QByteArray& data, int index);
Content::Resource* createExternalCopyResource(ModificationContext& context, Tev::Data::BaseObject& holder,
                                              const QString& identifier, const QString& type,
                                              const QString& format, const QString& filepath,
                                              const QString& copyPath, int index);
Content::Dependency* createDependency(ModificationContext& context, Content::Package& package,
                                      const QString& fileName, unsigned int uid, const QString& type,
                                      unsigned int fileUID, unsigned int versionUID);
Content::Package* createPackage(ModificationContext& context, Content::PackagesList& list,
                                const QString& identifier, const QString& description, int index);
// Gives the package an identifier unique in the list, then appends it.
Content::Package* insertWithUniqueIdentifier(ModificationContext& context, Content::PackagesList& list,
                                             std::unique_ptr<Content::Package> package);

// A uid never handed out before by this function in this process.
unsigned int newProcessUid();

} // namespace Tev::VGRDataControl
