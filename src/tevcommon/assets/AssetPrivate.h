// The load and discovery state of one asset, shared by the threads that lock,
// load, unload and discover it; `mutex` guards the flags and the futures, the
// lock count is atomic.
#pragma once

#include "assets/Asset.h"
#include "assets/LoadLockAnchor.h"

#include <QFuture>
#include <QList>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Tev::Assets {

class Asset::Impl_ : public QObject {
    Q_OBJECT
public:
    explicit Impl_(Asset* owner);
    ~Impl_() override;

    // Returns once the asset is loaded; runs `load` at most once at a time and
    // never while an unload of the asset runs. `claimed`: the caller has
    // already set `loading`. What `load` throws reaches the caller with
    // `loading` cleared.
    void loadOnce(bool claimed);
    // A locker made under the mutex while the asset is loaded; empty when it is not.
    LoadLocker lockIfLoaded();
    // Waits under `lock` until `done` holds; on the main thread the event loop
    // keeps turning meanwhile.
    template <class Done>
    void waitUntil(std::unique_lock<std::mutex>& lock, Done done);
    void scheduleUnload();
    void startDiscovery();
    // Counts a load or discovery task as running for the extent of its scope.
    class TaskScope;

    Asset* asset;
    // Shared with the asset's lockers; the destructor detaches it once the
    // background work has ended.
    const std::shared_ptr<LoadLockAnchor> anchor;
    // Written under the mutex, read without it by the state queries.
    std::atomic<bool> loaded{false};
    std::atomic<bool> loading{false};
    std::atomic<bool> discoveringChildren{false};
    std::unique_ptr<QFuture<LoadLocker>> pendingLoad;
    std::atomic<int> loadLockCount{0};
    // Guards the flags, pendingLoad and the task counts below. Every wait on
    // background work goes through `changed`, so the hand-over between
    // threads is visible to the thread checkers.
    std::mutex mutex;
    std::condition_variable changed;
    // Unloads run in scheduling order, each once the one before has finished.
    quint64 unloadsScheduled = 0;
    quint64 unloadsFinished = 0;
    int tasksRunning = 0;
    QList<Asset*> discoveredChildren;
    std::atomic<bool> available{true};
    // Set once the asset's destruction has begun: pending continuations skip it.
    std::atomic<bool> destroying{false};

public slots:
    void insertDiscoveredChildrenIntoDataObject();
};

} // namespace Tev::Assets
