/*
 * Rewrites the XML of a project file in small steps, one updater class for each format version.
 * The base class parses the device, calls rewrite and writes the document back when rewrite
 * returns true, so each rewrite must return true exactly when it changed something. The helpers
 * above the classes walk the tree and return a count or a flag that becomes this answer. The steps
 * build on one another: later ones read and write values in the form that the first one produces,
 * with the value directly on the element.
 */
#include "vgrdatacontrol/updaters/format/FormatUpdaters2017.h"

#include "core/progress/ProgressTask.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"

#include <QCoreApplication>

namespace Tev::VGRDataControl {

using Tev::Core::Report;

namespace {

// Must stay the same attribute name that PackageXmlUtils reads and writes, because childValue in
// the later updaters looks for the unwrapped values there.
const QString& valueTag()
{
    static const QString tag = QStringLiteral("v");
    return tag;
}

// Adds nothing when the count is zero, so a document that needed no change leaves no line in the
// report. The form must contain %1 for the count.
void addSummary(const QSharedPointer<Report>& item, const char* form, int count)
{
    if (item && count != 0)
        item->addChild(QString::fromLatin1(form).arg(count), 1);
}

// Names the elements that may lose their inner value element. Two families match by prefix, so
// "constantValueInt32" and "constantValueFloat1" both qualify; the other names must match in full.
bool isWrappedValueMember(const QString& tag)
{
    static const QStringList names{QStringLiteral("type"),         QStringLiteral("comptype"),
                                   QStringLiteral("path"),         QStringLiteral("rootnode"),
                                   QStringLiteral("primaryInput"), QStringLiteral("format"),
                                   QStringLiteral("mipmaps"),      QStringLiteral("disabled")};
    return tag.startsWith(QLatin1String("connRef")) || tag.startsWith(QLatin1String("constantValue")) ||
           names.contains(tag);
}

// Moves the text of an inner value element up to its parent: a path holding a value with v "a"
// becomes a path with v "a" itself. The replacement is a new element that carries this one
// attribute, so other attributes and children of the old element are dropped. A null parent has no
// children and gives 0.
int unwrapValues(QDomDocument& document, QDomElement parent)
{
    int count = 0;
    QDomElement child = parent.firstChildElement();
    while (!child.isNull()) {
        // Taken before the replacement, because a replaced child is out of the tree and no longer
        // leads to its siblings.
        QDomElement next = child.nextSiblingElement();
        const QDomElement inner = child.firstChildElement(QStringLiteral("value"));
        if (isWrappedValueMember(child.tagName()) && !inner.isNull() && inner.hasAttribute(valueTag())) {
            QDomElement leaf = document.createElement(child.tagName());
            leaf.setAttribute(valueTag(), inner.attribute(valueTag()));
            parent.replaceChild(leaf, child);
            ++count;
        } else {
            // Reached also by an element with a listed name but no inner value, since its
            // descendants may still hold wrapped ones.
            count += unwrapValues(document, child);
        }
        child = next;
    }
    return count;
}

// Descends through content and group elements alone, and doesn't look for further graphs inside a
// graph. A content element outside a graph is kept, as it is the container that leads to the
// graphs.
bool removeGraphContents(QDomElement parent)
{
    bool removed = false;
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("graph")) {
            const QDomElement content = child.firstChildElement(QStringLiteral("content"));
            if (!content.isNull()) {
                child.removeChild(content);
                removed = true;
            }
        } else if (tag == QLatin1String("content") || tag == QLatin1String("group")) {
            // The call stands first on purpose: with removed on the left, the short-circuit would
            // skip the remaining groups after the first removal.
            removed = removeGraphContents(child) || removed;
        }
    }
    return removed;
}

