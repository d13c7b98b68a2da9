/*
 * Checks that surfaces handed to a memory-limited manager move out to files and back unchanged,
 * and that the manager's counters follow. Each test gets a temporary folder, a disk store writing
 * into it and a manager over that store. A CachedSurface registers its pixels on construction; a
 * lowered limit or a further surface pushes pixels out to numbered files, and asking for the
 * surface can bring them back. Results are judged from the statistics, the files in the folder and
 * the surface returned.
 */
#include "image/core/CachedSurface.h"
#include "image/core/CachedSurfaceMgr.h"
#include "image/core/CachedSurfaceMgrComponent.h"
#include "image/core/SurfaceCacheDisk.h"
#include "image/core/SurfaceShared.h"

#include "ImageTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace Tev::Image::Core;
using namespace Tev::Surfaces;

namespace {

// RGBA8 takes four bytes a pixel, so 64 x 64 makes 16,384 bytes; the byte counts expected below
// rest on this.
SurfaceSPtr filledSurface(uint32_t width, uint32_t height, float value)
{
    auto surface = SurfaceSPtr::create();
    surface->allocate(SurfaceDescription(width, height, PF_RGBA8));
    surface->fill(value, value, value, 1);
    return surface;
}

bool sameBytes(const Surface& a, const Surface& b)
{
    // Must come first: the loop uses the height and row length of `a` for both surfaces.
    if (a.description() != b.description())
        return false;
    for (uint32_t y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), a.rowBytes()) != 0)
            return false;
    return true;
}

class CachedSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_disk = std::make_shared<SurfaceCacheDisk>(m_folder.path());
        m_manager = std::make_shared<CachedSurfaceMgr>(m_disk);
    }

    // Names sort as text, so "10" would come before "2"; the tests that compare names store at
    // most two files.
    QStringList files() const { return QDir(m_folder.path()).entryList(QDir::Files, QDir::Name); }

    // Declared first so that it is destroyed last, after the manager and the store that use the
    // folder.
    QTemporaryDir m_folder;
    std::shared_ptr<SurfaceCacheDisk> m_disk;
    CachedSurfaceMgrSPtr m_manager;
};

TEST_F(CachedSurfaceTest, DiskStoreNamesFilesByCounterWithAbsoluteKeys)
{
    const std::string first = m_disk->store(filledSurface(2, 2, 0.5f));
    // A null surface still uses up a number and leaves a file, but its key loads as null.
    const std::string second = m_disk->store(SurfaceSPtr());
    EXPECT_EQ(QString::fromStdString(first), QDir(m_folder.path()).absoluteFilePath("1"));
    EXPECT_EQ(QString::fromStdString(second), QDir(m_folder.path()).absoluteFilePath("2"));
    EXPECT_TRUE(QDir::isAbsolutePath(QString::fromStdString(first)));
    EXPECT_FALSE(m_disk->load(first).isNull());
    EXPECT_TRUE(m_disk->load(second).isNull());
    EXPECT_TRUE(m_disk->load("").isNull());
    m_disk->remove(first);
    EXPECT_EQ(files(), QStringList{"2"});

    // A store that cannot write reports it with an empty key.
    SurfaceCacheDisk missing(m_folder.path() + "/does/not/exist");
    EXPECT_TRUE(missing.store(filledSurface(1, 1, 0)).empty());
}

TEST_F(CachedSurfaceTest, WithoutALimitNothingIsSwappedOut)
{
    CachedSurface a(m_manager, filledSurface(64, 64, 0.1f));
    CachedSurface b(m_manager, filledSurface(64, 64, 0.2f));
    const auto stats = m_manager->statistics();
    EXPECT_EQ(stats.memoryUsed, 2u * 64 * 64 * 4);
    EXPECT_EQ(stats.itemCount, 2u);
    EXPECT_EQ(stats.diskUsed, 0u);
    EXPECT_TRUE(files().isEmpty());
}

