// The interfaces every archive shares: an archive answers entries, child lists
// and read-only devices for inner paths below its own URL; factories make
// archives of URLs; listeners hear of changes.
#pragma once

#include "archive/EntryInfo.h"

#include <QIODevice>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace Tev::Archive {

class IArchive;
using IArchiveSPtr = QSharedPointer<IArchive>;
using QIODeviceSPtr = QSharedPointer<QIODevice>;

class IArchiveListener {
public:
    virtual ~IArchiveListener();
    // `path` is relative to the archive's root, without a leading "/"; "." is the root.
    virtual void archiveChanged(IArchive* archive, const QString& path) = 0;
};

class IArchive {
public:
    virtual ~IArchive();
    virtual const char* typeName() const = 0;
    virtual IArchiveSPtr parent() const = 0;
    virtual QIODeviceSPtr open(const QString& path) = 0;
    virtual QStringList entryList(const QString& path) = 0;
    virtual EntryInfoSPtr entryInfo(const QString& path) = 0;
    virtual void setListener(IArchiveListener* listener) = 0;
    virtual bool exists(const QString& path);
};

class IArchiveFactory : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool canHandle(IArchiveSPtr parent, const QString& url) = 0;
    virtual IArchiveSPtr create(IArchiveSPtr parent, const QString& url, const QString& fullUrl,
                                bool listDirectories) = 0;
};

using IArchiveFactorySPtr = QSharedPointer<IArchiveFactory>;

// The archive that reads plain local files when no other archive answers.
IArchiveSPtr createDefaultArchive();

} // namespace Tev::Archive
