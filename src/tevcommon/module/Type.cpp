/*
 * Builds types, compares them, and converts them to and from text. A Type is an id, a qualifier
 * and, for kinds that need more, a meta object. The make functions pair an id with its meta; the
 * accessors cast the meta and give an empty result when it is of another kind. toText asks the
 * meta for its parts through virtual methods, while fromText cuts the text at "{", "<" and "[" and
 * builds the meta itself. Lists and matrices hold element types, so comparing, writing and reading
 * them calls back into Type.
 */
#include "module/Type.h"

#include "module/CompoundDesc.h"
#include "module/PluginDesc.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace Tev::Module {

Type::Type(std::uint32_t typeId, std::uint32_t typeQualifier, MetaSPtr typeMeta)
    : id(typeId)
    , qualifier(typeQualifier)
    , meta(std::move(typeMeta))
{
}

bool Type::operator==(const Type& other) const
{
    if (id != other.id || qualifier != other.qualifier)
        return false;
    // Metas are compared by content, so two types built separately can be equal; a type without a
    // meta equals only another without one.
    if (!meta)
        return !other.meta;
    return other.meta && meta->equals(*other.meta);
}

Type Type::listElementType() const
{
    if (const auto* list = dynamic_cast<const TypeMetaList*>(meta.get()))
        return list->elementType();
    return {};
}

std::uint64_t Type::listSize() const
{
    if (const auto* list = dynamic_cast<const TypeMetaList*>(meta.get()))
        return list->size();
    return 0;
}

std::shared_ptr<const EnumDesc> Type::enumDesc() const
{
    // The meta keeps its description as the compound base, so the enum description has to be cast
    // back; structDesc does the same.
    if (const auto* enumMeta = dynamic_cast<const TypeMetaEnum*>(meta.get()))
        return std::dynamic_pointer_cast<const EnumDesc>(enumMeta->description());
    return {};
}

std::shared_ptr<const StructDesc> Type::structDesc() const
{
    if (const auto* structMeta = dynamic_cast<const TypeMetaStruct*>(meta.get()))
        return std::dynamic_pointer_cast<const StructDesc>(structMeta->description());
    return {};
}

std::shared_ptr<const MatrixDesc> Type::matrixDesc() const
{
    if (const auto* matrixMeta = dynamic_cast<const TypeMetaMatrix*>(meta.get()))
        return matrixMeta->description();
    return {};
}

std::shared_ptr<const PluginDesc> Type::pluginDesc() const
{
    if (const auto* pluginMeta = dynamic_cast<const TypeMetaPlugin*>(meta.get()))
        return pluginMeta->description();
    return {};
}

Type Type::makeEnum(std::shared_ptr<const EnumDesc> desc, std::uint32_t qualifier)
{
    return Type(TypeEnum, qualifier, std::make_shared<TypeMetaEnum>(std::move(desc)));
}

Type Type::makeStruct(std::shared_ptr<const StructDesc> desc, std::uint32_t qualifier)
{
    return Type(TypeStruct, qualifier, std::make_shared<TypeMetaStruct>(std::move(desc)));
}

Type Type::makeMatrix(std::shared_ptr<const MatrixDesc> desc, std::uint32_t qualifier)
{
    return Type(TypeMatrix, qualifier, std::make_shared<TypeMetaMatrix>(std::move(desc)));
}

// A list made here carries no qualifier of its own. PropertyDesc::accepts reads size 0 as any
// length.
Type Type::makeList(const Type& elementType, std::uint64_t size)
{
    return Type(TypeList, QualifierNone, std::make_shared<TypeMetaList>(elementType, size));
}

Type Type::makePlugin(std::shared_ptr<const PluginDesc> desc, std::uint32_t qualifier)
{
    return Type(TypePlugin, qualifier, std::make_shared<TypeMetaPlugin>(std::move(desc)));
}

