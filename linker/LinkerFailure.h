// The one exception type inside the linker: a result code with the reason.
// The flat entry points turn it into their return value; it never leaves
// the library.
#pragma once

#include <stdexcept>
#include <string>

namespace SorbexLinker {

class LinkerFailure : public std::runtime_error {
public:
    LinkerFailure(int code, const std::string& reason) : std::runtime_error(reason), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

} // namespace SorbexLinker
