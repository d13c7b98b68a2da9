// The one exception type inside the linker: a result code with the reason.
// The flat entry points turn it into their return value; it never leaves
// the library.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace SorbexLinker {

class LinkerFailure : public std::runtime_error {
public:
    LinkerFailure(int code, const std::string& reason) : std::runtime_error(reason), m_code(code) {}
    // A failure of one pushed graph, known by the id its push gave.
    LinkerFailure(int code, const std::string& reason, uint32_t graphId)
        : std::runtime_error(reason), m_code(code), m_graphId(graphId), m_namesGraph(true)
    {
    }
    int code() const { return m_code; }
    bool namesGraph() const { return m_namesGraph; }
    uint32_t graphId() const { return m_graphId; }

private:
    int m_code;
    uint32_t m_graphId = 0;
    bool m_namesGraph = false;
};

} // namespace SorbexLinker
