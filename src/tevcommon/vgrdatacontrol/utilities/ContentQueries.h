// Searches and text edits over a document tree shared by the node, input
// and behaviour controllers: text in string attributes, objects by element
// name, replacement of texts inside a modification, string attributes that
// point into package dependencies, a graph's effective primary input and
// the default value of a graph input. Stateless; main thread only.
#pragma once

#include "data/tree/Attribute.h"
#include "data/tree/BaseObject.h"
#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Graph.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <boost/any.hpp>

#include <functional>

namespace Tev::VGRDataControl {

// Which objects a search enters: an object outside a non-empty included
// list, or inside the excluded list, is skipped with its subtree; with
// `honourPackages` a package whose PackageListener is not searchable too.
struct ElementNameFilter {
    QStringList included;
    QStringList excluded;
    bool honourPackages = false;
};

// Applied in list order: later pairs see the result of earlier ones.
using TextReplacements = QList<QPair<QString, QString>>;

using ObjectPredicate = std::function<bool(Tev::Data::BaseObject&)>;

// A string attribute with a non-empty value equal to (or, in contains mode,
// containing) the text, in the object or below it.
bool containsText(const QString& text, Tev::Data::BaseObject& object, bool containsMode);

// Pre-order search for an entered object whose element name is wanted and
// that the predicate accepts; the filter applies to the root too.
bool findObject(const ObjectPredicate& predicate, const QStringList& wantedNames, Tev::Data::BaseObject& root,
                const ElementNameFilter& filter);

// Rewrites matching string attributes inside the modification; skips
// packages that are not searchable.
void replaceTexts(Tev::Data::ModificationContext& context, const TextReplacements& replacements,
                  Tev::Data::BaseObject& root, bool containsMode);

using StringAttributeBox = Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>;

// Post-order: the descendants, then the root. Always true.
bool collectDependencyUrls(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& root,
                           QList<StringAttributeBox>& urls);

// The declared primary input when it is an image input, else the first
// image input; 0 when the graph has none.
unsigned int primaryInputUid(const Tev::VGRData::Content::Graph& graph);

// The input's default value by its type bits; the neutral value of the type
// when the input holds no constant of the type's class.
boost::any inputDefaultValue(const Tev::VGRData::Content::ParamInput& input);

} // namespace Tev::VGRDataControl
