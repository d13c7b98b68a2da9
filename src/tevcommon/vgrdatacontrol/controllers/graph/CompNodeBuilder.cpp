/*
 * Creates a node in a compositing graph from a description of its kind, filter type and resource.
 * For a bitmap node the image is looked up and decoded first, so that an unreadable file is
 * refused before anything in the graph changes. The node is then added and its parameters set
 * inside one command group. Size, colour mode and bit depth all come from that one decoded image,
 * which stays held until the node is finished.
 */
#include "vgrdatacontrol/controllers/graph/CompNodeBuilder.h"

#include "vgrdatacontrol/controllers/node/CompFilterNodeController.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/node/CompInputNodeController.h"
#include "vgrdatacontrol/controllers/node/CompOutputNodeController.h"
#include "vgrdatacontrol/resources/ImageListener.h"
#include "vgrdatacontrol/resources/ImageResolver.h"
#include "vgrdatacontrol/utilities/ObjectUrls.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrdatacontrol/resources/ResourceListener.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include "core/commands/CommandManager.h"
#include "core/values/UVTile.h"
#include "data/tree/Vec.h"
#include "image/core/DebugListener.h"
#include "image/core/SurfaceDescription.h"
#include "vgrdata/content/Resource.h"

#include <QObject>

#include <cstdint>
#include <string>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using namespace Tev::Surfaces;

namespace {

// The filter types for which a resource path is used. An atomic node of any other type is created
// without regard to its path.
constexpr int kBitmapFilter = 17;
constexpr int kVectorFilter = 6;

const char* const sourceFile = "src/tevcommon/vgrdatacontrol/src/compnodebuilder";
// Log filters match the unhandled-format warning by this fixed location.
constexpr int32_t kUnhandledFormatLine = 223;

// The exponent of the smallest power of two that holds n; -1 for 0.
int ceilLog2(std::uint32_t n)
{
    // Zero has no set bit, so the loop below would run past bit 0 and shift by a negative amount.
    if (n == 0)
        return -1;
    int highest = 31;
    while (!(n & (std::uint32_t(1) << highest)))
        --highest;
    // n & (n - 1) clears the lowest set bit, so it is zero only for a power of two. For 1024 the
    // highest bit is 10 and the result is 10; for 1000 the highest bit is 9, other bits remain,
    // and the result is rounded up to 10.
    return (n & (n - 1)) ? highest + 1 : highest;
}

bool isOneChannel(std::uint32_t pixelFormat)
{
    return pixelFormat == PF_LUM8 || pixelFormat == PF_LUM16 || pixelFormat == PF_LUM16F || pixelFormat == PF_LUM32F;
}

// The "format" code of a pixel format; 0 for the formats it has no code for.
unsigned int bitDepthCode(std::uint32_t pixelFormat)
{
    // The default also covers formats such as PF_LUM8. For code 0 initializeBitmapNode logs a
    // warning and leaves the node's format parameter alone.
    switch (pixelFormat) {
    case PF_LUM16:
    case PF_RGB16:
    case PF_RGBA16: return 1;
    case PF_LUM16F:
    case PF_RGB16F:
    case PF_RGBA16F: return 2;
    case PF_LUM32F:
    case PF_RGB32F:
    case PF_RGBA32F: return 3;
    default: return 0;
    }
}

// The image a bitmap node takes its size, colour mode and bit depth from.
// Holds the decoded image while the node is built.
class BitmapSource {
public:
    // Finds the image for a resource URL. A path without variables names one file and is read with
    // noTile. A path with variables needs a tile: first the one the controller picks for the drag,
    // then the first tile the resource lists. If the URL leads to no resource or no bitmap
    // listener, the returned source is empty and isUsable() is false.
    static BitmapSource find(const QString& path, const DragData& context, const CompGraphController* controller)
    {
        BitmapSource source;
        auto* resource = dynamic_cast<Content::Resource*>(objectOfUrl(path));
        ImageListener* images =
            resource ? ImageListener::getOrCreateForBitmap(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(resource))
                     : nullptr;
        if (!images)
            return source;
        if (!images->hasPathVariables()) {
            source.take(*images, Tev::Core::UVTile::noTile);
            return source;
        }
        const Tev::Core::UVTileCoordinate tile =
            controller ? controller->tileForDrag(context, Tev::Core::UVTile::noTile) : Tev::Core::UVTile::noTile;
        // noTile and allTiles don't name a single tile, so they can't select a file; the fallback
        // below handles them.
        if (tile != Tev::Core::UVTile::noTile && tile != Tev::Core::UVTile::allTiles)
            source.take(*images, tile);
        // Reached when no tile was picked and also when the picked tile has no reachable file.
        if (!source.isUsable()) {
            ResourceListener* listener = ResourceListener::fromResource(ResourceListener::ResourceBox(resource));
            const QList<ResourceContext> tiles = listener ? listener->tiles() : QList<ResourceContext>();
            if (!tiles.isEmpty())
                source.take(*images, tiles.first().uvTile);
        }
        return source;
    }

