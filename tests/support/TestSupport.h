// Helpers shared by the test programs: fixture paths, locale switching and
// child processes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QThreadPool;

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

// Runs the event loop until `done` holds or the time is up; false on time-out.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 5000);

// Runs the event loop until all the work already started has run to its end:
// `idle` holds (when given), no thread of the global pool nor of `pools` is
// busy, and two passes of the event loop in a row find nothing to deliver.
// For the checks that something did not happen. False on time-out.
bool waitUntilSettled(const std::function<bool()>& idle = {}, const std::vector<QThreadPool*>& pools = {},
                      int milliseconds = 30000);

// The two hostile kinds of declared XML entities: nested ones that multiply
// ("billion laughs", nested) and one 10 KB entity referenced 200,000 times.
// `declarations` goes inside a DOCTYPE's brackets, `reference` into text.
struct HostileEntities {
    QByteArray declarations;
    QByteArray reference;
};
HostileEntities hostileEntities(bool nested);

// The comma-decimal locale that setup installs.
inline const char* commaDecimalLocale() { return "de_DE.UTF-8"; }

} // namespace Tev::Test
