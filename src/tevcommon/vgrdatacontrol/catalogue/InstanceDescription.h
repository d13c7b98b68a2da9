// The description of an instance node in the form of an atomic filter's:
// built from the graph that the node instances (its inputs as parameter
// descriptions, the node's outputs matched with the graph's outputs), or a
// ghost description that keeps the node's outputs and connected inputs while
// that graph cannot be found. Main thread only.
#pragma once

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/library/Filter.h"
#include "vgrdatacontrol/controllers/interface/ParamInputStruct.h"

#include <memory>

namespace Tev::VGRDataControl {

// Translation context of instance texts, and the help of an instance whose
// graph is in no loaded package.
inline constexpr char kInstanceTextContext[] = "Tev::VGRData::Desc::Filters";
inline constexpr char kGhostInstanceHelp[] =
    "Represents a graph which cannot be located in any of the loaded Packages";

// A null graph gives the ghost description, which also gives the node's
// output list its uid dictionary.
Tev::VGRData::Desc::FilterSPtr buildInstanceDescription(const Tev::VGRData::Content::Graph* graph,
                                                        Tev::VGRData::Content::CompNode& node);

// The uid of the input that instance nodes of the graph take as primary:
// the graph's primary input when it is an image input, else its first image
// input; 0 without image inputs.
unsigned int instancePrimaryUid(const Tev::VGRData::Content::Graph& graph);

// The parameter description of one graph input on an instance node.
std::unique_ptr<Tev::VGRData::Desc::Parameter> instanceParameter(const ParamInputStruct& input,
                                                                 unsigned int primaryUid);

} // namespace Tev::VGRDataControl
