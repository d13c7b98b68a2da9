// The type descriptor carried by every typed value and property description:
// a type id, a qualifier and the shared meta that completes compound types.
#pragma once

#include "module/TypeId.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tev::Module {

struct CompoundDesc;
struct EnumDesc;
struct StructDesc;
struct MatrixDesc;
class PluginDesc;

struct Type {
    enum Qualifier : std::uint32_t { QualifierNone = 0, Uniform = 1, Varying = 2 };

    class Meta;
    class TypeMetaCompound;
    class TypeMetaEnum;
    class TypeMetaStruct;
    class TypeMetaList;
    class TypeMetaMatrix;
    class TypeMetaPlugin;
    using MetaSPtr = std::shared_ptr<const Meta>;

    Type() = default;
    explicit Type(std::uint32_t typeId, std::uint32_t typeQualifier = QualifierNone, MetaSPtr typeMeta = {});

    std::uint32_t id = TypeNone;
    std::uint32_t qualifier = QualifierNone;
    MetaSPtr meta;

    // Structural equality: ids, qualifiers and metas (recursively through
    // list and matrix element types).
    bool operator==(const Type& other) const;
    bool operator!=(const Type& other) const { return !(*this == other); }

    // The element type of a list meta; {0, none, no meta} for anything else.
    Type listElementType() const;
    // The fixed element count of a list meta (0: not fixed, or no list meta).
    std::uint64_t listSize() const;

    // The description behind the meta when the meta is of the matching class.
    std::shared_ptr<const EnumDesc> enumDesc() const;
    std::shared_ptr<const StructDesc> structDesc() const;
    std::shared_ptr<const MatrixDesc> matrixDesc() const;
    std::shared_ptr<const PluginDesc> pluginDesc() const;

    static Type makeEnum(std::shared_ptr<const EnumDesc> desc, std::uint32_t qualifier);
    static Type makeStruct(std::shared_ptr<const StructDesc> desc, std::uint32_t qualifier);
    static Type makeMatrix(std::shared_ptr<const MatrixDesc> desc, std::uint32_t qualifier);
    static Type makeList(const Type& elementType, std::uint64_t size);
    static Type makePlugin(std::shared_ptr<const PluginDesc> desc, std::uint32_t qualifier);

    // The one-line type text, e.g. "uniform list<float>[4]" or "enum{Blend}".
    static std::string toText(const Type& type);
    // Reads a type text; an unreadable text gives a type with id 0. Never throws.
    static Type fromText(const std::string& text);
};

// Abstract base of the shared, immutable descriptions of compound types.
class Type::Meta {
public:
    virtual ~Meta();
    virtual bool equals(const Meta& other) const = 0;
    virtual std::string name() const = 0;
    virtual std::string elementText() const = 0;
    virtual std::uint64_t dimensionCount() const = 0;
    virtual std::uint64_t dimension(std::uint64_t index) const = 0;
};

// Meta of a named compound type (enumeration or struct): equal by name.
class Type::TypeMetaCompound : public Type::Meta {
public:
    explicit TypeMetaCompound(std::shared_ptr<const CompoundDesc> desc);
    ~TypeMetaCompound() override;

    bool equals(const Meta& other) const override;
    std::string name() const override;
    std::string elementText() const override;
    std::uint64_t dimensionCount() const override;
    std::uint64_t dimension(std::uint64_t index) const override;

    const std::shared_ptr<const CompoundDesc>& description() const { return m_desc; }

private:
    std::shared_ptr<const CompoundDesc> m_desc;
};

class Type::TypeMetaEnum : public Type::TypeMetaCompound {
public:
    explicit TypeMetaEnum(std::shared_ptr<const EnumDesc> desc);
    ~TypeMetaEnum() override;
};

class Type::TypeMetaStruct : public Type::TypeMetaCompound {
public:
    explicit TypeMetaStruct(std::shared_ptr<const StructDesc> desc);
    ~TypeMetaStruct() override;
};

// Meta of a list: its element type and a fixed element count (0: any length).
class Type::TypeMetaList : public Type::Meta {
public:
    TypeMetaList(const Type& elementType, std::uint64_t size);
    ~TypeMetaList() override;

    bool equals(const Meta& other) const override;
    std::string name() const override;
    std::string elementText() const override;
    std::uint64_t dimensionCount() const override;
    std::uint64_t dimension(std::uint64_t index) const override;

    const Type& elementType() const { return m_elementType; }
    std::uint64_t size() const { return m_size; }

private:
    Type m_elementType;
    std::uint64_t m_size = 0;
};

// Meta of a matrix type: its element type, rows and columns.
class Type::TypeMetaMatrix : public Type::Meta {
public:
    explicit TypeMetaMatrix(std::shared_ptr<const MatrixDesc> desc);
    ~TypeMetaMatrix() override;

    bool equals(const Meta& other) const override;
    std::string name() const override;
    std::string elementText() const override;
    std::uint64_t dimensionCount() const override;
    std::uint64_t dimension(std::uint64_t index) const override;

    const std::shared_ptr<const MatrixDesc>& description() const { return m_desc; }

private:
    std::shared_ptr<const MatrixDesc> m_desc;
};

// Cuts a text at every occurrence of a non-empty delimiter text.
std::vector<std::string> splitAt(const std::string& text, const std::string& delimiter, bool skipEmpty);

// Builders of list and matrix metas from the parts of a type text; empty on failure.
std::shared_ptr<const Type::TypeMetaList> listMetaFromText(const std::string& elementText,
                                                           const std::vector<std::uint64_t>& dimensions);
std::shared_ptr<const Type::TypeMetaMatrix> matrixMetaFromText(const std::string& elementText,
                                                               const std::vector<std::uint64_t>& dimensions);

} // namespace Tev::Module
