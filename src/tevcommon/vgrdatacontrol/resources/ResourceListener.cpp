/*
 * Attaches one listener to each resource that is looked up and lets it hand out resolvers, one per
 * UV tile, for the resource's content. The listener maps tiles to weak handles and keeps strong
 * handles just for the tiles in use, so other resolvers live as long as their callers hold them.
 * Path and source changes unload the live resolvers and signal their users, while the setters
 * write attributes through undoable commands. When the listener dies it empties the handles it
 * gave out. The free functions at the end find a resource from an object, a node parameter or a
 * URL.
 */
#include "vgrdatacontrol/resources/ResourceListener.h"

#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/resources/ResourceResolver.h"
#include "vgrdatacontrol/resources/UVTileUsageRecorder.h"

#include "core/commands/CommandManager.h"
#include "core/components/ComponentsTable.h"
#include "core/ScopedCallback.h"
#include "image/core/DebugListener.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FuncGraph.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <map>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("ResourceListener", text);
}

// Adapts a plain float to the one-element vector that the attribute stores, so that
// setCookedQuality() can pass it to the command as its setter.
bool assignQuality(Tev::Data::Attribute<Tev::Data::Vec<float, 1>>& attribute, Tev::Data::ModificationContext& context,
                   float quality)
{
    attribute.setValue(context, Tev::Data::Vec<float, 1>{{quality}});
    return true;
}

// Commits the group also when the changes throw.
class CommandGroup {
public:
    explicit CommandGroup(const char* label) { Tev::Core::beginUndoableCommandGroup(translated(label)); }
    ~CommandGroup() { Tev::Core::commitCommandGroup(); }
    CommandGroup(const CommandGroup&) = delete;
    CommandGroup& operator=(const CommandGroup&) = delete;
};

void setString(Tev::Data::Attribute<std::string>& attribute, const std::string& value)
{
    executeSetStringAttribute(&assignAttributeCallback, Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>(&attribute),
                              value, QString(), QString());
}

} // namespace

ResourceListener* ResourceListener::fromResource(const ResourceBox& resource)
{
    Content::Resource* target = resource.get();
    if (!target || !target->isAttachedToRoot())
        return nullptr;
    return getOrCreate(*target);
}

ResourceListener* ResourceListener::getOrCreate(Content::Resource& resource)
{
    for (const Tev::Data::BaseObject::ListenerEntry& entry : resource.listenerEntries()) {
        // The resource's list can hold listeners of other kinds, so the cast picks out an existing
        // one of this class.
        if (auto* listener = dynamic_cast<ResourceListener*>(entry.listener.get()))
            return listener;
    }
    auto* listener = new ResourceListener(resource); // owned by the resource from here on
    resource.addListener(listener);
    // Started after it is registered, so a lookup through fromResource() while the first resolvers
    // are being built finds this listener instead of creating a second one.
    listener->start();
    return listener;
}

ResourceListener::ResourceListener(Content::Resource& resource) : m_resource(&resource), m_tree(&resource.tree)
{
    m_pathBridge.signal.connect([this](const Tev::Data::DataMessage& message) { onPathChanged(message); });
    resource.filepath.addListener(&m_pathBridge);
    // The path and the source share one handler because filePath() may read from either of them.
    m_sourceBridge.signal.connect([this](const Tev::Data::DataMessage& message) { onPathChanged(message); });
    resource.source.addListener(&m_sourceBridge);
    m_cookingBridge.signal.connect([this](const Tev::Data::DataMessage& message) { onCookingAttributeChanged(message); });
    resource.cookedFormat.addListener(&m_cookingBridge);
    resource.cookedQuality.addListener(&m_cookingBridge);
}

