// The record the packages list keeps for one loaded package: its uid for the
// running program, the file it was loaded from and a watcher on that file
// whose writability and content reports it relays. Lives in the thread that
// owns the packages list.
#pragma once

#include "core/watchers/FileStatusWatcher.h"
#include "data/SecuredObject.h"

#include <QObject>
#include <QString>

#include <boost/signals2/signal.hpp>

namespace Tev::VGRData::Content {
class Package;
}

namespace Tev::VGRDataControl {

class PackageEntry : public QObject {
    Q_OBJECT
public:
    using PackageBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Package>;

    PackageEntry(const PackageBox& package, const QString& filePath, unsigned int uid);
    ~PackageEntry() override;

    unsigned int uid() const { return m_uid; }
    // The watcher's path: the entry keeps no copy of its own.
    QString filePath() const;
    const PackageBox& package() const { return m_package; }
    bool isWritable() const;

    void setFilePath(const QString& path);
    void setPackage(const PackageBox& package);
    void watchFileContent(bool on);

    boost::signals2::signal<void(bool)> isWritableChangedSignal;
    boost::signals2::signal<void()> fileContentChangedSignal;

signals:
    void fileChangedSignal();

private:
    void onWritableChanged(bool writable);
    void onFileContentChanged();

    unsigned int m_uid = 0;
    PackageBox m_package;
    Tev::Core::FileStatusWatcher* m_watcher = nullptr; // QObject child
};

} // namespace Tev::VGRDataControl
