// What the load lockers of an asset share with it: the asset while it lives.
// A locker reaches its asset only through its anchor, so that a locker let go
// on one thread never meets the asset half destroyed on another: the asset's
// destruction detaches the anchor first, and waits for the lockers that are
// using the asset at that moment.
#pragma once

#include <atomic>
#include <thread>

namespace Tev::Assets {

class Asset;

class LoadLockAnchor {
public:
    explicit LoadLockAnchor(Asset* asset)
        : m_asset(asset)
    {
    }

    // The asset, or null once its destruction has begun.
    Asset* asset() const { return m_asset.load(); }

    // Runs `use` on the asset unless its destruction has begun; the
    // destruction waits until `use` has returned.
    template <class Use>
    void withAsset(Use use)
    {
        m_users.fetch_add(1);
        if (Asset* asset = m_asset.load())
            use(asset);
        m_users.fetch_sub(1);
    }

    // Called by the asset's destructor, before any part of the asset goes.
    void detach()
    {
        m_asset.store(nullptr);
        while (m_users.load() != 0)
            std::this_thread::yield();
    }

private:
    std::atomic<Asset*> m_asset;
    std::atomic<int> m_users{0};
};

} // namespace Tev::Assets