void ResourceListener::start()
{
    // Which tiles are followed is chosen once, from the path as it is now.
    if (!hasPathVariables()) {
        useTile(ResourceContext::firstUvTile());
        return;
    }
    QSharedPointer<UVTileUsageRecorder> recorder = Tev::Core::firstComponent<UVTileUsageRecorder>();
    // Without a recorder a path with variables has no kept resolvers; resolver() still makes them
    // on request.
    if (!recorder)
        return;
    connect(recorder.data(), &UVTileUsageRecorder::signalUseTile, this,
            [this](Tev::Core::UVTileCoordinate tile) { useTile(ResourceContext(tile)); });
    connect(recorder.data(), &UVTileUsageRecorder::signalUnuseTile, this,
            [this](Tev::Core::UVTileCoordinate tile) { unuseTile(ResourceContext(tile)); });
    // The connections above serve tiles reported later; this loop takes up those already recorded.
    for (const Tev::Core::UVTileCoordinate& tile : recorder->usedTiles())
        useTile(ResourceContext(tile));
}

ResourceListener::~ResourceListener()
{
    m_pathBridge.signal.disconnect_all_slots();
    m_sourceBridge.signal.disconnect_all_slots();
    m_cookingBridge.signal.disconnect_all_slots();
    for (const ResolverWeakHandle& weak : std::as_const(m_resolvers)) {
        // Resets the inner pointer, which destroys the resolver even while others still hold the
        // outer handle. They then find an empty handle rather than a resolver whose listener is
        // gone.
        if (ResolverHandle handle = weak.lock())
            handle->reset();
    }
    m_resolvers.clear();
    m_keptResolvers.clear();
}

QString ResourceListener::identifier() const
{
    return QString::fromUtf8(m_resource->m_identifier.value().c_str());
}

unsigned int ResourceListener::uid() const { return m_resource->m_uid.value(); }

std::string ResourceListener::type() const { return m_resource->type.value(); }

std::string ResourceListener::colorSpace() const { return m_resource->colorSpace.value(); }

QString ResourceListener::format() const { return QString::fromStdString(m_resource->format.value()); }

unsigned int ResourceListener::cookedFormat() const { return m_resource->cookedFormat.value(); }

float ResourceListener::cookedQuality() const { return m_resource->cookedQuality.value()[0]; }

QString ResourceListener::filePath() const
{
    // An ExternalCopy source carries its own file name, which takes precedence over the resource's
    // filepath attribute.
    if (const auto* copy = dynamic_cast<const Content::ExternalCopy*>(m_resource->source.held()))
        return QString::fromStdString(copy->filename.value());
    return QString::fromStdString(m_resource->filepath.value());
}

int ResourceListener::sourceKind() const { return resourceSourceKind(m_resource); }

bool ResourceListener::hasSource() const
{
    // relocate() shows two of the kinds: 0 has its location in filepath, and 1 is an ExternalCopy.
    const int kind = sourceKind();
    return kind == 1 || kind == 2;
}

bool ResourceListener::hasPathVariables() const { return filePath().contains(QStringLiteral("$(")); }

// The first option with the name wins. A missing option and one with an empty value give the same
// empty result.
QString ResourceListener::optionValue(const QString& name) const
{
    const std::string wanted = name.toStdString();
    const Content::Options& options = m_resource->options;
    for (std::size_t index = 0; index < options.count(); ++index) {
        const Content::Option* option = options.elementAt(index);
        if (option && option->name.value() == wanted)
            return QString::fromStdString(option->value.value());
    }
    return QString();
}

QList<ResourceContext> ResourceListener::tiles() const { return udimTiles(filePath()); }

QStringList ResourceListener::resolvedFilePaths() const
{
    const QString path = filePath();
    QStringList paths;
    for (const ResourceContext& tile : tiles())
        paths.append(tile.resolvePath(path));
    return paths;
}

ResolverHandle ResourceListener::resolver(const ResourceContext& context)
{
    // Without variables all tiles read the same file, so they share one entry: asking for tile (0,
    // 0) and then (3, 1) gives the same resolver while it is alive.
    const ResourceContext key = hasPathVariables() ? context : ResourceContext::firstUvTile();
    // An entry can be stale in two ways: its handle has expired, or the handle lives but has been
    // emptied. Either way a new resolver replaces it under the same key.
    if (ResolverHandle existing = m_resolvers.value(key).lock()) {
        if (*existing)
            return existing;
    }
    auto handle = std::make_shared<std::unique_ptr<Resolver>>(std::make_unique<ResourceResolver>(m_resource, key));
    // The map converts the handle to a weak one, so the returned handle is the sole owner until a
    // caller or useTile() keeps it.
    m_resolvers.insert(key, handle);
    return handle;
}

