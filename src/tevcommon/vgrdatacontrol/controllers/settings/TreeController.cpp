/*
 * Reads and writes a tree of named nodes, where a node is a string value, a URL value or a list
 * holding a further tree. Slash-separated paths go through splitTreePath and are resolved by
 * lookup(), which takes the first child of a name at each level. TreeSettings presents the tree
 * through the ISettings interface, keeping a stack of entered groups that begin and end calls must
 * balance. Writes pack their arguments into a data struct and run a callback on the tree with a
 * ModificationContext; whole subtrees are built detached first and then put in place.
 */
#include "vgrdatacontrol/controllers/settings/TreeController.h"

#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include <QCoreApplication>
#include <QUrl>
#include <QVariantMap>

#include <utility>
#include <vector>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

constexpr const char* kSource = "src/tevcommon/vgrdatacontrol/src/treecontroller";

void debugError(const char* text, int line)
{
    logger().error("TreeController") << text << " (" << kSource << ":" << line << ")";
}

// Static storage, so that getters returning a reference have something lasting to hand out when
// there is no node.
const std::string& emptyText()
{
    static const std::string empty;
    return empty;
}

// Names need not be unique among siblings; the earliest one wins, and the lookups and writes below
// rely on that same choice.
Content::TreeNode* firstNamed(const Content::Tree& tree, const std::string& name)
{
    for (std::size_t index = 0; index < tree.count(); ++index) {
        Content::TreeNode* node = tree.elementAt(index);
        if (node->name.value() == name)
            return node;
    }
    return nullptr;
}

// Needs at least one piece, since pieces.back() is read without a check. For "a/b/c" the loop
// steps through lists a and b, then c is searched in b and may be a node of whatever kind. A value
// in place of a or b ends the search with null.
Content::TreeNode* lookup(const Content::Tree& tree, const QStringList& pieces)
{
    const Content::Tree* container = &tree;
    for (int index = 0; index + 1 < pieces.size(); ++index) {
        auto* list = dynamic_cast<Content::TreeList*>(firstNamed(*container, pieces.at(index).toStdString()));
        if (!list)
            return nullptr;
        container = &list->tree;
    }
    return firstNamed(*container, pieces.back().toStdString());
}

// Appends through the context when there is one, else directly (a list that
// is not attached yet needs no history).
void appendNode(Content::Tree& tree, Tev::Data::ModificationContext* context, std::unique_ptr<Content::TreeNode> node)
{
    if (context)
        tree.append(*context, std::move(node));
    else
        tree.appendWithoutHistory(nullptr, std::move(node));
}

// A piece that names a value gets a new list of the same name beside it.
void placeAt(Content::Tree& tree, Tev::Data::ModificationContext* context, const QStringList& pieces,
             std::unique_ptr<Content::TreeNode> node)
{
    if (pieces.isEmpty()) {
        debugError("Path of the requested child must not be empty", __LINE__);
        return;
    }
    // Lists missing on the way are created. Placing "a/b" and then "a/c" into an empty tree makes
    // list a with b for the first, and finds that list again for the second.
    Content::Tree* container = &tree;
    for (int index = 0; index + 1 < pieces.size(); ++index) {
        const std::string name = pieces.at(index).toStdString();
        auto* list = dynamic_cast<Content::TreeList*>(firstNamed(*container, name));
        if (!list) {
            auto created = std::make_unique<Content::TreeList>();
            Content::assignDetached<std::string>(created->name, name);
            // The raw pointer is taken before ownership moves into the tree, because the loop goes
            // on inside the new list.
            list = created.get();
            appendNode(*container, context, std::move(created));
        }
        container = &list->tree;
    }
    // The name is set while the node is still detached, so even with a context the append covers
    // it.
    Content::assignDetached<std::string>(node->name, pieces.back().toStdString());
    appendNode(*container, context, std::move(node));
}

// Returns null for a text that should be left out, which the caller must test for. A QUrl is kept
// even when empty; the keepEmpty flag bears on texts alone. Other variant types are stored as
// whatever QVariant::toString gives, so one it cannot convert counts as empty.
std::unique_ptr<Content::TreeNode> valueNode(const QVariant& value, bool keepEmpty)
{
    if (value.type() == QVariant::Url) {
        auto node = std::make_unique<Content::TreeValueUrl>();
        Content::assignDetached<std::string>(node->value, value.toUrl().toString().toStdString());
        return node;
    }
    const QString text = value.toString();
    if (text.isEmpty() && !keepEmpty)
        return nullptr;
    auto node = std::make_unique<Content::TreeValueStr>();
    Content::assignDetached<std::string>(node->value, text.toStdString());
    return node;
}

