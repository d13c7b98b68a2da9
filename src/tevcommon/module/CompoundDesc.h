// The shared descriptions of enumeration, struct and matrix types; built once,
// then shared by the metas and values of the type and never changed.
#pragma once

#include "module/Type.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tev::Module {

class Value;

struct CompoundDesc {
    CompoundDesc() = default;
    explicit CompoundDesc(std::string descName) : name(std::move(descName)) {}
    virtual ~CompoundDesc();

    std::string name;
};

struct EnumDesc : CompoundDesc {
    struct Entry {
        std::string name;
        std::int32_t value = 0;
        std::string label;
        std::string help;
    };

    using CompoundDesc::CompoundDesc;
    ~EnumDesc() override;

    // In order: the first entry's value is the enumeration's default.
    std::vector<Entry> entries;
};

struct StructDesc : CompoundDesc {
    struct Member {
        std::string name;
        Type type;
        // Shared with the members of struct values built from this description.
        std::shared_ptr<Value> defaultValue;
        std::string label;
        std::string help;
    };

    using CompoundDesc::CompoundDesc;
    ~StructDesc() override;

    // The first member description of that name (byte-wise), or empty.
    std::shared_ptr<const Member> member(const std::string& memberName) const;

    std::vector<std::shared_ptr<const Member>> members;
};

struct MatrixDesc {
    Type elementType;
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
};

} // namespace Tev::Module
