#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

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
