// A class registry that begins empty, for the tests of the registry's own
// rules: while one lives, every declaration and look-up of the registry
// (versions, aliases, updaters) goes to tables of its own, and at its end
// they are dropped and the process's declarations are back as they were.
// The program never makes one: its classes are declared once at start-up and
// kept for the run. Qt's meta-type table is not the registry's: the names a
// scope registers there stay for the process.
#pragma once

#include <memory>

namespace Tev::Data {

class ScopedEmptyClassRegistry {
public:
    ScopedEmptyClassRegistry();
    ~ScopedEmptyClassRegistry();

    ScopedEmptyClassRegistry(const ScopedEmptyClassRegistry&) = delete;
    ScopedEmptyClassRegistry& operator=(const ScopedEmptyClassRegistry&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

} // namespace Tev::Data
