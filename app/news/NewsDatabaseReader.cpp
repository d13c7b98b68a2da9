/*
 * Turns feed bytes into records and dictionaries in two stages: readDocument() screens the XML
 * while building a tree, then read() walks that tree. parseItem() is the hub of the walk: it
 * resolves aliases, picks a parser by tag, and is called again by those parsers for child
 * elements, with the depth raised by one. Its result tells the caller what the element was, and
 * each caller takes the kinds it can use and ignores the rest. The alias table in Context lives
 * for one walk and fills in document order, so a definition must come before its uses.
 */
#include "news/NewsDatabaseReader.h"

#include "core/files/RegularFile.h"

#include <QDomDocument>
#include <QFile>
#include <QObject>
#include <QTextStream>
#include <QUrl>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <vector>

namespace Tevqt::News {

namespace {

bool isJoinName(const QString& name)
{
    return JoinCondition::operatorFromName(name.toStdString()) != JoinCondition::Invalid;
}

bool isExpressionName(const QString& name)
{
    return ExprCondition::operatorFromName(name.toStdString()) != ExprCondition::Invalid;
}

// Reads the feed into a tree in one reading that also screens it: nesting
// past `limit` (whose teardown would recurse as deep), a document type
// declaration (where entities that expand to gigabytes are declared) and any
// text the stream reader cannot read are refused, with where and why. A tree
// parser reading the bytes again could end a construct elsewhere and meet
// nesting the screening never saw. Control characters change no structure:
// they are read as blanks. The tree holds elements, attributes and text.
bool readDocument(const QByteArray& bytes, int limit, QDomDocument& document, int& line, int& column,
                  QString& message)
{
    // Works on a copy because the caller's bytes are const. Each replaced byte becomes exactly one
    // blank, so nothing after it moves and reported positions still fit the input.
    QByteArray blanked = bytes;
    for (char& byte : blanked) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 && code != '\t' && code != '\n' && code != '\r')
            byte = ' ';
    }
    QXmlStreamReader reader(blanked);
    reader.setNamespaceProcessing(false);
    // A default-constructed document is null and takes no children.
    document = QDomDocument(QDomDocumentType());
    // The stack of open nodes, with the document itself at the bottom. QDom nodes are handles, so
    // appending to the top entry changes the tree that `document` refers to.
    std::vector<QDomNode> open{document};
    // Position and reason are taken while the reader still stands at the offending token. The tree
    // is dropped, so a refused feed leaves no half-built document with the caller.
    auto refuse = [&](const QString& why) {
        line = static_cast<int>(reader.lineNumber());
        column = static_cast<int>(reader.columnNumber());
        message = why;
        document = QDomDocument();
        return false;
    };
    // After a syntax error atEnd() turns true, so bad input ends the loop just as a complete
    // document does; hasError() below tells the two apart.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The document counts as one entry, so the root is checked with size 1. With a limit
            // of 256 the 256th level passes and the 257th is refused, before any node is made for
            // it.
            if (int(open.size()) > limit)
                return refuse(QObject::tr("elements are nested more than %1 levels deep").arg(limit));
            QDomElement element = document.createElement(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            open.back().appendChild(element);
            open.push_back(element);
        } else if (token == QXmlStreamReader::EndElement) {
            open.pop_back();
        } else if (token == QXmlStreamReader::Characters && !reader.isWhitespace()) {
            // Blank runs never get here, so an element holding nothing but blanks has no child
            // nodes; parseItem() can then still recognise it as an alias reference.
            const QString text = reader.text().toString();
            open.back().appendChild(reader.isCDATA() ? QDomNode(document.createCDATASection(text))
                                                     : QDomNode(document.createTextNode(text)));
        } else if (token == QXmlStreamReader::DTD) {
            return refuse(QObject::tr("document type declarations are not accepted"));
        }
    }
    if (reader.hasError())
        return refuse(reader.errorString());
    return true;
}

} // namespace

std::shared_ptr<NewsDatabase> NewsDatabaseReader::readData(const QByteArray& bytes, const Tev::Logger* logger,
                                                           const QString& sourceName) const
{
    return parseDocument(bytes, logger, sourceName);
}

std::shared_ptr<NewsDatabase> NewsDatabaseReader::readFile(const QString& pathOrUrl, const Tev::Logger* logger) const
{
    const QUrl url(pathOrUrl);
    const QString path = url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
    // Only a regular file: a FIFO or a device named here must not block.
    QFile file;
    if (!Tev::CrucBase::openRegularFile(file, path, QIODevice::ReadOnly | QIODevice::Text))
        return {};
    if (file.size() > maximumFileSize) {
        if (logger)
            logger->warning("") << QStringLiteral("Not reading %1: larger than %2 bytes").arg(path).arg(maximumFileSize);
        return {};
    }
    // The read has its own bound because the file may have grown since its size was checked.
    return parseDocument(file.read(maximumFileSize), logger, path);
}

