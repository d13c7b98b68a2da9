// The error raised when a PSD file is damaged, hostile or of a kind this
// program does not read; its text is shown to the user as it is.
#pragma once

#include <stdexcept>
#include <string>

namespace PsdParse {

class PsdFormatError : public std::runtime_error {
public:
    explicit PsdFormatError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace PsdParse
