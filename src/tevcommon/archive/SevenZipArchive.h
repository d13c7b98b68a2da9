// The archive that makes a 7z container look like a folder of its entries:
// read-only, its entries listed once when the archive is made. Any thread may
// call it; one lock serialises the reader.
#pragma once

#include "archive/IArchive.h"

#include <memory>

namespace Tev::Archive {

class SevenZipArchive : public IArchive {
public:
    class Impl;

    // `url` names the container inside `parent`, which gives its bytes.
    SevenZipArchive(IArchiveSPtr parent, const QString& url);
    ~SevenZipArchive() override;
    SevenZipArchive(const SevenZipArchive&) = delete;
    SevenZipArchive& operator=(const SevenZipArchive&) = delete;

    const char* typeName() const override;
    IArchiveSPtr parent() const override;
    QIODeviceSPtr open(const QString& path) override;
    QStringList entryList(const QString& path) override;
    EntryInfoSPtr entryInfo(const QString& path) override;
    void setListener(IArchiveListener* listener) override;

private:
    std::unique_ptr<Impl> m_impl;
};

// Makes 7z archives of ".7z" entries of a parent archive and of ".7z"
// files met on the disk.
class SevenZipArchiveFactory : public IArchiveFactory {
public:
    bool canHandle(IArchiveSPtr parent, const QString& url) override;
    IArchiveSPtr create(IArchiveSPtr parent, const QString& url, const QString& fullUrl,
                        bool listDirectories) override;
};

} // namespace Tev::Archive
