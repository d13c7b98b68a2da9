#include "support/TestSupport.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <clocale>

#include <sys/resource.h>

namespace Tev::Test {

QString dataPath(const QString& relative)
{
    return QDir(QStringLiteral(TEV_TEST_DATA_DIR)).filePath(relative);
}

ScopedLocale::ScopedLocale(const char* name)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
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
        bool busy = (idle && !idle()) || QThreadPool::globalInstance()->activeThreadCount() > 0;
        for (QThreadPool* pool : pools)
            busy = busy || (pool && pool->activeThreadCount() > 0);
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
        for (int level = 1; level <= 9; ++level) {
            entities.declarations += "<!ENTITY l" + QByteArray::number(level) + " \"" +
                                     ("&l" + QByteArray::number(level - 1) + ";").repeated(10) + "\">";
        }
        entities.reference = "&l9;";
    } else {
        entities.declarations = "<!ENTITY big \"" + QByteArray(10000, 'x') + "\">";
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
