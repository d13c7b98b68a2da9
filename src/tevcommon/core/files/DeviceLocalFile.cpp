/*
 * Both constructors pass the raw pointer to prepare(), which stores a name and keeps no reference
 * to the device.
 */
#include "core/files/DeviceLocalFile.h"

#include "core/files/TempFiles.h"

#include <QFile>
#include <QTemporaryFile>

namespace Tev::Core {

DeviceLocalFile::DeviceLocalFile(QIODevice* device, const QString& nameTemplate)
{
    prepare(device, nameTemplate);
}

DeviceLocalFile::DeviceLocalFile(const QSharedPointer<QIODevice>& device, const QString& nameTemplate)
{
    prepare(device.data(), nameTemplate);
}

DeviceLocalFile::~DeviceLocalFile() = default;

void DeviceLocalFile::prepare(QIODevice* device, const QString& nameTemplate)
{
    if (!device)
        return;
    if (auto* file = dynamic_cast<QFile*>(device)) {
        m_fileName = file->fileName();
        return;
    }
    const QString name = nameTemplate.isEmpty() ? QStringLiteral("qt_temp.XXXXXX") : nameTemplate;
    const QString path = TempFiles::instance().temporaryFilePath(name, QString());
    // Without a temporary folder there is no copy: a bare template would put
    // it in the working folder.
    if (path.isEmpty())
        return;
    m_temporaryFile = QSharedPointer<QTemporaryFile>::create(path);
    if (!device->isOpen())
        device->open(QIODevice::ReadOnly);
    // readAll() starts at the device's current position, so a device that arrives open and partly
    // read contributes only the rest.
    if (m_temporaryFile->open() && device->isOpen()) {
        m_temporaryFile->write(device->readAll());
        // Closing flushes the copy to disk for readers that open it by name; the file stays until
        // the QTemporaryFile is destroyed.
        m_temporaryFile->close();
        device->close();
    }
    // The name is final only after open() has replaced the X placeholders.
    m_fileName = m_temporaryFile->fileName();
}

} // namespace Tev::Core