std::shared_ptr<NewsDatabase> NewsDatabaseReader::parseDocument(const QByteArray& bytes, const Tev::Logger* logger,
                                                                const QString& sourceName) const
{
    int line = 0;
    int column = 0;
    QString message;
    QDomDocument document;
    if (!readDocument(bytes, maximumDepth, document, line, column, message)) {
        reportParseError(logger, sourceName, line, column, message);
        return {};
    }
    return read(document, logger);
}

std::shared_ptr<NewsDatabase> NewsDatabaseReader::read(const QDomDocument& document, const Tev::Logger* logger) const
{
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("newsdb"))
        return {};
    bool converted = false;
    // A missing attribute is an empty string, which fails the conversion; the explicit base 10
    // keeps a leading zero from meaning octal.
    const int version = root.attribute(QStringLiteral("version")).toInt(&converted, 10);
    if (!converted || version != 2)
        return {};

    auto database = std::make_shared<NewsDatabase>();
    Context context;
    context.logger = logger;
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // parseItem() never returns null, so its result is used unchecked here and in the other
        // loops. Conditions and texts at this level give no entry of their own but stay available
        // through their aliases.
        const std::shared_ptr<Item> item = parseItem(child, context, 1);
        if (item->dictionary)
            database->dictionaries[item->dictionary->name()] = item->dictionary;
        if (item->record)
            database->records.push_back(item->record);
    }
    return database;
}

std::shared_ptr<NewsDatabaseReader::Item> NewsDatabaseReader::parseItem(const QDomElement& element, Context& context,
                                                                        int depth) const
{
    const QString aliasText = element.attribute(QStringLiteral("alias"));
    const std::string alias = aliasText.toStdString();
    // An element that has an alias, no content and no other attribute is a reference; anything
    // more makes it a definition. The tag plays no part: the stored item comes back whatever kind
    // of element is asking.
    if (!alias.empty() && !element.hasChildNodes() && element.attributes().count() == 1) {
        const auto found = context.aliases.find(alias);
        if (found != context.aliases.end())
            return found->second;
        // An unknown reference goes on as a definition: the item read from the bare element is
        // stored below, so a second use of the name finds it without another warning.
        if (context.logger)
            context.logger->warning("") << QStringLiteral("Alias '%1' not found").arg(aliasText);
    }

    auto item = std::make_shared<Item>();
    // Deeper elements than the limit read as nothing (a document handed in
    // directly has not been through the depth check).
    if (depth <= maximumDepth) {
        const QString tag = element.tagName();
        const QString op = element.attribute(QStringLiteral("op"));
        if (tag == QLatin1String("news")) {
            item->record = parseNews(element, context, depth);
        } else if (tag == QLatin1String("cond") && (isJoinName(op) || isExpressionName(op))) {
            item->condition = parseCondition(element, context, depth);
        } else if (tag == QLatin1String("textDoc")) {
            auto composite = std::make_shared<NewsDocument::Composite>();
            parseChildren(element, *composite, context, depth);
            // Kept apart from documentItem, so a "textDoc" nested in a group or list is not taken
            // as its child.
            item->textDocument = composite;
        } else if (tag == QLatin1String("dict")) {
            item->dictionary = parseDictionary(element);
        } else if (tag == QLatin1String("text") || tag == QLatin1String("title") || tag == QLatin1String("group")
                   || tag == QLatin1String("list")) {
            item->documentItem = parseDocumentItem(element, context, depth);
        }
    }
    // Stored after the children are read, so an element cannot contain itself and the shared
    // pointers form no cycle. Defining a name again replaces it for later references; earlier
    // users keep the old item.
    if (!alias.empty())
        context.aliases[alias] = item;
    return item;
}

std::shared_ptr<Condition> NewsDatabaseReader::parseCondition(const QDomElement& element, Context& context,
                                                              int depth) const
{
    const QString op = element.attribute(QStringLiteral("op"));
    std::shared_ptr<Condition> condition;
    if (isExpressionName(op))
        condition = parseExprCondition(element);
    else if (isJoinName(op))
        condition = parseJoinCondition(element, context, depth);
    if (condition) {
        const QString negation = element.attribute(QStringLiteral("not"));
        // "1" counts as well as "true" in any letter case; other text, such as "yes", leaves the
        // condition not negated.
        condition->negated = negation == QLatin1String("1") || negation.toLower() == QLatin1String("true");
    }
    return condition;
}

std::shared_ptr<Condition> NewsDatabaseReader::parseExprCondition(const QDomElement& element) const
{
    // Presence is tested, not content: an empty "left" is accepted as an operand.
    if (!element.hasAttribute(QStringLiteral("left")))
        return {};
    const ExprCondition::Operator op =
        ExprCondition::operatorFromName(element.attribute(QStringLiteral("op")).toStdString());
    if (op == ExprCondition::Invalid)
        return {};
    // "exist" needs no second operand; without one its `right` is stored empty.
    if (!element.hasAttribute(QStringLiteral("right")) && op != ExprCondition::Exist)
        return {};
    return std::make_shared<ExprCondition>(element.attribute(QStringLiteral("left")).toStdString(), op,
                                           element.attribute(QStringLiteral("right")).toStdString());
}

