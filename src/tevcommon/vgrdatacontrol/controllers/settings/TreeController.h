// The settings tree of packages, resources and material-map options: a
// read-only settings view over a tree (groups are lists, arrays are lists of
// "1", "2", ... with a "size" value) and the undoable writes of single values
// and of whole subtrees. Main thread only.
#pragma once

#include "core/settings/ISettings.h"
#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Tree.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace Tev::VGRDataControl {

// Names of a settings key or tree path: empty pieces between separators and
// at the start are kept, one trailing separator is dropped, an empty text
// gives no piece.
QStringList splitTreePath(const QString& path);

// The first child of that name along the path (every piece but the last must
// name a list); null, with a debug error for an empty path, when there is none.
Tev::VGRData::Content::TreeNode* findTreeChild(const Tev::VGRData::Content::Tree& tree, const QString& path);

class TreeController {
public:
    using TreeBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Tree>;

    explicit TreeController(TreeBox tree);

    // Values of direct children; the shared empty text when the first child
    // of that name is missing or of the other kind.
    const std::string& stringValue(const std::string& name) const;
    const std::string& urlValue(const std::string& name) const;

    // A view over the tree (empty path) or over the list the path names; a
    // path that names no list gives a view over nothing.
    std::shared_ptr<Tev::Core::ISettings> settings(const QString& path) const;
    bool hasChildren(const QString& path) const;

    // One undoable step each ("Write new Tree value"); the name is one child
    // name, not a path.
    void setStringValue(const std::string& name, const std::string& value);
    void setUrlValue(const std::string& name, const std::string& url);

    // Replaces the node at the path by a list built from all values of the
    // source ("Write new Tree values"). Entries whose text is empty are left
    // out unless keepEmpty. An empty path changes nothing.
    void setValues(const Tev::Core::ISettings& source, const QString& path, bool keepEmpty);
    // The same step inside a modification the caller runs.
    void replaceValues(Tev::Data::ModificationContext& context, const Tev::Core::ISettings& source,
                       const QString& path, bool keepEmpty);

private:
    TreeBox m_tree;
};

} // namespace Tev::VGRDataControl
