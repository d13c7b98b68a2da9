// The process-wide registry through which files are found and read by URL.
// Every registered archive answers for the URLs below its own; lookups create
// archives of the files they meet through the registered factories. Any thread
// may call it: one recursive mutex (in the private part) guards the registry,
// and archives are called without it.
#pragma once

#include "archive/IArchive.h"

#include <QObject>

#include <memory>

namespace Tev::Archive {

class ArchiveManager : public QObject {
    Q_OBJECT
public:
    enum LookupFlag {
        FilterUrls = 1,
        FilterSuffixes = 2,
        UseDefaultArchive = 4,
        NoDefaultResolution = 8,
    };
    Q_DECLARE_FLAGS(LookupFlags, LookupFlag)

    class Impl_;

    static ArchiveManager* instance();

    ArchiveManager();
    ~ArchiveManager() override;

    void registerFactory(const IArchiveFactorySPtr& factory);
    bool addUrl(const QString& url, const QStringList& excludedSuffixes, bool listDirectories);
    void removeUrl(const QString& url);
    QStringList urls() const;

    EntryInfoSPtr entry(const QString& url, LookupFlags flags);
    QIODeviceSPtr open(const QString& url, LookupFlags flags);
    QStringList entryList(const QString& url, LookupFlags flags);
    bool exists(const QString& url, LookupFlags flags);

    void setExcludedUrlPatterns(const QStringList& patterns);
    void addAllowedSuffixes(const QStringList& suffixes);

signals:
    void urlAdded(const QString& url);
    void urlRemoved(const QString& url);
    void urlChanged(const QString& url);

private:
    std::unique_ptr<Impl_> m_impl;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ArchiveManager::LookupFlags)

} // namespace Tev::Archive
