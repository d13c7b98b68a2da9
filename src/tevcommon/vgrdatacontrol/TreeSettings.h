// Settings maps kept in a resource's option tree: one named node holds a
// "/"-keyed map as nested lists of text values. Values are kept as text, so
// readers convert them back (colours as "#AARRGGBB", or empty when invalid).
#pragma once

#include "data/SecuredObject.h"
#include "vgrdata/content/Tree.h"

#include <QString>
#include <QVariantMap>

namespace Tev::Data {
class ModificationContext;
}

namespace Tev::VGRDataControl::TreeSettings {

// The values below the top-level node of that name; empty when missing.
QVariantMap read(const Tev::VGRData::Content::Tree& tree, const QString& nodeName);

// Replaces the node (created when missing) with one holding the map, as part
// of the context's modification.
void write(Tev::Data::ModificationContext& context, Tev::VGRData::Content::Tree& tree, const QString& nodeName,
           const QVariantMap& values);

// Without a context the write is its own undoable step "Write new Tree
// values" through the registered data modifier. False when the tree is gone
// or the modification failed.
bool write(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Tree>& tree, const QString& nodeName,
           const QVariantMap& values, Tev::Data::ModificationContext* context);

} // namespace Tev::VGRDataControl::TreeSettings
