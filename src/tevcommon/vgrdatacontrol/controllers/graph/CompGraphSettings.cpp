// What describes a compositing graph as a whole: identifier, label and
// description, the output computation switch, the primary input, and the
// graph options for the default parent size, the UV tile and the editable
// and locked flags.
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"

#include "vgrdatacontrol/resources/AttributesController.h"
#include "vgrdatacontrol/reading/CompiledGraphListener.h"
#include "vgrdatacontrol/utilities/DataContext.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/controllers/interface/EntryInputController.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/controllers/interface/InputController.h"
#include "vgrdatacontrol/controllers/interface/OptionsController.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/resources/UVTileProvider.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

// Callback that executeControllerModification runs with the modification context, which setValue
// needs to write the flag.
bool setRootDisabledCallback(Content::Graph& graph, Tev::Data::ModificationContext& context, bool disabled)
{
    graph.root.disabled.setValue(context, disabled);
    return true;
}

// Missing options and an unset option both give an empty string, so callers need only one test for
// "nothing stored".
QString optionText(const OptionsController* options, const char* name)
{
    const QVariant value = options ? options->getOption(QLatin1String(name), QVariant()) : QVariant();
    return value.isValid() ? value.toString() : QString();
}

} // namespace

// The wanted name first passes through uniqueIdentifierInPackage, so the stored identifier can
// differ from the one asked for. Callers should read it back instead of assuming it was taken
// literally.
void CompGraphController::setIdentifier(const QString& wanted)
{
    Content::Graph* graph = m_graph.get();
    if (!graph)
        return;
    const QString identifier = uniqueIdentifierInPackage(ObjectBox(graph), wanted);
    // An empty name would leave the graph without a URL.
    if (identifier.isEmpty())
        return;
    executeSetStringAttribute(&assignAttributeCallback,
                              Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>(&graph->m_identifier),
                              identifier.toUtf8().toStdString(),
                              QCoreApplication::translate("Tev::VGRDataControl::CompGraphController",
                                                          "Set Graph Identifier"),
                              QString());
}

void CompGraphController::setLabel(const QString& label)
{
    // An unchanged label returns early, so no modification is made for it.
    if (label == this->label() || !m_attributes)
        return;
    m_attributes->setLabel(label.toUtf8().toStdString());
}

void CompGraphController::setDescription(const QString& description)
{
    if (m_attributes)
        m_attributes->setDescription(description.toUtf8().toStdString());
}

// The flag sits on the root of the graph's content and is changed through a named modification.
// Nothing happens once the graph is gone.
void CompGraphController::setOutputComputationDisabled(bool disabled)
{
    Content::Graph* graph = m_graph.get();
    if (!graph)
        return;
    executeControllerModification<Content::Graph>(
        &setRootDisabledCallback, GraphBox(graph), disabled,
        QCoreApplication::translate("CompGraphController", "Change Disable Output Computation"), QString());
}

bool CompGraphController::isOutputComputationDisabled() const
{
    const Content::Graph* graph = m_graph.get();
    return graph && graph->root.disabled.value();
}

// Stores the uid of the input, not a pointer to it. Null is ignored, so this method can't clear
// the primary input, and choosing the current one again makes no modification.
void CompGraphController::setPrimaryInput(InputController* input)
{
    Content::Graph* graph = m_graph.get();
    if (!graph || !input || static_cast<InputController*>(primaryInputController()) == input)
        return;
    // The cast picks the unsigned overload of assignAttributeCallback, the function that
    // setIdentifier passes for strings.
    executeControllerModification<Tev::Data::Attribute<unsigned int>>(
        static_cast<UnsignedSetter>(&assignAttributeCallback),
        Tev::Data::SecuredPtr<Tev::Data::Attribute<unsigned int>>(&graph->primaryInput), input->uid(),
        QStringLiteral("Debug: Setting input entry as primary"), QString());
}

// Reads the text that setDefaultParentSize writes: "512x256" becomes QSize(512, 256). A missing
// option, "512", "512x256x1" and "ax256" all give an invalid QSize, which callers can test with
// isValid().
QSize CompGraphController::defaultParentSize() const
{
    const QString text = optionText(m_options.get(), "defaultParentSize");
    if (text.isEmpty())
        return QSize();
    const QStringList pieces = text.split(QLatin1Char('x'));
    if (pieces.size() != 2)
        return QSize();
    // toUInt reports failure for empty or negative pieces, so "x256" and "-1x256" are rejected as
    // well. The flags are needed because a failed conversion returns 0, just as a real "0" does.
    bool widthRead = false;
    bool heightRead = false;
    const unsigned int width = pieces.at(0).toUInt(&widthRead, 10);
    const unsigned int height = pieces.at(1).toUInt(&heightRead, 10);
    if (!widthRead || !heightRead)
        return QSize();
    return QSize(int(width), int(height));
}

