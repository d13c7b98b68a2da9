/*
 * Fills a tree of objects from an XML stream by recursive descent. readXmlDocument finds the root
 * element, and readElement then picks a reading routine by the kind of object; structures, lists
 * and unions call back into readElement for their children. Each routine starts with the reader on
 * the object's start tag and, on success, leaves it on the token after the matching end tag.
 * Results are ints: zero for success, otherwise a stream error or one of the XmlRead codes, handed
 * up through the callers.
 */
#include "data/xml/XmlObjectReader.h"

#include "core/progress/XmlReadProgress.h"
#include "data/tree/Attribute.h"
#include "data/tree/Containers.h"
#include "data/tree/IElementFactory.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <QCoreApplication>
#include <QVarLengthArray>

namespace Tev::Data {

class XmlObjectReader::Impl_ {
public:
    explicit Impl_(ElementFactories factories) : factories(std::move(factories)) {}

    ElementFactories factories;
    std::unique_ptr<Tev::Core::XmlReadProgress> progress;
    int depth = 0;
};

namespace {

QString translate(const char* text)
{
    return QCoreApplication::translate("XmlObjectReader", text);
}

} // namespace

XmlObjectReader::XmlObjectReader(const QString& text, ElementFactories factories)
    : QXmlStreamReader(text), m_impl(std::make_unique<Impl_>(std::move(factories)))
{
}

XmlObjectReader::XmlObjectReader(QIODevice* device, ElementFactories factories)
    : QXmlStreamReader(device), m_impl(std::make_unique<Impl_>(std::move(factories)))
{
}

XmlObjectReader::~XmlObjectReader() = default;

void XmlObjectReader::startProgress(Tev::Core::ProgressCB* receiver)
{
    m_impl->progress = std::make_unique<Tev::Core::XmlReadProgress>(receiver, *this);
}

void XmlObjectReader::tick()
{
    if (m_impl->progress)
        m_impl->progress->update();
}

int XmlObjectReader::streamError() const
{
    return int(error());
}

int XmlObjectReader::raise(int code, const QString& message)
{
    // Raising the error also stops the stream, so hasError holds afterwards, while the more exact
    // code goes back to the caller.
    raiseError(message);
    return code;
}

int XmlObjectReader::readNextToken()
{
    readNext();
    // White space between tags comes as a token of its own, and the routines expect to land on a
    // start or end tag.
    while (isWhitespace())
        readNext();
    return streamError();
}

int XmlObjectReader::checkEndElement()
{
    tick();
    // Moves past the end tag on success, so the caller is already on the next sibling or on its
    // own end tag.
    if (isEndElement())
        return readNextToken();
    if (hasError())
        return streamError();
    return raise(XmlReadInvalidEndElement, translate("Reading Xml Error: Invalid End Element (line=%1, column=%2)")
                                               .arg(lineNumber())
                                               .arg(columnNumber()));
}

std::unique_ptr<BaseObject> XmlObjectReader::createFromFactories(BaseObject& container)
{
    const QStringRef elementName = name();
    for (const QSharedPointer<IElementFactory>& factory : m_impl->factories) {
        if (!factory)
            continue;
        if (std::unique_ptr<BaseObject> object = factory->createElement(&container, elementName))
            return object;
    }
    return nullptr;
}

int XmlObjectReader::readElement(BaseObject& object)
{
    if (m_impl->depth >= MaxXmlElementDepth) {
        return raise(XmlReadTooDeep, translate("Reading Xml Error: Elements nested deeper than %1 (line=%2, column=%3)")
                                         .arg(MaxXmlElementDepth)
                                         .arg(lineNumber())
                                         .arg(columnNumber()));
    }
    // Counts the level down on every way out, an exception included; without that, siblings would
    // add up as if they were nested.
    struct Level {
        explicit Level(int& depth) : depth(depth) { ++depth; }
        ~Level() { --depth; }
        int& depth;
    } level(m_impl->depth);
    return readElementAtDepth(object);
}

int XmlObjectReader::readElementAtDepth(BaseObject& object)
{
    if (dynamic_cast<AttributeBase*>(&object))
        return readAttribute(object);
    if (dynamic_cast<ContainerListBase*>(&object))
        return readList(object);
    if (dynamic_cast<ContainerUnionBase*>(&object))
        return readUnion(object);
    // An object of none of the three kinds is read as a structure, through forEachChild.
    return readStruct(object);
}

int XmlObjectReader::readAttribute(BaseObject& object)
{
    auto& attribute = static_cast<AttributeBase&>(object);
    const QXmlStreamAttributes xmlAttributes = attributes();
    if (!xmlAttributes.hasAttribute(QLatin1String("v"))) {
        return raise(XmlReadAttributeNotFound,
                     translate("Reading Xml Error: Attribute '%1' not found (line=%2, column=%3)")
                         .arg(QStringLiteral("v"))
                         .arg(lineNumber())
                         .arg(columnNumber()));
    }
    const QString text = xmlAttributes.value(QLatin1String("v")).toString();
    // A failed lexical cast becomes XmlReadInvalidValue; an exception of another type would pass
    // on through the callers.
    try {
        attribute.fromString(text.toStdString());
    } catch (const boost::bad_lexical_cast&) {
        return raise(XmlReadInvalidValue,
                     translate("Reading Xml Error: Invalid value '%1' of element '%2' (line=%3, column=%4)")
                         .arg(text, name().toString())
                         .arg(lineNumber())
                         .arg(columnNumber()));
    }
    // The element may hold white space but no child: the next token must be its end tag, which the
    // stream also reports for a self-closed element.
    if (const int result = readNextToken())
        return result;
    return checkEndElement();
}

int XmlObjectReader::readStruct(BaseObject& object)
{
    if (const int result = readNextToken())
        return result;
    // Members still to be read. Each is taken out once matched, so elements may come in any order,
    // a repeated one counts as unknown, and what remains at the end was absent.
    QVarLengthArray<BaseObject*, 32> pending;
    object.forEachChild([&pending](BaseObject* member) {
        pending.append(member);
        return false;
    });
    while (isStartElement()) {
        const QStringRef elementName = name();
        int found = -1;
        for (int i = 0; i < pending.size(); ++i) {
            if (pending[i]->meta().name == elementName) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            BaseObject* member = pending[found];
            // Fills the gap with the last entry instead of shifting the rest: finding a in a, b, c
            // leaves c, b. The search does not depend on the order.
            pending[found] = pending.last();
            pending.removeLast();
            if (const int result = readElement(*member))
                return result;
            continue;
        }
        // Unknown members (and repeated ones) are skipped with their content.
        skipCurrentElement();
        tick();
        if (hasError())
            return streamError();
        if (!isEndElement()) {
            return raise(XmlReadInvalidEndElement,
                         translate("Reading Xml Error: Invalid End Element (line=%1, column=%2)")
                             .arg(lineNumber())
                             .arg(columnNumber()));
        }
        // skipCurrentElement stops on the end tag of the skipped element, so one more step is
        // needed to reach the next sibling.
        if (const int result = readNextToken())
            return result;
    }
    for (BaseObject* member : pending) {
        // An absent optional member is left as it was before the reading; one that is not optional
        // fails the whole structure.
        if (!member->meta().optional) {
            return raise(XmlReadInvalidMember, translate("Reading Xml Error: invalid member %1 (line=%2, column=%3)")
                                                   .arg(name().toString())
                                                   .arg(lineNumber())
                                                   .arg(columnNumber()));
        }
    }
    return checkEndElement();
}

int XmlObjectReader::readList(BaseObject& object)
{
    auto& list = static_cast<ContainerListBase&>(object);
    if (const int result = readNextToken())
        return result;
    while (!hasError()) {
        if (!isStartElement())
            return checkEndElement();
        std::unique_ptr<BaseObject> element = list.createElement(name());
        // The list's own createElement goes first; factories are asked just for names it gives no
        // object for.
        if (!element)
            element = createFromFactories(list);
        if (!element) {
            skipCurrentElement();
            // The result can be ignored, as the loop condition sees a failure and streamError
            // returns it.
            readNextToken();
            continue;
        }
        if (const int result = readElement(*element))
            return result;
        // Added once it is complete, so an element that fails is destroyed and does not enter the
        // list, though those before it stay.
        list.appendWithoutHistory(nullptr, std::move(element));
    }
    return streamError();
}

int XmlObjectReader::readUnion(BaseObject& object)
{
    auto& container = static_cast<ContainerUnionBase&>(object);
    if (const int result = readNextToken())
        return result;
    // An empty element leaves the union as it was.
    if (!isStartElement())
        return checkEndElement();
    std::unique_ptr<BaseObject> alternative = container.createAlternative(name());
    if (!alternative)
        alternative = createFromFactories(container);
    if (!alternative) {
        skipCurrentElement();
        if (const int result = readNextToken())
            return result;
        return checkEndElement();
    }
    if (const int result = readElement(*alternative))
        return result;
    container.assignAlternative(std::move(alternative));
    // A union takes one child: a second start tag here ends in XmlReadInvalidEndElement.
    return checkEndElement();
}

int readXmlDocument(XmlObjectReader& reader, BaseObject& root, Tev::Core::ProgressCB* progress)
{
    reader.startProgress(progress);
    // A reader already standing on a start element is used as it is.
    while (!reader.isStartElement()) {
        if (reader.atEnd())
            break;
        reader.readNext();
        while (reader.isWhitespace())
            reader.readNext();
        if (reader.hasError())
            return int(reader.error());
        // Refused before the root is read, so nothing in the tree has changed yet; the same holds
        // for a root of the wrong name below.
        if (reader.isDTD()) {
            reader.raiseError(QCoreApplication::translate(
                "XmlObjectReader", "Reading Xml Error: Document type declarations are not accepted (line=%1, column=%2)")
                                  .arg(reader.lineNumber())
                                  .arg(reader.columnNumber()));
            return XmlReadDocumentTypeRefused;
        }
    }
    if (reader.isStartElement()) {
        if (reader.name() != root.meta().name) {
            reader.raiseError(QCoreApplication::translate("XmlObjectReader", "Reading Xml Error: Bad root"));
            return XmlReadBadRoot;
        }
        if (const int result = reader.readElement(root))
            return result;
    }
    return int(reader.error());
}

} // namespace Tev::Data
