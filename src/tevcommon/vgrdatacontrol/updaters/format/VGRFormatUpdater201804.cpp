/*
 * Replaces the flat "options" lists of four kinds of container element with nested "tree" elements
 * built from the slashes in the option names. rewrite() visits the containers of each kind, and
 * convertContainer() collects all options of one container in a document fragment. insertAtPath()
 * adds one option at a time to that fragment, using findTreeList() to reuse the branches that
 * earlier options made.
 */
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201804.h"

#include "vgrdatacontrol/updaters/PackageXmlUtils.h"

#include <QDomDocumentFragment>

namespace Tev::VGRDataControl {

using Tev::Core::Report;

namespace {

const char* const kDisambiguation = "Qmx::Core::VGRFormatUpdater201804";

// Looks at direct children only, so a list of the same name deeper down is not taken. A null
// element tells the caller to make the list.
QDomElement findTreeList(const QDomElement& tree, const QString& name)
{
    for (QDomElement node = tree.firstChildElement(QStringLiteral("treelist")); !node.isNull();
         node = node.nextSiblingElement(QStringLiteral("treelist"))) {
        if (childValue(node, QStringLiteral("name")) == name)
            return node;
    }
    return {};
}

// Each level is one "tree" holding named "treelist" elements, and the last segment becomes a leaf.
// "a/b" gives tree, treelist "a", tree, treestr "b"; a later "a/c" finds treelist "a" and its tree
// again and adds only the leaf "c".
void insertAtPath(QDomDocument& document, QDomNode root, const QStringList& path, const QString& value)
{
    QDomNode current = root;
    for (int index = 0; index < path.size(); ++index) {
        QDomElement tree = current.firstChildElement(QStringLiteral("tree"));
        if (tree.isNull())
            tree = appendNewElement(document, current, QStringLiteral("tree"));
        const QString& segment = path.at(index);
        if (index == path.size() - 1) {
            // Only the whole option name marks a URL; no existing leaf is reused.
            const bool url = index == 0 && segment == QLatin1String("BakingDependencyUrl");
            QDomElement leaf = appendNewElement(document, tree, url ? QStringLiteral("treeurl") : QStringLiteral("treestr"));
            appendValueElement(document, leaf, QStringLiteral("name"), segment);
            appendValueElement(document, leaf, QStringLiteral("value"), value);
            return;
        }
        QDomElement list = findTreeList(tree, segment);
        if (list.isNull()) {
            list = appendNewElement(document, tree, QStringLiteral("treelist"));
            appendValueElement(document, list, QStringLiteral("name"), segment);
        }
        current = list;
    }
}

// Every direct "options" child is converted and removed; deeper ones belong
// to nested objects, which are containers of their own or keep their options.
bool convertContainer(QDomDocument& document, QDomElement container)
{
    const QList<QDomElement> optionsElements =
        PackageXmlUtils::findElements(container, QStringLiteral("options"), false);
    if (optionsElements.isEmpty())
        return false;
    // One fragment serves all lists of the container, so options from several lists share their
    // branches.
    QDomDocumentFragment fragment = document.createDocumentFragment();
    for (const QDomElement& options : optionsElements) {
        for (const QDomElement& option : elementsByTag(options, QStringLiteral("option"))) {
            const QString name = childValue(option, QStringLiteral("name"));
            const QString value = childValue(option, QStringLiteral("value"));
            // Empty segments are kept, so "a//b" gets a list with an empty name between "a" and
            // "b", and an empty option name still yields one leaf.
            insertAtPath(document, fragment, name.split(QLatin1Char('/'), Qt::KeepEmptyParts), value);
        }
        container.removeChild(options);
    }
    // Lists without options leave the fragment empty; they are removed all the same and count as a
    // change.
    if (fragment.hasChildNodes())
        container.appendChild(fragment);
    return true;
}

} // namespace

VGRFormatUpdater201804::VGRFormatUpdater201804(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater201804::title() const
{
    return objectText("Move some 'options' into a hierarchical structure 'tree'.", kDisambiguation);
}

QString VGRFormatUpdater201804::description() const
{
    return objectText("Replace the 'options' member of 'resource', 'resourceScene', 'mdlgraph' and "
                      "'optionsByUrlMapEntry' by 'tree'",
                      kDisambiguation);
}

QString VGRFormatUpdater201804::parseFailureText(int line, int column, const QString& message) const
{
    return inlineParseFailureText(objectText("Xml error (line=%1, column=%2):\n%3", "Xml"), line, column, message);
}

QString VGRFormatUpdater201804::writeFailureText() const
{
    return objectText("Failed to set device content", "Qmx::Core");
}

bool VGRFormatUpdater201804::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    bool changed = false;
    for (const char* kind : {"resource", "resourceScene", "mdlgraph", "optionsByUrlMapEntry"}) {
        // The call stands before the "or", since the other way round the first change would keep
        // the later containers from being converted.
        for (const QDomElement& container : elementsByTag(document, QString::fromLatin1(kind)))
            changed = convertContainer(document, container) || changed;
    }
    if (changed && item)
        item->addChild(objectText("The options have been moved into a settings tree"), 1);
    return changed;
}

} // namespace Tev::VGRDataControl
