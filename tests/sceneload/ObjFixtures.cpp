/*
 * Runs an OBJ reader over bytes in memory and boils its results down to counts and texts. read()
 * sets the worker count only until it returns, and the reader outlives its input device, so
 * callers use it for its results alone. SwitchingDevice swaps its content at the first rewind to 0
 * after a read, so that a load in two passes sees different bytes in each.
 */
#include "ObjFixtures.h"

#include <QBuffer>

#include <chrono>
#include <cstring>
#include <thread>

namespace ObjTest {

using Tev::SceneLoad::OBJReader;

std::unique_ptr<OBJReader> read(const QByteArray& bytes, int workers, bool generateNormals)
{
    ScopedWorkers scoped(workers);
    QByteArray copy = bytes;
    QBuffer device(&copy);
    auto reader = std::make_unique<OBJReader>();
    reader->run(&device, generateNormals, nullptr);
    return reader;
}

QStringList errorTexts(const OBJReader& reader)
{
    QStringList texts;
    for (const auto& error : reader.errors())
        texts << QString::number(int(error.kind)) + QLatin1Char(':') + error.message;
    return texts;
}

uint64_t triangleCount(const OBJReader& reader)
{
    uint64_t total = 0;
    for (const auto& mesh : reader.meshes()) {
        for (const auto& submesh : mesh.submeshes)
            total += submesh.indices.size() / 3;
    }
    return total;
}

SwitchingDevice::SwitchingDevice(QByteArray first, QByteArray second, int delayMs)
    : m_first(std::move(first)), m_second(std::move(second)), m_current(&m_first), m_delayMs(delayMs)
{
}

bool SwitchingDevice::open(OpenMode mode)
{
    // Unbuffered, so that no bytes of the first content outlive the switch in QIODevice's own
    // buffer.
    return QIODevice::open(mode | QIODevice::Unbuffered);
}

bool SwitchingDevice::seek(qint64 pos)
{
    if (pos == 0 && m_wasRead)
        m_current = &m_second;
    return QIODevice::seek(pos);
}

qint64 SwitchingDevice::readData(char* data, qint64 maxSize)
{
    m_wasRead = true;
    if (m_current == &m_second) {
        ++m_secondReads;
        if (m_delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
    }
    // Negative when the position lies past the end of the current content; the clamp below turns
    // that into 0 bytes.
    const qint64 available = m_current->size() - pos();
    const qint64 count = std::max<qint64>(0, std::min(maxSize, available));
    if (count > 0)
        std::memcpy(data, m_current->constData() + pos(), size_t(count));
    return count;
}

} // namespace ObjTest
