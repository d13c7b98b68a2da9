#include "vgrdatacontrol/DescriptionServices.h"

#include "vgrdatacontrol/Identifiers.h"

#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/Group.h"

#include <QDateTime>

#include <atomic>
#include <charconv>
#include <set>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

std::string trimmed(const QString& text) { return text.trimmed().toStdString(); }

bool parseInt(const std::string& text, int& out)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, out);
    if (result.ec == std::errc() && result.ptr == end)
        return true;
    unsigned int unsignedValue = 0;
    result = std::from_chars(text.data(), end, unsignedValue);
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    out = static_cast<int>(unsignedValue);
    return true;
}

bool parseFloat(const std::string& text, float& out)
{
    if (text.empty())
        return false;
    const char* begin = text.data();
    if (*begin == '+')
        ++begin;
    const char* end = text.data() + text.size();
    auto result = std::from_chars(begin, end, out);
    return result.ec == std::errc() && result.ptr == end;
}

std::string formatFloat(float value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::size_t componentCount(unsigned int valueType)
{
    switch (valueType) {
    case ValueType::Integer1: case ValueType::Float1: return 1;
    case ValueType::Integer2: case ValueType::Float2: return 2;
    case ValueType::Integer3: case ValueType::Float3: return 3;
    case ValueType::Integer4: case ValueType::Float4: return 4;
    default: return 0;
    }
}

template <class Constant>
std::unique_ptr<Tev::Data::BaseObject> constantFromText(const std::string& text)
{
    auto constant = std::make_unique<Constant>();
    constant->fromString(text);
    return constant;
}

template <class T>
std::string joinComponents(const std::vector<T>& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += ' ';
        if constexpr (std::is_same_v<T, float>)
            text += formatFloat(values[i]);
        else
            text += std::to_string(values[i]);
    }
    return text;
}

Content::Content* contentOf(Tev::Data::BaseObject& container)
{
    if (auto* package = dynamic_cast<Content::Package*>(&container))
        return &package->content;
    if (auto* group = dynamic_cast<Content::Group*>(&container))
        return &group->content;
    return nullptr;
}

void collectUids(const Content::Content& content, std::set<unsigned int>& uids)
{
    for (std::size_t i = 0; i < content.count(); ++i) {
        Content::ContentObjectBase* item = content.elementAt(i);
        if (!item)
            continue;
        uids.insert(item->uid().value());
        if (auto* group = dynamic_cast<Content::Group*>(item))
            collectUids(group->content, uids);
    }
}

Tev::Data::BaseObject* packageRoot(Tev::Data::BaseObject& container)
{
    Tev::Data::BaseObject* object = &container;
    while (object && !dynamic_cast<Content::Package*>(object))
        object = object->parent();
    return object ? object : &container;
}

} // namespace

std::optional<TypedValue> textToValue(const QString& text, unsigned int valueType, QChar separator)
{
    TypedValue value;
    value.valueType = valueType;
    switch (valueType) {
    case ValueType::Boolean: {
        int number = 0;
        value.boolean = !(text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 ||
                          (parseInt(trimmed(text), number) && number == 0));
        return value;
    }
    case ValueType::String:
        value.text = text.toStdString();
        return value;
    default:
        break;
    }
    const std::size_t count = componentCount(valueType);
    if (count == 0)
        return std::nullopt;
    const QStringList parts = text.split(separator);
    if (static_cast<std::size_t>(parts.size()) != count)
        return std::nullopt;
    const bool isFloat = valueType >= ValueType::Float1;
    for (const QString& part : parts) {
        if (isFloat) {
            float number = 0.0F;
            if (!parseFloat(trimmed(part), number))
                return std::nullopt;
            value.floats.push_back(number);
        } else {
            int number = 0;
            if (!parseInt(trimmed(part), number))
                return std::nullopt;
            value.ints.push_back(number);
        }
    }
    return value;
}

std::unique_ptr<Tev::Data::BaseObject> makeConstantValue(const TypedValue& value, unsigned int valueType)
{
    if (value.valueType != valueType)
        return nullptr;
    switch (valueType) {
    case ValueType::Boolean: return constantFromText<Content::ConstantValueBool>(value.boolean ? "1" : "0");
    case ValueType::String: return constantFromText<Content::ConstantValueString>(value.text);
    case ValueType::Integer1: return constantFromText<Content::ConstantValueInt1>(joinComponents(value.ints));
    case ValueType::Integer2: return constantFromText<Content::ConstantValueInt2>(joinComponents(value.ints));
    case ValueType::Integer3: return constantFromText<Content::ConstantValueInt3>(joinComponents(value.ints));
    case ValueType::Integer4: return constantFromText<Content::ConstantValueInt4>(joinComponents(value.ints));
    case ValueType::Float1: return constantFromText<Content::ConstantValueFloat1>(joinComponents(value.floats));
    case ValueType::Float2: return constantFromText<Content::ConstantValueFloat2>(joinComponents(value.floats));
    case ValueType::Float3: return constantFromText<Content::ConstantValueFloat3>(joinComponents(value.floats));
    case ValueType::Float4: return constantFromText<Content::ConstantValueFloat4>(joinComponents(value.floats));
    default: return nullptr;
    }
}

Content::ContentObjectBase* addToContainer(Tev::Data::BaseObject& container,
                                           std::unique_ptr<Content::ContentObjectBase> object)
{
    Content::Content* content = contentOf(container);
    if (!content || !object)
        return nullptr;
    std::set<unsigned int> uids;
    if (Content::Content* packageContent = contentOf(*packageRoot(container)))
        collectUids(*packageContent, uids);
    Tev::VGRData::Content::assignDetached(object->uid(), drawUid([&](unsigned int uid) { return uids.count(uid) > 0; }));

    auto taken = [content](const std::string& identifier) {
        for (std::size_t i = 0; i < content->count(); ++i) {
            Content::ContentObjectBase* item = content->elementAt(i);
            if (item && item->identifier().value() == identifier)
                return true;
        }
        return false;
    };
    const std::string base = object->identifier().value();
    std::string identifier = base;
    for (int suffix = 1; taken(identifier); ++suffix)
        identifier = base + '_' + std::to_string(suffix);
    Tev::VGRData::Content::assignDetached(object->identifier(), identifier);

    Content::ContentObjectBase* added = object.get();
    content->appendWithoutHistory(nullptr, std::move(object));
    return added;
}

Tev::Data::BaseObject& findContainerForPath(Tev::Data::BaseObject& start, const QStringList& segments)
{
    Tev::Data::BaseObject* current = &start;
    for (int i = 0; i + 1 < segments.size(); ++i) {
        Content::Content* content = contentOf(*current);
        if (!content)
            break;
        const std::string name = segments[i].toStdString();
        std::vector<Content::ContentObjectBase*> named;
        for (std::size_t k = 0; k < content->count(); ++k) {
            Content::ContentObjectBase* item = content->elementAt(k);
            if (item && item->identifier().value() == name)
                named.push_back(item);
        }
        if (named.size() == 1) {
            if (auto* group = dynamic_cast<Content::Group*>(named.front())) {
                current = group;
                continue;
            }
            // Anything else, a graph included, cannot hold the graph: it
            // goes into the folder reached so far.
            break;
        }
        current = addToContainer(*current, Content::Group::create(segments[i], QString()));
    }
    return *current;
}

} // namespace Tev::VGRDataControl
