/*
 * Answers QML's questions about volumes from a list held in the private object.
 * getPartitionIndexForFile finds the position of a file's volume in that list, and the two size
 * functions take that position and format the figures stored there. An index is therefore only
 * good until recomputePartitionInfo replaces the list, and the sizes are as old as the list.
 */
#include "systeminfo/qml/QQSystemInfo.h"

#include "systeminfo/SystemInfo.h"

#include <QQmlEngine>
#include <QStorageInfo>

#include <vector>

namespace Tev::CrucGUI {

class QQSystemInfoPrivate : public QObject {
public:
    std::vector<Tevqt::SystemInfo::VolumeInfo> volumes = Tevqt::SystemInfo::listVolumes();

    const Tevqt::SystemInfo::VolumeInfo* volume(int index) const
    {
        // The bounds check lets the -1 of a failed lookup go straight into the size functions,
        // which then return an empty text. The pointer is valid only until the list is replaced.
        return index >= 0 && index < static_cast<int>(volumes.size()) ? &volumes[static_cast<std::size_t>(index)]
                                                                        : nullptr;
    }
};

QQSystemInfo::QQSystemInfo(QQuickItem* parent)
    : QQuickItem(parent)
    , d(new QQSystemInfoPrivate())
{
}

QQSystemInfo::~QQSystemInfo()
{
    delete d;
}

void QQSystemInfo::registerQmlType()
{
    qmlRegisterType<QQSystemInfo>("QQCrucivel", 1, 0, "QQSystemInfo");
}

void QQSystemInfo::recomputePartitionInfo()
{
    // Volumes may have come, gone or changed places, so indices obtained earlier have to be asked
    // for again.
    d->volumes = Tevqt::SystemInfo::listVolumes();
}

int QQSystemInfo::getPartitionIndexForFile(const QUrl& url) const
{
    if (!url.isLocalFile())
        return -1;
    const QStorageInfo storage(url.toLocalFile());
    if (!storage.isValid())
        return -1;
    // The volume is matched by its mount point. One mounted after the list was taken is not found
    // and gives -1 until the list is renewed.
    const std::string root = storage.rootPath().toStdString();
    for (std::size_t i = 0; i < d->volumes.size(); ++i) {
        if (d->volumes[i].rootPath == root)
            return static_cast<int>(i);
    }
    return -1;
}

QString QQSystemInfo::getPartitionFreeSpaceHumanReadableSize(int index) const
{
    const auto* volume = d->volume(index);
    // One decimal with long units: 5368709120 free bytes give "5.0 GB", and ten times as many give
    // "50 GB".
    return volume ? QString::fromStdString(Tevqt::SystemInfo::humanReadableSize(volume->bytesFree, 1, 0)) : QString();
}

QString QQSystemInfo::getPartitionHumanReadableSize(int index) const
{
    const auto* volume = d->volume(index);
    return volume ? QString::fromStdString(Tevqt::SystemInfo::humanReadableSize(volume->bytesTotal, 1, 0)) : QString();
}

} // namespace Tev::CrucGUI
