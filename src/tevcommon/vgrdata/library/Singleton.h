// Base class that marks a process-wide object; it carries no state of its own.
// Stand-in until the core library provides the shared one under the same name.
#pragma once

namespace Tev::Core {

template <typename T>
class Singleton {
public:
    virtual ~Singleton() = default;

protected:
    Singleton() = default;
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;
};

} // namespace Tev::Core
