/*
 * Resolves content objects to what surrounds them: the controller of a graph node, the enclosing
 * function or FX-map graph, the live objects behind dropped URLs. The node lookups turn away
 * detached nodes before a controller is asked for. The drop helpers build on each other: MIME data
 * is reduced to its URL list, and each URL is offered to the data components in turn until one
 * answers.
 */
#include "vgrdatacontrol/utilities/DataUtilities.h"

#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/ContentLookups.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdatacontrol/controllers/function/FuncNodeController.h"
#include "vgrdatacontrol/controllers/function/FxMapGraphController.h"
#include "vgrdatacontrol/packages/PackageUidsDictionary.h"

#include <QMimeData>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

NodeController* funcGraphNodeController(const Tev::Data::SecuredPtr<Content::FuncNode>& node)
{
    Content::FuncNode* content = node.get();
    if (!content || !content->isAttachedToRoot())
        return nullptr;
    return FuncNodeController::fromNode(node);
}

NodeController* fxMapGraphNodeController(const Tev::Data::SecuredPtr<Content::FxMapNode>& node)
{
    Content::FxMapNode* content = node.get();
    if (!content || !content->isAttachedToRoot())
        return nullptr;
    // The node lies in its graph's node list.
    Tev::Data::BaseObject* list = content->parent();
    auto* graph = list ? dynamic_cast<Content::FxMapGraph*>(list->parent()) : nullptr;
    // A missing list, graph or controller each ends in null, so the caller can't tell which step
    // failed.
    FxMapGraphController* controller = graph ? FxMapGraphController::fromGraph(*graph) : nullptr;
    return controller ? controller->getNodeController(content->uid.value()) : nullptr;
}

Content::Function* functionOf(Tev::Data::BaseObject* object)
{
    // A function is its own answer; for other objects the search begins at the parent.
    if (auto* function = dynamic_cast<Content::Function*>(object))
        return function;
    return object ? Content::findParentFunction(object->parent()) : nullptr;
}

Content::FxMapGraph* fxMapGraphOf(Tev::Data::BaseObject* object)
{
    return Tev::Data::findAncestor<Content::FxMapGraph>(object);
}

Content::ConstantValueString* stringConstantOf(const Tev::Data::ContainerUnionBase& value)
{
    // A null from held() passes through the cast, so a union with nothing to give and one holding
    // another type both return null.
    return dynamic_cast<Content::ConstantValueString*>(value.held());
}

QList<Tev::Data::SecuredPtr<Tev::Data::BaseObject>> objectsFromUrls(const QList<QUrl>& urls)
{
    QList<Tev::Data::SecuredPtr<Tev::Data::BaseObject>> result;
    const auto components = dataComponents();
    for (const QUrl& url : urls) {
        for (const QSharedPointer<DataComponent>& component : components) {
            // The first component that knows the URL wins, and the break keeps a second one from
            // adding the object again. Two equal URLs still give two results.
            if (DataComponent::ObjectBox object = component->objectFromQUrl(url)) {
                result << object;
                break;
            }
        }
    }
    return result;
}

QList<Tev::Data::SecuredPtr<Tev::Data::BaseObject>> objectsFromMimeData(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    return objectsFromUrls(mime->urls());
}

bool hasPackageFile(const QMimeData* mime)
{
    if (!mime)
        return false;
    for (const QUrl& url : mime->urls()) {
        // One match is enough: "a.vgr" counts, while "a.vgr.bak" and "a.VGR" do not.
        if (url.isLocalFile() && url.toLocalFile().endsWith(QLatin1String(".vgr"), Qt::CaseSensitive))
            return true;
    }
    return false;
}

std::unique_ptr<Tev::Data::BaseObject> constantValueForElement(const QStringRef& name)
{
    // The union is a temporary that serves just to create the alternative; the returned object
    // belongs to the caller.
    return Content::DefaultValue().createAlternative(name);
}

} // namespace Tev::VGRDataControl
