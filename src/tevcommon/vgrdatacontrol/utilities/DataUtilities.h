// Small lookups shared by the data-control layer: the controller of a
// function-graph or FX-map node, the function or FX-map graph an object
// lies in, the string constant of a value union, content
// objects named by dropped URLs, a dropped package file, and empty constant
// objects by their XML element name.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/tree/Containers.h"
#include "data/SecuredObject.h"

#include <QList>
#include <QStringRef>
#include <QUrl>

#include <memory>

class QMimeData;

namespace Tev::VGRData::Content {
class ConstantValueString;
class FuncNode;
class Function;
class FxMapGraph;
class FxMapNode;
} // namespace Tev::VGRData::Content

namespace Tev::VGRDataControl {

class NodeController;

// The controller of an attached function-graph or FX-map node, looked up
// through the controller of its graph; null for a null or detached node.
NodeController* funcGraphNodeController(const Tev::Data::SecuredPtr<Tev::VGRData::Content::FuncNode>& node);
NodeController* fxMapGraphNodeController(const Tev::Data::SecuredPtr<Tev::VGRData::Content::FxMapNode>& node);

Tev::VGRData::Content::Function* functionOf(Tev::Data::BaseObject* object);
Tev::VGRData::Content::FxMapGraph* fxMapGraphOf(Tev::Data::BaseObject* object);
Tev::VGRData::Content::ConstantValueString* stringConstantOf(const Tev::Data::ContainerUnionBase& value);

// In URL order; URLs that name no object are left out.
QList<Tev::Data::SecuredPtr<Tev::Data::BaseObject>> objectsFromUrls(const QList<QUrl>& urls);
QList<Tev::Data::SecuredPtr<Tev::Data::BaseObject>> objectsFromMimeData(const QMimeData* mime);
// A local file of the drop ends with ".vgr" (case-sensitive).
bool hasPackageFile(const QMimeData* mime);

// A new zero-valued constant for the element name; null for other names.
std::unique_ptr<Tev::Data::BaseObject> constantValueForElement(const QStringRef& name);

} // namespace Tev::VGRDataControl
