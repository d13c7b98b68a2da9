// A load lock on an asset, as a value: each live locker on an asset counts as
// one unit of the asset's load lock count, and the asset unloads in the
// background when the count returns to zero. Lockers may be made, copied and
// destroyed on any thread; one locker object is used by one thread at a time.
#pragma once

#include <QMetaObject>
#include <QMetaType>

namespace Tev::Assets {

class Asset;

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

    Asset* asset() const { return m_asset; }

    bool operator==(const LoadLocker& other) const { return m_asset == other.m_asset; }
    bool operator!=(const LoadLocker& other) const { return m_asset != other.m_asset; }

private:
    void connectToAsset();
    void disconnectFromAsset();

    Asset* m_asset = nullptr;
    QMetaObject::Connection m_connection;
};

} // namespace Tev::Assets

Q_DECLARE_METATYPE(Tev::Assets::LoadLocker)
