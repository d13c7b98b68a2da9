#include "assets/LoadLocker.h"

#include "assets/Asset.h"

#include <utility>

namespace Tev::Assets {

LoadLocker::LoadLocker(Asset* asset)
    : m_asset(asset)
{
    if (!m_asset)
        return;
    connectToAsset();
    m_asset->acquireLoadLock();
}

LoadLocker::LoadLocker(const LoadLocker& other)
    : m_asset(other.m_asset)
{
    if (!m_asset)
        return;
    connectToAsset();
    m_asset->acquireLoadLock();
}

LoadLocker::LoadLocker(LoadLocker&& other) noexcept
    : m_asset(other.m_asset)
{
    other.disconnectFromAsset();
    other.m_asset = nullptr;
    if (m_asset)
        connectToAsset();
}

LoadLocker& LoadLocker::operator=(const LoadLocker& other)
{
    if (this == &other || m_asset == other.m_asset)
        return *this;
    Asset* previous = m_asset;
    disconnectFromAsset();
    m_asset = other.m_asset;
    if (m_asset) {
        connectToAsset();
        m_asset->acquireLoadLock();
    }
    // Released last, so an unload it triggers never meets this locker half-changed.
    if (previous)
        previous->releaseLoadLock();
    return *this;
}

LoadLocker& LoadLocker::operator=(LoadLocker&& other) noexcept
{
    if (this == &other || m_asset == other.m_asset)
        return *this;
    Asset* previous = m_asset;
    disconnectFromAsset();
    m_asset = other.m_asset;
    other.disconnectFromAsset();
    other.m_asset = nullptr;
    if (m_asset)
        connectToAsset();
    if (previous)
        previous->releaseLoadLock();
    return *this;
}

LoadLocker::~LoadLocker()
{
    disconnectFromAsset();
    if (m_asset)
        m_asset->releaseLoadLock();
}

void LoadLocker::connectToAsset()
{
    // A destroyed asset empties its lockers: they then release nothing.
    m_connection = QObject::connect(
        m_asset, &QObject::destroyed, m_asset, [this] { m_asset = nullptr; }, Qt::DirectConnection);
}

void LoadLocker::disconnectFromAsset()
{
    if (m_connection)
        QObject::disconnect(m_connection);
    m_connection = QMetaObject::Connection();
}

} // namespace Tev::Assets
