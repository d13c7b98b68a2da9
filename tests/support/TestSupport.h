// Helpers shared by the test programs: fixture paths, locale switching and
// child processes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTemporaryDir;
class QThreadPool;

namespace Tev::Test {

// Settings, data and cache folders of this test program's own while it lives
// (XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME in a fresh temporary
// folder): the programs CTest runs at once share the organisation and
// application names, and so would share one settings file and one data
// folder, each reading what another wrote. Made at the top of `main`, before
// the application object and any thread; the processes a test starts inherit
// them, and a test program started by one keeps its folders. Mesa keeps its
// shader cache where it was.
class PrivateUserFolders {
public:
    PrivateUserFolders();
    ~PrivateUserFolders();
    PrivateUserFolders(const PrivateUserFolders&) = delete;
    PrivateUserFolders& operator=(const PrivateUserFolders&) = delete;

    QString path() const;

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_inherited;
};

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