// Renames the elements in place, so their attributes, children and position stay and the loop can
// go on from the same child. The parent passed in is not renamed itself.
int renameMisspeltElements(QDomElement parent)
{
    int count = 0;
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        QString tag = child.tagName();
        if (tag.startsWith(QLatin1String("connexion"))) {
            // Replacing the x by "ct" serves the singular and the plural: "connexion" gives
            // "connection" and "connexions" gives "connections". The prefix test keeps other names
            // with an x out of this.
            child.setTagName(tag.replace(QLatin1Char('x'), QLatin1String("ct")));
            ++count;
        } else if (tag == QLatin1String("physicaSize")) {
            child.setTagName(QStringLiteral("physicalSize"));
            ++count;
        }
        count += renameMisspeltElements(child);
    }
    return count;
}

} // namespace

// 1.1.0.20177

VGRFormatUpdater20177::VGRFormatUpdater20177(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater20177::title() const
{
    return updaterText("VGRFormatUpdater20177", "Simplify the XML representation of various values");
}

QString VGRFormatUpdater20177::description() const
{
    return updaterText("VGRFormatUpdater20177", "Remove one level of XML hierarchy to store some values, such as "
                                                "connections descriptions, parameter values, and many others");
}

bool VGRFormatUpdater20177::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    // Without a package element the count is 0, so the method returns false and the file is left
    // as it is.
    const int count = unwrapValues(document, PackageXmlUtils(&document).packageElement());
    addSummary(item, "%1 member value have been modified", count);
    return count != 0;
}

// 1.1.0.20178

