// Reads graph document trees from XML into an empty root object, creating
// list elements and union alternatives by element name. Reading records no
// history and posts no messages. One reader per document, one thread.
#pragma once

#include <QList>
#include <QSharedPointer>
#include <QXmlStreamReader>

#include <memory>

class QIODevice;

namespace Tev::Core {
class ProgressCB;
}

namespace Tev::Data {

class BaseObject;
class IElementFactory;

using ElementFactories = QList<QSharedPointer<IElementFactory>>;

// Results of readXmlDocument and readElement besides 0 (success) and the
// stream reader's own error codes.
enum XmlReadResult {
    XmlReadSuccess = 0,
    XmlReadInvalidEndElement = 3,
    XmlReadBadRoot = 5,
    XmlReadInvalidMember = 6,
    XmlReadAttributeNotFound = 7,
    XmlReadInvalidValue = 8,
    XmlReadTooDeep = 9,
    XmlReadDocumentTypeRefused = 10,
    // A tag of more attributes than MaxXmlAttributes (checked by the callers
    // that read whole documents, before the stream reader sees them).
    XmlReadTooManyAttributes = 11,
};

// Documents nest elements far less deeply than this; the reader recurses once
// per level, so a deeper document is refused before it can exhaust the stack.
constexpr int MaxXmlElementDepth = 256;

class XmlObjectReader : public QXmlStreamReader {
public:
    XmlObjectReader(const QString& text, ElementFactories factories = {});
    XmlObjectReader(QIODevice* device, ElementFactories factories = {});
    ~XmlObjectReader();
    XmlObjectReader(const XmlObjectReader&) = delete;
    XmlObjectReader& operator=(const XmlObjectReader&) = delete;

    // Reads the element whose start tag is the current token into object and
    // stops after its end tag and the white space that follows.
    // Refused with XmlReadTooDeep past MaxXmlElementDepth nested elements.
    int readElement(BaseObject& object);

    void startProgress(Tev::Core::ProgressCB* receiver);

private:
    class Impl_;

    int readAttribute(BaseObject& object);
    int readStruct(BaseObject& object);
    int readList(BaseObject& object);
    int readUnion(BaseObject& object);
    int readElementAtDepth(BaseObject& object);
    std::unique_ptr<BaseObject> createFromFactories(BaseObject& container);
    int readNextToken();
    int checkEndElement();
    int raise(int code, const QString& message);
    int streamError() const;
    void tick();

    std::unique_ptr<Impl_> m_impl;
};

// 0 when the whole document was read into root, else an error code with the
// message in the reader's errorString; root then holds a partial tree. A
// document type declaration is refused (XmlReadDocumentTypeRefused) before
// any of its entities can be expanded: documents never declare one.
int readXmlDocument(XmlObjectReader& reader, BaseObject& root, Tev::Core::ProgressCB* progress = nullptr);

} // namespace Tev::Data
