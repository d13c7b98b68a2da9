/*
 * Turns typed values into one line of text and reads vectors, colours, matrices, transforms and
 * strings back. Printing picks the payload's C++ type from the type id at run time, then formats
 * it in payloadText; struct members, matrix elements and lists whose elements carry their own type
 * come back through valueToTypedText, so nesting is handled by recursion. Reading runs the other
 * way: splitItems cuts at top-level commas, typedItem checks and strips an item's annotation, and
 * the component readers convert what is left. Composite parts are annotated when printed, because
 * their parentheses hide inner commas from splitItems.
 */
#include "module/ValueText.h"

#include "module/TextConversion.h"

namespace Tev::Module {

namespace {

std::string componentText(bool v)
{
    return boolToText(v);
}
std::string componentText(std::int32_t v)
{
    return std::to_string(v);
}
std::string componentText(std::uint32_t v)
{
    return std::to_string(v);
}
std::string componentText(float v)
{
    return floatToText(v, -1);
}
std::string componentText(double v)
{
    return doubleToText(v, -1);
}

// Overload resolution on T selects the componentText to use, so one template serves bool, integer
// and floating-point arrays. No blank follows the comma: {1, 2} of ints gives "1,2".
template <typename T, std::size_t N>
std::string joinedText(const std::array<T, N>& components)
{
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        if (i)
            text += ',';
        text += componentText(components[i]);
    }
    return text;
}

std::string float3Text(const float* triple)
{
    return typedTextById(TypeFloat3, joinedText(std::array<float, 3>{triple[0], triple[1], triple[2]}));
}

// Writes elements 0-2, 3-5 and 6-8 as three annotated triples, the shape matrix3fFromText demands.
// The identity therefore gives triples holding 1,0,0 then 0,1,0 then 0,0,1, and not nine bare
// numbers.
std::string matrix3fText(const Matrix3f& matrix)
{
    return float3Text(&matrix.m[0]) + "," + float3Text(&matrix.m[3]) + "," + float3Text(&matrix.m[6]);
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The plain text of one payload of type id Id.
template <std::uint32_t Id>
std::string payloadText(const Payload<Id>& payload, bool quoteStrings)
{
    // The branches must stay `if constexpr`: payload types differ by id, and a member such as
    // payload.r compiles only where the other branches are discarded.
    if constexpr (Id == TypeColorRGB) {
        return joinedText(std::array<float, 3>{payload.r, payload.g, payload.b});
    } else if constexpr (Id == TypeColorRGBA) {
        return joinedText(std::array<float, 4>{payload.r, payload.g, payload.b, payload.a});
    } else if constexpr (Id == TypeMatrix3f) {
        return matrix3fText(payload);
    } else if constexpr (Id == TypeTransform) {
        // Two top-level items, the annotated matrix and the annotated translation, in the order
        // transformFromText reads them.
        return typedTextById(TypeMatrix3f, matrix3fText(payload.matrix)) + "," + float3Text(payload.translation.data());
    } else if constexpr (Id == TypeString) {
        return quoteStrings ? quoted(payload) : payload;
    } else if constexpr (Id == TypePlugin) {
        // A null plugin pointer prints as an empty text.
        return payload ? payload->text() : std::string();
    } else if constexpr (Id == TypeEnum) {
        return std::to_string(payload.value());
    } else if constexpr (Id == TypeStruct) {
        std::string text;
        // Members appear as name=typed value, or as the bare name when no value is set:
        // "a=int(1),b". Nested strings are quoted whatever the caller asked for, so that a comma
        // inside one cannot pass for a separator.
        for (const auto& member : payload.members()) {
            if (!text.empty())
                text += ',';
            text += member->name();
            if (member->value)
                text += "=" + valueToTypedText(*member->value, nullptr, true);
        }
        return text;
    } else if constexpr (Id == TypeMatrix) {
        std::string text;
        for (const Value& element : payload.elements()) {
            if (!text.empty())
                text += ',';
            text += valueToTypedText(element, nullptr, true);
        }
        return text;
    } else if constexpr (std::is_arithmetic_v<Payload<Id>>) {
        // Reached only by ids without a branch above; what is neither arithmetic nor named there
        // must be a std::array, or joinedText does not compile.
        return componentText(payload);
    } else {
        return joinedText(payload);
    }
}

// The element id, not the list id, decides the payload's C++ type, hence a second dispatch here.
// Lists of void or of lists give an empty text, as does a value whose payload does not match the
// element type.
std::string listText(const Value& value)
{
    const Type elementType = value.type().listElementType();
    std::string text;
    const bool typeElements = !isPlainType(elementType.id);
    if (elementType.id == TypeVoid || elementType.id == TypeList)
        return text;
    visitListElementId(elementType.id, [&](auto idConstant) {
        constexpr std::uint32_t id = decltype(idConstant)::value;
        if (const auto* list = value.payload<ListPayload<id>>())
            text = listToText<id>(*list, elementType, typeElements);
    });
    return text;
}

// Reads N items, each with `readItem(item, component) -> bool`.
template <typename T, std::size_t N, typename Reader>
bool readComponents(const std::string& text, std::array<T, N>& components, Reader readItem)
{
    // The item count must be exactly N: "1,2" fails for three components. Reading stops at the
    // first bad item and leaves the earlier components written, so callers have to discard or
    // reset the array on false.
    std::vector<std::string> items;
    if (!splitItems(text, items) || items.size() != N)
        return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (!readItem(items[i], components[i]))
            return false;
    }
    return true;
}

bool readComponent(const std::string& item, bool& out)
{
    bool ok = false;
    out = boolFromText(item, &ok);
    return ok;
}
bool readComponent(const std::string& item, std::int32_t& out)
{
    bool ok = false;
    out = intFromText(item, &ok);
    return ok;
}
bool readComponent(const std::string& item, std::uint32_t& out)
{
    bool ok = false;
    out = uintFromText(item, &ok);
    return ok;
}
bool readComponent(const std::string& item, float& out)
{
    bool ok = false;
    out = floatFromText(item, &ok);
    return ok;
}
bool readComponent(const std::string& item, double& out)
{
    bool ok = false;
    out = doubleFromText(item, &ok);
    return ok;
}

// Colour components are read as doubles and narrowed, so values beyond the
// float range become infinities instead of failing.
bool readColorComponent(const std::string& item, float& out)
{
    bool ok = false;
    out = static_cast<float>(doubleFromText(item, &ok));
    return ok;
}

// The inner text of an item annotated with exactly the type id `id`.
bool typedItem(const std::string& item, std::uint32_t id, std::string& inner)
{
    // A text without "(" yields type id 0, so a bare "1,2,3" is refused where an annotated triple
    // is expected. `inner` may have been overwritten even when the result is false.
    Type type;
    return readTypeAnnotation(item, type, inner) && type.id == id;
}

// Callers hand in an all-zero payload after a failure.
template <typename T>
T finish(bool* ok, bool success, const T& value)
{
    if (ok)
        *ok = success;
    return value;
}

// `out` must have room for three floats; it is left untouched unless the whole triple reads well.
bool readFloat3(const std::string& item, float* out)
{
    std::string inner;
    if (!typedItem(item, TypeFloat3, inner))
        return false;
    bool ok = false;
    const auto triple = vectorFromText<TypeFloat3>(inner, &ok);
    if (ok)
        std::copy(triple.begin(), triple.end(), out);
    return ok;
}

} // namespace

