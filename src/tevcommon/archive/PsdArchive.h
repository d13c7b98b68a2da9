// The archive that makes a layered PSD document look like a folder of images:
// the composite at the root and one PNG or EXR entry per layer and mask,
// produced by the psdparse helper into a private work folder. Any thread may
// call it; the companion's lock guards its state (see PsdArchive.cpp).
#pragma once

#include "archive/IArchive.h"

#include <QDir>

#include <memory>

namespace Tev::Archive {

class PsdArchive : public IArchive {
public:
    class Impl;

    PsdArchive(IArchiveSPtr parent, const QString& url, const QString& psdparsePath, const QDir& workBase);
    ~PsdArchive() override;
    PsdArchive(const PsdArchive&) = delete;
    PsdArchive& operator=(const PsdArchive&) = delete;

    const char* typeName() const override;
    IArchiveSPtr parent() const override;
    QIODeviceSPtr open(const QString& path) override;
    QStringList entryList(const QString& path) override;
    EntryInfoSPtr entryInfo(const QString& path) override;
    void setListener(IArchiveListener* listener) override;

private:
    std::unique_ptr<Impl> m_impl;
};

// Makes PSD archives of ".psd" entries of a parent archive while a psdparse
// program is known.
// It declares no signals or slots of its own; its vtable stays with its code, so
// linking the archive module does not pull in the image codecs it uses.
class PsdArchiveFactory : public IArchiveFactory {
public:
    PsdArchiveFactory(const QString& psdparsePath, const QDir& workBase);

    bool canHandle(IArchiveSPtr parent, const QString& url) override;
    IArchiveSPtr create(IArchiveSPtr parent, const QString& url, const QString& fullUrl,
                        bool listDirectories) override;

private:
    QString m_psdparsePath;
    QDir m_workBase;
};

} // namespace Tev::Archive
