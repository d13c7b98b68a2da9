// A compositing graph created in a package through its package handle. Adds
// bitmap chains and graph outputs and links them, laying the nodes out on a
// grid of 150 units: each node lands on the cursor, which then moves one
// column right; a link may start a new row.
#pragma once

#include <QString>

#include <memory>
#include <string>

namespace Tev::VGRDataControl {
class CompGraphController;
class NodeController;
}

namespace Tev::Vgr::PackageHandle {
class Package;
}

namespace Tev::Vgr::ResourceHandle {
class Resource;
}

namespace Tev::Vgr::NodeHandle {
class Node;
}

namespace Tev::Vgr {

// One usage of a graph output, as the key texts of UsageName,
// UsageComponent and ColorSpace.
struct OutputUsage {
    std::string name;
    std::string components;
    std::string colorSpace;
};

// 0 (colour) gives the value type 1, 1 (grayscale) gives 2; anything else
// is logged and throws Tev::Exception::VGRServiceException.
int outputTypeToTypeEnum(int outputType);

} // namespace Tev::Vgr

namespace Tev::Vgr::GraphHandle {

struct Size {
    int width = 0;
    int height = 0;
};

class Graph : public std::enable_shared_from_this<Graph> {
public:
    using NodeSPtr = std::shared_ptr<Tev::Vgr::NodeHandle::Node>;

    Graph(Tev::VGRDataControl::CompGraphController* controller_,
          std::shared_ptr<Tev::Vgr::PackageHandle::Package> package_);

    // A bitmap node reading the resource, followed by a transformation node
    // that inherits its size; returns the transformation node. The size is
    // passed unchanged to the bitmap node's "outputsize"; a non-zero
    // grayscale flag turns the colour switch off; high precision selects
    // the 16-bit output format.
    NodeSPtr newBitmapNode(const Tev::Vgr::ResourceHandle::Resource& resource, Size size, int grayscale,
                           bool highPrecision);
    // A graph output of the type (0 colour, 1 grayscale) with one usage, its
    // label and the group "Material".
    NodeSPtr newOutputNode(const QString& identifier, int outputType, Tev::Vgr::OutputUsage usage,
                           const QString& label);
    // Connects the first output of `source` to the first input of
    // `destination`; `newRow` moves the cursor to the start of the next row.
    void link(const Tev::Vgr::NodeHandle::Node& source, const Tev::Vgr::NodeHandle::Node& destination, bool newRow);

    // Owned by the graph's listener.
    Tev::VGRDataControl::CompGraphController* controller = nullptr;
    std::shared_ptr<Tev::Vgr::PackageHandle::Package> package;
    double cursorX = 0.0;
    double cursorY = 0.0;

private:
    NodeSPtr place(Tev::VGRDataControl::NodeController* node);
};

} // namespace Tev::Vgr::GraphHandle
