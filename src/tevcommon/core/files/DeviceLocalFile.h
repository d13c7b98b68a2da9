// A file name on disk for the content of any QIODevice, for libraries that
// read files only by name: a file device's own name, or a temporary copy that
// lives as long as this object. Used on one thread.
#pragma once

#include <QSharedPointer>
#include <QString>

class QIODevice;
class QTemporaryFile;

namespace Tev::Core {

class DeviceLocalFile {
public:
    DeviceLocalFile(QIODevice* device, const QString& nameTemplate);
    DeviceLocalFile(const QSharedPointer<QIODevice>& device, const QString& nameTemplate);
    ~DeviceLocalFile();
    DeviceLocalFile(const DeviceLocalFile&) = delete;
    DeviceLocalFile& operator=(const DeviceLocalFile&) = delete;

    QString fileName() const { return m_fileName; }

private:
    void prepare(QIODevice* device, const QString& nameTemplate);

    QSharedPointer<QTemporaryFile> m_temporaryFile;
    QString m_fileName;
};

} // namespace Tev::Core