void ResourceListener::useTile(const ResourceContext& context)
{
    if (!m_resource || !m_resource->isAttachedToRoot())
        return;
    ResolverHandle handle = resolver(context);
    // Compares the resolvers rather than the tiles, since several tiles can share one. Without
    // this check a tile reported twice would be connected twice, and one change would emit
    // contentChanged twice.
    for (const ResolverHandle& kept : m_keptResolvers) {
        if (kept->get() == handle->get())
            return;
    }
    m_keptResolvers.push_back(handle);
    (*handle)->changedSignal.connect([this] { emit contentChanged(); });
}

void ResourceListener::unuseTile(const ResourceContext& context)
{
    if (!m_resource || !m_resource->isAttachedToRoot())
        return;
    // For a tile without a live resolver this makes a temporary one; it matches nothing in the
    // list and goes away on return.
    ResolverHandle handle = resolver(context);
    const Resolver* target = handle->get();
    m_keptResolvers.remove_if([target](const ResolverHandle& kept) { return kept->get() == target; });
}

bool ResourceListener::exists()
{
    // With variables, one matching tile file on disk is enough, and no resolver is asked.
    if (hasPathVariables())
        return !tiles().isEmpty();
    ResourceResolver* plain = resourceResolverOf(resolver(ResourceContext::firstUvTile()));
    return plain && plain->exists();
}

bool ResourceListener::reload()
{
    // Drops dead entries first. erase() returns the next position, so the iterator is advanced by
    // hand only when the entry stays.
    for (auto it = m_resolvers.begin(); it != m_resolvers.end();) {
        ResolverHandle handle = it.value().lock();
        if (!handle || !*handle)
            it = m_resolvers.erase(it);
        else
            ++it;
    }
    bool all = true;
    for (const ResolverWeakHandle& weak : std::as_const(m_resolvers)) {
        // reload() stands left of the && so that it runs for every live resolver even after one
        // has failed. The result is true when there is nothing to reload.
        if (ResourceResolver* live = resourceResolverOf(weak.lock()))
            all = live->reload() && all;
    }
    return all;
}

void ResourceListener::relocate(const QString& newPath)
{
    // Groups the attribute changes below, so that undo takes back the format and the path
    // together.
    CommandGroup group("Relocate");
    Content::Resource* resource = m_resource.get();
    switch (sourceKind()) {
    case 0:
        // The format follows the extension, so "maps/rock.png" gives "png" and an empty path
        // clears it. It is set before the path, so it already matches when onPathChanged() hears
        // of the new path.
        setString(resource->format, newPath.isEmpty() ? std::string() : QFileInfo(newPath).suffix().toStdString());
        setString(resource->filepath, newPath.toStdString());
        break;
    case 1:
        // Relies on kind 1 meaning that the held source is an ExternalCopy; the cast result is
        // used without a test.
        setString(dynamic_cast<Content::ExternalCopy*>(resource->source.held())->filename, newPath.toStdString());
        break;
    default:
        Tev::debugError("Embedded resources should not be relocatable", "src/tevcommon/vgrdatacontrol/src/resourcelistener",
                        268);
        break;
    }
}

void ResourceListener::setColorSpace(const std::string& colorSpace)
{
    CommandGroup group("modify color space");
    setString(m_resource->colorSpace, colorSpace);
}

void ResourceListener::setCookedFormat(unsigned int format)
{
    CommandGroup group("Modify cooked format");
    executeControllerModification<Tev::Data::Attribute<unsigned int>, UnsignedSetter, unsigned int>(
        &assignAttributeCallback, Tev::Data::SecuredPtr<Tev::Data::Attribute<unsigned int>>(&m_resource->cookedFormat),
        format, QString(), QString());
}

void ResourceListener::setCookedQuality(float quality)
{
    CommandGroup group("modify cooked quality");
    using QualityAttribute = Tev::Data::Attribute<Tev::Data::Vec<float, 1>>;
    using QualitySetter = bool (*)(QualityAttribute&, Tev::Data::ModificationContext&, float);
    executeControllerModification<QualityAttribute, QualitySetter, float>(
        &assignQuality, Tev::Data::SecuredPtr<QualityAttribute>(&m_resource->cookedQuality), quality, QString(),
        QString());
}

