/*
 * Keeps recently added assets loaded by holding a locker for each, newest at the back, and drops
 * the oldest when the bound is passed. Adding, shrinking and clearing all move the lockers out of
 * the list under the mutex and let them go after it is released. Changes are then announced
 * through one helper that brings the signal to the cache's own thread.
 */
#include "assets/LoadLockerCache.h"

#include "assets/Asset.h"

#include <QThread>

#include <vector>

namespace Tev::Assets {

LoadLockerCache::LoadLockerCache(QObject* parent)
    : QObject(parent)
{
}

LoadLockerCache::~LoadLockerCache()
{
    clear();
}

void LoadLockerCache::addLocker(const LoadLocker& locker)
{
    add(locker);
}

void LoadLockerCache::addLocker(LoadLocker&& locker)
{
    add(std::move(locker));
}

void LoadLockerCache::add(LoadLocker locker)
{
    // Lockers leave the list under the mutex and are released after it, since
    // releasing an asset's last lock may wait for that asset.
    std::vector<Entry> evicted;
    QString description;
    // The description calls into the asset, so it is built between two short locked sections
    // rather than under the mutex. The bound may change in between, hence the second check below.
    const bool mayStore = [&] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_maxSize != 0;
    }();
    if (mayStore)
        description = describe(locker);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_maxSize != 0) {
            auto found = m_entries.end();
            for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
                if (it->locker.asset() == locker.asset()) {
                    // A reverse iterator's base is one element further on, so stepping once first
                    // gives the match itself: in A, B, C a match on C steps to B, whose base is C.
                    found = std::next(it).base();
                    break;
                }
            }
            if (found != m_entries.end()) {
                // The entry keeps its old locker and description and only moves to the back; the
                // locker passed in is released when the function returns, after the mutex.
                Entry entry = std::move(*found);
                m_entries.erase(found);
                m_entries.push_back(std::move(entry));
            } else {
                m_entries.push_back(Entry{std::move(locker), description});
                // With a bound of 2 and A, B held, adding C drops A and leaves B, C.
                while (m_entries.size() > m_maxSize) {
                    evicted.push_back(std::move(m_entries.front()));
                    m_entries.pop_front();
                }
            }
        }
    }
    evicted.clear();
    tell(&LoadLockerCache::contentChanged, m_contentChangePending);
}

void LoadLockerCache::tell(void (LoadLockerCache::*changed)(), std::atomic<bool>& pending)
{
    if (QThread::currentThread() == thread()) {
        emit (this->*changed)();
        return;
    }
    // A signal is already queued and will cover this change as well.
    if (pending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this, changed, &pending] {
            // Cleared before emitting, so a change made on another thread while the receivers run
            // queues a further signal instead of being lost.
            pending = false;
            emit (this->*changed)();
        },
        Qt::QueuedConnection);
}

QString LoadLockerCache::describe(const LoadLocker& locker)
{
    const Asset* asset = locker.asset();
    if (!asset)
        return QStringLiteral("null");
    if (const AssetReference* reference = asset->ownReference()) {
        return QStringLiteral("%1 [%2] @ %3")
            .arg(asset->name.value(), asset->assetTypeName(), reference->toString());
    }
    return QStringLiteral("%1 [%2] not in database").arg(asset->name.value(), asset->assetTypeName());
}

int LoadLockerCache::maxSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_maxSize);
}

void LoadLockerCache::setMaxSize(int size)
{
    std::vector<Entry> evicted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Negative sizes are ignored, so the unbounded state cannot be set again once left. Zero
        // is accepted: it empties the list and makes later adds store nothing.
        if (size < 0 || size == int(m_maxSize))
            return;
        m_maxSize = std::size_t(size);
        while (m_entries.size() > m_maxSize) {
            evicted.push_back(std::move(m_entries.front()));
            m_entries.pop_front();
        }
    }
    evicted.clear();
    tell(&LoadLockerCache::maxSizeChanged, m_maxSizeChangePending);
}

void LoadLockerCache::clear()
{
    // Declared outside the locked block so that the lockers are destroyed after the mutex is free.
    std::deque<Entry> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        removed.swap(m_entries);
    }
}

QString LoadLockerCache::contentText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QString text;
    for (const Entry& entry : m_entries)
        text += entry.description + QLatin1Char('\n');
    return text;
}

} // namespace Tev::Assets
