// Creates one node of a compositing graph from a short description, as one
// undoable step named "Create Node", and gives a bitmap or vector-graphics
// node the settings of the resource it is made for. A short-lived value made
// for one drop or request. Main thread only.
#pragma once

#include "vgrdatacontrol/resources/UVTileProvider.h"

#include <QPointer>
#include <QString>

namespace Tev::VGRDataControl {

class CompGraphController;
class CompNodeController;

class CompNodeBuilder {
public:
    enum Kind {
        ColorInputNode = 0,
        GrayscaleInputNode = 1,
        ValueInputNode = 2,
        OutputNode = 3,
        AtomicNode = 4,
    };

    // What to create; a kind outside Kind creates nothing.
    struct NodeDescription {
        explicit NodeDescription(int nodeKind) : kind(nodeKind) {}
        NodeDescription(int atomicFilterType, const QString& path)
            : kind(AtomicNode), filterType(atomicFilterType), resourcePath(path)
        {
        }

        int kind = AtomicNode;
        int filterType = 0;
        QString resourcePath;
    };

    CompNodeBuilder(const DragData& context, CompGraphController* controller);

    // Null when nothing was created. A bitmap path naming a file that is
    // there but does not decode as an image creates nothing and runs no
    // command at all.
    CompNodeController* createNode(const NodeDescription& description) const;

private:
    DragData m_context;
    QPointer<CompGraphController> m_controller;
};

} // namespace Tev::VGRDataControl
