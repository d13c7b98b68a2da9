// The load and discovery state of one asset, shared by the threads that lock,
// load, unload and discover it; `mutex` guards the flags and the futures, the
// lock count is atomic.
#pragma once

#include "assets/Asset.h"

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
    // never while the previous unload runs. `claimed`: the caller has already
    // set `loading`. What `load` throws reaches the caller with `loading` cleared.
    void loadOnce(bool claimed);
    // A locker made under the mutex while the asset is loaded; empty when it is not.
    LoadLocker lockIfLoaded();
    void waitWhileLoading(std::unique_lock<std::mutex>& lock);
    void startDiscovery();

    Asset* asset;
    // Written under the mutex, read without it by the state queries.
    std::atomic<bool> loaded{false};
    std::atomic<bool> loading{false};
    std::atomic<bool> discoveringChildren{false};
    std::unique_ptr<QFuture<LoadLocker>> pendingLoad;
    std::atomic<int> loadLockCount{0};
    std::mutex mutex; // guards the three flags, pendingLoad, unloadFuture and discoveryFuture
    std::condition_variable loadEnded;
    QList<Asset*> discoveredChildren;
    std::atomic<bool> available{true};
    QFuture<void> unloadFuture;
    QFuture<void> discoveryFuture;

public slots:
    void insertDiscoveredChildrenIntoDataObject();
};

} // namespace Tev::Assets
