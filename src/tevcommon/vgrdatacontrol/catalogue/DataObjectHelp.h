// The short help that the editors show for a data object (a graph, a
// function, a package, a parameter, a node...): what kind of object it is,
// a sentence about that kind, and the object's identifier, description and
// label. Fixed texts are translated in the description library's contexts.
// A missing description, controller or referenced object leaves fields
// empty or picks the texts for missing objects. Main thread only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"

#include <QString>

namespace Tev::VGRData::Content {
class CompNode;
class CompOutput;
class FuncNode;
class Function;
class FxMapNode;
class Graph;
class Group;
class Package;
class Parameter;
class Resource;
class SceneMaterialMapEntry;
} // namespace Tev::VGRData::Content

namespace Tev::VGRDataControl {

struct ObjectHelp {
    QString title;
    QString summary;
    QString identifier;
    QString description;
    QString label;

    bool operator==(const ObjectHelp& other) const
    {
        return title == other.title && summary == other.summary && identifier == other.identifier &&
               description == other.description && label == other.label;
    }
    bool operator!=(const ObjectHelp& other) const { return !(*this == other); }
};

// A text made only of spaces and line feeds becomes empty.
QString blankToEmpty(const QString& text);

ObjectHelp graphHelp(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Graph>& graph);
ObjectHelp functionHelp(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Function>& function);
ObjectHelp packageHelp(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Package>& package);
ObjectHelp folderHelp(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Group>& group);
ObjectHelp resourceHelp(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Resource>& resource);
ObjectHelp packagesHelp();
// The help of the function, or else the parameter, that holds the object.
ObjectHelp parameterOwnerHelp(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object);
ObjectHelp parameterHelp(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Parameter>& parameter);
ObjectHelp compNodeHelp(const Tev::Data::SecuredPtr<Tev::VGRData::Content::CompNode>& node);
ObjectHelp compOutputHelp(const Tev::Data::SecuredPtr<Tev::VGRData::Content::CompOutput>& output);
ObjectHelp functionNodeHelp(const Tev::Data::SecuredPtr<Tev::VGRData::Content::FuncNode>& node);
ObjectHelp fxMapNodeHelp(const Tev::Data::SecuredPtr<Tev::VGRData::Content::FxMapNode>& node);
ObjectHelp mapEntryHelp(const Tev::Data::SecuredPtr<Tev::VGRData::Content::SceneMaterialMapEntry>& entry);
// Picks one of the above by the object's class; empty for other classes.
ObjectHelp objectHelp(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object);

} // namespace Tev::VGRDataControl