void CompGraphController::setDefaultParentSize(const QSize& size)
{
    // A size with a negative side, or 0 by 0, is ignored and the stored option stays as it is.
    // This setter therefore can't remove the option.
    if (!m_options || !size.isValid() || size.isNull())
        return;
    m_options->setOption(QStringLiteral("defaultParentSize"),
                         QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
}

void CompGraphController::setUvTile(Tev::Core::UVTileCoordinate tile)
{
    // Setting the current tile again writes no option.
    if (!m_options || tile == uvTile())
        return;
    // noTile is stored as an empty text, not as the text form of a tile.
    const QString text = tile == Tev::Core::UVTile::noTile
                             ? QString()
                             : QString::fromStdString(Tev::Core::UVTile::toString(tile));
    m_options->setOption(QStringLiteral("uvTile"), text);
}

// Chooses one tile for a drag. A drag without a graph URL or without tiles gives defaultTile.
// Otherwise this graph's own tile wins if the drag contains it, and the first dragged tile is used
// if not: with tiles 1001 and 1002 dragged and 1002 set here, the result is 1002; with 1005 set
// here, it is 1001.
Tev::Core::UVTileCoordinate CompGraphController::tileForDrag(const DragData& drag,
                                                             Tev::Core::UVTileCoordinate defaultTile) const
{
    if (UVTileProvider::graphUrlOf(drag).empty())
        return defaultTile;
    const UVTileProvider::Tiles tiles = UVTileProvider::tilesFor(drag);
    if (tiles.empty())
        return defaultTile;
    if (std::find(tiles.begin(), tiles.end(), m_uvTile) != tiles.end())
        return m_uvTile;
    return tiles.front();
}

// Combines the stored option with the state of the graph. A missing option counts as "true", and
// any text other than exactly "true" makes the graph read-only. A graph with a compiled assembly
// is never editable, whatever the option says.
bool CompGraphController::isEditable() const
{
    if (m_options && m_options->getOption(QStringLiteral("isEditable"), QStringLiteral("true")).toString() !=
                         QLatin1String("true"))
        return false;
    return !hasCompiledGraph();
}

// Defaults the other way round from isEditable: without options, or without this option, the graph
// is not locked.
bool CompGraphController::isLocked() const
{
    return m_options &&
           m_options->getOption(QStringLiteral("isLocked"), QStringLiteral("false")).toString() == QLatin1String("true");
}

// Writes only the option. After setEditable(true), isEditable() still returns false while the
// graph holds a compiled assembly.
void CompGraphController::setEditable(bool editable)
{
    if (m_options)
        m_options->setOption(QStringLiteral("isEditable"), editable ? QStringLiteral("true") : QStringLiteral("false"));
}

void CompGraphController::setLocked(bool locked)
{
    if (m_options)
        m_options->setOption(QStringLiteral("isLocked"), locked ? QStringLiteral("true") : QStringLiteral("false"));
}

// Looks the listener up on each call instead of keeping it, so there is no stored pointer to go
// stale. Null when the graph is gone or has no listener.
CompiledGraphListener* CompGraphController::compiledGraphListener() const
{
    const Content::Graph* graph = m_graph.get();
    return graph ? CompiledGraphListener::find(*graph) : nullptr;
}

// A listener alone is not enough, because it can exist without holding an assembly.
bool CompGraphController::hasCompiledGraph() const
{
    const CompiledGraphListener* listener = compiledGraphListener();
    return listener && listener->holdsAssembly();
}

QString CompGraphController::url() const
{
    Content::Graph* graph = m_graph.get();
    return graph ? PkgUrl::fromObject(graph) : QString();
}

namespace {

// Null both for a context without a graph and for a graph without a controller. The static
// functions below turn that into a default result or into no action.
CompGraphController* controllerOfContext(const DataContext& context)
{
    Tev::VGRData::Content::Graph* graph = context.graph();
    return graph ? CompGraphController::fromGraph(*graph) : nullptr;
}

} // namespace

QSize CompGraphController::defaultParentSizeFor(const DataContext& context)
{
    const CompGraphController* controller = controllerOfContext(context);
    return controller ? controller->defaultParentSize() : QSize();
}

void CompGraphController::setDefaultParentSizeFor(const DataContext& context, const QSize& size)
{
    if (CompGraphController* controller = controllerOfContext(context))
        controller->setDefaultParentSize(size);
}

// Same preference as tileForDrag, but over the tiles assigned in the context: the graph's current
// tile if it is among them, else the first assigned one. The fallback is returned when there is no
// graph, no assigned tile or no controller.
Tev::Core::UVTileCoordinate CompGraphController::uvTileFor(const DataContext& context,
                                                           Tev::Core::UVTileCoordinate fallback)
{
    if (!context.graph())
        return fallback;
    const std::vector<Tev::Core::UVTileCoordinate> assigned = context.assignedTiles();
    if (assigned.empty())
        return fallback;
    const CompGraphController* controller = controllerOfContext(context);
    if (!controller)
        return fallback;
    const Tev::Core::UVTileCoordinate current = controller->uvTile();
    return std::find(assigned.begin(), assigned.end(), current) != assigned.end() ? current : assigned.front();
}

void CompGraphController::setUvTileFor(const DataContext& context, Tev::Core::UVTileCoordinate tile)
{
    if (CompGraphController* controller = controllerOfContext(context))
        controller->setUvTile(tile);
}

} // namespace Tev::VGRDataControl
