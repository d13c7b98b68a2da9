// A bounded most-recently-used list holding one load lock per recently loaded
// asset, so that assets the user just touched stay loaded. Every operation may
// be called from any thread: `mutex` guards the entries and the bound, and
// evicted lockers are released outside it. The signals come on the thread the
// cache lives on (at once for a change made there, else at its next turn), so
// its receivers there (the interface's) never have an event queued to them
// from a loading thread while they are destroyed.
#pragma once

#include "assets/LoadLocker.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>

namespace Tev::Assets {

class LoadLockerCache : public QObject {
    Q_OBJECT
    Q_PROPERTY(int maxSize READ maxSize WRITE setMaxSize NOTIFY maxSizeChanged)
public:
    explicit LoadLockerCache(QObject* parent = nullptr);
    ~LoadLockerCache() override;

    void addLocker(const LoadLocker& locker);
    void addLocker(LoadLocker&& locker);
    // -1 while no bound was ever set.
    int maxSize() const;
    void setMaxSize(int size);
    void clear();
    // One description line per entry, oldest first.
    QString contentText() const;

signals:
    void maxSizeChanged();
    void contentChanged();

private:
    struct Entry {
        LoadLocker locker;
        QString description;
    };

    void add(LoadLocker locker);
    static QString describe(const LoadLocker& locker);
    // Emits `changed` on the cache's thread; changes made elsewhere meanwhile
    // are told once.
    void tell(void (LoadLockerCache::*changed)(), std::atomic<bool>& pending);

    std::deque<Entry> m_entries; // oldest at the front
    std::size_t m_maxSize = std::size_t(-1);
    mutable std::mutex m_mutex; // guards m_entries and m_maxSize
    std::atomic<bool> m_contentChangePending{false};
    std::atomic<bool> m_maxSizeChangePending{false};
};

} // namespace Tev::Assets
