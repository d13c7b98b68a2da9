// The front end's conversion of content values, its package and resource
// loaders and the import of function graphs.
#include "cooker/HandleImpl.h"

#include "cooker/load/FrontEndText.h"

#include "image/core/DebugListener.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdata/library/Filter.h"
#include "vgrdata/library/Function.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/resources/ResourceListener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace Tev::Cooker::Detail {

using namespace Tev::VGRData::Content;
using namespace FrontEnd;

namespace {

constexpr uint32_t kFlagUrlValue = 0x2000000;
constexpr uint32_t kFlagUrlWarning = 0x1000000;

template <class T, size_t N>
std::array<T, N> arrayOf(const Tev::Data::Vec<T, N>& vec)
{
    return vec.components;
}

template <class T, size_t N>
std::array<int32_t, N> intArrayOf(const Tev::Data::Vec<T, N>& vec)
{
    // Components are cast one by one, so the result is int32_t whatever integer type the vector
    // uses.
    std::array<int32_t, N> result{};
    for (size_t i = 0; i < N; ++i)
        result[i] = static_cast<int32_t>(vec[i]);
    return result;
}

Package* packageOf(Tev::Data::BaseObject* object)
{
    // The search starts at the object itself, so a package is its own result; a null object gives
    // null.
    for (Tev::Data::BaseObject* level = object; level != nullptr; level = level->parent()) {
        if (auto* package = dynamic_cast<Package*>(level))
            return package;
    }
    return nullptr;
}

QString normalisedPath(const QString& path)
{
    const QFileInfo info(path);
    // canonicalFilePath resolves links and dot segments, but is empty for a file that does not
    // exist. In that case only the text is cleaned: /a/b/../c becomes /a/c.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

// ---- Values ----

uint32_t HandleImpl::convertConstant(const Tev::Data::ContainerUnionBase& holder, ParamValue& value)
{
    // The returned kind and the alternative stored in value have to agree, as typedParam later
    // picks the alternative by kind. An empty holder fails every cast below and ends as KindNone,
    // with value untouched.
    const Tev::Data::BaseObject* held = holder.held();
    if (const auto* text = dynamic_cast<const ConstantValueString*>(held)) {
        value = text->value();
        return TypeString;
    }
    if (const auto* boolean = dynamic_cast<const ConstantValueBool*>(held)) {
        // Booleans share the int32_t alternative with integers; only the kind tells them apart,
        // and boolParam reads them back that way.
        value = int32_t(boolean->value() ? 1 : 0);
        return TypeBoolean;
    }
    if (const auto* integer = dynamic_cast<const ConstantValueInt32*>(held)) {
        value = static_cast<int32_t>(integer->value());
        return TypeInteger1;
    }
    if (const auto* integer = dynamic_cast<const ConstantValueInt1*>(held)) {
        // A one-component vector is stored as a plain number, so TypeInteger1 has a single
        // representation whichever class held it.
        value = static_cast<int32_t>(integer->value()[0]);
        return TypeInteger1;
    }
    if (const auto* integer = dynamic_cast<const ConstantValueInt2*>(held)) {
        value = intArrayOf(integer->value());
        return TypeInteger2;
    }
    if (const auto* integer = dynamic_cast<const ConstantValueInt3*>(held)) {
        value = intArrayOf(integer->value());
        return TypeInteger3;
    }
    if (const auto* integer = dynamic_cast<const ConstantValueInt4*>(held)) {
        value = intArrayOf(integer->value());
        return TypeInteger4;
    }
    if (const auto* number = dynamic_cast<const ConstantValueFloat*>(held)) {
        value = number->value();
        return TypeFloat1;
    }
    if (const auto* number = dynamic_cast<const ConstantValueFloat1*>(held)) {
        // Stored as a plain float like the case above, because floatParam asks for a float and not
        // for an array of one.
        value = number->value()[0];
        return TypeFloat1;
    }
    if (const auto* number = dynamic_cast<const ConstantValueFloat2*>(held)) {
        value = arrayOf(number->value());
        return TypeFloat2;
    }
    if (const auto* number = dynamic_cast<const ConstantValueFloat3*>(held)) {
        value = arrayOf(number->value());
        return TypeFloat3;
    }
    if (const auto* number = dynamic_cast<const ConstantValueFloat4*>(held)) {
        value = arrayOf(number->value());
        return TypeFloat4;
    }
    Tev::debugError("Cooker/Parameter: Unknown parameter type", kSourceFile, __LINE__);
    return KindNone;
}

bool HandleImpl::resolveParamValue(Tev::Data::BaseObject* urlContext, const Tev::Data::ContainerUnionBase& holder,
                                   uint32_t& kind, ParamValue& value, const IntermStruct* owner,
                                   const Tev::VGRData::Desc::Parameter* desc)
{
    // Anything but a text goes straight through convertConstant; the URL handling below concerns
    // texts only.
    const auto* text = dynamic_cast<const ConstantValueString*>(holder.held());
    if (text == nullptr) {
        kind = convertConstant(holder, value);
        return kind != KindNone;
    }
    const std::string& string = text->value();
    // Six is the length of the prefix. A shorter text simply compares as different.
    const bool prefixed = string.compare(0, 6, "pkg://") == 0;
    if (desc == nullptr || (desc->type != TypeResourcePath && ((desc->flags & kFlagUrlValue) == 0 || !prefixed))) {
        kind = TypeString;
        value = string;
        return true;
    }

    // The level changes only how the failure is reported; the function returns false either way.
    const int32_t level = (desc->flags & kFlagUrlWarning) != 0 ? Errors::Warning : Errors::Error;
    const QString url = QString::fromStdString(string);
    const Tev::VGRDataControl::PkgUrl::ObjectRefs objects = Tev::VGRDataControl::PkgUrl::resolve(urlContext, url);
    const GraphStruct* graph = findOwnerGraph(owner);
    const QString graphName = graph != nullptr ? graph->url : tr("unknown graph");
    auto* object = const_cast<Tev::Data::ContainerUnionBase*>(&holder);

    // Several matches are treated like none: both end in the invalid URL message.
    if (objects.size() == 1 && objects.front()) {
        if (auto* resource = dynamic_cast<Resource*>(objects.front().get())) {
            ResourceSPtr loaded = loadResource(resource);
            // No message is added here, since loadResource has already reported the file it
            // refused. As in the other failures below, kind and value keep what they had.
            if (!loaded)
                return false;
            kind = KindResource;
            value = loaded;
            return true;
        }
        pushError(level, Errors::Url,
                  tr("Url point to an invalid object type:") + detail("Url:", url) + detail("From Graph:", graphName),
                  object);
        return false;
    }
    pushError(level, Errors::Url, tr("Invalid Url:") + detail("Url:", url) + detail("From Graph:", graphName), object);
    return false;
}

bool HandleImpl::resolveParamValue(Tev::Data::BaseObject* urlContext, const Tev::Data::ContainerUnionBase& holder,
                                   ParamStruct& target, const Tev::VGRData::Desc::Parameter* desc)
{
    // The target is passed as its own owner, so the search for the graph named in messages starts
    // from this parameter.
    return resolveParamValue(urlContext, holder, target.kind, target.value, &target, desc);
}

// ---- Package, graph and resource loading ----

bool HandleImpl::importPackage(PackagesList* urlContext, Package* package, uint32_t flags)
{
    if (package == nullptr)
        return false;
    // Has to be set before any content is loaded, because isAllowedFile takes the permitted
    // package folders from this list.
    m_packages = urlContext;
    // A std::function rather than a plain lambda, because the body calls itself by name to descend
    // into groups.
    std::function<bool(const Content&)> importContent = [&](const Content& content) {
        for (size_t i = 0; i < content.count(); ++i) {
            ContentObjectBase* item = content.elementAt(i);
            if (auto* graph = dynamic_cast<Graph*>(item)) {
                // Bit 0 of the flags skips disabled graphs; without it they are loaded too.
                if ((flags & 1) != 0 && graph->root.disabled.value())
                    continue;
                // The first failure ends the whole import, including the enclosing groups. Items
                // of other kinds are passed over without an error.
                if (!loadGraph(urlContext, graph))
                    return false;
            } else if (auto* resource = dynamic_cast<Resource*>(item)) {
                if (!loadResource(resource))
                    return false;
            } else if (auto* group = dynamic_cast<Group*>(item)) {
                if (!importContent(group->content))
                    return false;
            }
        }
        return true;
    };
    return importContent(package->content);
}

GraphSPtr HandleImpl::findLoadedGraph(const QString& url) const
{
    for (const GraphSPtr& graph : m_loadedGraphs) {
        // An empty URL matches nothing, not even a graph whose own URL is empty.
        if (!url.isEmpty() && graph->url == url)
            return graph;
    }
    return nullptr;
}

// Gives one shared structure per URL, so all users of a resource see the same object. Returns null
// for a null resource and for a linked file outside the permitted folders.
ResourceSPtr HandleImpl::loadResource(Resource* resource)
{
    if (resource == nullptr)
        return nullptr;
    const QString url = Tev::VGRDataControl::PkgUrl::fromObject(resource);
    auto found = m_resources.find(url);
    if (found != m_resources.end())
        return found->second;

    auto loaded = std::make_shared<ResourceStruct>();
    loaded->url = url;
    loaded->type = resource->type.value();
    loaded->cookedFormat = resource->cookedFormat.value();
    loaded->cookedQuality = resource->cookedQuality.value()[0];
    loaded->colorSpace = resource->colorSpace.value();
    loaded->premultipliedAlpha = resource->premultipliedAlpha.value() ? 1 : 0;

    // The listener the back end reads the bytes through.
    loaded->content = Tev::VGRDataControl::ResourceListener::ResourceBox(resource);
    Tev::VGRDataControl::ResourceListener::fromResource(loaded->content);

    const bool embedded = dynamic_cast<BinEmbedded*>(resource->source.held()) != nullptr;
    // A copy beside the package takes the place of the linked file.
    const auto* copy = dynamic_cast<ExternalCopy*>(resource->source.held());
    const QString filePath = QString::fromStdString(copy != nullptr ? copy->filename.value() : resource->filepath.value());
    // Embedded resources and those without a file name skip the path check and keep an empty
    // filePath.
    if (!embedded && !filePath.isEmpty()) {
        QString path = filePath;
        // A relative name counts from the folder of the package that contains the resource:
        // maps/a.png in a package stored in /p becomes /p/maps/a.png. If no packageFilePath
        // callback is set, normalisedPath makes it absolute from the working directory instead.
        if (QFileInfo(path).isRelative() && m_context.packageFilePath) {
            const QString packageFile = m_context.packageFilePath(packageOf(resource));
            path = QFileInfo(packageFile).dir().filePath(path);
        }
        // Must come before the folder check, which compares plain text: /p/../x/a.png starts with
        // /p/ although it lies outside that folder.
        path = normalisedPath(path);
        // A package could otherwise pack any file of the machine into a cooked archive.
        if (!isAllowedFile(path)) {
            // The message shows the file name as the package states it, not the resolved path.
            pushError(Errors::Error, Errors::Resource,
                      tr("Resource file outside the package folders:") + detail("Url:", url) +
                          detail("File:", filePath),
                      resource);
            return nullptr;
        }
        loaded->filePath = path;
    }
    // Reached only by accepted resources. A refused one is not remembered, so its next use is
    // checked and reported again.
    m_resources.emplace(url, loaded);
    return loaded;
}

// Expects a path that went through normalisedPath; the folders get the same treatment here, so
// both sides compare in the same form.
bool HandleImpl::isAllowedFile(const QString& path) const
{
    // Permitted are the configured include folders plus the folder of every package in the list
    // that has a file; subfolders are included.
    QStringList folders = m_context.includeFolders;
    if (m_context.packageFilePath && m_packages != nullptr) {
        for (size_t i = 0; i < m_packages->content.count(); ++i) {
            const QString file = m_context.packageFilePath(m_packages->content.elementAt(i));
            if (!file.isEmpty())
                folders << QFileInfo(file).absolutePath();
        }
    }
    for (const QString& folder : folders) {
        const QString root = normalisedPath(folder);
        // The added slash keeps the match on whole folder names: /p admits /p/a.png but not
        // /pack/a.png. A root that already ends in a slash, such as / itself, gets no second one.
        if (path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
            return true;
    }
    return false;
}

// ---- Owner walks and typed reads ----

const IntermStruct* ownerOf(const IntermStruct* structure)
{
    // Goes up a single level. A structure of a type not listed here gives null, which ends a walk,
    // so a new type that sits between a parameter and its graph needs its own case.
    if (const auto* param = dynamic_cast<const ParamStruct*>(structure))
        return param->owner;
    if (const auto* function = dynamic_cast<const FuncGraphStruct*>(structure))
        return function->owner;
    if (const auto* funcNode = dynamic_cast<const FuncNodeStruct*>(structure))
        return funcNode->owner;
    if (const auto* node = dynamic_cast<const CompNodeStruct*>(structure))
        return node->owner;
    if (const auto* fxNode = dynamic_cast<const FxMapNodesStruct*>(structure))
        return fxNode->owner;
    if (const auto* fxData = dynamic_cast<const FxMapDatasStruct*>(structure))
        return fxData->owner;
    return nullptr;
}

// Null when no graph is found; the message code in resolveParamValue and importFuncGraph then
// writes "unknown graph".
GraphStruct* findOwnerGraph(const IntermStruct* structure)
{
    return findOwner<GraphStruct>(structure);
}

ParamStruct* findOwnerParam(const IntermStruct* structure)
{
    return findOwner<ParamStruct>(structure);
}

namespace {

// The fallback covers a missing name, an empty pointer and a different kind alike. Nothing is
// converted: an integer 2 read through floatParam yields the fallback, not 2.0.
template <class T>
T typedParam(const ParamMap& parameters, Text name, uint32_t kind, const T& fallback)
{
    const ParamPtr* found = parameters.find(name);
    if (found == nullptr || !*found || (*found)->kind != kind)
        return fallback;
    // A parameter of the right kind that holds another alternative is a fault
    // of whoever filled it: std::get reports it.
    return std::get<T>((*found)->value);
}

} // namespace

float floatParam(const ParamMap& parameters, Text name, float fallback)
{
    return typedParam(parameters, name, TypeFloat1, fallback);
}

// T is deduced from the fallback, so its array type must be the very one convertConstant stores
// for this kind.
std::array<float, 2> float2Param(const ParamMap& parameters, Text name, const std::array<float, 2>& fallback)
{
    return typedParam(parameters, name, TypeFloat2, fallback);
}

std::array<float, 4> float4Param(const ParamMap& parameters, Text name, const std::array<float, 4>& fallback)
{
    return typedParam(parameters, name, TypeFloat4, fallback);
}

bool boolParam(const ParamMap& parameters, Text name, bool fallback)
{
    // The type is given explicitly because booleans are stored as int32_t; deduced from a bool, it
    // would ask for the wrong alternative.
    return typedParam<int32_t>(parameters, name, TypeBoolean, fallback ? 1 : 0) != 0;
}

} // namespace Tev::Cooker::Detail
