/*
 * Turns MDL array constants in nodes with connections into calls of the array constructor.
 * rewrite() starts migrateArrayConstants(), which picks the constants and hands each to
 * migrateArrayConstant(); that one copies the items as arguments, renames the existing connections
 * and asks createConstantNode() for a node per unconnected item. One ArrayConstantMigration lives
 * through the whole walk, so uids drawn for one array are known when the next is handled.
 * QDomElement is a handle to a shared node, so elements passed by value are still edited in place.
 */
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201904.h"

#include "core/logging/Log.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"

#include <QSet>

namespace Tev::VGRDataControl {

using Tev::Core::Report;

namespace {

// Passed to objectText() for the title and the description; the other texts go without it.
const char* const kDisambiguation = "Qmx::Core::VGRFormatUpdater201904";

// One array element as it was before the migration. The original names are kept because
// connections still use them, while the copies made for the constructor are renamed.
struct ArrayItem {
    QString name;
    QString type;
    QString value;
};

void logError(const char* text)
{
    Tev::Core::Log::error(arrayConstantLogTag(), QString::fromLatin1(text));
}

// Argument names by zero-based position: 0 gives "element" without a suffix, 2 gives "element:2".
// Renamed and newly made connections both take their identifier from here, so the two stay in
// step.
QString argumentName(int position)
{
    return position == 0 ? QStringLiteral("element") : QStringLiteral("element:%1").arg(position);
}

// Logs and answers false at the first check that fails.
bool checkItem(const QDomElement& item, ArrayItem& result)
{
    const QDomElement name = item.firstChildElement(QStringLiteral("name"));
    const QDomElement type = item.firstChildElement(QStringLiteral("type"));
    const QDomElement value = item.firstChildElement(QStringLiteral("value"));
    if (name.isNull()) {
        logError("element 'name' not found while iterating array mdloperandvalue");
        return false;
    }
    if (type.isNull()) {
        logError("element 'type' not found while iterating array mdloperandvalue");
        return false;
    }
    if (value.isNull()) {
        logError("element 'value' not found while iterating array mdloperandvalue");
        return false;
    }
    // Filled before the checks for empty text, so after a false answer the record may be partly
    // empty. Use it only when the function answers true.
    result = {PackageXmlUtils::value(name), PackageXmlUtils::value(type), PackageXmlUtils::value(value)};
    if (result.name.isEmpty()) {
        logError("empty attribute 'name' found while iterating mdloperandvalue");
        return false;
    }
    if (result.type.isEmpty()) {
        logError("empty attribute 'type' found while iterating mdloperandvalue");
        return false;
    }
    if (result.value.isEmpty()) {
        logError("empty attribute 'value' found while iterating mdloperandvalue");
        return false;
    }
    return true;
}

// Adds a deep copy of an array item to the constructor's operands, with a placeholder name and
// connections allowed. The item itself stays unchanged, so its name can still be matched.
void appendArgumentCopy(QDomElement& operands, const QDomElement& item)
{
    QDomElement copy = item.cloneNode(true).toElement();
    if (copy.isNull()) {
        logError("error while tyring to copy mdloperandvalue");
        return;
    }
    // The handle and the child in the tree are the same node, so the edits below still reach it. A
    // copy without the metadata stays among the operands.
    operands.appendChild(copy);
    QDomElement name = copy.firstChildElement(QStringLiteral("name"));
    PackageXmlUtils::setValue(name, QStringLiteral("dummy"));
    // A missing mdl_operand_meta_data gives a null element, whose child lookup is null again, so
    // one test covers both levels.
    QDomElement accept = copy.firstChildElement(QStringLiteral("mdl_operand_meta_data"))
                             .firstChildElement(QStringLiteral("accept_connection"));
    if (accept.isNull()) {
        logError("operand metadata 'accept_connection' not found while iterating operands");
        return;
    }
    PackageXmlUtils::setValue(accept, QStringLiteral("1"));
}

} // namespace

const QString& arrayConstantLogTag()
{
    static const QString tag = QStringLiteral("vgrupdater/201904");
    return tag;
}

// SetsFormatVersion is added to whatever flags the caller passes.
VGRFormatUpdater201904::VGRFormatUpdater201904(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater201904::title() const
{
    return objectText("Replace MDL array constants using connections with array constructor.", kDisambiguation);
}

QString VGRFormatUpdater201904::description() const
{
    return objectText("Replace MDL array constants using connections with array constructor.", kDisambiguation);
}

QString VGRFormatUpdater201904::parseFailureText(int line, int column, const QString& message) const
{
    return inlineParseFailureText(objectText("Xml error (line=%1, column=%2):\n%3"), line, column, message);
}

QString VGRFormatUpdater201904::writeFailureText() const
{
    return objectText("Failed to set device content");
}

// Answers false when no constant was converted, and then reports nothing. Otherwise the report
// gets one entry however many arrays were converted; a null report is accepted.
bool VGRFormatUpdater201904::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    if (!migrateArrayConstants(document))
        return false;
    if (item)
        item->addChild(objectText("array constant successfully migrated to array constructor"), 1);
    return true;
}

bool VGRFormatUpdater201904::migrateArrayConstants(QDomDocument& document)
{
    ArrayConstantMigration context(document);
    bool migrated = false;
    // A list taken once: replacing a constant must not make the walk pass
    // over the one that follows it.
    for (const QDomElement& constant : elementsByTag(document, QStringLiteral("mdl_node_implementation_constant"))) {
        // The nesting is node, implementation, constant, hence two steps up. Lookups on a null
        // node give null again, so the single test below covers a break at either level.
        const QDomElement node = constant.parentNode().parentNode().toElement();
        // Only constants holding an mdloperandarray qualify. The constant nodes made by this
        // migration hold an mdloperandvalue instead, so a second run leaves them alone.
        const QDomElement array = constant.firstChildElement(QStringLiteral("mdl_operands"))
                                      .firstChildElement(QStringLiteral("mdloperandarray"));
        const QDomElement connections = node.firstChildElement(QStringLiteral("connections"));
        const QDomElement nodes = node.parentNode().toElement();
        // A node without a connections element keeps its constant. An empty connections element is
        // enough for a conversion, and each accepted item then gets its own constant node.
        if (node.isNull() || array.isNull() || connections.isNull() || nodes.isNull())
            continue;
        migrateArrayConstant(document, nodes, connections, constant, array, context);
        migrated = true;
    }
    return migrated;
}

// Replaces one array constant. With items a, b, c and a single connection to b, that connection is
// renamed "element:1", while a and c get constant nodes connected as "element" and "element:2".
// The elements passed in must not be null; migrateArrayConstants() checks this.
void VGRFormatUpdater201904::migrateArrayConstant(QDomDocument& document, QDomElement nodes,
                                                  QDomElement connections, QDomElement constant,
                                                  const QDomElement& array, ArrayConstantMigration& context)
{
    QDomNode implementation = constant.parentNode();
    const QDomElement node = implementation.parentNode().toElement();

    QDomElement constructor = document.createElement(QStringLiteral("mdl_node_implementation_mdl_instance"));
    appendValueElement(document, constructor, QStringLiteral("mdl_path"), QStringLiteral("mdl::T[](...)"));
    QDomElement operands = appendNewElement(document, constructor, QStringLiteral("mdl_operands"));

    const QDomElement gpos =
        node.firstChildElement(QStringLiteral("GUILayout")).firstChildElement(QStringLiteral("gpos"));
    // New constant nodes take the position of the node they feed, or the origin when it stores
    // none.
    const QString position = gpos.isNull() || !gpos.hasAttribute(QStringLiteral("v"))
                                 ? QStringLiteral("0 0 0")
                                 : PackageXmlUtils::value(gpos);

    QList<ArrayItem> items;
    for (const QDomElement& item : PackageXmlUtils::findElements(array.firstChildElement(QStringLiteral("items")),
                                                                 QStringLiteral("mdloperandvalue"), false)) {
        ArrayItem record;
        // A rejected item takes no index, so those after it move up: if b of a, b, c fails, c
        // becomes "element:1". The index in items serves as the argument position.
        if (!checkItem(item, record))
            continue;
        items.append(record);
        appendArgumentCopy(operands, item);
    }

    // Holds the names from before the renaming, because the last loop compares them with the
    // original item names.
    QSet<QString> connected;
    for (const QDomElement& connection :
         PackageXmlUtils::findElements(connections, QStringLiteral("connection"), false)) {
        QDomElement identifier = connection.firstChildElement(QStringLiteral("identifier"));
        if (identifier.isNull()) {
            logError("element 'identifier' not found while iterating connections");
            continue;
        }
        const QString name = PackageXmlUtils::value(identifier);
        if (name.isEmpty()) {
            logError("empty attribute 'v' on connection identifier found while iterating connections");
            continue;
        }
        connected.insert(name);
        // The position among the items gives the argument name, not the position of the
        // connection, so the order of the connections does not matter.
        int index = 0;
        while (index < items.size() && items.at(index).name != name)
            ++index;
        PackageXmlUtils::setValue(identifier, argumentName(index));
    }

    // Runs after the walk over the connections, so that those added here are not taken for old
    // ones and renamed again.
    for (int index = 0; index < items.size(); ++index) {
        const ArrayItem& item = items.at(index);
        if (connected.contains(item.name))
            continue;
        const auto created = createConstantNode(context, item.type, item.value, position);
        QDomElement newNode = created.second;
        // The new node has no parent until now. It has to join the list that holds the array's
        // node, or the connRef written below would name a node the graph lacks.
        nodes.appendChild(newNode);
        QDomElement connection = appendNewElement(document, connections, QStringLiteral("connection"));
        appendValueElement(document, connection, QStringLiteral("identifier"), argumentName(index));
        appendValueElement(document, connection, QStringLiteral("connRef"), QString::number(created.first));
    }

    // The constant marks the place for the insertion, so it has to be removed second.
    implementation.insertBefore(constructor, constant);
    implementation.removeChild(constant);
}

// Builds a complete constant node for one value and returns it with its uid, which the caller
// needs for the connection. Attaching the node is left to the caller.
std::pair<unsigned int, QDomElement> VGRFormatUpdater201904::createConstantNode(ArrayConstantMigration& context,
                                                                                const QString& type,
                                                                                const QString& value,
                                                                                const QString& position)
{
    QDomDocument& document = context.document;
    const unsigned int uid = context.uids.newUid();
    // The node is not in the document yet, so its uid is recorded by hand to keep later draws from
    // giving it out again.
    context.uids.insert(uid);

    QDomElement node = document.createElement(QStringLiteral("mdl_node"));
    appendValueElement(document, node, QStringLiteral("uid"), QString::number(uid));
    QDomElement implementation = appendNewElement(document, node, QStringLiteral("mdl_node_implementation"));
    QDomElement constant = appendNewElement(document, implementation, QStringLiteral("mdl_node_implementation_constant"));
    QDomElement operands = appendNewElement(document, constant, QStringLiteral("mdl_operands"));
    QDomElement annotations = appendNewElement(document, constant, QStringLiteral("mdl_annotations"));

    QDomElement operand = appendNewElement(document, operands, QStringLiteral("mdloperandvalue"));
    // "mdl::float" gives the operand name "float"; a type without the prefix serves whole as the
    // name.
    const QString name = type.startsWith(context.typePrefix) ? type.mid(context.typePrefix.size()) : type;
    appendValueElement(document, operand, QStringLiteral("name"), name);
    appendValueElement(document, operand, QStringLiteral("type"), type);
    appendValueElement(document, operand, QStringLiteral("value"), value);

    const QString text = QStringLiteral("mdl::string");
    appendAnnotation(document, annotations, QStringLiteral("mdl::anno::description(string)"),
                     {{QStringLiteral("description"), text}});
    appendAnnotation(document, annotations, QStringLiteral("mdl::anno::display_name(string)"),
                     {{QStringLiteral("name"), text}});
    appendAnnotation(document, annotations, QStringLiteral("mdl::anno::in_group(string,string,string)"),
                     {{QStringLiteral("group"), text}, {QStringLiteral("subgroup"), text},
                      {QStringLiteral("subsubgroup"), text}});
    appendAnnotation(document, annotations, QStringLiteral("mdl::anno::usage(string)"),
                     {{QStringLiteral("hint"), text}});

    // All nodes made for one array get the same position and dock distance.
    QDomElement layout = appendNewElement(document, node, QStringLiteral("GUILayout"));
    appendValueElement(document, layout, QStringLiteral("gpos"), position);
    appendValueElement(document, layout, QStringLiteral("docked"), QStringLiteral("1"));
    appendValueElement(document, layout, QStringLiteral("dockDistance"), QStringLiteral("192 -81.6128082"));
    return {uid, node};
}

// The pairs are argument name and type, in the order of the signature. Their number is not
// compared with the signature, so the caller has to keep both in step. Each value is written
// empty.
void VGRFormatUpdater201904::appendAnnotation(QDomDocument& document, QDomElement annotations,
                                              const QString& signature,
                                              const QList<std::pair<QString, QString>>& arguments)
{
    QDomElement annotation = appendNewElement(document, annotations, QStringLiteral("mdl_annotation"));
    appendValueElement(document, annotation, QStringLiteral("mdl_path"), signature);
    QDomElement operands = appendNewElement(document, annotation, QStringLiteral("mdl_operands"));
    for (const auto& argument : arguments) {
        QDomElement operand = appendNewElement(document, operands, QStringLiteral("mdloperandvalue"));
        appendValueElement(document, operand, QStringLiteral("name"), argument.first);
        appendValueElement(document, operand, QStringLiteral("type"), argument.second);
        appendValueElement(document, operand, QStringLiteral("value"), QString());
    }
}

} // namespace Tev::VGRDataControl
