/*
 * Finds the archive that answers for a URL and passes entry, open and list requests on to it.
 * These requests share one route: the URL is normalised, archiveUrlFor picks the deepest
 * registered archive above it, resolveNestedArchive descends into files that a factory can turn
 * into further archives, and the rest of the URL becomes the inner path. Registry, factories and
 * filters share one recursive mutex, while lookups walk a copy of the registry. A factory has to
 * be registered before the first URL that needs it is added or looked up.
 */
#include "archive/ArchiveManager.h"

#include "archive/ArchiveUrl.h"

#include "core/urls/UrlUtils.h"

#include <QFileInfo>
#include <QMap>
#include <QRecursiveMutex>
#include <QRegExp>
#include <QSet>

namespace Tev::Archive {

namespace {

struct Registration {
    IArchiveSPtr archive;
    QStringList excludedSuffixes;
};

// Where a lookup of one URL lands: the archive that answers and the inner path.
struct Lookup {
    QString normalized;
    QString archiveUrl;
    QString inner;
    Registration registration;
};

using Registry = QMap<QString, Registration>;

} // namespace

class ArchiveManager::Impl_ : public IArchiveListener {
public:
    explicit Impl_(ArchiveManager* owner)
        : manager(owner)
    {
        registry.insert(QString(), Registration{createDefaultArchive(), {}});
    }

    void archiveChanged(IArchive* archive, const QString& path) override;

    QString archiveUrlFor(const QString& url, LookupFlags flags);
    QString resolveNestedArchive(const QString& archiveUrl, const IArchiveSPtr& archive, const QString& url,
                                 const QStringList& excludedSuffixes);
    bool tryAddArchive(const QString& parentUrl, const QString& url, const QStringList& excludedSuffixes,
                       bool listDirectories);
    bool removeArchive(const QString& key);
    bool isFiltered(const EntryInfoSPtr& entry, const QString& url, const QStringList& excludedSuffixes,
                    LookupFlags flags) const;
    Registration registration(const QString& url) const;
    Registry registryCopy() const;
    // The steps every lookup shares; false when no archive answers.
    bool lookup(const QString& url, LookupFlags flags, Lookup& result);

