#include "data/serialization/SerializationNode.h"
#include "core/files/RegularFile.h"
#include "core/files/SafeSaveFile.h"
#include "core/messaging/MessagingService.h"

#include "data/serialization/ClassRegistry.h"
#include "data/DataLogger.h"
#include "data/serialization/DocumentNames.h"
#include "data/serialization/TextWriter.h"

#include "core/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace Tev::Data::Serialization {

using Json = nlohmann::json;

class NodePrivate {
public:
    NodePrivate(std::shared_ptr<Json> document, Json* value)
        : document(std::move(document))
        , value(value)
    {
    }

    static Node makeNode(const std::shared_ptr<Json>& document, Json* value)
    {
        Node node;
        node.d = std::make_unique<NodePrivate>(document, value);
        return node;
    }

    static Json& valueOf(const Node& node) { return *node.d->value; }

    std::shared_ptr<Json> document;
    Json* value;
};

namespace {

const std::string& serializationTag()
{
    static const std::string tag = "Serialization";
    return tag;
}

std::string key(const QString& name)
{
    return name.toStdString();
}

// Library errors met on a value of an unexpected kind (documents come from
// outside, and updaters rewrite them) become serialization errors with the
// library's text, so callers that catch the serialization base never see a
// bad file escape as a foreign exception.
template <typename Function>
auto libraryStep(Function&& function) -> decltype(function())
{
    try {
        return function();
    } catch (const Json::type_error& error) {
        Tev::Exception::throwSerializationException<4>(dataLogger(), serializationTag(), error.what());
    } catch (const Json::out_of_range& error) {
        Tev::Exception::throwSerializationException<4>(dataLogger(), serializationTag(), error.what());
    }
}

template <typename Value>
void setMember(Json& target, const QString& name, Value&& value)
{
    libraryStep([&] { target[key(name)] = std::forward<Value>(value); });
}

const Json* member(const Json& value, const QString& name)
{
    if (!value.is_object())
        return nullptr;
    const auto found = value.find(key(name));
    return found == value.end() ? nullptr : &*found;
}

[[noreturn]] void throwBeyondRange(const Json& value)
{
    Tev::Exception::throwSerializationException<4>(
        dataLogger(), serializationTag(),
        "the number " + value.dump() + " is beyond the range of the whole number it stands for");
}

// Whether a stored whole number has a value of T: the library would wrap one
// that has none (4294967596 into an int gives 300, -1 into an unsigned its
// largest value).
template <typename T>
bool wholeNumberFits(const Json& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<T>::max());
    const std::int64_t number = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>)
        return number >= 0 && std::uint64_t(number) <= std::uint64_t(std::numeric_limits<T>::max());
    else
        return number >= std::int64_t(std::numeric_limits<T>::min())
            && number <= std::int64_t(std::numeric_limits<T>::max());
}

template <typename T>
T convert(const Json& value)
{
    // A fraction read as a whole number is cut; a number beyond the type's
    // range has no value of the type at all.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        static_assert(sizeof(T) <= sizeof(std::int64_t), "whole numbers are stored in at most 64 bits");
        if (value.is_number_float()) {
            const double number = value.get<double>();
            if (!std::isfinite(number) || number <= double(std::numeric_limits<T>::min()) - 1.0
                || number >= double(std::numeric_limits<T>::max()) + 1.0) {
                throwBeyondRange(value);
            }
        } else if (value.is_number_integer() && !wholeNumberFits<T>(value)) {
            throwBeyondRange(value);
        }
    }
    // A number past the largest float has no float value: the cast would make
    // it infinite (a parameter of 1e300 read back as inf).
    if constexpr (std::is_same_v<T, float>) {
        if (value.is_number_float() && std::abs(value.get<double>()) > double(std::numeric_limits<float>::max())) {
            Tev::Exception::throwSerializationException<4>(
                dataLogger(), serializationTag(), "the number " + value.dump() + " is beyond the range of a float");
        }
    }
    return libraryStep([&] { return value.get<T>(); });
}