std::string Type::toText(const Type& type)
{
    // A plug-in type is written as the bare name of its description, without the qualifier; only
    // one without a description goes on to the general form.
    if (type.id == TypePlugin) {
        if (const auto desc = type.pluginDesc())
            return desc->name;
    }

    // The parts follow in a fixed order: type name, "{compound}", "<element>", then one "[n]" per
    // dimension. A list T of three E becomes "T<E>[3]", and a 3 by 4 matrix ends in "[3][4]".
    std::string text = typeIdName(type.id);
    if (type.meta) {
        const std::string compoundName = type.meta->name();
        if (!compoundName.empty())
            text += "{" + compoundName + "}";
        const std::string element = type.meta->elementText();
        if (!element.empty())
            text += "<" + element + ">";
        const std::uint64_t count = type.meta->dimensionCount();
        for (std::uint64_t i = 0; i < count; ++i)
            text += "[" + std::to_string(type.meta->dimension(i)) + "]";
    }

    if (type.qualifier != QualifierNone) {
        const char* word = type.qualifier == Uniform ? "uniform" : type.qualifier == Varying ? "varying" : "";
        text = std::string(word) + " " + text;
    }
    return text;
}

namespace {

constexpr std::size_t npos = std::string::npos;

// The leading unsigned decimal of a dimension piece, as strtoull reads it.
bool readDimension(const std::string& piece, std::uint64_t& value)
{
    // An empty piece comes from "[]" and means size 0.
    if (piece.empty()) {
        value = 0;
        return true;
    }
    const char* begin = piece.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(begin, &end, 10);
    // Fails when no number starts the piece or when it is too large; "3x" still reads as 3.
    if (end == begin || errno == ERANGE)
        return false;
    value = static_cast<std::uint64_t>(number);
    return true;
}

// The text from just after `open` up to the last `close` found searching
// backwards from `searchFrom`; the rest of the text when there is none.
std::string enclosedText(const std::string& text, std::size_t open, char close, std::size_t searchFrom)
{
    const std::size_t first = open + 1;
    std::size_t found = npos;
    // In "T<E>[3]" the search runs back from just before "[" and finds ">" at 3, so the result is
    // "E". A limit at or before the first enclosed character searches nothing.
    if (searchFrom != npos && searchFrom > first) {
        found = text.rfind(close, searchFrom - 1);
    } else if (searchFrom == npos) {
        found = text.rfind(close);
    }
    // Without a usable closing character the rest of the text is taken, so "T<E" also gives "E".
    if (found == npos || found < first)
        return text.substr(first);
    return text.substr(first, found - first);
}

} // namespace

Type Type::fromText(const std::string& text)
{
    const std::size_t blank = text.find(' ');
    const std::size_t brace = text.find('{');
    const std::size_t angle = text.find('<', brace == npos ? 0 : brace);
    const std::size_t bracket = text.find('[');
    std::size_t typeEnd = text.size();
    for (const std::size_t pos : {bracket, angle, brace}) {
        if (pos != npos && pos < typeEnd)
            typeEnd = pos;
    }

    std::size_t nameStart = 0;
    // "uniform T" has its blank at 7, so the name starts at 8. An unknown word before the blank is
    // cut off too and leaves the qualifier at none.
    if (brace == npos && blank != npos)
        nameStart = blank + 1;
    // The test keeps the length from wrapping around when the blank lies beyond the end of the
    // name.
    const std::string typeName = nameStart < typeEnd ? text.substr(nameStart, typeEnd - nameStart) : std::string();
    const std::uint32_t id = typeIdFromName(typeName);

    std::uint32_t qualifier = QualifierNone;
    if (blank != npos) {
        const std::string word = text.substr(0, blank);
        if (word == "uniform")
            qualifier = Uniform;
        else if (word == "varying")
            qualifier = Varying;
    }

    MetaSPtr meta;
    if (brace != npos || angle != npos || bracket != npos) {
        std::string compoundName;
        if (brace != npos) {
            std::size_t limit = npos;
            if (bracket != npos && (angle == npos || bracket < angle))
                limit = bracket;
            else if (angle != npos)
                limit = angle;
            compoundName = enclosedText(text, brace, '}', limit);
        }

        std::string elementText;
        if (angle != npos)
            elementText = enclosedText(text, angle, '>', bracket);

        std::vector<std::uint64_t> dimensions;
        if (bracket != npos) {
            // Taken from after the first "[" to the last "]", "[3][4]" becomes "3][4", and
            // splitting at "][" gives 3 and 4.
            const std::size_t first = bracket + 1;
            const std::size_t last = text.rfind(']');
            const std::string inner = (last == npos || last < first) ? text.substr(first) : text.substr(first, last - first);
            for (const std::string& piece : splitAt(inner, "][", false)) {
                std::uint64_t value = 0;
                // The first unreadable piece ends the list but keeps the sizes before it; the list
                // and matrix builders then check how many there are.
                if (!readDimension(piece, value))
                    break;
                dimensions.push_back(value);
            }
        }

        // Enum and struct metas get a new description made from the name alone, which is enough
        // for comparison, as that goes by name. Ids not listed here get no meta, so their brackets
        // have no effect.
        switch (id) {
        case TypeList:
            meta = listMetaFromText(elementText, dimensions);
            break;
        case TypeEnum:
            meta = std::make_shared<TypeMetaEnum>(std::make_shared<EnumDesc>(compoundName));
            break;
        case TypeStruct:
            meta = std::make_shared<TypeMetaStruct>(std::make_shared<StructDesc>(compoundName));
            break;
        case TypeMatrix:
            meta = matrixMetaFromText(elementText, dimensions);
            break;
        default:
            break;
        }
    }

    if (meta)
        return Type(id, qualifier, std::move(meta));
    // Ids from TypeList to TypeMatrix need a meta, so text without a readable one gives an empty
    // type. The test depends on the order of the id values: a new kind placed between them falls
    // under the same rule.
    if (id >= TypeList && id <= TypeMatrix)
        return {};
    return Type(id, qualifier);
}