    // The resource names a file for the tile.
    bool isUsable() const { return m_cell && *m_cell && (*m_cell)->isReachable(); }
    // The file was decoded.
    bool isRead() const { return isUsable() && m_description.width > 0 && m_description.height > 0; }
    const SurfaceDescription& description() const { return m_description; }

private:
    // May run twice on one source, for the dragged tile and then for the fallback tile. The
    // description is reset first, so the size of an earlier tile can't survive when the new one
    // has no image.
    void take(ImageListener& images, Tev::Core::UVTileCoordinate tile)
    {
        m_cell = images.resolver(tile);
        m_description = SurfaceDescription();
        if (m_cell && *m_cell && (*m_cell)->image())
            m_description = (*m_cell)->image()->description();
    }

    // Both the cell and the resolver inside it can be null, hence the double test before each use.
    ImageResolverCell m_cell;
    SurfaceDescription m_description;
};

// A node without a parameter of this name is skipped silently.
void setValue(CompNodeController& node, const char* identifier, const boost::any& value)
{
    if (ParameterController* parameter = node.parameterController(identifier))
        parameter->setValue(value);
}

void setAbsolute(CompNodeController& node, const char* identifier)
{
    if (ParameterController* parameter = node.parameterController(identifier))
        parameter->setInheritanceMethod(InheritanceMethodAbsolute);
}

// The path and the absolute size method are set before the source is checked, so a node whose file
// can't be found still keeps its path. Only the values derived from the image are left out.
void initializeBitmapNode(CompNodeController& node, const QString& path, const BitmapSource& source)
{
    setValue(node, "bitmapresourcepath", path.toStdString());
    setAbsolute(node, "outputsize");
    if (!source.isUsable()) {
        logger().warning("CompNodeBuilder")
            << QStringLiteral("No bitmap found to initialize a bitmap node (%1)").arg(node.uid());
        return;
    }
    const SurfaceDescription& image = source.description();
    // The parameter takes exponents of two, not pixels: an image of 1000 by 512 gives {10, 9}.
    setValue(node, "outputsize", Tev::Data::Vec<int, 2>{{ceilLog2(image.width), ceilLog2(image.height)}});
    // Only one-channel images change this switch; for colour images the node keeps the value it
    // was created with.
    if (isOneChannel(image.pixelFormat))
        setValue(node, "colorswitch", false);
    const unsigned int format = bitDepthCode(image.pixelFormat);
    if (format == 0) {
        Tev::debugWarning("Unhandled enumerator", sourceFile, kUnhandledFormatLine);
        return;
    }
    // Done only once a code is known, so an unhandled format leaves the inheritance method of this
    // parameter as it was.
    setAbsolute(node, "format");
    setValue(node, "format", format);
}

// Adds the node and, for atomic nodes, applies the resource. Expects to run inside the command
// group opened by createNode. The bitmap source is read only for bitmap filters with a path. An
// unknown kind gives null.
CompNodeController* buildNode(CompGraphController& controller, const CompNodeBuilder::NodeDescription& description,
                              const BitmapSource& bitmap)
{
    switch (description.kind) {
    case CompNodeBuilder::ColorInputNode: return controller.addInputNode(QString(), 1);
    case CompNodeBuilder::GrayscaleInputNode: return controller.addInputNode(QString(), 2);
    case CompNodeBuilder::ValueInputNode: return controller.addInputNode(QString(), 256);
    case CompNodeBuilder::OutputNode: return controller.addOutputNode(QString(), 1);
    case CompNodeBuilder::AtomicNode: break;
    default: return nullptr;
    }
    CompNodeController* node = controller.addAtomicNode(description.filterType);
    // Without a path there is nothing to initialise, so the node is returned with its default
    // parameters.
    if (!node || description.resourcePath.isEmpty())
        return node;
    if (description.filterType == kVectorFilter)
        setValue(*node, "vectorresourcepath", description.resourcePath.toStdString());
    else if (description.filterType == kBitmapFilter)
        initializeBitmapNode(*node, description.resourcePath, bitmap);
    return node;
}

} // namespace

CompNodeBuilder::CompNodeBuilder(const DragData& context, CompGraphController* controller)
    : m_context(context), m_controller(controller)
{
}

// Returns the new node, or null if there is no controller, the kind is unknown, the image is
// unreadable or the graph adds no node.
CompNodeController* CompNodeBuilder::createNode(const NodeDescription& description) const
{
    CompGraphController* controller = m_controller.data();
    // Stays empty for other kinds of node. It lives until the end of the method, so the check
    // below and buildNode work on the same decoded image.
    BitmapSource bitmap;
    if (controller && description.kind == AtomicNode && description.filterType == kBitmapFilter &&
        !description.resourcePath.isEmpty()) {
        bitmap = BitmapSource::find(description.resourcePath, m_context, controller);
        // A file that is there but is no image would give the node a
        // meaningless size; nothing is created for it.
        if (bitmap.isUsable() && !bitmap.isRead()) {
            logger().warning("CompNodeBuilder")
                << QStringLiteral("Not a readable image, no node created (%1)").arg(description.resourcePath);
            return nullptr;
        }
    }
    // The group is opened only after the early return above, so a refused image leaves no group
    // open. From here on the commit must be reached, also when buildNode returns null.
    Tev::Core::beginUndoableCommandGroup(QObject::tr("Create Node"));
    CompNodeController* node = controller ? buildNode(*controller, description, bitmap) : nullptr;
    Tev::Core::commitCommandGroup();
    return node;
}

} // namespace Tev::VGRDataControl
