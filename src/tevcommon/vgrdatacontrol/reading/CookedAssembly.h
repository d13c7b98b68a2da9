// Reads a cooked binary assembly held in memory: checks its header, walks its
// blocks, joins the data entries into one unpacked buffer and turns every
// graph-definition entry into a definition whose lists point into that buffer.
// The bytes are untrusted: every offset, count and size is checked before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qmx::Asm {

struct ErrorMessage {
    int severity = 0;
    int code = 0;
    std::string text;
};

class ErrorList {
public:
    void push(int severity, int code, const std::string& text) { m_messages.push_back({severity, code, text}); }
    const std::vector<ErrorMessage>& messages() const { return m_messages; }
    bool empty() const { return m_messages.empty(); }
    void clear() { m_messages.clear(); }

private:
    std::vector<ErrorMessage> m_messages;
};

// The joined data entries of one assembly. `data` points either into the
// caller's assembly bytes or at `buffer`; `size` is the number of readable
// bytes there, so offsets read from the assembly can be checked.
struct UnpackedData {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    std::string buffer;
};

// Pointer to `offset` bytes into the unpacked data, or null when the offset
// lies beyond it.
const uint8_t* resolveOffset(const UnpackedData& unpacked, uint32_t offset);

// The text a node record refers to: a 32-bit count of UTF-16 code units, then
// each unit in the low half of a 32-bit word. False when the block does not
// fit in the data or a word is no code unit.
bool readAssemblyText(const UnpackedData& unpacked, uint32_t offset, std::u16string& text);

struct InputBinding {
    int kind = 0;
    bool flag = false;
    int index = -1;
    uint32_t value = 0;
};

struct GraphVariant {
    uint32_t firstId = 0;
    int secondId = -1;
    std::vector<const uint8_t*> nodes;
    std::vector<InputBinding> inputBindings;
    const uint8_t* extra = nullptr;
};

struct GraphOutput {
    int type = 0;
    uint32_t identifier = 0;
};

struct GraphDefinition {
    ErrorList* errors = nullptr;
    std::vector<uint32_t> inputIdentifiers;
    std::vector<GraphOutput> outputs;
    std::vector<GraphVariant> variants;
};

struct LoadedGraph {
    std::shared_ptr<const UnpackedData> unpacked;
    GraphDefinition definition;
    uint32_t uid = 0;
    uint64_t index = 0;
    int userValue = 0;
    int version = 0;
};

// Checks the fixed header; reports the first failing check to `errors`.
class HeaderReader {
public:
    HeaderReader(ErrorList& errors, const uint8_t* data, uint64_t size);

    bool isValid() const { return m_valid; }
    const uint8_t* data() const { return m_data; }
    // Bytes that belong to the assembly: the given size, or the recorded total
    // when the caller did not know the size.
    uint64_t limit() const { return m_limit; }
    int majorVersion() const { return m_majorVersion; }
    uint32_t uid() const;
    uint32_t headerSize() const;

private:
    ErrorList& m_errors;
    bool m_valid = false;
    uint64_t m_limit = 0;
    const uint8_t* m_data = nullptr;
    int m_majorVersion = 0;
};

struct BlockEntry {
    enum Kind { Other = 0, Data = 1, Definition = 2, Extra = 3 };
    int kind = Other;
    uint32_t word = 0;
    uint32_t offset = 0;
    uint64_t size = 0;
};

// A cursor on one block of the chain.
class BlockReader {
public:
    // Reads the block that starts `start` bytes into the assembly; false when
    // the block does not fit inside the assembly or its table is inconsistent.
    bool read(const uint8_t* assembly, uint64_t limit, uint64_t start);

    bool isRaw() const { return m_raw; }
    bool isLast() const { return m_last; }
    uint64_t dataSize() const { return m_dataSize; }
    uint64_t nextStart() const { return m_nextStart; }
    const std::vector<BlockEntry>& entries() const { return m_entries; }
    // The entry's bytes; only raw blocks have readable bytes.
    const uint8_t* entryBytes(const BlockEntry& entry) const { return m_data + entry.offset; }

private:
    uint64_t m_dataSize = 0;
    bool m_raw = false;
    bool m_last = false;
    const uint8_t* m_data = nullptr;
    uint64_t m_nextStart = 0;
    std::vector<BlockEntry> m_entries;
};

class Assembly {
public:
    Assembly() = default;
    // Loads `size` bytes at `data` with the user value 0. The bytes must
    // outlive this object and every LoadedGraph taken from it.
    Assembly(const uint8_t* data, uint64_t size);
    ~Assembly();
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

    // `size` 0 means the caller vouches for a complete assembly; the total
    // recorded in the header then bounds every read.
    bool load(ErrorList& errors, const uint8_t* data, uint64_t size, int userValue);

    const std::vector<std::unique_ptr<LoadedGraph>>& definitions() const { return m_definitions; }
    ErrorList& errors() { return m_errors; }
    const ErrorList& errors() const { return m_errors; }

private:
    std::vector<std::unique_ptr<LoadedGraph>> m_definitions;
    ErrorList m_errors;
};

} // namespace Qmx::Asm