// Keys are full paths relative to the starting tree: list a holding b gives "a/b". A list without
// values leaves no key. Where siblings share a name and are both values, the map keeps the later
// one, as insert overwrites.
void flatten(const Content::Tree& tree, const QString& prefix, QVariantMap& values)
{
    for (std::size_t index = 0; index < tree.count(); ++index) {
        const Content::TreeNode* node = tree.elementAt(index);
        const QString key = prefix + QString::fromStdString(node->name.value());
        if (auto* text = dynamic_cast<const Content::TreeValueStr*>(node))
            values.insert(key, QString::fromStdString(text->value.value()));
        else if (auto* url = dynamic_cast<const Content::TreeValueUrl*>(node))
            values.insert(key, QUrl(QString::fromStdString(url->value.value()), QUrl::TolerantMode));
        else if (auto* list = dynamic_cast<const Content::TreeList*>(node))
            flatten(list->tree, key + QLatin1Char('/'), values);
        else
            debugError("Unknow TreeNode type", __LINE__);
    }
}

// A read-only settings view over a tree; groups that do not exist read as
// empty until they are left again.
class TreeSettings : public Tev::Core::ISettings {
public:
    // The root is pushed at once, so the stack has a bottom entry that endGroup can restore and
    // must not pop.
    explicit TreeSettings(Content::Tree* root) : m_root(root), m_current(root) { m_groups.push_back(m_root); }

    // Pushes one entry however many names the prefix has, so a single endGroup undoes
    // beginGroup("a/b") as a whole. An empty prefix pushes the current group again and still needs
    // its endGroup.
    void beginGroup(const QString& prefix) override
    {
        for (const QString& name : splitTreePath(prefix))
            enter(name);
        m_groups.push_back(m_current);
    }

    void endGroup() override
    {
        // The view's own tree stays the bottom of the stack.
        if (m_groups.size() > 1)
            m_groups.pop_back();
        m_current = m_groups.back();
    }

    QString group() const override
    {
        debugError("Not implemented", __LINE__);
        return QString();
    }

    // Enters the array's list and returns its "size" as a decimal number: "3" gives 3, while "-1",
    // "x" or a missing size gives 0. The group stays entered even when 0 is returned, so endArray
    // is still due.
    int beginReadArray(const QString& prefix) override
    {
        beginGroup(prefix);
        m_arrayPending = true;
        const Content::Tree* current = m_current.get();
        if (!current)
            return 0;
        auto* size = dynamic_cast<const Content::TreeValueStr*>(firstNamed(*current, "size"));
        if (!size)
            return 0;
        bool ok = false;
        const int count = QString::fromStdString(size->value.value()).toInt(&ok, 10);
        return ok && count >= 0 ? count : 0;
    }

    void beginWriteArray(const QString&, int) override { debugError("Not implemented", __LINE__); }

    void endArray() override
    {
        // No element was entered, so the array's own group is the one thing to leave. Otherwise
        // the last element is on top of it and two levels must go.
        if (m_arrayPending) {
            m_arrayPending = false;
            endGroup();
            return;
        }
        endGroup();
        endGroup();
    }

    void setArrayIndex(int i) override
    {
        // The first call after beginReadArray stays in the array's list; later calls must first
        // leave the previous element. Reading indexes 0 and 1 under A gives the stack root, A, A/1
        // and then root, A, A/2.
        if (m_arrayPending)
            m_arrayPending = false;
        else
            endGroup();
        // Callers count from 0 while the element lists are named from "1", so index 0 enters "1".
        enter(QString::number(i + 1));
        m_groups.push_back(m_current);
    }

    QStringList allKeys() const override
    {
        debugError("Not implemented", __LINE__);
        return {};
    }

    QStringList childKeys() const override
    {
        QStringList keys;
        const Content::Tree* current = m_current.get();
        if (!current)
            return keys;
        // Lists are skipped, since they are groups. Names come in tree order, repeated if siblings
        // share one.
        for (std::size_t index = 0; index < current->count(); ++index) {
            const Content::TreeNode* node = current->elementAt(index);
            if (!dynamic_cast<const Content::TreeList*>(node))
                keys << QString::fromStdString(node->name.value());
        }
        return keys;
    }

    QStringList childGroups() const override
    {
        debugError("Not implemented", __LINE__);
        return {};
    }

    void setValue(const QString&, const QVariant&) override { debugError("Not implemented", __LINE__); }

    QVariant value(const QString& key, const QVariant& defaultValue) const override
    {
        const Content::Tree* current = m_current.get();
        if (!current)
            return defaultValue;
        // The key may be a path such as "a/b", relative to the current group. A list or a missing
        // node falls through both casts to the default, and so does an empty key, after a debug
        // error.
        const Content::TreeNode* node = findTreeChild(*current, key);
        if (auto* text = dynamic_cast<const Content::TreeValueStr*>(node))
            return QString::fromStdString(text->value.value());
        if (auto* url = dynamic_cast<const Content::TreeValueUrl*>(node))
            return QUrl(QString::fromStdString(url->value.value()), QUrl::TolerantMode);
        return defaultValue;
    }