// Eight 512 KB images under a 1 MB limit: at most two stay in memory, the
// others go to files and come back bit-identical.
TEST_F(CachedSurfaceTest, OneMegabyteLimitSwapsToFilesAndReloadsBitIdentical)
{
    // Each image takes 512 x 256 x 4 = 524,288 bytes, so two fill the limit exactly and must still
    // be allowed to stay.
    m_manager->setMaxMemory(1 << 20);
    const Surface photo = Tev::Test::landscapeRgba8();
    std::vector<SurfaceSPtr> originals;
    std::vector<std::unique_ptr<CachedSurface>> cached;
    for (int i = 0; i < 8; ++i) {
        auto surface = SurfaceSPtr::create();
        surface->allocate(SurfaceDescription(512, 256, PF_RGBA8));
        surface->fill(0, 0, 0, 1);
        // The photograph lands at a different place in each image, so a file reloaded for the
        // wrong image would fail the comparison.
        photo.pasteIntoClipped(*surface, i * 40, i * 10);
        // A separate copy, so that the later comparison does not read the very pixels given to the
        // cache.
        originals.push_back(cloneSurface(*surface));
        cached.push_back(std::make_unique<CachedSurface>(m_manager, surface));
        // Drops the test's own reference, which would otherwise keep the pixels alive after a
        // swap.
        surface.reset();
        const auto stats = m_manager->statistics();
        EXPECT_LE(stats.memoryUsed, 1u << 20);
        EXPECT_EQ(stats.totalSize, (i + 1) * 512u * 1024);
    }
    auto stats = m_manager->statistics();
    EXPECT_EQ(stats.memoryItemCount, 2u);
    EXPECT_EQ(stats.diskUsed, 6u * 512 * 1024);
    EXPECT_EQ(files().size(), 6);
    // With the second argument false, a swapped-out surface comes back null instead of being read
    // from its file; its description stays available.
    EXPECT_TRUE(cached[0]->surface(false, false).isNull());
    EXPECT_EQ(cached[0]->description().width, 512u);

    // Reading every image back keeps the limit: reloaded ones are evictable again.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < cached.size(); ++i) {
            const SurfaceSPtr loaded = cached[i]->surface(true, true);
            ASSERT_FALSE(loaded.isNull()) << i;
            EXPECT_TRUE(sameBytes(*loaded, *originals[i])) << i;
            EXPECT_LE(m_manager->statistics().memoryUsed, 1u << 20);
        }
    }
    cached.clear();
    stats = m_manager->statistics();
    EXPECT_EQ(stats.memoryUsed, 0u);
    EXPECT_EQ(stats.diskUsed, 0u);
    EXPECT_EQ(stats.totalSize, 0u);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CachedSurfaceTest, ZeroLimitSwapsEverythingButReservations)
{
    CachedSurface a(m_manager, filledSurface(16, 16, 0.3f));
    CachedSurface b(m_manager, filledSurface(16, 16, 0.4f));
    // A reservation counts as an item in memory but has no pixels to write out, so its 100 bytes
    // remain under a limit of zero.
    auto reservation = m_manager->reserve(100);
    m_manager->setMaxMemory(0);
    auto stats = m_manager->statistics();
    EXPECT_EQ(stats.memoryUsed, 100u);
    EXPECT_EQ(stats.memoryItemCount, 1u);
    EXPECT_EQ(stats.diskUsed, 2u * 16 * 16 * 4);
    reservation.reset();
    EXPECT_EQ(m_manager->statistics().memoryUsed, 0u);
    m_manager->reserve(0).reset();
    EXPECT_EQ(m_manager->statistics().memoryItemCount, 0u);

    // Unregistering a stored item deletes its file.
    a.clear();
    stats = m_manager->statistics();
    // Only `b` is left: 16 x 16 x 4 = 1,024 bytes.
    EXPECT_EQ(stats.diskUsed, 16u * 16 * 4);
    EXPECT_EQ(stats.totalSize, 16u * 16 * 4);
    EXPECT_EQ(files().size(), 1);
    EXPECT_TRUE(a.surface(false, true).isNull());
}