std::vector<std::string> splitAt(const std::string& text, const std::string& delimiter, bool skipEmpty)
{
    std::vector<std::string> pieces;
    // An empty delimiter would be found at the same place again and again, and the loop would not
    // end.
    if (delimiter.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    std::size_t start = 0;
    // The part after the last delimiter is added too: with empty pieces kept, "3][" gives "3" and
    // "", where split would leave out the last piece.
    while (true) {
        const std::size_t found = text.find(delimiter, start);
        const std::string piece = text.substr(start, found == npos ? npos : found - start);
        if (!skipEmpty || !piece.empty())
            pieces.push_back(piece);
        if (found == npos)
            break;
        start = found + delimiter.size();
    }
    return pieces;
}

std::shared_ptr<const Type::TypeMetaList> listMetaFromText(const std::string& elementText,
                                                           const std::vector<std::uint64_t>& dimensions)
{
    Type elementType;
    // A list without element text keeps a default element type, but element text that cannot be
    // read refuses the whole meta.
    if (!elementText.empty()) {
        elementType = Type::fromText(elementText);
        if (elementType.id == TypeNone)
            return {};
    }
    if (dimensions.size() != 1)
        return {};
    return std::make_shared<Type::TypeMetaList>(elementType, dimensions[0]);
}

std::shared_ptr<const Type::TypeMetaMatrix> matrixMetaFromText(const std::string& elementText,
                                                               const std::vector<std::uint64_t>& dimensions)
{
    const Type elementType = Type::fromText(elementText);
    // A matrix needs a readable element type and exactly two sizes, rows first: "[3][4]" is 3 rows
    // by 4 columns.
    if (elementType.id == TypeNone || dimensions.size() != 2)
        return {};
    auto desc = std::make_shared<MatrixDesc>();
    desc->elementType = elementType;
    desc->rows = dimensions[0];
    desc->columns = dimensions[1];
    return std::make_shared<Type::TypeMetaMatrix>(std::move(desc));
}

// ---- Metas ---------------------------------------------------------------

Type::Meta::~Meta() = default;

Type::TypeMetaCompound::TypeMetaCompound(std::shared_ptr<const CompoundDesc> desc)
    : m_desc(std::move(desc))
{
}

Type::TypeMetaCompound::~TypeMetaCompound() = default;

bool Type::TypeMetaCompound::equals(const Meta& other) const
{
    // Enum and struct metas share this base, so one of each with the same name is equal here; Type
    // compares the ids first and so keeps them apart.
    const auto* compound = dynamic_cast<const TypeMetaCompound*>(&other);
    if (!compound || !m_desc || !compound->m_desc)
        return compound && !m_desc && !compound->m_desc;
    return m_desc->name == compound->m_desc->name;
}

std::string Type::TypeMetaCompound::name() const
{
    return m_desc ? m_desc->name : std::string();
}

std::string Type::TypeMetaCompound::elementText() const
{
    return {};
}

std::uint64_t Type::TypeMetaCompound::dimensionCount() const
{
    return 0;
}

std::uint64_t Type::TypeMetaCompound::dimension(std::uint64_t) const
{
    return 0;
}

Type::TypeMetaEnum::TypeMetaEnum(std::shared_ptr<const EnumDesc> desc)
    : TypeMetaCompound(std::move(desc))
{
}

Type::TypeMetaEnum::~TypeMetaEnum() = default;

Type::TypeMetaStruct::TypeMetaStruct(std::shared_ptr<const StructDesc> desc)
    : TypeMetaCompound(std::move(desc))
{
}

Type::TypeMetaStruct::~TypeMetaStruct() = default;

Type::TypeMetaList::TypeMetaList(const Type& elementType, std::uint64_t size)
    : m_elementType(elementType)
    , m_size(size)
{
}

Type::TypeMetaList::~TypeMetaList() = default;

bool Type::TypeMetaList::equals(const Meta& other) const
{
    const auto* list = dynamic_cast<const TypeMetaList*>(&other);
    // The sizes must match exactly, so a list of size 0 differs from one of size 3, although
    // PropertyDesc::accepts lets size 0 stand for any length.
    return list && m_elementType == list->m_elementType && m_size == list->m_size;
}

std::string Type::TypeMetaList::name() const
{
    return {};
}

std::string Type::TypeMetaList::elementText() const
{
    return Type::toText(m_elementType);
}

std::uint64_t Type::TypeMetaList::dimensionCount() const
{
    return 1;
}

std::uint64_t Type::TypeMetaList::dimension(std::uint64_t index) const
{
    return index == 0 ? m_size : 0;
}

Type::TypeMetaMatrix::TypeMetaMatrix(std::shared_ptr<const MatrixDesc> desc)
    : m_desc(std::move(desc))
{
}

Type::TypeMetaMatrix::~TypeMetaMatrix() = default;

bool Type::TypeMetaMatrix::equals(const Meta& other) const
{
    const auto* matrix = dynamic_cast<const TypeMetaMatrix*>(&other);
    if (!matrix || !m_desc || !matrix->m_desc)
        return matrix && !m_desc && !matrix->m_desc;
    // Descriptions are compared by value, so two separate ones of the same shape and element type
    // are equal.
    return m_desc->rows == matrix->m_desc->rows && m_desc->columns == matrix->m_desc->columns
        && m_desc->elementType == matrix->m_desc->elementType;
}

std::string Type::TypeMetaMatrix::name() const
{
    return {};
}

std::string Type::TypeMetaMatrix::elementText() const
{
    return m_desc ? Type::toText(m_desc->elementType) : std::string();
}

std::uint64_t Type::TypeMetaMatrix::dimensionCount() const
{
    // Stays two without a description; dimension then gives 0 for both, and toText writes
    // "[0][0]".
    return 2;
}

std::uint64_t Type::TypeMetaMatrix::dimension(std::uint64_t index) const
{
    if (!m_desc)
        return 0;
    return index == 0 ? m_desc->rows : index == 1 ? m_desc->columns : 0;
}

// ---- Descriptions -----------------------------------------------------------

CompoundDesc::~CompoundDesc() = default;
EnumDesc::~EnumDesc() = default;
StructDesc::~StructDesc() = default;

// The first match wins; empty entries are skipped, and no match gives an empty pointer.
std::shared_ptr<const StructDesc::Member> StructDesc::member(const std::string& memberName) const
{
    for (const auto& candidate : members) {
        if (candidate && candidate->name == memberName)
            return candidate;
    }
    return {};
}

} // namespace Tev::Module