    void remove(const QString&) override { debugError("Not implemented", __LINE__); }

    bool contains(const QString& key) const override
    {
        const Content::Tree* current = m_current.get();
        if (!current)
            return false;
        const Content::TreeNode* node = findTreeChild(*current, key);
        return node && !dynamic_cast<const Content::TreeList*>(node);
    }

    void sync() override {}

    QVariantMap getValues() const override
    {
        QVariantMap values;
        const Content::Tree* current = m_current.get();
        // Unlike value() and childKeys(), this gives an empty map for a tree that is not attached
        // to the root.
        if (current && current->isAttachedToRoot())
            flatten(*current, QString(), values);
        return values;
    }

    void setValues(const QVariantMap&) override { debugError("Not implemented", __LINE__); }

private:
    void enter(const QString& name)
    {
        const Content::Tree* current = m_current.get();
        // Inside a group that does not exist the current box is null already and stays so, however
        // many names follow. Returning here keeps that state until endGroup restores an earlier
        // box.
        if (!current)
            return;
        auto* list = dynamic_cast<Content::TreeList*>(firstNamed(*current, name.toStdString()));
        m_current = TreeController::TreeBox(list ? &list->tree : nullptr);
    }

    TreeController::TreeBox m_root;
    TreeController::TreeBox m_current;
    // One box per open group, with the root at the bottom. m_current equals the top whenever no
    // call is in progress.
    std::vector<TreeController::TreeBox> m_groups;
    // True between beginReadArray and the first setArrayIndex or endArray. One flag is enough for
    // an array read inside an element of another, because the inner one clears it before control
    // returns to the outer.
    bool m_arrayPending = false;
};

struct WriteValueData {
    std::string name;
    std::string value;
    bool url = false;
};

// Overwrites the first child of that name or appends a new one. A child of another kind is not
// converted: writing a string over a URL or a list logs an error and returns false with the tree
// unchanged.
template <class Node>
bool writeValue(Content::Tree& tree, Tev::Data::ModificationContext& context, const WriteValueData& data)
{
    if (Content::TreeNode* existing = firstNamed(tree, data.name)) {
        auto* typed = dynamic_cast<Node*>(existing);
        if (!typed) {
            debugError("Unknow or incorrect TreeNode type", __LINE__);
            return false;
        }
        typed->value.setValue(context, data.value);
        return true;
    }
    auto node = std::make_unique<Node>();
    Content::assignDetached<std::string>(node->name, data.name);
    Content::assignDetached<std::string>(node->value, data.value);
    tree.append(context, std::move(node));
    return true;
}

bool writeValueCallback(Content::Tree& tree, Tev::Data::ModificationContext& context, const WriteValueData& data)
{
    return data.url ? writeValue<Content::TreeValueUrl>(tree, context, data)
                    : writeValue<Content::TreeValueStr>(tree, context, data);
}

struct ReplaceValuesData {
    QVariantMap values;
    QString path;
    bool keepEmpty = false;
};

// Swaps the node at the path for a list made from the values. The replacement is complete before
// the old node is touched, so the recorded changes are the erase and the appends in placeAt. The
// new list goes to the end of its container, not to the old node's position.
bool replaceValuesInContext(Content::Tree& tree, Tev::Data::ModificationContext& context,
                            const ReplaceValuesData& data)
{
    const QStringList pieces = splitTreePath(data.path);
    if (pieces.isEmpty()) {
        debugError("Path of the requested child must not be empty", __LINE__);
        return false;
    }
    auto list = std::make_unique<Content::TreeList>();
    for (auto it = data.values.constBegin(); it != data.values.constEnd(); ++it) {
        // The list is still detached, hence the null context. A null node means an empty text that
        // is being left out.
        if (std::unique_ptr<Content::TreeNode> node = valueNode(it.value(), data.keepEmpty))
            placeAt(list->tree, nullptr, splitTreePath(it.key()), std::move(node));
    }
    if (Content::TreeNode* old = lookup(tree, pieces)) {
        // The old node may lie deep in the path, so its own container is taken from parent() and
        // not from the tree passed in. The cast relies on nodes being direct children of a Tree.
        auto* owner = static_cast<Content::Tree*>(old->parent());
        for (std::size_t index = 0; index < owner->count(); ++index) {
            if (owner->elementAt(index) == old) {
                owner->erase(context, index, 1);
                // The erased node must not be compared again, and the indexes behind it have
                // shifted.
                break;
            }
        }
    }
    placeAt(tree, &context, pieces, std::move(list));
    return true;
}