VGRFormatUpdater20178::VGRFormatUpdater20178(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater20178::title() const
{
    return updaterText("VGRFormatUpdater20178", "Remove some unused members in 'package' and 'graph'.");
}

QString VGRFormatUpdater20178::description() const
{
    return updaterText("VGRFormatUpdater20178", "Remove unused <content/> member in <graph>; and <packageType>, "
                                                "<plateform>, <author> and <configurations> in <package>");
}

// Adds no report line, so the report parameter is unnamed. For each of the four names the first
// direct child of the package is removed.
bool VGRFormatUpdater20178::rewrite(QDomDocument& document, const QSharedPointer<Report>&)
{
    QDomElement package = PackageXmlUtils(&document).packageElement();
    if (package.isNull())
        return false;
    bool removed = false;
    for (const char* name : {"packageType", "plateform", "author", "configurations"}) {
        const QDomElement member = package.firstChildElement(QString::fromLatin1(name));
        if (!member.isNull()) {
            package.removeChild(member);
            removed = true;
        }
    }
    // The graph pass must run even when a package member was already removed, hence the call on
    // the left of the or.
    return removeGraphContents(package) || removed;
}

// 1.1.0.20179

VGRFormatUpdater20179::VGRFormatUpdater20179(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater20179::title() const
{
    return updaterText("VGRFormatUpdater20179", "Set 'pixelratio' property to absolute 'Stretch' on all graphs.");
}

QString VGRFormatUpdater20179::description() const
{
    return updaterText("VGRFormatUpdater20179", "Set 'pixelratio' property to absolute 'Stretch' on all graphs.");
}

// Differs from the base text by the space before the colon, and appends the parser's message after
// the translated form instead of passing it as an argument.
QString VGRFormatUpdater20179::parseFailureText(int line, int column, const QString& message) const
{
    return QCoreApplication::translate("Xml", "Xml error (line=%1, column=%2)").arg(line).arg(column) +
           QLatin1String(" :\n") + message;
}

// Adds the parameter just where it is absent, so a pixelratio already set keeps its value whatever
// it is, and a second run changes nothing.
bool VGRFormatUpdater20179::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    int count = 0;
    const QDomElement content = PackageXmlUtils(&document).contentElement();
    // The list is complete before the first edit, so the elements added in the loop can't disturb
    // the search. The search is recursive and thus reaches graphs inside groups.
    for (const QDomElement& graph : PackageXmlUtils::findElements(content, QStringLiteral("graph"), true)) {
        QDomElement baseParameters = graph.firstChildElement(QStringLiteral("baseParameters"));
        // A graph without base parameters is passed over and not counted; the container is not
        // created for it.
        if (baseParameters.isNull())
            continue;
        bool present = false;
        for (const QDomElement& parameter :
             PackageXmlUtils::findElements(baseParameters, QStringLiteral("parameter"), false)) {
            if (childValue(parameter, QStringLiteral("name")) == QLatin1String("pixelratio")) {
                present = true;
                break;
            }
        }
        if (present)
            continue;
        // Each append goes to the end of its parent, so the order of these calls fixes the order
        // in the file: name, relativeTo, paramValue. The constant carries its value directly, in
        // the form left by the unwrapping step of 1.1.0.20177.
        QDomElement parameter = appendNewElement(document, baseParameters, QStringLiteral("parameter"));
        appendValueElement(document, parameter, QStringLiteral("name"), QStringLiteral("pixelratio"));
        appendValueElement(document, parameter, QStringLiteral("relativeTo"), QStringLiteral("0"));
        QDomElement paramValue = appendNewElement(document, parameter, QStringLiteral("paramValue"));
        // 0 is the 'Stretch' mode.
        appendValueElement(document, paramValue, QStringLiteral("constantValueInt32"), QStringLiteral("0"));
        ++count;
    }
    addSummary(item, "%1 graphs have been modified", count);
    return count != 0;
}

// 1.1.0.201710

VGRFormatUpdater201710::VGRFormatUpdater201710(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater201710::title() const
{
    return updaterText("VGRFormatUpdater201710", "Fix some typos for attributes and connections");
}

QString VGRFormatUpdater201710::description() const
{
    return updaterText("VGRFormatUpdater201710", "Fix typo 'physicaSize', 'connexion' and 'connexions'");
}

bool VGRFormatUpdater201710::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    // The count covers elements at every depth below the package, each renamed element once.
    const int count = renameMisspeltElements(PackageXmlUtils(&document).packageElement());
    addSummary(item, "%1 member value have been modified", count);
    return count != 0;
}

// 1.1.0.201801

VGRFormatUpdater201801::VGRFormatUpdater201801(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater201801::title() const
{
    return updaterText("VGRFormatUpdater201801", "New format version 1.1.0.201801");
}

QString VGRFormatUpdater201801::description() const
{
    return updaterText("VGRFormatUpdater201801", "New format version 1.1.0.201801");
}

// Replaces the parse and write of the base class altogether: the device is neither read nor
// changed, progress jumps to its end, and the step succeeds.
bool VGRFormatUpdater201801::update(QIODevice*, QSharedPointer<Report>&, Tev::Core::ProgressCB* progress)
{
    if (progress)
        progress->setProgress(1.0f);
    return true;
}

// Needed because the base declares it pure virtual; update above doesn't call it. False means
// nothing to write back.
bool VGRFormatUpdater201801::rewrite(QDomDocument&, const QSharedPointer<Report>&)
{
    return false;
}

// 1.1.0.201802

VGRFormatUpdater201802::VGRFormatUpdater201802(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater201802::title() const
{
    return updaterText("VGRFormatUpdater201802", "Transform scene resources into resourceScene objects");
}

QString VGRFormatUpdater201802::description() const
{
    return updaterText("VGRFormatUpdater201802",
                       "Resources of type \"scene\" are now stored in resourceScene elements");
}

bool VGRFormatUpdater201802::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    int count = 0;
    // Searches the whole document and not just the content element. The list is taken beforehand,
    // so renaming an element doesn't affect the walk.
    for (QDomElement resource : elementsByTag(document, QStringLiteral("resource"))) {
        // Reads the type directly from the type child, so it relies on the unwrapping of
        // 1.1.0.20177: with the value still one level deeper, childValue gives an empty text and
        // the resource is left alone.
        if (childValue(resource, QStringLiteral("type")) == QLatin1String("scene")) {
            // Only the tag changes; the children, the type among them, stay. Since the search
            // looks for the old tag, a renamed resource is not counted again on a later run.
            resource.setTagName(QStringLiteral("resourceScene"));
            ++count;
        }
    }
    addSummary(item, "%1 scene resources have been modified", count);
    return count != 0;
}

} // namespace Tev::VGRDataControl