// Void and list are handled before the dispatch: void has a fixed word, and a list needs its
// element type to find its payload. Otherwise the text stays empty when no payload of the expected
// type is found.
std::string valueToText(const Value& value, bool quoteStrings)
{
    const std::uint32_t id = value.type().id;
    if (id == TypeVoid)
        return "void";
    if (id == TypeList)
        return listText(value);
    std::string text;
    visitPayloadId(id, [&](auto idConstant) {
        constexpr std::uint32_t typeId = decltype(idConstant)::value;
        if (const auto* payload = value.payload<Payload<typeId>>())
            text = payloadText<typeId>(*payload, quoteStrings);
    });
    return text;
}

std::string valueToTypedText(const Value& value, bool* found, bool quoteStrings)
{
    if (found)
        *found = !value.isEmpty();
    // Checked before valueToText so that an empty value gives an empty text, not an annotation
    // with nothing in it.
    if (value.isEmpty())
        return {};
    return typedText(Type::toText(value.type()), valueToText(value, quoteStrings));
}

std::string Value::toTypedText(bool* found, bool quoteStrings) const
{
    return valueToTypedText(*this, found, quoteStrings);
}

std::string typedText(const std::string& typeText, const std::string& text)
{
    return typeText.empty() ? text : typeText + "(" + text + ")";
}

