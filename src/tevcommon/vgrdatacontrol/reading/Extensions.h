// The extension interfaces through which the package reader finds its
// importers, version readers and updaters, and the version arithmetic they
// share.
#pragma once

#include "core/values/ExtensionsVersion.h"
#include "core/logging/Report.h"

#include <QIODevice>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

namespace Tev::Core {
class ProgressCB;
}
namespace Tev::Data {
class BaseObject;
}
namespace Tev::VGRData::Content {
class Package;
}

namespace Tev::Core::Extensions {

class IDataImporter {
public:
    virtual ~IDataImporter() = default;
    virtual bool isCompatible(const Version& hostInterfaceVersion) const = 0;
    virtual bool canImport(const QUrl& url) const = 0;
    // A new, unopened device owned by the caller; null when the URL cannot be read.
    virtual QIODevice* createDevice(const QUrl& url) const = 0;
    virtual Version interfaceVersion() const = 0;
};

class IDataVersionReader {
public:
    virtual ~IDataVersionReader() = default;
    virtual bool accepts(const IDataImporter* importer) const = 0;
    virtual Version interfaceVersion() const = 0;
    // Writes `version` only on success; may move the read position.
    virtual bool readVersion(QIODevice* device, Version& version) const = 0;
};

class IDataFormatVersionReader : public IDataVersionReader {
};

class IUpdaterVersionReader : public IDataVersionReader {
};

class IUpdater {
public:
    enum Option : quint8 { NoConfirmation = 1, Silent = 2 };

    virtual ~IUpdater() = default;
    // The format version the updater establishes; zero when it leaves it alone.
    virtual Version formatVersion() const = 0;
    virtual Version updaterVersion() const = 0;
    // The oldest updater version of a file this updater can upgrade; zero for no limit.
    virtual Version minimumVersion() const = 0;
    virtual QString title() const = 0;
    virtual QString description() const = 0;
    virtual quint8 options() const { return 0; }
};

class IDataFormatUpdater : public IUpdater {
public:
    virtual bool accepts(const IDataImporter* importer) const = 0;
    // Rewrites the document held by `device`, open for reading and writing at its start.
    virtual bool update(QIODevice* device, QSharedPointer<Tev::Core::Report>& item,
                        Tev::Core::ProgressCB* progress) = 0;
};

} // namespace Tev::Core::Extensions

namespace Tev::VGRDataControl {

using Tev::Core::Extensions::Version;

class ISorbexDataImporter : public Tev::Core::Extensions::IDataImporter {
public:
    // The new root object, owned by the caller; null on failure. `device` is open for reading.
    virtual Tev::Data::BaseObject* import(QIODevice* device, QSharedPointer<Tev::Core::Report>& report,
                                          Tev::Core::ProgressCB* progress) const = 0;
};

class IPackageUpdater : public Tev::Core::Extensions::IUpdater {
public:
    // Pass 0 runs before the package's URLs are made absolute, pass 1 after.
    virtual bool update(int pass, Tev::VGRData::Content::Package* package, const QString& url,
                        QSharedPointer<Tev::Core::Report>& item, Tev::Core::ProgressCB* progress) = 0;
};

bool isZeroVersion(const Version& version);
// Component by component from the first number to the fourth.
bool versionLess(const Version& left, const Version& right);
QString versionText(const Version& version);

} // namespace Tev::VGRDataControl
