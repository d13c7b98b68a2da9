// The error of a colour-management configuration that cannot be loaded.
#pragma once

#include <exception>
#include <string>

namespace Tev::ColorManagement {

class Exception : public std::exception {
public:
    explicit Exception(std::string message)
        : m_message(std::move(message))
    {
    }

    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

} // namespace Tev::ColorManagement
