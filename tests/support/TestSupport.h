// Helpers shared by the test programs: fixture paths, locale switching and
// child processes.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace Tev::Test {

// Absolute path of a fixture under tests/data.
QString dataPath(const QString& relative);

// Switches the C library's locale for the extent of a scope (LC_ALL), so tests
// can prove that number texts do not depend on it. `available()` is false when
// the locale is not installed on this machine.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool available() const { return m_available; }

private:
    std::string m_previous;
    bool m_available = false;
};

// Caps this process's address space a little above what it uses now, so an
// allocation larger than the headroom fails (for out-of-memory tests, run in a
// child process: the cap cannot be lifted again).
void limitAddressSpace(std::uint64_t headroomBytes);

// The comma-decimal locale that setup installs.
inline const char* commaDecimalLocale() { return "de_DE.UTF-8"; }

} // namespace Tev::Test
