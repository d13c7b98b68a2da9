// The archive of one local file or folder: entries, child lists and read-only
// devices below its root; the root and every file opened through it are
// watched, and changes are reported to the listener on the creating thread.
#pragma once

#include "archive/IArchive.h"

#include <memory>

namespace Tev::Archive {

class FileSystemArchive : public IArchive {
public:
    class Impl;

    FileSystemArchive(const QString& rootPath, bool listDirectories);
    ~FileSystemArchive() override;

    const char* typeName() const override;
    IArchiveSPtr parent() const override;
    QIODeviceSPtr open(const QString& path) override;
    QStringList entryList(const QString& path) override;
    EntryInfoSPtr entryInfo(const QString& path) override;
    void setListener(IArchiveListener* listener) override;

private:
    std::unique_ptr<Impl> m_impl;
};

// Makes a file-system archive of any file-scheme URL whose local path is
// absolute and exists.
class FileSystemArchiveFactory : public IArchiveFactory {
    Q_OBJECT
public:
    using IArchiveFactory::IArchiveFactory;
    bool canHandle(IArchiveSPtr parent, const QString& url) override;
    IArchiveSPtr create(IArchiveSPtr parent, const QString& url, const QString& fullUrl,
                        bool listDirectories) override;
};

} // namespace Tev::Archive