std::string typedTextById(std::uint32_t id, const std::string& text)
{
    return typedText(typeIdName(id), text);
}

std::string boolToText(bool value)
{
    return value ? "true" : "false";
}

bool isPlainType(std::uint32_t id)
{
    return id == TypeBool || id == TypeInt || id == TypeUInt || id == TypeFloat || id == TypeDouble || id == TypeString;
}

// With typeElements, two int2 elements give "int2(1,2),int2(3,4)"; without it, ints give "1,2". An
// empty list gives an empty text. Strings are quoted here because splitItems ignores commas inside
// quotes.
template <std::uint32_t Id>
std::string listToText(const ListPayload<Id>& list, const Type& elementType, bool typeElements)
{
    std::string text;
    // The elements share one type, so its text is built once, outside the loop.
    const std::string elementTypeText = typeElements ? Type::toText(elementType) : std::string();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            text += ',';
        // These elements are whole values with types of their own, so each brings its own
        // annotation and elementType is ignored.
        if constexpr (Id == TypeNone) {
            text += valueToTypedText(list[i], nullptr, true);
        } else {
            std::string element;
            if constexpr (Id == TypeBool)
                element = boolToText(list[i]);
            else
                element = payloadText<Id>(list[i], true);
            text += typeElements ? typedText(elementTypeText, element) : element;
        }
    }
    return text;
}

// The template's body is in this source file, so other translation units can link only to the ids
// instantiated here; an id they newly use needs a line of its own.
#define TEV_MODULE_LIST_TO_TEXT(ID) \
    template std::string listToText<ID>(const ListPayload<ID>&, const Type&, bool);
TEV_MODULE_LIST_TO_TEXT(0)
TEV_MODULE_LIST_TO_TEXT(2)
TEV_MODULE_LIST_TO_TEXT(3)
TEV_MODULE_LIST_TO_TEXT(4)
TEV_MODULE_LIST_TO_TEXT(5)
TEV_MODULE_LIST_TO_TEXT(6)
TEV_MODULE_LIST_TO_TEXT(7)
TEV_MODULE_LIST_TO_TEXT(8)
TEV_MODULE_LIST_TO_TEXT(9)
TEV_MODULE_LIST_TO_TEXT(10)
TEV_MODULE_LIST_TO_TEXT(11)
TEV_MODULE_LIST_TO_TEXT(12)
TEV_MODULE_LIST_TO_TEXT(13)
TEV_MODULE_LIST_TO_TEXT(14)
TEV_MODULE_LIST_TO_TEXT(15)
TEV_MODULE_LIST_TO_TEXT(16)
TEV_MODULE_LIST_TO_TEXT(17)
TEV_MODULE_LIST_TO_TEXT(18)
TEV_MODULE_LIST_TO_TEXT(19)
TEV_MODULE_LIST_TO_TEXT(20)
TEV_MODULE_LIST_TO_TEXT(21)
TEV_MODULE_LIST_TO_TEXT(22)
TEV_MODULE_LIST_TO_TEXT(23)
TEV_MODULE_LIST_TO_TEXT(24)
TEV_MODULE_LIST_TO_TEXT(25)
TEV_MODULE_LIST_TO_TEXT(26)
TEV_MODULE_LIST_TO_TEXT(27)
TEV_MODULE_LIST_TO_TEXT(29)
TEV_MODULE_LIST_TO_TEXT(30)
TEV_MODULE_LIST_TO_TEXT(31)
#undef TEV_MODULE_LIST_TO_TEXT

