// Test fixture: edit_package.vgr read by the package reader and listed with a
// command manager and data modifier: the empty graph "material", the graph
// "taken", the group "folder" (graph "inner", groups "nested"/"deepest"),
// the resource "rock", the function "half" holding a constant and the
// function "curve" holding a function graph; an undo history.
#pragma once

#include "WiredGraph.h"

#include "vgrdata/content/Function.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/PackageDocument.h"

#include <memory>

namespace Tev::Test {

class EditPackage : public ListedPackage {
public:
    EditPackage() : ListedPackage(QStringLiteral("edit_package.vgr"))
    {
        if (package && package->content.count() == 6) {
            material = dynamic_cast<Content::Graph*>(package->content.at(0));
            taken = dynamic_cast<Content::Graph*>(package->content.at(1));
            folder = dynamic_cast<Content::Group*>(package->content.at(2));
            half = dynamic_cast<Content::Function*>(package->content.at(4));
            curve = dynamic_cast<Content::Function*>(package->content.at(5));
        }
    }

    Content::Graph* material = nullptr;
    Content::Graph* taken = nullptr;
    Content::Group* folder = nullptr;
    Content::Function* half = nullptr;
    Content::Function* curve = nullptr;
};

} // namespace Tev::Test
