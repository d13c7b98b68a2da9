// How a node, parameter or value finds the graph, function or package that
// holds it, and tests of what directly holds an object.
#pragma once

#include "data/tree/BaseObject.h"

namespace Tev::VGRData::Content {

class CompNode;
class CompOutput;
class FuncData;
class Function;
class FxMapData;
class Graph;
class Group;
class Package;
class PackagesList;
class Parameter;
class SceneMaterialMapEntry;

// The object itself when it is a T, else its nearest ancestor that is one.
template <class T>
T* findParent(Tev::Data::BaseObject* object)
{
    return Tev::Data::findAncestor<T>(object);
}

Function* findParentFunction(Tev::Data::BaseObject* object);
Graph* findParentGraph(Tev::Data::BaseObject* object);
CompNode* findParentCompNode(Tev::Data::BaseObject* object);
FuncData* findParentFuncData(Tev::Data::BaseObject* object);
FxMapData* findParentFxMapData(Tev::Data::BaseObject* object);
Parameter* findParentParameter(Tev::Data::BaseObject* object);
SceneMaterialMapEntry* findParentSceneMaterialMapEntry(Tev::Data::BaseObject* object);
PackagesList* findParentPackagesList(Tev::Data::BaseObject* object);

// True when the object's direct parent is a T.
template <class T>
bool parentIs(const Tev::Data::BaseObject* object)
{
    return object && dynamic_cast<const T*>(object->parent()) != nullptr;
}

} // namespace Tev::VGRData::Content