void ResourceListener::onPathChanged(const Tev::Data::DataMessage&)
{
    // Works on a copy because slots of changedSignal may call resolver(), which inserts into
    // m_resolvers and would disturb a loop over it.
    const QList<ResolverWeakHandle> resolvers = m_resolvers.values();
    for (const ResolverWeakHandle& weak : resolvers) {
        ResourceResolver* live = resourceResolverOf(weak.lock());
        if (!live)
            continue;
        // The old content is unloaded before the signal, so users who read again in response do
        // not get what was loaded for the previous path.
        live->unload(true);
        live->changedSignal();
        live->scheduleWatcherUpdate();
    }
}

void ResourceListener::onCookingAttributeChanged(const Tev::Data::DataMessage&)
{
    emit cookingAttributeChanged();
}

bool isResourceOfType(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object, const std::string& type)
{
    auto* resource = dynamic_cast<Content::Resource*>(object.get());
    if (!resource)
        return false;
    // fromResource() gives null for a detached resource, so such a resource is of no type here.
    ResourceListener* listener = ResourceListener::fromResource(ResourceListener::ResourceBox(resource));
    return listener && listener->type() == type;
}

std::string resourcePathParameterValue(const Tev::Data::SecuredPtr<Content::CompNode>& node)
{
    if (!node || !node->isAttachedToRoot())
        return {};
    const Content::CompFilter* filter = node->compImplementation.compFilter();
    if (!filter)
        return {};
    // Names, for each filter that refers to a resource, the parameter that holds the reference: an
    // "svg" filter is searched for "vectorresourcepath". Other filters give an empty result.
    static const std::map<std::string, std::string> parameterOfFilter{{"blend", "maskvectorresourcepath"},
                                                                      {"svg", "vectorresourcepath"},
                                                                      {"bitmap", "bitmapresourcepath"},
                                                                      {"text", "fontdata"}};
    const auto found = parameterOfFilter.find(filter->filter.value());
    if (found == parameterOfFilter.end())
        return {};
    for (std::size_t index = 0; index < filter->parameters.count(); ++index) {
        const Content::Parameter* parameter = filter->parameters.elementAt(index);
        if (!parameter || parameter->name.value() != found->second)
            continue;
        // The first parameter with the right name decides. If it does not hold a plain attribute
        // the result is empty, and later parameters are not tried.
        const auto* constant = dynamic_cast<const Tev::Data::AttributeBase*>(parameter->paramValue.held());
        return constant ? constant->toString() : std::string();
    }
    return {};
}

ResourceListener::ResourceBox resourceFromUrl(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& context,
                                              const QString& url)
{
    if (url.isEmpty())
        return {};
    const PkgUrl::ObjectRefs found = PkgUrl::resolve(context.get(), url);
    // A URL that matches nothing or several objects is treated as unresolved. A single match that
    // is no resource ends up as an empty box through the cast.
    if (found.size() != 1)
        return {};
    return ResourceListener::ResourceBox(dynamic_cast<Content::Resource*>(found.front().get()));
}

ResourceListener::ResourceBox resourceOfObject(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& context,
                                               const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object)
{
    // A resource is returned as it is, attached or not; the attachment test at the end applies to
    // resources found through a node.
    if (auto* resource = dynamic_cast<Content::Resource*>(object.get()))
        return ResourceListener::ResourceBox(resource);
    auto* node = dynamic_cast<Content::CompNode*>(object.get());
    if (!node)
        return {};
    const std::string value = resourcePathParameterValue(Tev::Data::SecuredPtr<Content::CompNode>(node));
    if (value.empty())
        return {};
    // The node supplies the URL, but it is resolved relative to the context object, not to the
    // node.
    ResourceListener::ResourceBox resource = resourceFromUrl(context, QString::fromStdString(value));
    return resource && resource->isAttachedToRoot() ? resource : ResourceListener::ResourceBox();
}

} // namespace Tev::VGRDataControl