bool splitTypeAnnotation(const std::string& text, std::string& name, std::string& inner)
{
    // Pairing the first "(" with the last ")" keeps nested annotations whole: "a(b(1),c(2))x"
    // gives the name "a" and the inner text "b(1),c(2)".
    const std::size_t open = text.find('(');
    if (open == std::string::npos) {
        name.clear();
        inner = text;
        return true;
    }
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    name = text.substr(0, open);
    // When the last ")" stands before the first "(", everything after the "(" is taken as the
    // inner text.
    inner = close > open ? text.substr(open + 1, close - open - 1) : text.substr(open + 1);
    return true;
}

bool readTypeAnnotation(const std::string& text, Type& type, std::string& inner)
{
    std::string name;
    if (!splitTypeAnnotation(text, name, inner))
        return false;
    // True means only that the text could be cut. Whether the type is the wanted one is for the
    // caller to check, as typedItem does by id.
    type = name.empty() ? Type() : Type::fromText(name);
    return true;
}

bool leadingTypeName(const std::string& text, std::string& name)
{
    const std::size_t open = text.find('(');
    if (open == std::string::npos || open == 0 || text.find(')') == std::string::npos)
        return false;
    name = text.substr(0, open);
    return true;
}

// Items are appended without clearing the vector, so callers pass an empty one; after a failure it
// may hold the items cut so far. "1, f(2,3) ,4" gives "1", "f(2,3)" and "4".
bool splitItems(const std::string& text, std::vector<std::string>& items)
{
    if (text.empty())
        return false;
    bool inQuote = false;
    std::int64_t depth = 0;
    std::size_t start = 0;
    bool appended = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Every double quote toggles the state, with no escape character. Inside quotes,
            // parentheses do not count towards the depth either.
            inQuote = !inQuote;
        } else if (!inQuote) {
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            } else if (c == ',' && depth == 0) {
                items.push_back(trimBlanks(text.substr(start, i - start)));
                start = i + 1;
                appended = true;
            }
        }
    }
    if (depth != 0)
        return false;
    // The text after the last comma is an item even when empty, so "1," gives "1" and "" and fails
    // a reader that expects one component.
    std::string last = trimBlanks(text.substr(start));
    if (appended || !last.empty())
        items.push_back(std::move(last));
    return true;
}

