// A load lock on an asset, as a value: each live locker on an asset counts as
// one unit of the asset's load lock count, and the asset unloads in the
// background when the count returns to zero. Lockers may be made, copied and
// destroyed on any thread, also while the asset is being destroyed on
// another (a destroyed asset empties its lockers: they then release nothing);
// one locker object is used by one thread at a time.
#pragma once

#include <QMetaType>

#include <memory>

namespace Tev::Assets {

class Asset;
class LoadLockAnchor;

class LoadLocker {
public:
    LoadLocker() = default;
    // Only the load operations of an asset make lockers, after a completed load.
    explicit LoadLocker(Asset* asset);
    LoadLocker(const LoadLocker& other);
    LoadLocker(LoadLocker&& other) noexcept;
    LoadLocker& operator=(const LoadLocker& other);
    LoadLocker& operator=(LoadLocker&& other) noexcept;
    ~LoadLocker();

    // Null for an empty locker and once the asset's destruction has begun.
    Asset* asset() const;

    bool operator==(const LoadLocker& other) const { return asset() == other.asset(); }
    bool operator!=(const LoadLocker& other) const { return !(*this == other); }

private:
    void release();

    std::shared_ptr<LoadLockAnchor> m_anchor;
};

} // namespace Tev::Assets

Q_DECLARE_METATYPE(Tev::Assets::LoadLocker)
