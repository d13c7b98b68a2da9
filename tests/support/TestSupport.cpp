/*
 * Gives each test program its own surroundings and the means to wait, switch locale and provoke
 * resource exhaustion. The folders are passed on through environment variables, so they have to be
 * set before anything reads those, and started processes find them the same way. The two waits run
 * the calling thread's event loop by hand until a condition holds or the time is up. The remaining
 * helpers build XML input that expands enormously and cap the memory the process may map.
 */
#include "support/TestSupport.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

namespace Tev::Test {

namespace {

// Names the folders for the processes a test program starts.
constexpr const char* kUserFoldersVariable = "SORBEX_TEST_USER_FOLDERS";

} // namespace

PrivateUserFolders::PrivateUserFolders()
{
    // A process of the same run (a death test's fresh start of the program, a
    // helper) keeps the folders of the program that started it: it has no
    // end of its own that would remove them.
    const QString inherited = QFile::decodeName(qgetenv(kUserFoldersVariable));
    if (!inherited.isEmpty() && QDir(inherited).exists()) {
        // With m_folder left null, the destructor removes nothing and path() answers with the
        // inherited folder.
        m_inherited = inherited;
        return;
    }
    m_folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("sorbex-test-home-XXXXXX")));
    if (!m_folder->isValid()) {
        std::fprintf(stderr, "No private settings folder in %s: %s\n", qPrintable(QDir::tempPath()),
                     qPrintable(m_folder->errorString()));
        std::exit(1);
    }
    // Where Mesa would have put its cache: a fresh one would compile every
    // shader of every program again.
    if (!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DIR")) {
        // Has to be worked out before the loop below points XDG_CACHE_HOME at the temporary
        // folder.
        const QByteArray cache = qEnvironmentVariableIsEmpty("XDG_CACHE_HOME") ? qgetenv("HOME") + "/.cache"
                                                                               : qgetenv("XDG_CACHE_HOME");
        qputenv("MESA_SHADER_CACHE_DIR", cache);
    }
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        // Dropping the first four characters turns XDG_CONFIG_HOME into config_home.
        const QString folder = m_folder->filePath(QString::fromLatin1(name).mid(4).toLower());
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
    qputenv(kUserFoldersVariable, QFile::encodeName(m_folder->path()));
}

// Defined here, where QTemporaryDir is a complete type; the header only declares it, and
// unique_ptr cannot delete it there.
PrivateUserFolders::~PrivateUserFolders() = default;

QString PrivateUserFolders::path() const
{
    return m_folder ? m_folder->path() : m_inherited;
}

QString dataPath(const QString& relative)
{
    return QDir(QStringLiteral(TEV_TEST_DATA_DIR)).filePath(relative);
}

ScopedLocale::ScopedLocale(const char* name)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, as the next setlocale call may overwrite the string returned. If the switch
    // fails the locale stays as it was, and restoring it changes nothing.
    m_previous = previous ? previous : "C";
    m_available = std::setlocale(LC_ALL, name) != nullptr;
}

ScopedLocale::~ScopedLocale()
{
    std::setlocale(LC_ALL, m_previous.c_str());
}

bool waitUntil(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // bound of 0. A single long call of `done` or of an event handler can overrun the bound.
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

bool waitUntilSettled(const std::function<bool()>& idle, const std::vector<QThreadPool*>& pools, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    int quietPasses = 0;
    while (timer.elapsed() <= milliseconds) {
        // Sampled before events are delivered: a task that ends during this pass still counts as
        // busy, and what it posted is picked up by a later pass. Null pools are skipped.
        bool busy = (idle && !idle()) || QThreadPool::globalInstance()->activeThreadCount() > 0;
        for (QThreadPool* pool : pools)
            busy = busy || (pool && pool->activeThreadCount() > 0);
        // What this call delivers is not reported in `delivered`; work begun by those handlers is
        // caught by the second quiet pass.
        QCoreApplication::sendPostedEvents();
        const bool delivered = dispatcher ? dispatcher->processEvents(QEventLoop::AllEvents) : false;
        if (busy || delivered) {
            quietPasses = 0;
            if (busy)
                QThread::msleep(1);
        } else if (++quietPasses == 2) {
            return true;
        }
    }
    return false;
}

HostileEntities hostileEntities(bool nested)
{
    HostileEntities entities;
    if (nested) {
        entities.declarations = "<!ENTITY l0 \"lol\">";
        // Each level holds ten references to the one below, so l9 stands for 10^9 copies of "lol",
        // 3 GB of text from under a kilobyte of declarations.
        for (int level = 1; level <= 9; ++level) {
            entities.declarations += "<!ENTITY l" + QByteArray::number(level) + " \"" +
                                     ("&l" + QByteArray::number(level - 1) + ";").repeated(10) + "\">";
        }
        entities.reference = "&l9;";
    } else {
        entities.declarations = "<!ENTITY big \"" + QByteArray(10000, 'x') + "\">";
        // No nesting here: 200,000 references of 10,000 characters make 2 GB from about 1 MB of
        // input.
        entities.reference = QByteArray("&big;").repeated(200000);
    }
    return entities;
}

void limitAddressSpace(std::uint64_t headroomBytes)
{
    QFile status(QStringLiteral("/proc/self/status"));
    rlim_t used = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmSize:"))
                used = rlim_t(line.mid(7).trimmed().split(' ').first().toULongLong()) * 1024;
        }
    }
    const rlimit limit{used + headroomBytes, used + headroomBytes};
    setrlimit(RLIMIT_AS, &limit);
}

} // namespace Tev::Test