    ArchiveManager* manager;
    // Keyed by normalised URL. The empty key holds the default archive, which removeArchive
    // refuses to drop.
    Registry registry;
    // URLs whose archive is being created right now. The mutex is held meanwhile, so only a
    // factory that calls back into the manager on the same thread can meet its own URL here.
    QSet<QString> pending;
    QList<IArchiveFactorySPtr> factories;
    QRegExp excludedUrlPattern;
    QSet<QString> allowedSuffixes;
    mutable QRecursiveMutex mutex; // guards every field above and addedUrls
    // Holds what addUrl registered; archives made during a lookup are absent.
    QStringList addedUrls;
};

// An unknown key yields a Registration with a null archive, which callers have to test for.
Registration ArchiveManager::Impl_::registration(const QString& url) const
{
    QMutexLocker locker(&mutex);
    return registry.value(url);
}

bool ArchiveManager::Impl_::lookup(const QString& url, LookupFlags flags, Lookup& result)
{
    result.normalized = normalizeUrl(url);
    result.archiveUrl = archiveUrlFor(result.normalized, flags);
    // An empty archive URL means that only the default archive could answer, which counts as a
    // miss unless the caller asked for that archive.
    if (result.archiveUrl.isEmpty() && !(flags & UseDefaultArchive))
        return false;
    // Read afresh, because another thread may have removed the archive since it was resolved.
    result.registration = registration(result.archiveUrl);
    if (!result.registration.archive)
        return false;
    result.inner = innerPath(result.archiveUrl, result.normalized);
    return true;
}

// QMap is implicitly shared, so the copy is cheap until the registry changes. Its shared pointers
// keep the archives alive while the caller queries them without the lock.
Registry ArchiveManager::Impl_::registryCopy() const
{
    QMutexLocker locker(&mutex);
    return registry;
}

QString ArchiveManager::Impl_::archiveUrlFor(const QString& url, LookupFlags flags)
{
    const Registry copy = registryCopy();
    QStringList stale;
    QString containing;
    bool found = false;
    const QString fixedUrl = Core::UrlUtils::upperCaseDriveLetter(url);
    for (auto it = copy.constEnd(); it != copy.constBegin();) {
        --it;
        const QString& key = it.key();
        if (key.isEmpty())
            continue;
        const bool same = key == url;
        if (!same && !Core::UrlUtils::isInFolder(fixedUrl, Core::UrlUtils::upperCaseDriveLetter(key)))
            continue;
        // A null path asks for the archive's own root. If that is gone, the archive is noted as
        // stale and the search goes on to a shallower one.
        if (it.value().archive->exists(QString())) {
            if (same)
                return key; // stale archives noted so far wait for a later lookup
            containing = key;
            found = true;
            break;
        }
        stale << key;
    }

    if (!stale.isEmpty()) {
        QMutexLocker locker(&mutex);
        for (const QString& key : qAsConst(stale)) {
            // False when another thread was quicker, so one removal is signalled once. The signal
            // goes out with the mutex held; as the mutex is recursive, a directly connected slot
            // can call back in.
            if (removeArchive(key))
                emit manager->urlRemoved(key);
        }
    }
    if (!found) {
        if (flags & NoDefaultResolution)
            return QString();
        containing = QString();
    }
    const Registration reg = copy.value(containing);
    if (!reg.archive)
        return QString();
    return resolveNestedArchive(containing, reg.archive, url, reg.excludedSuffixes);
}

QString ArchiveManager::Impl_::resolveNestedArchive(const QString& archiveUrl, const IArchiveSPtr& archive,
                                                    const QString& url, const QStringList& excludedSuffixes)
{
    if (url == archiveUrl)
        return archiveUrl;
    const QString inner = innerPath(archiveUrl, url);
    const EntryInfoSPtr entry = archive->entryInfo(inner);
    if (entry) {
        if (entry->isFile && tryAddArchive(archiveUrl, inner, excludedSuffixes, true))
            return url;
        return archiveUrl;
    }
    QString previous = inner;
    QString candidate = QFileInfo(inner).path();
    // Climbs one level at a time to the nearest ancestor that has an entry. At the top, path()
    // returns its own argument, which ends the loop.
    while (candidate != previous) {
        const EntryInfoSPtr parentEntry = archive->entryInfo(candidate);
        if (!parentEntry) {
            previous = candidate;
            candidate = QFileInfo(candidate).path();
            continue;
        }
        if (parentEntry->isFile && tryAddArchive(archiveUrl, candidate, excludedSuffixes, true)) {
            const QString nestedUrl = joinUrl(archiveUrl, candidate);
            const Registration nested = registration(nestedUrl);
            // Null when the nested archive is still pending or another thread has removed it; the
            // outer archive then answers.
            if (!nested.archive)
                return archiveUrl;
            return resolveNestedArchive(nestedUrl, nested.archive, url, excludedSuffixes);
        }
        return archiveUrl;
    }
    return archiveUrl;
}

// True means that a factory claims the URL, even if its archive already exists or is still being
// made; false means that no factory does.
bool ArchiveManager::Impl_::tryAddArchive(const QString& parentUrl, const QString& url,
                                          const QStringList& excludedSuffixes, bool listDirectories)
{
    QMutexLocker locker(&mutex);
    IArchiveSPtr parent;
    // With a null parentUrl the factories are asked without a parent archive.
    if (!parentUrl.isNull())
        parent = registry.value(parentUrl).archive;
    IArchiveFactorySPtr factory;
    for (const IArchiveFactorySPtr& candidate : qAsConst(factories)) {
        if (candidate->canHandle(parent, url)) {
            factory = candidate;
            break;
        }
    }
    if (!factory)
        return false;
    const QString fullUrl = joinUrl(parentUrl, url);
    if (pending.contains(fullUrl) || registry.contains(fullUrl))
        return true;
    pending.insert(fullUrl);
    const IArchiveSPtr archive = factory->create(parent, url, fullUrl, listDirectories);
    archive->setListener(this);
    pending.remove(fullUrl);
    if (!registry.contains(fullUrl))
        registry.insert(fullUrl, Registration{archive, excludedSuffixes});
    return true;
}

// Takes out the archive together with those nested in it, which are found by walking each
// archive's chain of parents up to the removed one. The callers signal the given key alone.
bool ArchiveManager::Impl_::removeArchive(const QString& key)
{
    QMutexLocker locker(&mutex);
    if (key.isEmpty() || !registry.contains(key))
        return false;
    const IArchive* removed = registry.value(key).archive.data();
    QStringList doomed{key};
    for (auto it = registry.constBegin(); it != registry.constEnd(); ++it) {
        for (IArchiveSPtr ancestor = it.value().archive ? it.value().archive->parent() : IArchiveSPtr(); ancestor;
             ancestor = ancestor->parent()) {
            if (ancestor.data() == removed) {
                doomed << it.key();
                break;
            }
        }
    }
    // The archives die with their last holder, outside this loop.
    QList<Registration> released;
    // `released` is destroyed before `locker`, so an archive that nobody else holds is destroyed
    // with the mutex still locked.
    for (const QString& k : qAsConst(doomed))
        released << registry.take(k);
    return true;
}

// Returns true for what must be hidden. The excluded pattern has to match the whole URL; the
// allowed suffixes concern files only, and an empty set allows any; the registration's excluded
// suffixes apply whatever the flags are. Without an entry only the pattern counts. The entry's
// suffix is lowered first, so "ZIP" is compared as "zip".
bool ArchiveManager::Impl_::isFiltered(const EntryInfoSPtr& entry, const QString& url,
                                       const QStringList& excludedSuffixes, LookupFlags flags) const
{
    QMutexLocker locker(&mutex);
    bool hidden = false;
    if ((flags & FilterUrls) && !excludedUrlPattern.isEmpty())
        hidden = excludedUrlPattern.exactMatch(url);
    if (!entry)
        return hidden;
    const QString suffix = entry->suffix.toLower();
    if (!hidden && !allowedSuffixes.isEmpty() && entry->isFile && (flags & FilterSuffixes))
        hidden = !allowedSuffixes.contains(suffix);
    if (!hidden)
        hidden = excludedSuffixes.contains(suffix);
    return hidden;
}

void ArchiveManager::Impl_::archiveChanged(IArchive* archive, const QString& path)
{
    const Registry copy = registryCopy();
    QString key;
    for (auto it = copy.constBegin(); it != copy.constEnd(); ++it) {
        if (it.value().archive.data() == archive) {
            key = it.key();
            break;
        }
    }
    emit manager->urlChanged(joinUrl(key, path));
}

ArchiveManager* ArchiveManager::instance()
{
    static ArchiveManager manager;
    return &manager;
}

ArchiveManager::ArchiveManager()
    : m_impl(std::make_unique<Impl_>(this))
{
}

ArchiveManager::~ArchiveManager() = default;

// Order matters: tryAddArchive takes the first factory that accepts a URL.
void ArchiveManager::registerFactory(const IArchiveFactorySPtr& factory)
{
    QMutexLocker locker(&m_impl->mutex);
    m_impl->factories.append(factory);
}

bool ArchiveManager::addUrl(const QString& url, const QStringList& excludedSuffixes, bool listDirectories)
{
    QMutexLocker locker(&m_impl->mutex);
    const QString key = normalizeUrl(url);
    // Also true for an archive that an earlier lookup registered; it stays out of urls() and no
    // signal is sent.
    if (m_impl->registry.contains(key))
        return true;
    if (!m_impl->tryAddArchive(QString(""), key, excludedSuffixes, listDirectories))
        return false;
    m_impl->addedUrls.append(key);
    emit urlAdded(key);
    return true;
}

void ArchiveManager::removeUrl(const QString& url)
{
    // Held over both changes, so that no other thread sees the registry and addedUrls disagree in
    // between.
    QMutexLocker locker(&m_impl->mutex);
    const QString key = normalizeUrl(url);
    if (!m_impl->removeArchive(key))
        return;
    m_impl->addedUrls.removeOne(key);
    emit urlRemoved(key);
}

QStringList ArchiveManager::urls() const
{
    QMutexLocker locker(&m_impl->mutex);
    return m_impl->addedUrls;
}

EntryInfoSPtr ArchiveManager::entry(const QString& url, LookupFlags flags)
{
    if (url.isEmpty()) {
        // The empty URL is a virtual root folder; entryList shows the top-level archives as its
        // children.
        auto root = EntryInfoSPtr::create();
        root->isDir = true;
        return root;
    }
    Lookup at;
    if (!m_impl->lookup(url, flags, at))
        return {};
    EntryInfoSPtr info = at.registration.archive->entryInfo(at.inner);
    if (!info || m_impl->isFiltered(info, at.normalized, at.registration.excludedSuffixes, flags))
        return {};
    // Archives answer in terms of inner paths, so the outer URLs are filled in here, in the record
    // the archive returned.
    info->archiveUrl = at.archiveUrl;
    info->url = at.normalized;
    return info;
}

QIODeviceSPtr ArchiveManager::open(const QString& url, LookupFlags flags)
{
    if (url.isEmpty())
        return {};
    Lookup at;
    if (!m_impl->lookup(url, flags, at))
        return {};
    const IArchiveSPtr& archive = at.registration.archive;
    // Where there is no entry, only the URL pattern can stop the request; otherwise the archive's
    // own open() decides.
    if (m_impl->isFiltered(archive->entryInfo(at.inner), at.normalized, at.registration.excludedSuffixes, flags))
        return {};
    return archive->open(at.inner);
}

QStringList ArchiveManager::entryList(const QString& url, LookupFlags flags)
{
    QStringList result;
    if (url.isEmpty()) {
        const Registry copy = m_impl->registryCopy();
        const IArchive* defaultArchive = copy.value(QString()).archive.data();
        for (auto it = copy.constBegin(); it != copy.constEnd(); ++it) {
            if (it.key().isEmpty())
                continue;
            const IArchiveSPtr parent = it.value().archive->parent();
            // An archive nested in another one is reached through its parent and is left out at
            // the top level.
            if ((!parent || parent.data() == defaultArchive)
                && !m_impl->isFiltered({}, it.key(), it.value().excludedSuffixes, flags))
                result << it.key();
        }
        return result;
    }
    Lookup at;
    if (!m_impl->lookup(url, flags, at))
        return result;
    const IArchiveSPtr& archive = at.registration.archive;
    const QStringList& excluded = at.registration.excludedSuffixes;
    if (m_impl->isFiltered(archive->entryInfo(at.inner), at.normalized, excluded, flags))
        return result;
    for (const QString& name : archive->entryList(at.inner)) {
        const QString childUrl = joinUrl(at.normalized, name);
        // Filtering needs the child's entry, so a listing costs one entryInfo() call per name.
        if (!m_impl->isFiltered(archive->entryInfo(childPath(at.inner, name)), childUrl, excluded, flags))
            result << childUrl;
    }
    return result;
}

// An entry hidden by the flags counts as absent.
bool ArchiveManager::exists(const QString& url, LookupFlags flags)
{
    return !entry(url, flags).isNull();
}

void ArchiveManager::setExcludedUrlPatterns(const QStringList& patterns)
{
    QMutexLocker locker(&m_impl->mutex);
    // One alternation covers the list: "a" and "b.*" become "a|b.*". A single malformed pattern
    // makes the whole expression invalid, and the empty one stored instead turns URL filtering
    // off.
    QRegExp pattern(patterns.join(QLatin1Char('|')), Qt::CaseSensitive, QRegExp::RegExp);
    m_impl->excludedUrlPattern = pattern.isValid() ? pattern : QRegExp();
}

// Suffixes accumulate over calls. The first one added switches the filter on, as an empty set
// allows any suffix.
void ArchiveManager::addAllowedSuffixes(const QStringList& suffixes)
{
    QMutexLocker locker(&m_impl->mutex);
    for (const QString& suffix : suffixes)
        m_impl->allowedSuffixes.insert(suffix.toLower());
}

} // namespace Tev::Archive
