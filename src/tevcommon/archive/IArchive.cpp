/*
 * Holds the shared default for exists() and the fallback archive for plain local files. The
 * manager registers that archive under the empty URL, so the inner paths it receives are whole
 * URLs, and it keeps no state between calls.
 */
#include "archive/IArchive.h"

#include "core/urls/UrlUtils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace Tev::Archive {

IArchiveListener::~IArchiveListener() = default;

IArchive::~IArchive() = default;

// Costs a full entryInfo() unless an archive overrides it. The manager calls it with a null path
// to learn whether an archive's root is still there.
bool IArchive::exists(const QString& path)
{
    return !entryInfo(path).isNull();
}

namespace {

// Reads file-scheme URLs straight from the local file system.
class DefaultArchive : public IArchive {
public:
    const char* typeName() const override { return "default"; }
    IArchiveSPtr parent() const override { return {}; }
    QStringList entryList(const QString&) override { return {}; }
    void setListener(IArchiveListener*) override {}

    EntryInfoSPtr entryInfo(const QString& url) override
    {
        const QString fixed = Core::UrlUtils::upperCaseDriveLetter(url);
        if (!Core::UrlUtils::isFileUrl(fixed))
            return {};
        const QFileInfo info(Core::UrlUtils::toLocalFile(fixed));
        if (!info.exists())
            return {};
        auto entry = EntryInfoSPtr::create();
        entry->isDir = false;
        // False for a folder, so resolveNestedArchive does not offer folders to the factories.
        entry->isFile = !info.isDir();
        entry->name = info.isDir() ? info.fileName() : info.completeBaseName();
        entry->suffix = info.isDir() ? QString() : info.suffix();
        entry->lastModified = uint32_t(info.lastModified().toSecsSinceEpoch());
        return entry;
    }

    // Null for a URL that is not of the file scheme and for a file that cannot be opened; the
    // caller gets no reason.
    QIODeviceSPtr open(const QString& url) override
    {
        const QString fixed = Core::UrlUtils::upperCaseDriveLetter(url);
        if (!Core::UrlUtils::isFileUrl(fixed))
            return {};
        auto file = QSharedPointer<QFile>::create(Core::UrlUtils::toLocalFile(fixed));
        if (!file->open(QIODevice::ReadOnly))
            return {};
        return file;
    }
};

} // namespace

IArchiveSPtr createDefaultArchive()
{
    return IArchiveSPtr(new DefaultArchive());
}

} // namespace Tev::Archive