TEST_F(CachedSurfaceTest, NewSurfaceCanBeSwappedOutDuringItsOwnRegistration)
{
    m_manager->setMaxMemory(1000);
    CachedSurface big(m_manager, filledSurface(20, 20, 0.5f)); // 1600 bytes
    EXPECT_TRUE(big.surface(false, false).isNull());
    EXPECT_EQ(m_manager->statistics().diskUsed, 1600u);
}

TEST_F(CachedSurfaceTest, DeletedOrCorruptedFilesLeaveTheSurfaceStored)
{
    m_manager->setMaxMemory(0);
    CachedSurface deleted(m_manager, filledSurface(8, 8, 0.5f));
    CachedSurface corrupted(m_manager, filledSurface(8, 8, 0.5f));
    // The limit of zero stores each surface as it is registered, so "1" belongs to `deleted` and
    // "2" to `corrupted`.
    ASSERT_EQ(files(), (QStringList{"1", "2"}));
    QFile::remove(QDir(m_folder.path()).absoluteFilePath("1"));
    {
        QFile file(QDir(m_folder.path()).absoluteFilePath("2"));
        // ReadWrite does not truncate, so only the four bytes written below change.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(21); // height: now far more rows than the file holds
        file.write(QByteArray::fromHex("00ffffff"));
    }
    // The second pass checks that a failed read leaves the item in the same state, to fail the
    // same way again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(deleted.surface(false, true).isNull());
        EXPECT_TRUE(corrupted.surface(false, true).isNull());
    }
    // Both items still count, 2 x 256 = 512 bytes, although one file is gone: the figure does not
    // come from the folder's contents.
    EXPECT_EQ(m_manager->statistics().diskUsed, 2u * 8 * 8 * 4);
}

TEST_F(CachedSurfaceTest, EmptyAndHeldSurfacesAreNotCounted)
{
    CachedSurface empty(m_manager, SurfaceSPtr());
    EXPECT_EQ(m_manager->statistics().itemCount, 0u);
    EXPECT_TRUE(empty.surface(false, true).isNull());
    // Without a manager the surface is simply held and can still be returned.
    CachedSurface held(nullptr, filledSurface(4, 4, 0));
    EXPECT_FALSE(held.surface(false, true).isNull());
    CachedSurfaceMgrComponent component(m_manager);
    EXPECT_EQ(component.memoryLimit(), 1073741824u);
    EXPECT_EQ(component.manager(), m_manager);
}

TEST_F(CachedSurfaceTest, ConcurrentUseKeepsCountersConsistent)
{
    // Room for three surfaces among four threads that make twelve each, so they keep pushing out
    // one another's pixels.
    m_manager->setMaxMemory(64 * 64 * 4 * 3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            std::vector<std::unique_ptr<CachedSurface>> mine;
            for (int i = 0; i < 12; ++i) {
                mine.push_back(std::make_unique<CachedSurface>(m_manager, filledSurface(64, 64, 0.1f * t)));
                EXPECT_FALSE(mine.back()->surface(false, true).isNull());
                // Only index 0 may be null, since the front surface is cleared in the first pass.
                // At i = 7 this asks for index 3, which must be returned even if it was swapped
                // out meanwhile.
                EXPECT_FALSE(mine[static_cast<size_t>(i / 2)]->surface(false, true).isNull() && i / 2 != 0);
                if (i % 3 == 0)
                    mine.front()->clear();
            }
        });
    }
    // Each thread destroys its own surfaces as it ends, so after the joins every counter must be
    // back at zero and no file left.
    for (std::thread& thread : threads)
        thread.join();
    const auto stats = m_manager->statistics();
    EXPECT_EQ(stats.itemCount, 0u);
    EXPECT_EQ(stats.memoryUsed, 0u);
    EXPECT_EQ(stats.diskUsed, 0u);
    EXPECT_TRUE(files().isEmpty());
}

} // namespace
