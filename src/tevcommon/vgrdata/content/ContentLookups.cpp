#include "vgrdata/content/ContentLookups.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/ResourceScene.h"

namespace Tev::VGRData::Content {

Function* findParentFunction(Tev::Data::BaseObject* object)
{
    return findParent<Function>(object);
}

Graph* findParentGraph(Tev::Data::BaseObject* object)
{
    return findParent<Graph>(object);
}

CompNode* findParentCompNode(Tev::Data::BaseObject* object)
{
    return findParent<CompNode>(object);
}

FuncData* findParentFuncData(Tev::Data::BaseObject* object)
{
    return findParent<FuncData>(object);
}

FxMapData* findParentFxMapData(Tev::Data::BaseObject* object)
{
    return findParent<FxMapData>(object);
}

Parameter* findParentParameter(Tev::Data::BaseObject* object)
{
    return findParent<Parameter>(object);
}

SceneMaterialMapEntry* findParentSceneMaterialMapEntry(Tev::Data::BaseObject* object)
{
    return findParent<SceneMaterialMapEntry>(object);
}

PackagesList* findParentPackagesList(Tev::Data::BaseObject* object)
{
    return findParent<PackagesList>(object);
}

} // namespace Tev::VGRData::Content