std::string trimBlanks(const std::string& text)
{
    static const char* const blanks = " \t\n\r";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return text;
    // A non-blank character exists at this point, so the search succeeds and last is never below
    // first.
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The generic lambda lets the component type choose the readComponent overload. For two ints,
// "1,x" stores the 1 before failing on "x"; the reset below turns the result into 0,0.
template <std::uint32_t Id>
Payload<Id> vectorFromText(const std::string& text, bool* ok)
{
    Payload<Id> components{};
    const bool success = readComponents(text, components, [](const std::string& item, auto& component) {
        return readComponent(item, component);
    });
    if (!success)
        components = {};
    return finish(ok, success, components);
}

#define TEV_MODULE_VECTOR_FROM_TEXT(ID) template Payload<ID> vectorFromText<ID>(const std::string&, bool*);
TEV_MODULE_VECTOR_FROM_TEXT(3)
TEV_MODULE_VECTOR_FROM_TEXT(4)
TEV_MODULE_VECTOR_FROM_TEXT(5)
TEV_MODULE_VECTOR_FROM_TEXT(7)
TEV_MODULE_VECTOR_FROM_TEXT(8)
TEV_MODULE_VECTOR_FROM_TEXT(9)
TEV_MODULE_VECTOR_FROM_TEXT(11)
TEV_MODULE_VECTOR_FROM_TEXT(12)
TEV_MODULE_VECTOR_FROM_TEXT(13)
TEV_MODULE_VECTOR_FROM_TEXT(15)
TEV_MODULE_VECTOR_FROM_TEXT(16)
TEV_MODULE_VECTOR_FROM_TEXT(17)
TEV_MODULE_VECTOR_FROM_TEXT(19)
TEV_MODULE_VECTOR_FROM_TEXT(20)
TEV_MODULE_VECTOR_FROM_TEXT(21)
#undef TEV_MODULE_VECTOR_FROM_TEXT

ColorRGB colorRGBFromText(const std::string& text, bool* ok)
{
    std::array<float, 3> c{};
    const bool success = readComponents(text, c, readColorComponent);
    return finish(ok, success, success ? ColorRGB{c[0], c[1], c[2]} : ColorRGB{});
}

// Accepts four numbers, or two items: an annotated RGB colour followed by a bare alpha. Any other
// count fails.
ColorRGBA colorRGBAFromText(const std::string& text, bool* ok)
{
    std::vector<std::string> items;
    bool success = splitItems(text, items);
    ColorRGBA color;
    if (success && items.size() == 4) {
        std::array<float, 4> c{};
        success = readComponents(text, c, readColorComponent);
        color = ColorRGBA{c[0], c[1], c[2], c[3]};
    } else if (success && items.size() == 2) {
        std::string inner;
        bool rgbOk = false;
        ColorRGB rgb;
        if (typedItem(items[0], TypeColorRGB, inner))
            rgb = colorRGBFromText(inner, &rgbOk);
        // Alpha is read only after the RGB part has succeeded.
        success = rgbOk && readColorComponent(items[1], color.a);
        color.r = rgb.r;
        color.g = rgb.g;
        color.b = rgb.b;
    } else {
        success = false;
    }
    // The zeros are spelled out because a default ColorRGBA has alpha 1.
    return finish(ok, success, success ? color : ColorRGBA{0.0f, 0.0f, 0.0f, 0.0f});
}

Matrix3f matrix3fFromText(const std::string& text, bool* ok)
{
    std::vector<std::string> items;
    Matrix3f matrix;
    bool success = splitItems(text, items) && items.size() == 3;
    // The loop ends at the first bad triple; row 2 fills elements 6 to 8.
    for (std::size_t row = 0; success && row < 3; ++row)
        success = readFloat3(items[row], &matrix.m[row * 3]);
    // A default Matrix3f is the identity, and earlier rows may already be written, so failure
    // needs an explicit fill with zeros.
    if (!success)
        matrix.m.fill(0.0f);
    return finish(ok, success, matrix);
}

Transform transformFromText(const std::string& text, bool* ok)
{
    std::vector<std::string> items;
    Transform transform;
    bool success = splitItems(text, items) && items.size() == 2;
    std::string inner;
    if (success)
        success = typedItem(items[0], TypeMatrix3f, inner);
    // The nested reader reports straight into `success`, which decides whether the translation is
    // read at all.
    if (success)
        transform.matrix = matrix3fFromText(inner, &success);
    if (success)
        success = readFloat3(items[1], transform.translation.data());
    if (!success) {
        transform.matrix.m.fill(0.0f);
        transform.translation.fill(0.0f);
    }
    return finish(ok, success, transform);
}

std::string stringFromText(const std::string& text, bool* ok)
{
    // The two quotes are dropped independently, so "a", with or without either quote, gives a. The
    // second emptiness check matters for a text that is a single quote: the first step has already
    // emptied it.
    std::string result = text;
    if (!result.empty() && result.front() == '"')
        result.erase(0, 1);
    if (!result.empty() && result.back() == '"')
        result.pop_back();
    if (ok)
        *ok = true;
    return result;
}

} // namespace Tev::Module