template <>
QString convert<QString>(const Json& value)
{
    const std::string text = libraryStep([&] { return value.get<std::string>(); });
    // Text ends at its first NUL character.
    return QString::fromUtf8(text.c_str());
}

// Thrown from the parser's callback to stop a document that nests too deeply.
struct TooDeep {};

// The serializer recurses per level, so the depth is measured without it.
bool deeperThan(const Json& root, int limit)
{
    std::vector<std::pair<const Json*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured())
            continue;
        if (depth > limit)
            return true;
        for (const Json& child : *value)
            pending.emplace_back(&child, depth + 1);
    }
    return false;
}

// The deepest nesting of objects and arrays in JSON text, strings skipped;
// stops counting once past `limit`. Counts the name separators outside
// strings on the way, one per object member the text holds.
bool textDeeperThan(const char* begin, const char* end, int limit, std::size_t& members)
{
    int depth = 0;
    bool inString = false;
    members = 0;
    for (const char* c = begin; c < end; ++c) {
        if (inString) {
            // An escape steps over the character it escapes; one that ends
            // the text leaves nothing to step over, and a pointer past the
            // end is not one to form.
            if (*c == '\\') {
                if (end - c < 2)
                    break;
                ++c;
            } else if (*c == '"')
                inString = false;
            continue;
        }
        switch (*c) {
        case '"':
            inString = true;
            break;
        case ':':
            ++members;
            break;
        case '{':
        case '[':
            if (++depth > limit)
                return true;
            break;
        case '}':
        case ']':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

// The members of every object in the value; the depth is bounded already.
std::size_t objectMembers(const Json& root)
{
    std::size_t members = 0;
    std::vector<const Json*> pending{&root};
    while (!pending.empty()) {
        const Json* value = pending.back();
        pending.pop_back();
        if (value->is_object())
            members += value->size();
        if (value->is_structured())
            for (const Json& child : *value)
                pending.push_back(&child);
    }
    return members;
}

// Thrown when a parsed document holds fewer members than its text: a name
// came twice in one object and the parser kept one of them.
struct RepeatedName {};

// Parses with the nesting bounded. A quick scan of the text decides; the
// plain parser is much faster than the one that calls back per event.
Json parseBounded(const char* begin, const char* end, bool refuseRepeatedNames)
{
    std::size_t members = 0;
    if (textDeeperThan(begin, end, MaxDocumentDepth, members))
        throw TooDeep();
    Json value = Json::parse(begin, end);
    if (refuseRepeatedNames && objectMembers(value) != members)
        throw RepeatedName();
    return value;
}

std::size_t walkSize(const Json& value)
{
    if (value.is_null())
        return 0;
    if (value.is_object() || value.is_array())
        return value.size();
    return 1;
}

} // namespace

Node::Node()
    : d(std::make_unique<NodePrivate>(std::make_shared<Json>(), nullptr))
{
    d->value = d->document.get();
}

Node::Node(Node&& other) noexcept = default;
Node& Node::operator=(Node&& other) noexcept = default;
Node::~Node() = default;

Node Node::create() const
{
    return Node();
}

namespace {

struct KeyTooLong {};

// The length of the longest prefix of `text`, at most `limit` bytes, that
// ends at a UTF-8 character boundary.
std::size_t utf8Prefix(const std::string& text, std::size_t limit)
{
    std::size_t length = std::min(limit, text.size());
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

// Cuts every text value longer than `limit`; the count of those cut is
// returned. The depth is bounded already (MaxDocumentDepth).
std::size_t cutLongTexts(Json& value, std::size_t limit)
{
    std::size_t cut = 0;
    if (value.is_string()) {
        std::string& text = value.get_ref<std::string&>();
        if (text.size() > limit) {
            text.resize(utf8Prefix(text, limit));
            text.shrink_to_fit();
            ++cut;
        }
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key().size() > limit)
                throw KeyTooLong();
            cut += cutLongTexts(it.value(), limit);
        }
    } else if (value.is_array()) {
        for (Json& element : value)
            cut += cutLongTexts(element, limit);
    }
    return cut;
}

} // namespace

Node Node::load(const QUrl& url)
{
    return load(url, Limits());
}

namespace {

// Up to `limit` bytes of the file, read in pieces: one read of the whole
// limit would allocate all of it at once (hundreds of megabytes for the
// asset database) for a document of a few kilobytes.
QByteArray readAtMost(QFile& file, qint64 limit)
{
    constexpr qint64 kPiece = 1 << 20;
    QByteArray bytes;
    while (bytes.size() < limit) {
        const QByteArray piece = file.read(std::min(kPiece, limit - bytes.size()));
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    return bytes;
}

} // namespace

Node Node::load(const QUrl& url, const Limits& limits)
{
    const std::string urlText = url.toString().toStdString();
    // Only a regular file, opened without blocking: a FIFO or a device in
    // a document's place must not hang the reader.
    QFile file;
    QString openError;
    if (!Tev::CrucBase::openRegularFile(file, url.toLocalFile(), QIODevice::ReadOnly | QIODevice::Text, &openError)) {
        // A missing document is common (a first start): said as the system says it.
        if (!QFileInfo::exists(url.toLocalFile()) && !QFileInfo(url.toLocalFile()).isSymLink())
            openError = QStringLiteral("No such file or directory");
        Tev::Exception::throwIOException<0>(dataLogger(), serializationTag(),
                                            "load(): cannot open file: " + urlText + " ("
                                                + openError.toStdString() + ")");
    }
    if (limits.maximumFileSize > 0 && file.size() > limits.maximumFileSize) {
        Tev::Exception::throwIOException<5>(dataLogger(), serializationTag(),
                                            "load(): error while reading file: " + urlText + ", larger than "
                                                + std::to_string(limits.maximumFileSize) + " bytes");
    }
    Node result;
    std::size_t textsCut = 0;
    try {
        // Documents are UTF-8 whatever the process locale; a byte-order mark
        // still selects its own Unicode encoding. A file that grows while it
        // is read still gives no more than the limit.
        const QByteArray bytes = limits.maximumFileSize > 0 ? readAtMost(file, limits.maximumFileSize + 1) : file.readAll();
        if (limits.maximumFileSize > 0 && bytes.size() > limits.maximumFileSize)
            throw std::length_error("file grew past its limit");
        file.close();
        // The parser itself keeps its own stack, but every later walk of the
        // value recurses: depth is bounded before parsing.
        // Well-formed UTF-8 is parsed as it is on disk. Anything else (a
        // byte-order mark of another encoding, or invalid sequences, which
        // become replacement characters) goes through the text decoder.
        const bool utf8Bom = bytes.startsWith("\xEF\xBB\xBF");
        const char* begin = bytes.constData() + (utf8Bom ? 3 : 0);
        const char* end = bytes.constData() + bytes.size();
        bool parsed = false;
        if (!bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF")) {
            try {
                *result.d->value = parseBounded(begin, end, limits.refuseRepeatedNames);
                parsed = true;
            } catch (const Json::parse_error&) {
            }
        }
        if (!parsed) {
            QByteArray raw = bytes;
            QTextStream stream(&raw, QIODevice::ReadOnly);
            stream.setCodec("UTF-8");
            stream.setAutoDetectUnicode(true);
            const QByteArray text = stream.readAll().toUtf8();
            *result.d->value =
                parseBounded(text.constData(), text.constData() + text.size(), limits.refuseRepeatedNames);
        }
        if (limits.maximumTextLength > 0)
            textsCut = cutLongTexts(*result.d->value, limits.maximumTextLength);
    } catch (const KeyTooLong&) {
        Tev::Exception::throwIOException<5>(dataLogger(), serializationTag(),
                                            "load(): error while reading file: " + urlText
                                                + ", a member name is longer than "
                                                + std::to_string(limits.maximumTextLength) + " bytes");
    } catch (const std::length_error&) {
        Tev::Exception::throwIOException<5>(dataLogger(), serializationTag(),
                                            "load(): error while reading file: " + urlText + ", larger than "
                                                + std::to_string(limits.maximumFileSize) + " bytes");
    } catch (const Json::parse_error& error) {
        Tev::Exception::throwIOException<5>(dataLogger(), serializationTag(),
                                            "load(): error while reading file: " + urlText + ", " + error.what());
    } catch (const RepeatedName&) {
        Tev::Exception::throwIOException<5>(dataLogger(), serializationTag(),
                                            "load(): error while reading file: " + urlText
                                                + ", an object names one member twice, so the file reads two ways");
    } catch (const TooDeep&) {
        Tev::Exception::throwIOException<5>(dataLogger(), serializationTag(),
                                            "load(): error while reading file: " + urlText
                                                + ", values nested deeper than " + std::to_string(MaxDocumentDepth));
    } catch (const std::bad_alloc&) {
        Tev::Exception::throwIOException<1>(dataLogger(), serializationTag(),
                                            "load(): out of memory while reading file: " + urlText);
    } catch (const std::exception&) {
        Tev::Exception::throwIOException<1>(dataLogger(), serializationTag(),
                                            "load(): unknown error while reading file: " + urlText);
    }
    if (result.d->value->empty()) {
        Tev::Exception::throwIOException<1>(dataLogger(), serializationTag(),
                                            "load(): unknown error while reading file: " + urlText);
    }
    if (textsCut > 0) {
        dataLogger().warning(serializationTag())
            << "load(): " << urlText << ": " << textsCut << " text value(s) longer than " << limits.maximumTextLength
            << " bytes were cut";
    }
    return result;
}

namespace {

// Opens the save file, then asks for the text: text that cannot be made, like
// a failed write, discards the temporary file and leaves the previous one.
template <typename MakeText>
void saveText(const QUrl& url, MakeText&& makeText)
{
    const std::string urlText = url.toString().toStdString();
    Tev::CrucBase::SafeSaveFile file(url.toLocalFile());
    // A document the program keeps is never written through a link, yet the
    // work is not lost to one either: the link gives way to the document.
    file.setReplaceSymbolicLink(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        Tev::Exception::throwIOException<0>(dataLogger(), serializationTag(),
                                            "save(): cannot open file: " + urlText + " ("
                                                + file.errorString().toStdString() + ")");
    }
    const QByteArray text = makeText();
    if (file.write(text) != text.size() || !file.commit()) {
        Tev::Exception::throwIOException<2>(dataLogger(), serializationTag(),
                                            "save(): cannot commit file: " + urlText + " ("
                                                + file.errorString().toStdString() + ")");
    }
    if (file.replacesSymbolicLink()) {
        dataLogger().warning(serializationTag())
            << "save(): " << urlText
            << " was a symbolic link: the document was saved in its place and the file it pointed to was left unchanged";
        Tev::CrucBase::informUser(Tev::CrucBase::InformationType::Warning,
                                  "The file \"" + url.toLocalFile().toStdString()
                                      + "\" was a symbolic link. Your work was saved in its place, as a file of its "
                                        "own; the file the link pointed to was left unchanged.");
    }
}

} // namespace

void saveDocumentText(const char* text, std::size_t size, const QUrl& url)
{
    if (size > std::size_t(std::numeric_limits<int>::max())) {
        Tev::Exception::throwIOException<2>(dataLogger(), serializationTag(),
                                            "save(): document too large: " + url.toString().toStdString());
    }
    saveText(url, [&] { return QByteArray::fromRawData(text, int(size)); });
}

void Node::save(const QUrl& url) const
{
    saveText(url, [this] { return toByteArray(); });
}

QByteArray Node::toByteArray() const
{
    if (deeperThan(*d->value, MaxDocumentDepth)) {
        Tev::Exception::throwSerializationException<4>(dataLogger(), serializationTag(),
                                                       "toByteArray(): values nested deeper than "
                                                           + std::to_string(MaxDocumentDepth));
    }
    const std::string text =
        libraryStep([&] { return d->value->dump(-1, ' ', false, Json::error_handler_t::strict); });
    return QByteArray(text.data(), int(text.size()));
}

namespace {

std::string compactText(const Json& value, int depthLeft)
{
    if (deeperThan(value, depthLeft)) {
        Tev::Exception::throwSerializationException<4>(dataLogger(), serializationTag(),
                                                       "toByteArray(): values nested deeper than "
                                                           + std::to_string(MaxDocumentDepth));
    }
    return libraryStep([&] { return value.dump(-1, ' ', false, Json::error_handler_t::strict); });
}

} // namespace

void Node::writeText(TextWriter& writer) const
{
    writer.rawValue(compactText(*d->value, MaxDocumentDepth - writer.depth()));
}

void Node::writeMembersText(TextWriter& writer) const
{
    const Json& value = *d->value;
    if (!value.is_object())
        return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        writer.key(std::string_view(it.key()));
        writer.rawValue(compactText(it.value(), MaxDocumentDepth - writer.depth()));
    }
}

std::size_t Node::size() const
{
    return walkSize(*d->value);
}

Node Node::subnode(const QString& name)
{
    Json* target = libraryStep([&] { return &(*d->value)[key(name)]; });
    return NodePrivate::makeNode(d->document, target);
}

void Node::ensureObject()
{
    if (d->value->is_null())
        *d->value = Json::object();
}

std::unique_ptr<Node> Node::childNode(const QString& name) const
{
    const Json* found = member(*d->value, name);
    if (!found)
        return nullptr;
    return std::make_unique<Node>(NodePrivate::makeNode(d->document, const_cast<Json*>(found)));
}

Node Node::createValueSubnode(const QString& name, const QString& className)
{
    Node node = subnode(name);
    node.writeClassInfo(className);
    Json* array = libraryStep([&] { return &((*node.d->value)[key(Names::value())] = Json::array()); });
    return NodePrivate::makeNode(d->document, array);
}

Node Node::findArraySubnode(const QString& name, const QString& className)
{
    std::unique_ptr<Node> node = childNode(name);
    if (!node)
        Tev::Exception::throwSerializationException<3>(dataLogger(), serializationTag(),
                                                       "findArraySubnode(): node not found");
    checkClassInfo(*node, className);
    std::unique_ptr<Node> array = node->childNode(Names::value());
    if (!array)
        Tev::Exception::throwSerializationException<3>(dataLogger(), serializationTag(),
                                                       "findArraySubnode(): value not found");
    return std::move(*array);
}

bool Node::hasArraySubnode(const QString& name, const QString& className, bool rethrow)
{
    try {
        findArraySubnode(name, className);
        return true;
    } catch (const Tev::Exception::Data::SerializationException&) {
        if (rethrow)
            throw;
        return false;
    }
}

template <typename T>
T Node::getSubValue(const QString& name) const
{
    const Json* found = member(*d->value, name);
    if (!found) {
        Tev::Exception::throwSerializationException<3>(dataLogger(), serializationTag(),
                                                       "getSubValue(): key not found: " + key(name));
    }
    return convert<T>(*found);
}

template int Node::getSubValue<int>(const QString&) const;
template unsigned int Node::getSubValue<unsigned int>(const QString&) const;
template unsigned long Node::getSubValue<unsigned long>(const QString&) const;
template float Node::getSubValue<float>(const QString&) const;
template double Node::getSubValue<double>(const QString&) const;
template bool Node::getSubValue<bool>(const QString&) const;
template QString Node::getSubValue<QString>(const QString&) const;
template std::string Node::getSubValue<std::string>(const QString&) const;

std::unique_ptr<int> Node::findInt(const QString& name) const
{
    const Json* found = member(*d->value, name);
    return found ? std::make_unique<int>(convert<int>(*found)) : nullptr;
}

std::unique_ptr<bool> Node::findBool(const QString& name) const
{
    const Json* found = member(*d->value, name);
    return found ? std::make_unique<bool>(convert<bool>(*found)) : nullptr;
}

std::unique_ptr<QString> Node::findQString(const QString& name) const
{
    const Json* found = member(*d->value, name);
    return found ? std::make_unique<QString>(convert<QString>(*found)) : nullptr;
}

void Node::setBool(const QString& name, bool value)
{
    setMember(*d->value, name, value);
}

void Node::setInt(const QString& name, int value)
{
    setMember(*d->value, name, value);
}

void Node::setUInt(const QString& name, unsigned int value)
{
    setMember(*d->value, name, value);
}

void Node::setULong(const QString& name, unsigned long value)
{
    setMember(*d->value, name, value);
}

void Node::setFloat(const QString& name, float value)
{
    setMember(*d->value, name, double(value));
}

void Node::setDouble(const QString& name, double value)
{
    setMember(*d->value, name, value);
}

void Node::setQString(const QString& name, const QString& value)
{
    setMember(*d->value, name, value.toStdString());
}

void Node::setString(const QString& name, const std::string& value)
{
    setMember(*d->value, name, value);
}

void Node::setString(const QString& name, const char* value)
{
    setMember(*d->value, name, std::string(value));
}

bool Node::renameSubnode(const QString& oldName, const QString& newName)
{
    Json& value = *d->value;
    if (!value.is_object())
        return false;
    const auto found = value.find(key(oldName));
    if (found == value.end())
        return false;
    if (oldName == newName)
        return true;
    Json moved = std::move(*found);
    value.erase(key(oldName));
    value[key(newName)] = std::move(moved);
    return true;
}

QString Node::getClassName() const
{
    const Json* found = member(*d->value, Names::className());
    if (!found) {
        Tev::Exception::throwSerializationException<3>(dataLogger(), serializationTag(),
                                                       "getClassName(): cannot find attribute: className");
    }
    return convert<QString>(*found);
}

void Node::writeClassInfo(const QString& className)
{
    writeClassInfo(className, getClassVersion(className));
}

void Node::writeClassInfo(const QString& className, int version)
{
    setQString(Names::className(), className);
    if (version != -1)
        setInt(Names::classVersion(), version);
}

void Node::append(const Node& element)
{
    libraryStep([&] { d->value->push_back(*element.d->value); });
}

void Node::append(Node&& element)
{
    // A whole document that no other node shares can give its value away.
    const bool owned = element.d->value == element.d->document.get() && element.d->document.use_count() == 1;
    if (!owned) {
        append(static_cast<const Node&>(element));
        return;
    }
    libraryStep([&] { d->value->push_back(std::move(*element.d->value)); });
    *element.d->value = Json();
}

void Node::forEachArrayItem(const std::function<void(Node&)>& function)
{
    for (std::size_t i = 0; i < walkSize(*d->value); ++i) {
        Json* element = libraryStep([&] { return &(*d->value)[i]; });
        Node node = NodePrivate::makeNode(d->document, element);
        try {
            function(node);
        } catch (Tev::Exception::Data::SerializationException& error) {
            error.addContext(std::to_string(i));
            throw;
        }
    }
}

void Node::forEachChild(const std::function<void(Node&, ObjectPtr)>& function)
{
    const Json& value = *d->value;
    if (value.is_null())
        return;
    std::vector<const Json*> children;
    if (value.is_array() || value.is_object()) {
        for (const Json& child : value)
            children.push_back(&child);
    } else {
        children.push_back(&value);
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        Node node;
        *node.d->value = *children[i];
        ObjectPtr object;
        if (const std::unique_ptr<bool> isNull = node.findBool(Names::nullPointer()); !isNull)
            object.reset(newObjectInstance(node.getClassName()));
        try {
            function(node, std::move(object));
        } catch (Tev::Exception::Data::SerializationException& error) {
            error.addContext(std::to_string(i));
            throw;
        }
    }
}

void Node::swapArrayItems(std::size_t first, std::size_t second)
{
    Json& array = *d->value;
    libraryStep([&] { std::swap(array.at(first), array.at(second)); });
}

} // namespace Tev::Data::Serialization