std::shared_ptr<Condition> NewsDatabaseReader::parseJoinCondition(const QDomElement& element, Context& context,
                                                                  int depth) const
{
    const JoinCondition::Operator op =
        JoinCondition::operatorFromName(element.attribute(QStringLiteral("op")).toStdString());
    if (op == JoinCondition::Invalid)
        return {};
    JoinCondition::ConditionList conditions;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const std::shared_ptr<Item> item = parseItem(child, context, depth + 1);
        // Children that are no condition, or an incomplete one, are skipped, so the list holds no
        // null. A join with no usable child is still returned, with an empty list.
        if (item->condition)
            conditions.push_back(item->condition);
    }
    return std::make_shared<JoinCondition>(op, std::move(conditions));
}

std::shared_ptr<NewsDatabaseRecord> NewsDatabaseReader::parseNews(const QDomElement& element, Context& context,
                                                                  int depth) const
{
    auto record = std::make_shared<NewsDatabaseRecord>();
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const std::shared_ptr<Item> item = parseItem(child, context, depth + 1);
        // With several conditions or documents the last one wins. The record is returned even when
        // both are missing.
        if (item->condition)
            record->condition = item->condition;
        if (item->textDocument)
            record->document = item->textDocument;
    }
    // The type depends on the document: a record with type "warning" and no "textDoc" gets None.
    // It is settled after the loop because the document is known only then.
    record->type = record->document
                       ? NewsDatabaseRecord::typeFromName(element.attribute(QStringLiteral("type")).toStdString())
                       : NewsDatabaseRecord::None;
    return record;
}

std::shared_ptr<NewsDocument::Item> NewsDatabaseReader::parseDocumentItem(const QDomElement& element,
                                                                          Context& context, int depth) const
{
    const QString tag = element.tagName();
    if (tag == QLatin1String("text"))
        return parseText(element);
    std::shared_ptr<NewsDocument::Composite> composite;
    if (tag == QLatin1String("title")) {
        composite = std::make_shared<NewsDocument::Title>();
    } else if (tag == QLatin1String("group")) {
        auto group = std::make_shared<NewsDocument::Group>();
        group->title = element.attribute(QStringLiteral("title"), QString());
        composite = group;
    } else if (tag == QLatin1String("list")) {
        composite = std::make_shared<NewsDocument::List>();
    } else {
        return {};
    }
    parseChildren(element, *composite, context, depth);
    return composite;
}

// Writes the element back to XML, then cuts away an opening tag without attributes and the closing
// tag. Inline markup survives as text: if the content has a "b" element, its tags stay in the
// string, and special characters stay escaped.
std::shared_ptr<NewsDocument::Item> NewsDatabaseReader::parseText(const QDomElement& element) const
{
    QString markup;
    {
        QTextStream stream(&markup);
        element.save(stream, 0);
    }
    const QString tag = element.tagName();
    const QString opening = QStringLiteral("<%1>").arg(tag);
    const int start = markup.indexOf(opening);
    if (start >= 0)
        markup.remove(0, start + opening.size());
    // The last match is the element's own closing tag, even if an element of the same name is
    // nested inside; whatever the serialiser wrote after it goes too.
    const int end = markup.lastIndexOf(QStringLiteral("</%1>").arg(tag));
    if (end >= 0)
        markup.truncate(end);
    auto text = std::make_shared<NewsDocument::Text>();
    text->text = markup;
    return text;
}

void NewsDatabaseReader::parseChildren(const QDomElement& element, NewsDocument::Composite& composite,
                                       Context& context, int depth) const
{
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const std::shared_ptr<Item> item = parseItem(child, context, depth + 1);
        if (item->documentItem)
            composite.children.push_back(item->documentItem);
    }
}

std::shared_ptr<Dictionary> NewsDatabaseReader::parseDictionary(const QDomElement& element) const
{
    const QString name = element.attribute(QStringLiteral("name"));
    if (name.isEmpty())
        return {};
    auto dictionary = std::make_shared<Dictionary>(name.toStdString());
    for (QDomElement child = element.firstChildElement(QStringLiteral("variable")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("variable"))) {
        const QString variableName = child.attribute(QStringLiteral("name"));
        if (variableName.isEmpty())
            continue;
        // setVariable() removes a name when the value is empty, so a variable without "value" is
        // not stored and cancels an earlier one of the same name.
        dictionary->setVariable(variableName.toStdString(),
                                {child.attribute(QStringLiteral("value")).toStdString(), std::string()});
    }
    return dictionary;
}

void NewsDatabaseReader::reportParseError(const Tev::Logger* logger, const QString& sourceName, int line, int column,
                                          const QString& message) const
{
    if (!logger)
        return;
    // One pass over the placeholders: the source name may hold "%" itself.
    const QString text =
        sourceName.isEmpty()
            ? QObject::tr("Error when parsing XML content (%1;%2): %3")
                  .arg(QString::number(line), QString::number(column), message)
            : QObject::tr("Error when parsing content from %1(%2;%3): %4")
                  .arg(sourceName, QString::number(line), QString::number(column), message);
    logger->warning("") << text;
}

} // namespace Tevqt::News
