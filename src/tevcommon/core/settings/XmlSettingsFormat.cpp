/*
 * Converts between the flat key map of QSettings and an XML tree with one nested element per key
 * part. Writing first builds a tree of nodes, so that keys with a common beginning share their
 * elements, and then streams it out; reading rebuilds each key from the stack of open elements.
 * Two attributes carry what plain XML cannot: a marker for names starting with a digit and one for
 * byte arrays. Both directions have to agree on these and on the root name.
 */
#include "core/settings/XmlSettingsFormat.h"

#include <QIODevice>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>
#include <vector>

namespace Tev::Core::XmlSettingsFormat {

namespace {

const QString& rootName()
{
    static const QString name = QStringLiteral("root");
    return name;
}

struct Node {
    QString name;
    QVariant value;
    std::vector<std::unique_ptr<Node>> children;
};

// Finds or creates a child. The comparison ignores case, as the registered format does, so "Ui/a"
// and "ui/b" share one element under the spelling met first. Children are held by pointer, so the
// returned node stays valid when the vector grows.
Node* childNamed(Node& parent, const QString& name)
{
    for (const auto& child : parent.children) {
        if (child->name.compare(name, Qt::CaseInsensitive) == 0)
            return child.get();
    }
    auto created = std::make_unique<Node>();
    created->name = name;
    parent.children.push_back(std::move(created));
    return parent.children.back().get();
}

void writeElement(QXmlStreamWriter& writer, const Node& node)
{
    // An XML name may not start with a digit, but array elements have keys such as "1". That one
    // is written as "_1" with the attribute prefix="_", by which read() knows to strip the
    // underscore; a name that itself starts with "_" gets no attribute and is kept.
    const bool leadingDigit = !node.name.isEmpty() && node.name.at(0).isDigit();
    writer.writeStartElement(leadingDigit ? QStringLiteral("_") + node.name : node.name);
    if (leadingDigit)
        writer.writeAttribute(QStringLiteral("prefix"), QStringLiteral("_"));
    // Byte arrays are stored as base64 and marked, since raw bytes may not be valid XML text.
    // Other types are written as their string form and come back as strings.
    const bool bytes = node.value.userType() == QMetaType::QByteArray;
    if (bytes)
        writer.writeAttribute(QStringLiteral("type"), QStringLiteral("ba"));
    if (node.children.empty()) {
        if (bytes)
            writer.writeCharacters(QString::fromLatin1(node.value.toByteArray().toBase64()));
        else
            writer.writeCharacters(node.value.toString());
    }
}

} // namespace

QSettings::Format format()
{
    // The static registers the format on the first call only. A second registration would yield
    // another format value and use up another of QSettings' custom slots.
    static const QSettings::Format registered = QSettings::registerFormat(
        QStringLiteral("xml"), [](QIODevice& device, QSettings::SettingsMap& map) { return read(device, map); },
        [](QIODevice& device, const QSettings::SettingsMap& map) { return write(device, map); },
        Qt::CaseInsensitive);
    return registered;
}

bool write(QIODevice& device, const QSettings::SettingsMap& map)
{
    Node root;
    root.name = rootName();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        Node* current = &root;
        // Walks all parts but the last, creating missing elements; the last part becomes the leaf
        // that holds the value.
        for (int i = 0; i + 1 < parts.size(); ++i)
            current = childNamed(*current, parts.at(i));
        auto leaf = std::make_unique<Node>();
        leaf->name = parts.last();
        leaf->value = it.value();
        current->children.push_back(std::move(leaf));
    }

    QXmlStreamWriter writer(&device);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(-1);
    writer.writeStartDocument();
    // Depth first with an explicit stack; a null entry closes an element.
    std::vector<const Node*> stack{&root};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (!node) {
            writer.writeEndElement();
            continue;
        }
        // Pushed before the children, so it is popped after them and closes the element around
        // them. The last child is popped first, so siblings appear in reverse order, which does
        // not matter to read() because it fills a map.
        stack.push_back(nullptr);
        writeElement(writer, *node);
        for (const auto& child : node->children)
            stack.push_back(child.get());
    }
    writer.writeEndDocument();
    return true;
}

bool read(QIODevice& device, QSettings::SettingsMap& map)
{
    struct Open {
        QString name;
        bool byteArray = false;
    };
    std::vector<Open> open; // open.front() is the root
    QXmlStreamReader reader(&device);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = reader.name().toString();
            if (open.empty()) {
                // A different root element means another kind of document; the map is handed back
                // empty.
                if (name != rootName()) {
                    map.clear();
                    return false;
                }
                open.push_back({name, false});
                continue;
            }
            const QXmlStreamAttributes attributes = reader.attributes();
            QString nodeName = name;
            if (attributes.hasAttribute(QStringLiteral("prefix"))) {
                const QString prefix = attributes.value(QStringLiteral("prefix")).toString();
                // Undoes the digit marker: "_1" with prefix "_" becomes "1" again. A name without
                // the stated prefix is left alone.
                if (nodeName.startsWith(prefix))
                    nodeName = nodeName.mid(prefix.size());
            }
            const bool byteArray = attributes.value(QStringLiteral("type")) == QLatin1String("ba");
            open.push_back({nodeName, byteArray});
        } else if (token == QXmlStreamReader::EndElement) {
            // Only the root is still open, so this is its end tag and the one successful way out.
            if (open.size() == 1)
                return true; // nothing after the root is read
            if (!open.empty())
                open.pop_back();
        } else if (token == QXmlStreamReader::Characters && !reader.isWhitespace()) {
            if (open.size() < 2)
                continue; // text directly in the root names no key
            QStringList parts;
            // Starts at 1 because the root is no part of a key: root, "ui", "1" gives "ui/1".
            for (std::size_t i = 1; i < open.size(); ++i)
                parts.append(open[i].name);
            const QString text = reader.text().toString();
            if (open.back().byteArray)
                map.insert(parts.join(QLatin1Char('/')), QByteArray::fromBase64(text.toUtf8()));
            else
                map.insert(parts.join(QLatin1Char('/')), text);
        }
    }
    // Reached when the input ends or turns malformed before the root is closed. Entries read so
    // far are dropped, so a truncated file does not pass for a complete one.
    map.clear();
    return false;
}

} // namespace Tev::Core::XmlSettingsFormat
