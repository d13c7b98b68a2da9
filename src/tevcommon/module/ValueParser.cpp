/*
 * Turns text into typed payloads by recursive descent. valueFromText settles the type first, from
 * the text's annotation or else the expected type, then dispatches on its id to a reader for that
 * kind. The list, matrix and struct readers split their text into items and call back into
 * valueFromText, except that lists of bool, int, uint, float, double or string read their items
 * directly. Each valueFromText call counts against a per-thread nesting limit. Success travels
 * through the optional ok pointer, since a null payload can also mean void.
 */
#include "module/ValueParser.h"

#include "module/PluginDesc.h"
#include "module/TextConversion.h"
#include "module/ValueText.h"

namespace Tev::Module {

namespace {

// Texts nest through lists, structs and matrices; a limit keeps a hostile
// text from exhausting the stack.
constexpr int kMaxNesting = 200;
// Per thread, so parses running side by side do not add to each other's depth.
thread_local int t_nesting = 0;

// Counts one valueFromText call for as long as the object lives; the destructor takes it back on
// every return path, exceptions included.
class NestingGuard {
public:
    NestingGuard() { ++t_nesting; }
    ~NestingGuard() { --t_nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    // The guard has already counted its own call, so 200 nested calls pass and the 201st is
    // refused.
    bool tooDeep() const { return t_nesting > kMaxNesting; }
};

template <typename T>
struct IsArray : std::false_type {};
template <typename T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

void setOk(bool* ok, bool value)
{
    if (ok)
        *ok = value;
}

// Builds the payload with a bare Type(id), so a qualifier on the expected type is not carried
// over: text read for a uniform float yields a float of qualifier none.
template <typename T>
std::unique_ptr<Value::Data> plainData(std::uint32_t id, const T& value, bool success, bool* ok)
{
    setOk(ok, success);
    return success ? makeData(Type(id), value) : nullptr;
}

// Reads a list item without looking for a type annotation first. The last branch takes any
// remaining Id as a string, so callers must limit Id to the six plain types.
template <std::uint32_t Id>
bool readPlainItem(const std::string& item, Payload<Id>& out)
{
    bool ok = false;
    if constexpr (Id == TypeBool)
        out = boolFromText(item, &ok);
    else if constexpr (Id == TypeInt)
        out = intFromText(item, &ok);
    else if constexpr (Id == TypeUInt)
        out = uintFromText(item, &ok);
    else if constexpr (Id == TypeFloat)
        out = floatFromText(item, &ok);
    else if constexpr (Id == TypeDouble)
        out = doubleFromText(item, &ok);
    else
        out = stringFromText(item, &ok);
    return ok;
}

std::unique_ptr<Value::Data> readEnum(const std::string& inner, const Type& resolved, bool* ok)
{
    bool success = false;
    const Enum value = enumFromText(inner, resolved, &success);
    setOk(ok, success);
    return success ? makeData(Type::makeEnum(resolved.enumDesc(), Type::QualifierNone), value) : nullptr;
}

std::unique_ptr<Value::Data> readList(const std::string& inner, const Type& resolved, bool* ok)
{
    const Type elementType = resolved.listElementType();
    std::unique_ptr<Value::Data> result;
    bool success = false;
    // Lists of void or of lists are refused here; listFromText has no instantiation for these two
    // ids.
    if (elementType.id != TypeVoid && elementType.id != TypeList) {
        // Turns the runtime element id into a compile-time constant for the template. If the
        // visitor does not run the lambda, success stays false and the text is refused.
        visitListElementId(elementType.id, [&](auto idConstant) {
            constexpr std::uint32_t id = decltype(idConstant)::value;
            auto list = listFromText<id>(inner, elementType, &success);
            if (success) {
                // The count comes from the items read, whatever size the expected type names:
                // three items give a list of size 3. It is taken before the list is moved away.
                const Type listType = Type::makeList(Type(id), list.size());
                result = makeData(listType, std::move(list));
            }
        });
    }
    setOk(ok, success);
    return result;
}

} // namespace

std::unique_ptr<Value::Data> valueFromText(const std::string& text, const Type& expectedType, bool* ok)
{
    // Cases that return without setting ok themselves, such as void and an empty plugin text, rely
    // on this initial true; every break out of the switch ends at the false at the bottom.
    setOk(ok, true);
    const NestingGuard nesting;
    Type annotation;
    std::string inner;
    if (nesting.tooDeep() || !readTypeAnnotation(text, annotation, inner)) {
        setOk(ok, false);
        return nullptr;
    }
    const Type resolved = annotation.id != TypeNone ? annotation : expectedType;

    bool success = false;
    switch (resolved.id) {
    case TypeNone: {
        std::string name;
        // With no type from either source, the text has to supply a known type name. The second
        // call gets a nonzero id, so it cannot land in this case again, but it uses up one more
        // nesting level.
        if (leadingTypeName(inner, name)) {
            const std::uint32_t id = typeIdFromName(name);
            if (id != TypeNone)
                return valueFromText(inner, Type(id), ok);
        }
        break;
    }
    case TypeVoid:
        if (inner == "void")
            return nullptr;
        break;
    case TypeBool: {
        const bool value = boolFromText(inner, &success);
        return plainData(TypeBool, value, success, ok);
    }
    case TypeInt: {
        const std::int32_t value = intFromText(inner, &success);
        return plainData(TypeInt, value, success, ok);
    }
    case TypeUInt: {
        const std::uint32_t value = uintFromText(inner, &success);
        return plainData(TypeUInt, value, success, ok);
    }
    case TypeFloat: {
        const float value = floatFromText(inner, &success);
        return plainData(TypeFloat, value, success, ok);
    }
    case TypeDouble: {
        const double value = doubleFromText(inner, &success);
        return plainData(TypeDouble, value, success, ok);
    }
    case TypeColorRGB: {
        const ColorRGB value = colorRGBFromText(inner, &success);
        return plainData(TypeColorRGB, value, success, ok);
    }
    case TypeColorRGBA: {
        const ColorRGBA value = colorRGBAFromText(inner, &success);
        return plainData(TypeColorRGBA, value, success, ok);
    }
    case TypeMatrix3f: {
        const Matrix3f value = matrix3fFromText(inner, &success);
        return plainData(TypeMatrix3f, value, success, ok);
    }
    case TypeTransform: {
        const Transform value = transformFromText(inner, &success);
        return plainData(TypeTransform, value, success, ok);
    }
    case TypeString: {
        const std::string value = stringFromText(inner, &success);
        return plainData(TypeString, value, success, ok);
    }
    case TypePlugin:
        if (inner.empty())
            return makePluginData(nullptr);
        break;
    case TypeList:
        return readList(inner, resolved, ok);
    case TypeEnum:
        return readEnum(inner, resolved, ok);
    case TypeStruct: {
        Struct value = structFromText(inner, resolved, &success);
        setOk(ok, success);
        return success ? makeData(Type::makeStruct(resolved.structDesc(), Type::QualifierNone), std::move(value))
                       : nullptr;
    }
    case TypeMatrix: {
        Matrix value = matrixFromText(inner, resolved, &success);
        setOk(ok, success);
        return success ? makeData(Type::makeMatrix(resolved.matrixDesc(), Type::QualifierNone), std::move(value))
                       : nullptr;
    }
    default: {
        // The vector ids.
        std::unique_ptr<Value::Data> result;
        // Only ids whose payload is a std::array can produce a result; for others, or for
        // unreadable components, it stays null and the refusal below applies.
        visitPayloadId(resolved.id, [&](auto idConstant) {
            constexpr std::uint32_t id = decltype(idConstant)::value;
            if constexpr (IsArray<Payload<id>>::value) {
                const auto value = vectorFromText<id>(inner, &success);
                result = plainData(id, value, success, ok);
            }
        });
        if (result)
            return result;
        break;
    }
    }
    setOk(ok, false);
    return nullptr;
}

std::unique_ptr<Value::Data> parseValue(const std::string& text, const Type& expectedType, bool* ok)
{
    return valueFromText(text, expectedType, ok);
}

template <std::uint32_t Id>
ListPayload<Id> listFromText(const std::string& text, const Type& elementType, bool* ok)
{
    setOk(ok, false);
    // An empty text is a valid empty list, whereas the matrix and struct readers refuse it.
    if (text.empty()) {
        setOk(ok, true);
        return {};
    }
    std::vector<std::string> items;
    if (!splitItems(text, items))
        return {};

    ListPayload<Id> list;
    for (const std::string& item : items) {
        bool itemOk = false;
        if constexpr (Id == TypeNone) {
            auto data = valueFromText(item, elementType, &itemOk);
            if (!itemOk)
                return {};
            list.push_back(Value(std::move(data)));
        } else if constexpr (Id == TypeBool || Id == TypeInt || Id == TypeUInt || Id == TypeFloat
                             || Id == TypeDouble || Id == TypeString) {
            Payload<Id> element{};
            if (!readPlainItem<Id>(item, element))
                return {};
            list.push_back(element);
        } else {
            // Items of other element types name their own type; one of
            // another type does not fit the list and refuses it whole.
            auto data = valueFromText(item, Type(), &itemOk);
            // The cast also gives null for null data, so a void item is refused here although its
            // own read succeeded.
            const auto* typed = dynamic_cast<const Value::DataT<Payload<Id>>*>(data.get());
            if (!itemOk || !typed)
                return {};
            list.push_back(typed->payload);
        }
    }
    setOk(ok, true);
    return list;
}

#define TEV_MODULE_LIST_FROM_TEXT(ID) \
    template ListPayload<ID> listFromText<ID>(const std::string&, const Type&, bool*);
// Ids 1 and 28, void and list, are absent, in step with the test in readList; an id newly admitted
// there needs an entry here to link.
TEV_MODULE_LIST_FROM_TEXT(0)
TEV_MODULE_LIST_FROM_TEXT(2)
TEV_MODULE_LIST_FROM_TEXT(3)
TEV_MODULE_LIST_FROM_TEXT(4)
TEV_MODULE_LIST_FROM_TEXT(5)
TEV_MODULE_LIST_FROM_TEXT(6)
TEV_MODULE_LIST_FROM_TEXT(7)
TEV_MODULE_LIST_FROM_TEXT(8)
TEV_MODULE_LIST_FROM_TEXT(9)
TEV_MODULE_LIST_FROM_TEXT(10)
TEV_MODULE_LIST_FROM_TEXT(11)
TEV_MODULE_LIST_FROM_TEXT(12)
TEV_MODULE_LIST_FROM_TEXT(13)
TEV_MODULE_LIST_FROM_TEXT(14)
TEV_MODULE_LIST_FROM_TEXT(15)
TEV_MODULE_LIST_FROM_TEXT(16)
TEV_MODULE_LIST_FROM_TEXT(17)
TEV_MODULE_LIST_FROM_TEXT(18)
TEV_MODULE_LIST_FROM_TEXT(19)
TEV_MODULE_LIST_FROM_TEXT(20)
TEV_MODULE_LIST_FROM_TEXT(21)
TEV_MODULE_LIST_FROM_TEXT(22)
TEV_MODULE_LIST_FROM_TEXT(23)
TEV_MODULE_LIST_FROM_TEXT(24)
TEV_MODULE_LIST_FROM_TEXT(25)
TEV_MODULE_LIST_FROM_TEXT(26)
TEV_MODULE_LIST_FROM_TEXT(27)
TEV_MODULE_LIST_FROM_TEXT(29)
TEV_MODULE_LIST_FROM_TEXT(30)
TEV_MODULE_LIST_FROM_TEXT(31)
#undef TEV_MODULE_LIST_FROM_TEXT

Matrix matrixFromText(const std::string& text, const Type& type, bool* ok)
{
    setOk(ok, false);
    std::vector<std::string> items;
    if (text.empty() || !splitItems(text, items))
        return {};
    const auto desc = type.matrixDesc();
    std::uint64_t count = 0;
    // The item count must equal the described element count before a Matrix is built, so a 2 by 3
    // matrix takes exactly six items.
    if (!desc || !matrixElementCount(*desc, count) || items.size() != count)
        return {};

    Matrix matrix(desc);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A void item counts as readable with null data, so it empties its element instead of
        // keeping the default.
        bool itemOk = false;
        auto data = valueFromText(items[i], desc->elementType, &itemOk);
        if (itemOk)
            matrix.elements()[i] = Value(std::move(data));
    }
    setOk(ok, true);
    return matrix;
}

Struct structFromText(const std::string& text, const Type& type, bool* ok)
{
    setOk(ok, false);
    std::vector<std::string> items;
    if (text.empty() || !splitItems(text, items))
        return {};
    const auto desc = type.structDesc();
    if (!desc)
        return {};

    Struct value(desc);
    for (const std::string& item : items) {
        // The first equals sign ends the name and later ones belong to the value: gain=float(1.5)
        // gives the name gain and the text float(1.5). Items without a sign, or with an unreadable
        // value, are skipped while the struct still succeeds.
        const std::size_t equals = item.find('=');
        if (item.empty() || equals == std::string::npos)
            continue;
        const std::string name = item.substr(0, equals);
        bool itemOk = false;
        auto data = valueFromText(item.substr(equals + 1), Type(), &itemOk);
        if (!itemOk)
            continue;

        if (const auto member = value.member(name)) {
            // A fresh value object: the old one may be the description's default.
            member->value = std::make_shared<Value>(std::move(data));
        } else {
            // An unknown name extends this struct value with a new member, whose default is the
            // value just read.
            auto memberDesc = std::make_shared<StructDesc::Member>();
            memberDesc->name = name;
            // The type must be read before data is moved away; a void value gives type id 0.
            memberDesc->type = data ? data->type : Type();
            memberDesc->defaultValue = std::make_shared<Value>(std::move(data));
            value.addMember(std::move(memberDesc));
        }
    }
    setOk(ok, true);
    return value;
}

Enum enumFromText(const std::string& text, const Type& type, bool* ok)
{
    bool success = false;
    // Empty text never reaches intFromText, so success stays false and the text is refused rather
    // than read as 0.
    const std::int32_t number = text.empty() ? 0 : intFromText(text, &success);
    setOk(ok, success);
    return success ? Enum(type.enumDesc(), number) : Enum();
}

} // namespace Tev::Module
