/*
 * Turns requests for bitmap chains and outputs into calls on the graph's controller, and wraps
 * each resulting node in a shared handle. A node is created first, then given its parameters or
 * label, then placed. The cursor is state shared by placing and linking, so the order of calls
 * decides the layout. A controller that gives no node yields an empty handle, which callers must
 * check before they link. Handles hold the graph and the graph holds its package, so one node
 * handle keeps both of those objects alive.
 */
#include "vgrservice/GraphHandle.h"

#include "core/Exception.h"
#include "data/tree/Vec.h"
#include "vgrdatacontrol/controllers/node/CompFilterNodeController.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/node/CompOutputNodeController.h"
#include "vgrdatacontrol/controllers/node/ConnectorController.h"
#include "vgrdatacontrol/controllers/parameter/InheritanceMethod.h"
#include "vgrdatacontrol/controllers/interface/OutputController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrservice/NodeHandle.h"
#include "vgrservice/ResourceHandle.h"
#include "vgrservice/VgrServiceLogger.h"

#include <QPointF>

namespace Tev::Vgr {

namespace {

const int kBitmapFilter = 17;
const int kTransformationFilter = 2;
const double kGridStep = 150.0;
// The 16-bit choice of the filters' output format.
const unsigned int kHighPrecisionFormat = 1;

// A missing parameter is logged and gives null. Both setters below then skip it, so the rest of
// the node's set-up still goes on.
Tev::VGRDataControl::ParameterController* parameter(Tev::VGRDataControl::CompNodeController& node,
                                                    const char* identifier)
{
    Tev::VGRDataControl::ParameterController* controller = node.parameterController(identifier);
    if (!controller)
        logger().warning("VGR service") << "Node without parameter '" << identifier << "'";
    return controller;
}

// Leaves the inheritance method as it is. The boost::any keeps the exact type of the argument,
// such as bool or std::string, so changing a caller's type changes what the controller receives.
void setValue(Tev::VGRDataControl::CompNodeController& node, const char* identifier, const boost::any& value)
{
    if (auto* controller = parameter(node, identifier))
        controller->setValue(value);
}

// Despite the name, the caller picks the method: the transformation node in newBitmapNode() passes
// the inherited one.
void setAbsoluteValue(Tev::VGRDataControl::CompNodeController& node, const char* identifier,
                      Tev::VGRDataControl::InheritanceMethod method, const boost::any& value)
{
    if (auto* controller = parameter(node, identifier)) {
        controller->setInheritanceMethod(method);
        controller->setValue(value);
    }
}

} // namespace

int outputTypeToTypeEnum(int outputType)
{
    switch (outputType) {
    case 0:
        return 1;
    case 1:
        return 2;
    default:
        Tev::Exception::throwVGRServiceException(logger(), "Convert", "outputTypeToTypeEnum(): Invalid type");
    }
}

} // namespace Tev::Vgr

namespace Tev::Vgr::GraphHandle {

using Tev::VGRDataControl::InheritanceMethodAbsolute;
using Tev::VGRDataControl::InheritanceMethodInherited;

Graph::Graph(Tev::VGRDataControl::CompGraphController* controller_,
             std::shared_ptr<Tev::Vgr::PackageHandle::Package> package_)
    : controller(controller_), package(std::move(package_))
{
}

Graph::NodeSPtr Graph::place(Tev::VGRDataControl::NodeController* node)
{
    if (!node)
        return {};
    // On a fresh graph the first node lands at (0, 0), the second at (150, 0), and the cursor
    // waits at (300, 0).
    node->setPosition(QPointF(cursorX, cursorY));
    cursorX += kGridStep;
    // shared_from_this() needs a graph already held by a shared_ptr, as Package::newGraph() makes
    // it; otherwise it throws std::bad_weak_ptr.
    return std::make_shared<Tev::Vgr::NodeHandle::Node>(node, shared_from_this());
}

Graph::NodeSPtr Graph::newBitmapNode(const Tev::Vgr::ResourceHandle::Resource& resource, Size size, int grayscale,
                                     bool highPrecision)
{
    Tev::VGRDataControl::CompFilterNodeController* bitmap = controller->addAtomicNode(kBitmapFilter);
    if (!bitmap)
        return {};
    setValue(*bitmap, "bitmapresourcepath", resource.url());
    setAbsoluteValue(*bitmap, "outputsize", InheritanceMethodAbsolute, Tev::Data::Vec<int, 2>{{size.width, size.height}});
    if (highPrecision)
        setAbsoluteValue(*bitmap, "format", InheritanceMethodAbsolute, kHighPrecisionFormat);
    setValue(*bitmap, "colorswitch", grayscale == 0);
    const NodeSPtr bitmapNode = place(bitmap);

    Tev::VGRDataControl::CompFilterNodeController* transformation = controller->addAtomicNode(kTransformationFilter);
    if (!transformation)
        return {};
    setAbsoluteValue(*transformation, "outputsize", InheritanceMethodInherited, Tev::Data::Vec<int, 2>{{0, 0}});
    const NodeSPtr transformationNode = place(transformation);
    // Both handles are non-null here because their controllers were checked. Passing false keeps
    // the cursor on this row, so the next node lands right of the transformation.
    link(*bitmapNode, *transformationNode, false);
    return transformationNode;
}

Graph::NodeSPtr Graph::newOutputNode(const QString& identifier, int outputType, Tev::Vgr::OutputUsage usage,
                                     const QString& label)
{
    // Converted before the controller is called: an invalid type throws while the graph is still
    // unchanged.
    const int type = outputTypeToTypeEnum(outputType);
    const Tev::VGRDataControl::CompGraphController::UsageDescriptions usages{
        {QString::fromStdString(usage.name), QString::fromStdString(usage.components),
         QString::fromStdString(usage.colorSpace)}};
    Tev::VGRDataControl::CompOutputNodeController* output = controller->addOutputNode(identifier, type, usages);
    if (!output)
        return {};
    // Without a graph output controller the node is still placed and returned, only without label
    // and group.
    if (Tev::VGRDataControl::OutputController* graphOutput = output->graphOutputController()) {
        graphOutput->setLabel(label);
        graphOutput->setGroup(QStringLiteral("Material"));
    }
    return place(output);
}

void Graph::link(const Tev::Vgr::NodeHandle::Node& source, const Tev::Vgr::NodeHandle::Node& destination, bool newRow)
{
    const auto& outputs = source.controller->outputConnectors();
    const auto& inputs = destination.controller->inputConnectors();
    // A node lacking connectors on the needed side is left unconnected without a message; the row
    // change below happens either way.
    if (!outputs.isEmpty() && !inputs.isEmpty())
        Tev::VGRDataControl::GraphController::connect(outputs.first(), inputs.first());
    // Affects only nodes placed later; the linked ones stay put. From (450, 0) the cursor goes to
    // (0, 150).
    if (newRow) {
        cursorX = 0.0;
        cursorY += kGridStep;
    }
}

} // namespace Tev::Vgr::GraphHandle