bool replaceValuesCallback(Content::Tree& tree, Tev::Data::ModificationContext& context,
                           const ReplaceValuesData& data)
{
    return replaceValuesInContext(tree, context, data);
}

} // namespace

// "a/b/" gives a, b and "/a" gives an empty piece and a. A lone "/" splits into two empty pieces
// and keeps one, so it does not count as an empty path.
QStringList splitTreePath(const QString& path)
{
    if (path.isEmpty())
        return {};
    QStringList pieces = path.split(QLatin1Char('/'));
    if (pieces.size() > 1 && pieces.back().isEmpty())
        pieces.removeLast();
    return pieces;
}

Content::TreeNode* findTreeChild(const Content::Tree& tree, const QString& path)
{
    const QStringList pieces = splitTreePath(path);
    // Guards lookup(), which reads the last piece unchecked.
    if (pieces.isEmpty()) {
        debugError("Path of the requested child must not be empty", __LINE__);
        return nullptr;
    }
    return lookup(tree, pieces);
}

TreeController::TreeController(TreeBox tree) : m_tree(std::move(tree)) {}

const std::string& TreeController::stringValue(const std::string& name) const
{
    const Content::Tree* tree = m_tree.get();
    auto* node = tree ? dynamic_cast<const Content::TreeValueStr*>(firstNamed(*tree, name)) : nullptr;
    return node ? node->value.value() : emptyText();
}

const std::string& TreeController::urlValue(const std::string& name) const
{
    const Content::Tree* tree = m_tree.get();
    auto* node = tree ? dynamic_cast<const Content::TreeValueUrl*>(firstNamed(*tree, name)) : nullptr;
    return node ? node->value.value() : emptyText();
}

// The result is a valid pointer in every case, even when the view has nothing to show. The view
// holds its own box on the tree and no reference to this controller, so it can outlive it.
std::shared_ptr<Tev::Core::ISettings> TreeController::settings(const QString& path) const
{
    Content::Tree* tree = m_tree.get();
    if (!tree || path.isEmpty())
        return std::make_shared<TreeSettings>(tree);
    auto* list = dynamic_cast<Content::TreeList*>(findTreeChild(*tree, path));
    return std::make_shared<TreeSettings>(list ? &list->tree : nullptr);
}

bool TreeController::hasChildren(const QString& path) const
{
    const Content::Tree* tree = m_tree.get();
    if (!tree)
        return false;
    if (path.isEmpty())
        return tree->count() > 0;
    const Content::TreeNode* node = findTreeChild(*tree, path);
    if (!node)
        return false;
    if (auto* list = dynamic_cast<const Content::TreeList*>(node))
        return list->tree.count() > 0;
    // A string or URL value at the path counts as content, even with an empty text; a list has to
    // hold at least one node.
    return true;
}

void TreeController::setStringValue(const std::string& name, const std::string& value)
{
    executeControllerModification<Content::Tree>(&writeValueCallback, m_tree, WriteValueData{name, value, false},
                                                 QCoreApplication::translate("QObject", "Write new Tree value"),
                                                 QString());
}

void TreeController::setUrlValue(const std::string& name, const std::string& url)
{
    executeControllerModification<Content::Tree>(&writeValueCallback, m_tree, WriteValueData{name, url, true},
                                                 QCoreApplication::translate("QObject", "Write new Tree value"),
                                                 QString());
}

void TreeController::setValues(const Tev::Core::ISettings& source, const QString& path, bool keepEmpty)
{
    // Refused before any step: removing at an empty path would empty the tree.
    if (splitTreePath(path).isEmpty()) {
        debugError("Path of the requested child must not be empty", __LINE__);
        return;
    }
    // getValues() copies the source into the data before the modification starts, so a view over
    // the very list being replaced can serve as the source.
    executeControllerModification<Content::Tree>(&replaceValuesCallback, m_tree,
                                                 ReplaceValuesData{source.getValues(), path, keepEmpty},
                                                 QCoreApplication::translate("QObject", "Write new Tree values"),
                                                 QString());
}

void TreeController::replaceValues(Tev::Data::ModificationContext& context, const Tev::Core::ISettings& source,
                                   const QString& path, bool keepEmpty)
{
    Content::Tree* tree = m_tree.get();
    if (!tree)
        return;
    // An empty path is turned down inside the call, before anything is erased, so it needs no
    // check here. The bool result is dropped: the caller learns of a refusal through the log
    // alone.
    replaceValuesInContext(*tree, context, ReplaceValuesData{source.getValues(), path, keepEmpty});
}

} // namespace Tev::VGRDataControl
