// The render cache on a real temporary folder: keys, channels stored as TIFF
// files and loaded back bit-exact for the CPU engine or uploaded for the GPU
// engine (real surface service on llvmpipe), colour-space lookup order, the
// lock file, custom usages, channel names that would leave the folder, and
// damaged cache files that must be left out cleanly.
#include "RenderableTestSupport.h"
#include "ServiceFixture.h"

#include "renderablebase/RenderableBaseLogger.h"
#include "renderablebase/cache/RenderCacheFiles.h"
#include "renderablebase/cache/RenderableCacheController.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/AssetReference.h"
#include "core/async/AsyncEventDispatcher.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"
#include "support/Control.h"
#include "support/HangBound.h"
#include "support/HangWatch.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Tev::RenderableBase;
using namespace Tev::Surfaces;

const Usage BaseColorUsage("baseColor", "", "Base Color", Usage::BaseColor);
const Usage NormalUsage("normal", "", "Normal", Usage::Normal);
const Usage RoughnessUsage("roughness", "", "Roughness", Usage::Roughness);
// A custom usage takes part in storing but is not found again by a lookup, which sets it apart
// from the three above.
const Usage ScanUsage("scan1", "", "Scan 1", Usage::Custom);

// The same format, size and seed give the same image again, so a test can tell by the content
// which store a file came from.
Surface patternSurface(uint32_t format, uint32_t width = 7, uint32_t height = 5, unsigned seed = 1)
{
    Surface surface;
    surface.allocate(SurfaceDescription(width, height, format));
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = surface.row(y);
        // Random bytes read as floats could be NaN, which is unequal even to itself and would
        // spoil the comparison. Float formats get finite values; for the other formats random
        // bytes will do.
        if (componentType(format) == CT_FLOAT) {
            for (size_t i = 0; i < size_t(width) * channelCount(format); ++i) {
                // Values run from -20 to about 80.3; a remainder of 1994, for example, gives 1994
                // / 997 - 20 = -18. Negative values and values above 1 would expose a store that
                // clamps.
                const float value = float(random() % 100000) / 997.0f - 20.0f;
                std::memcpy(row + i * 4, &value, 4);
            }
        } else {
            for (size_t i = 0; i < surface.rowBytes(); ++i)
                row[i] = uint8_t(random());
        }
    }
    return surface;
}

// Seven by five pixels: a row of RGB8 is 21 bytes, no multiple of four, so a mix-up of row length
// and row stride would show. Single-channel images are marked as grey scale.
CrucSurfaceSPtr cpuSurface(uint32_t format, const Usage& usage, int colorSpace, unsigned seed = 1)
{
    return std::make_shared<CrucSurface>(patternSurface(format, 7, 5, seed), usage, colorSpace,
                                         channelCount(format) == 1);
}

// Component c (in RGB order) of pixel x of row y as a double, whatever the format.
double componentAt(const Surface& surface, uint32_t x, uint32_t y, uint32_t c)
{
    const uint32_t format = surface.pixelFormat();
    // Swaps red and blue for BGR layouts: 0 becomes 2, 1 stays and 2 becomes 0. Alpha, component
    // 3, keeps its place.
    if (isBGRFormat(format) && c < 3)
        c = 2 - c;
    const uint8_t* at = surface.row(y) + size_t(x) * bytesPerPixel(format) + c * bytesPerComponent(format);
    switch (componentType(format)) {
    case CT_U8: return *at;
    case CT_U16: {
        uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    case CT_FLOAT: {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    // Other component types are not decoded and yield -1, so comparisons through this function
    // mean something for 8-bit, 16-bit and float formats alone.
    default: return -1;
    }
}

class RenderCacheTest : public RenderableTest::ServiceFixture {
protected:
    static void SetUpTestSuite()
    {
        // The codec registry is shared by the process, so the codecs are registered only if
        // nothing has done so yet.
        if (Tev::Image::Codec::SurfaceCodecManager::instance().readableFormats().isEmpty())
            Tev::SurfacesUtils::registerImageCodecs();
        RenderableTest::registerAll();
    }

    void SetUp() override
    {
        ServiceFixture::SetUp();
        ASSERT_TRUE(m_root.isValid());
        // Just a path at this point; the controller's constructor creates the folder. It lies one
        // level below the temporary root, so a file that lands beside it can be noticed.
        m_folder = m_root.filePath("renderCache");
        m_dispatcher = std::make_unique<Tev::CrucBase::AsyncEventDispatcher_>();
        // Set before the controller exists, so that the dispatcher is in place for whatever the
        // controller hands back to the main thread.
        Tev::Async::setDispatcher(m_dispatcher.get());
        // The controller reads and writes its folder through these two functions, here backed by
        // m_folder. They capture the fixture, so the controller must not outlive it.
        m_controller = std::make_unique<RenderableCacheController>(RenderableCacheFolderSetting{
            [this] { return m_folder; }, [this](const QString& path) { m_folder = path; }});
    }
    void TearDown() override
    {
        // The order is the reverse of SetUp(). Work given up on is finished first, while the
        // controller, the dispatcher and the surface service it may need still exist.
        endWhatWasGivenUp();
        m_controller.reset();
        Tev::Async::setDispatcher(nullptr);
        m_dispatcher.reset();
        ServiceFixture::TearDown();
    }

    // Runs service cycles and events until the future ends. The bound only
    // ends a hang, and counts only the time the machine answered in: a
    // crowded machine or a stopped process adds nothing to it.
    template <class Future>
    bool wait(const Future& future)
    {
        const Tev::Test::Control control;
        while (!future.isFinished()) {
            if (control.answered() > kHangBound) {
                ADD_FAILURE() << "the test thread waited for the cache's load or store, which did not end: "
                              << control.describe();
                // The copy shares its state with the original future, so endWhatWasGivenUp() can
                // wait for it whatever its result type.
                m_givenUp.push_back(QFuture<void>(future));
                return false;
            }
            // Both calls are needed: cycle() drives the service and processEvents() delivers what
            // is handed to the main thread. This thread does both jobs, so simply blocking on the
            // future could wait for ever.
            cycle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Watchers of the dispatcher may still hold surfaces for a moment.
        QCoreApplication::processEvents();
        return true;
    }

    // A load or store given up on still runs on the pool and will hand its
    // surfaces to the main thread: it ends here, with the test that started
    // it, and not in the next test's fixture. Only a hang stops the program.
    void endWhatWasGivenUp()
    {
        // In the normal case nothing was given up on, and no watch is started.
        if (m_givenUp.empty())
            return;
        // Ten times the bound of a single wait, after which the watch takes the work for hung.
        const Tev::Test::HangWatch watch(std::chrono::milliseconds(10 * kHangBound),
                                         "the fixture's wait for a cache load or store its test had given up on");
        for (const QFuture<void>& future : m_givenUp)
            while (!future.isFinished()) {
                cycle();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        m_givenUp.clear();
        QCoreApplication::processEvents();
    }

    CrucSurfaceList load(const QString& key, const Usages& usages, int engineType = 0)
    {
        const QFuture<CrucSurfaceList> future = m_controller->loadFromCache(key, usages, engineType);
        EXPECT_TRUE(wait(future));
        // A future that ended without a result gives an empty list here, since result() may not be
        // called on it.
        return future.resultCount() ? future.result() : CrucSurfaceList();
    }
    void store(const QString& key, const Usages& usages, const CrucSurfaceList& results)
    {
        // Returns after the store has ended, so the files and the lock can be checked straight
        // away.
        EXPECT_TRUE(wait(m_controller->saveIntoCache(key, usages, results)));
    }
    QString pathOf(const QString& name) const { return QDir(m_folder).filePath(name); }
    // Sorted by name and without folders. A leftover lock file would be listed as well, so
    // comparing this list also shows that the lock is gone.
    QStringList files() const { return QDir(m_folder).entryList(QDir::Files, QDir::Name); }

    static constexpr int kHangBoundMs = Tev::Test::hangBound(120000);
    static constexpr std::chrono::milliseconds kHangBound{kHangBoundMs};

    // Declared first and so destroyed last: the folder on disk outlives the members that use it.
    QTemporaryDir m_root;
    std::vector<QFuture<void>> m_givenUp;
    QString m_folder;
    std::unique_ptr<Tev::CrucBase::AsyncEventDispatcher_> m_dispatcher;
    std::unique_ptr<RenderableCacheController> m_controller;
};

// Has the form that cacheKey() builds: two numbers for the asset, the resolution and the normal
// format.
const QString Key = QStringLiteral("1-2-1024x1024-1");

TEST_F(RenderCacheTest, KeysNameTheAssetResolutionAndNormalFormat)
{
    // A 16-byte id is read as two 64-bit numbers with the lowest byte first, so setting bytes 0
    // and 8 gives "1-2".
    QByteArray id(16, '\0');
    id[0] = 1;
    id[8] = 2;
    const Tev::Assets::AssetReference persistent(id, "material", Tev::Assets::AssetReference::Scope::Persistent);
    // The resolution is passed as a power of two: 11 stands for 2048 and 10 for 1024.
    EXPECT_EQ(RenderableCacheController::cacheKey(&persistent, 11, 1), "1-2-2048x2048-1");
    EXPECT_EQ(RenderableCacheController::cacheKey(&persistent, 10, 0), "1-2-1024x1024-0");
    EXPECT_EQ(RenderableCacheController::cacheKey(nullptr, 10, 0), "");
    // 2 to the power of 63 is the largest power of two that an unsigned 64-bit number holds. At 64
    // there is no such number and the key is empty, as it is without an asset.
    EXPECT_EQ(RenderableCacheController::cacheKey(&persistent, 63, 0), "1-2-9223372036854775808x9223372036854775808-0");
    EXPECT_EQ(RenderableCacheController::cacheKey(&persistent, 64, 0), "");

    // Ids that are not 16 bytes long are hashed first.
    const Tev::Assets::AssetReference shortId("abc", "material", Tev::Assets::AssetReference::Scope::Persistent);
    const QString key = RenderableCacheController::cacheKey(&shortId, 8, 1);
    EXPECT_TRUE(key.endsWith("-256x256-1")) << key.toStdString();
    // Exactly three dashes: the hashed id also gives two unsigned numbers. A minus sign would add
    // a dash and make the parts of the key ambiguous.
    EXPECT_EQ(key.count('-'), 3);
    EXPECT_NE(key, RenderableCacheController::cacheKey(&persistent, 8, 1));

    EXPECT_TRUE(QFileInfo(m_folder).isDir()) << "the constructor makes the folder";
}

TEST_F(RenderCacheTest, FileNamesCarryChannelAndColorSpace)
{
    struct Case {
        int colorSpace;
        const char* name;
    };
    // Values 0 to 5 each have a suffix, which is empty for 0. Values outside that range, here 6
    // and -1, get the name that 0 has.
    for (const Case& c : {Case{0, "K_baseColor_.tif"}, Case{1, "K_baseColor_sRGB.tif"}, Case{2, "K_baseColor_Linear.tif"},
                          Case{3, "K_baseColor_Signed.tif"}, Case{4, "K_baseColor_Normal_LeftHanded.tif"},
                          Case{5, "K_baseColor_Normal_RightHanded.tif"}, Case{6, "K_baseColor_.tif"},
                          Case{-1, "K_baseColor_.tif"}})
        EXPECT_EQ(cacheFileName("K", "baseColor", c.colorSpace), c.name) << c.colorSpace;

    // A channel name becomes part of a file name, so it may not be empty, a dot entry or contain a
    // separator. The backslash is refused on systems where it is an ordinary character too.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b"})
        EXPECT_FALSE(isPlainFileNamePart(QString::fromLatin1(bad))) << bad;
    // Put together from pieces, because a string literal with a zero inside would be cut off
    // there.
    EXPECT_FALSE(isPlainFileNamePart(QString("a") + QChar(0) + "b"));
    EXPECT_TRUE(isPlainFileNamePart("scan1"));
    // Two dots mean the parent folder only when they are the whole name.
    EXPECT_TRUE(isPlainFileNamePart("..x"));
}

TEST_F(RenderCacheTest, ThreeChannelResultsComeBackBitExactForTheCpuEngine)
{
    struct Case {
        uint32_t format;
        Usage usage;
        int colorSpace;
    };
    // Each case pairs another sample type or layout with another usage. The custom one stands
    // last, so that when it drops out of the loaded list the indexes 0 to 2 still match in cases,
    // results and loaded.
    const std::vector<Case> cases{{PF_RGB8, BaseColorUsage, 1}, {PF_RGB16, NormalUsage, 4},
                                  {PF_RGB32F, RoughnessUsage, 2}, {PF_LUM8, ScanUsage, 2}};
    CrucSurfaceList results;
    Usages usages;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Seeds 3 to 6 give each channel its own content, so files loaded under the wrong usage
        // would not pass.
        results.append(cpuSurface(cases[i].format, cases[i].usage, cases[i].colorSpace, unsigned(i + 3)));
        usages.append(cases[i].usage);
    }
    store(Key, usages, results);
    EXPECT_EQ(files(), QStringList({Key + "_baseColor_sRGB.tif", Key + "_normal_Normal_LeftHanded.tif",
                                    Key + "_roughness_Linear.tif", Key + "_scan1_Linear.tif"}));

    // The custom usage is stored under its own name but never looked up.
    const Usages cached = m_controller->cachedUsages(Key, usages);
    ASSERT_EQ(cached.size(), 3);
    EXPECT_EQ(cached[0].resolvedName(), "baseColor");
    EXPECT_EQ(cached[2].resolvedName(), "roughness");

    const CrucSurfaceList loaded = load(Key, usages, 0);
    ASSERT_EQ(loaded.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const Surface& original = results[i]->getCPUSurface();
        ASSERT_TRUE(loaded[i]->isCPU());
        EXPECT_FALSE(loaded[i]->isGPU()) << "the CPU engine gets CPU images only";
        EXPECT_EQ(loaded[i]->getUsage().resolvedName(), cases[size_t(i)].usage.resolvedName());
        EXPECT_EQ(loaded[i]->getColorSpace(), cases[size_t(i)].colorSpace);
        const Surface& back = loaded[i]->getCPUSurface();
        ASSERT_EQ(back.width(), original.width());
        ASSERT_EQ(back.height(), original.height());
        // Bit depth is compared here and the samples below through componentAt(), which allows for
        // the order of the channels. The exact format is the subject of the next test.
        EXPECT_EQ(bitsPerComponent(back.pixelFormat()), bitsPerComponent(original.pixelFormat()));
        for (uint32_t y = 0; y < original.height(); ++y)
            for (uint32_t x = 0; x < original.width(); ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    ASSERT_EQ(componentAt(back, x, y, c), componentAt(original, x, y, c))
                        << "case " << i << " pixel " << x << "," << y << " channel " << c;
    }
}

// Bytes of the image in row order, without row padding.
QByteArray pixelBytes(const Surface& surface)
{
    // Compares the layout in memory as well, so an exchange of red and blue that componentAt()
    // evens out is noticed here.
    QByteArray bytes;
    for (uint32_t y = 0; y < surface.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(surface.row(y)), int(surface.rowBytes()));
    return bytes;
}

TEST_F(RenderCacheTest, EveryPixelFormatComesBackAsItWasRendered)
{
    // Four-channel 8-bit base colours once came back with red and blue
    // exchanged in memory; half and two-channel formats changed format.
    for (uint32_t format = PF_LUM8; format < PixelFormatCount; ++format) {
        SCOPED_TRACE(pixelFormatName(format));
        const CrucSurfaceSPtr rendered = cpuSurface(format, BaseColorUsage, 1, format);
        // The format number is appended to the key, which gives each format its own file.
        // Otherwise the first file would count as already stored.
        const QString key = Key + QString::number(format);
        store(key, {BaseColorUsage}, {rendered});
        const CrucSurfaceList loaded = load(key, {BaseColorUsage});
        ASSERT_EQ(loaded.size(), 1);
        const Surface& back = loaded[0]->getCPUSurface();
        EXPECT_EQ(back.pixelFormat(), format);
        EXPECT_EQ(back.width(), 7u);
        EXPECT_EQ(back.height(), 5u);
        EXPECT_EQ(pixelBytes(back), pixelBytes(rendered->getCPUSurface()));
        // Grey scale follows from the format on loading: one or two channels count as grey, three
        // or four do not.
        EXPECT_EQ(loaded[0]->isGrayScale(), channelCount(format) <= 2);
    }
    EXPECT_TRUE(QDir(m_folder).entryList({"*.tmp"}, QDir::Files).isEmpty()) << "no temporary file is left";
}

TEST_F(RenderCacheTest, FilesOfEarlierStoresReadInTheFormatOfTheirSamples)
{
    // Earlier stores went through the image codecs, which keep the samples
    // but not the layout in memory.
    const Tev::SurfacesUtils::SurfacesIOService io;
    // Whole-number samples of 8 and 16 bits and 32-bit floats, each with several channel counts.
    // The files hold just the samples, so the loader has to choose the format from them.
    for (uint32_t format : {PF_RGBA8, PF_RGB8, PF_LUM8, PF_RGBA16, PF_RGB16, PF_LUM16, PF_RGBA32F, PF_LUM32F}) {
        SCOPED_TRACE(pixelFormatName(format));
        const Surface written = patternSurface(format, 6, 3, format);
        const QString key = Key + QString::number(format);
        // Written straight to the path a lookup tries, past the controller, as if an earlier store
        // had left it there.
        ASSERT_TRUE(io.saveSurface(written, pathOf(key + "_baseColor_sRGB.tif")));
        const CrucSurfaceList loaded = load(key, {BaseColorUsage});
        ASSERT_EQ(loaded.size(), 1);
        EXPECT_EQ(loaded[0]->getCPUSurface().pixelFormat(), format);
        EXPECT_EQ(pixelBytes(loaded[0]->getCPUSurface()), pixelBytes(written));
    }
    // A layout the cache never wrote (a 1-bit image) still reads through
    // the codecs.
    QImage twoBits(8, 2, QImage::Format_Mono);
    twoBits.fill(1);
    // The name has no colour-space part, which is how value 0 is written.
    ASSERT_TRUE(twoBits.save(pathOf(Key + "_normal_.tif")));
    const CrucSurfaceList loaded = load(Key, {NormalUsage});
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0]->getWidth(), 8);
}

TEST_F(RenderCacheTest, GpuEnginesGetTheSameSurfacesUploaded)
{
    store(Key, {BaseColorUsage}, {cpuSurface(PF_RGB8, BaseColorUsage, 1)});
    // Engine type 2 asks for GPU surfaces, while 0, the default of load(), is the CPU engine. The
    // loaded surface keeps its CPU image beside the texture.
    const CrucSurfaceList loaded = load(Key, {BaseColorUsage}, 2);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(loaded[0]->isGPU());
    EXPECT_TRUE(loaded[0]->isCPU());
    EXPECT_NE(loaded[0]->getTextureId(), 0u);
}

TEST_F(RenderCacheTest, TheLowestColorSpaceValueWins)
{
    const Tev::SurfacesUtils::SurfacesIOService io;
    ASSERT_TRUE(io.saveSurface(patternSurface(PF_RGB8, 4, 4, 1), pathOf(Key + "_baseColor_Linear.tif")));
    // Linear is 2 and Signed is 3, so the first load must give 2. The file without a suffix added
    // later is 0 and then takes precedence over both.
    ASSERT_TRUE(io.saveSurface(patternSurface(PF_RGB8, 4, 4, 2), pathOf(Key + "_baseColor_Signed.tif")));
    CrucSurfaceList loaded = load(Key, {BaseColorUsage});
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0]->getColorSpace(), 2);

    ASSERT_TRUE(io.saveSurface(patternSurface(PF_RGB8, 4, 4, 3), pathOf(Key + "_baseColor_.tif")));
    loaded = load(Key, {BaseColorUsage});
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0]->getColorSpace(), 0);

    // A folder of a channel's name is no cache file.
    ASSERT_TRUE(QDir(m_folder).mkpath(Key + "_normal_.tif"));
    // The folder has a valid cache file name, so finding the name is not enough; the entry has to
    // be a file.
    EXPECT_TRUE(m_controller->cachedUsages(Key, {NormalUsage}).isEmpty());
    EXPECT_TRUE(m_controller->cachedUsages("", {BaseColorUsage}).isEmpty()) << "an empty key finds nothing";
}

TEST_F(RenderCacheTest, ALockedKeyIsNotStoredButStillLoads)
{
    store(Key, {BaseColorUsage}, {cpuSurface(PF_RGB8, BaseColorUsage, 1)});
    QFile lock(pathOf(Key + ".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Closed and empty: the existence of the file is what locks the key, not an open handle or its
    // content.
    lock.close();

    Tev::Test::LogCapture log(renderableBaseLogger());
    // The normal is not in the cache yet, so without the lock this store would have written it.
    store(Key, {NormalUsage}, {cpuSurface(PF_RGB8, NormalUsage, 4)});
    EXPECT_FALSE(QFile::exists(pathOf(Key + "_normal_Normal_LeftHanded.tif")));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message,
              "Tev::RenderableBase::`anonymous-namespace'::lockCache(): Cache is currently locked, will not store "
              "outputs: " +
                  pathOf(Key + ".lock").toStdString());
    EXPECT_EQ(load(Key, {BaseColorUsage}).size(), 1);
    // A store that did not take the lock must not remove it either, as it belongs to someone else.
    EXPECT_TRUE(QFile::exists(pathOf(Key + ".lock")));
}

TEST_F(RenderCacheTest, StoresTakeTheLockOnlyWhenTheyWrite)
{
    // Nothing of the request among the results: nothing stored, no lock.
    store(Key, {NormalUsage}, {cpuSurface(PF_RGB8, BaseColorUsage, 1)});
    // The list includes lock files, so an empty list shows that neither a channel nor a lock was
    // left.
    EXPECT_TRUE(files().isEmpty());

    // Usage names match ignoring case.
    store(Key, {Usage("BASECOLOR", "", "", Usage::BaseColor)}, {cpuSurface(PF_RGB8, BaseColorUsage, 1, 5)});
    // The file is named after the usage of the result, "baseColor", and not after the spelling of
    // the request.
    EXPECT_EQ(files(), QStringList{Key + "_baseColor_sRGB.tif"});

    // All files there: no writing (the file keeps its time), lock gone.
    const QDateTime written = QFileInfo(pathOf(Key + "_baseColor_sRGB.tif")).lastModified();
    Tev::Test::LogCapture log(renderableBaseLogger());
    // Checked without waiting: with nothing to write, the returned future is finished already. The
    // new image has seed 6 against 5, so it does differ from the stored one and is still not
    // written.
    EXPECT_TRUE(m_controller->saveIntoCache(Key, {BaseColorUsage}, {cpuSurface(PF_RGB8, BaseColorUsage, 1, 6)})
                    .isFinished());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(QFileInfo(pathOf(Key + "_baseColor_sRGB.tif")).lastModified(), written);
    EXPECT_EQ(files(), QStringList{Key + "_baseColor_sRGB.tif"});

    // One missing: every stored channel is rewritten, the existing one too.
    const CrucSurfaceSPtr fresh = cpuSurface(PF_RGB8, BaseColorUsage, 1, 7);
    store(Key, {BaseColorUsage, NormalUsage}, {fresh, cpuSurface(PF_RGB16, NormalUsage, 4)});
    // The capture began before the store that wrote nothing, so the single line belongs to this
    // one.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message,
              "Tev::RenderableBase::RenderableCacheController::saveIntoCache(): Cache stored (asynchronously) at " +
                  m_folder.toStdString() + "/" + Key.toStdString() + "_*_.tif");
    EXPECT_EQ(files(), QStringList({Key + "_baseColor_sRGB.tif", Key + "_normal_Normal_LeftHanded.tif"}));
    const CrucSurfaceList loaded = load(Key, {BaseColorUsage});
    ASSERT_EQ(loaded.size(), 1);
    // One pixel, the last of the 7 by 5, is enough to tell the image of seed 7 from that of seed
    // 5.
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(componentAt(loaded[0]->getCPUSurface(), 6, 4, c), componentAt(fresh->getCPUSurface(), 6, 4, c));
}

TEST_F(RenderCacheTest, AStoreThatCannotWriteStillRemovesItsLock)
{
    // A folder where the channel file should go makes the codec's rename fail.
    ASSERT_TRUE(QDir(m_folder).mkpath(Key + "_normal_Normal_LeftHanded.tif/inside"));
    store(Key, {BaseColorUsage, NormalUsage},
          {cpuSurface(PF_RGB8, BaseColorUsage, 1), cpuSurface(PF_RGB8, NormalUsage, 4)});
    // A channel that cannot be written does not keep the others from being stored.
    EXPECT_TRUE(QFile::exists(pathOf(Key + "_baseColor_sRGB.tif")));
    EXPECT_FALSE(QFile::exists(pathOf(Key + ".lock")));
}

TEST_F(RenderCacheTest, ChannelNamesThatLeaveTheFolderAreRefused)
{
    // One name climbs out with dots and the other merely contains a slash; their kinds differ as
    // well. The refusal goes by the name, whatever the kind.
    const Usage escaping("../x", "", "Escape", Usage::Custom);
    const Usage slashed("a/b", "", "Slashed", Usage::Unset);
    Tev::Test::LogCapture log(renderableBaseLogger());
    store(Key, {escaping, slashed}, {cpuSurface(PF_RGB8, escaping, 1), cpuSurface(PF_RGB8, slashed, 1)});
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(QDir(m_root.path()).entryList(QDir::Files).isEmpty()) << "nothing lands beside the folder";
    EXPECT_FALSE(QFile::exists(pathOf(Key + ".lock")));
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Warning);
}

TEST_F(RenderCacheTest, DamagedCacheFilesAreLeftOut)
{
    store(Key, {BaseColorUsage, NormalUsage},
          {cpuSurface(PF_RGB8, BaseColorUsage, 1), cpuSurface(PF_RGB16, NormalUsage, 4)});
    // The normal's file is the one to be damaged. The base colour stays intact and must load in
    // each round.
    QFile original(pathOf(Key + "_normal_Normal_LeftHanded.tif"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    ASSERT_GT(bytes.size(), 100);

    // A fixed seed makes the generator repeat the same damage in each run, so a failing round can
    // be reproduced.
    std::mt19937 random(3);
    int kept = 0;
    for (int i = 0; i < 200; ++i) {
        // Each round starts from the intact bytes, so damage does not add up. Even rounds cut the
        // file to a random length, which may be zero; odd rounds overwrite eight random places.
        QByteArray damaged = bytes;
        if (i % 2 == 0)
            damaged.truncate(int(random() % uint32_t(bytes.size())));
        else
            for (int f = 0; f < 8; ++f)
                damaged[int(random() % uint32_t(damaged.size()))] = char(random());
        QFile out(pathOf(Key + "_normal_Normal_LeftHanded.tif"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damaged);
        out.close();
        const CrucSurfaceList loaded = load(Key, {BaseColorUsage, NormalUsage}, 0);
        ASSERT_GE(loaded.size(), 1);
        // The damaged normal must neither take the first place nor drag the base colour down with
        // it.
        EXPECT_EQ(loaded[0]->getUsage().resolvedName(), "baseColor");
        for (const CrucSurfaceSPtr& surface : loaded)
            ASSERT_TRUE(surface && surface->isCPU());
        // Counts the normals that still loaded, none or one per round. Changed bytes may hit
        // nothing but pixel data and leave a readable file, so no exact number is expected.
        kept += loaded.size() - 1;
    }
    EXPECT_LT(kept, 200) << "most damaged files cannot be read";
}

TEST_F(RenderCacheTest, TheFolderLivesInTheSetting)
{
    const QString other = m_root.filePath("elsewhere");
    m_controller->setCacheFolderPath(other);
    // The path is changed through the setter function given in SetUp(), and reading it back gives
    // the same value.
    EXPECT_EQ(m_folder, other);
    EXPECT_EQ(m_controller->cacheFolderPath(), other);
    setRenderableCacheController(m_controller.get());
    EXPECT_EQ(renderableCacheController(), m_controller.get());
    // Destroying the controller also clears the global pointer to it, so nobody is left with a
    // dangling one. TearDown() copes with the controller being gone already.
    m_controller.reset();
    EXPECT_EQ(renderableCacheController(), nullptr);
}

// A user workflow of base colour, normal and roughness in a normal format.
UserWorkflowSPtr userWorkflow(WorkflowData::NormalFormat normalFormat)
{
    WorkflowData data;
    {
        // The read-only rule of the data is lifted within this block, just long enough to append
        // the channels.
        Tev::Data::ScopedOptionInhibitor writable(&data, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        // The names are the outer loop, so the channels come in this order and not in that of the
        // built-in table.
        for (const char* name : {"baseColor", "normal", "roughness"})
            for (const WorkflowChannel& row : builtInUsages())
                if (row.usage().resolvedName() == QLatin1String(name))
                    data.workflowChannels.append(row);
    }
    data.normalFormat = normalFormat;
    return std::make_shared<UserWorkflow>(data, UserWorkflow::Policies());
}

// Outputs of base colour, normal and metallic, one usage each.
std::unique_ptr<RenderableIODesc> threeOutputs()
{
    auto description = std::make_unique<RenderableIODesc>();
    unsigned int uid = 1;
    for (const Usage& usage : {BaseColorUsage, NormalUsage, Usage("metallic", "", "Metallic", Usage::Metallic)}) {
        auto* output = new OutputDesc(description.get());
        Tev::Data::ScopedOptionInhibitor writable(output, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        // Ids count 1, 2, 3 in the order of the usages, so no two outputs share one.
        output->uid = uid++;
        output->usages.append(usage);
        description->outputs.append(output);
    }
    // Called after the last output has been added, so that the index covers all three.
    description->updateParameterIndex();
    return description;
}

TEST_F(RenderCacheTest, RequestsNameTheirChannelsThroughTheUserWorkflow)
{
    // Byte 0 is 9 and the others are zero, which makes the asset's part of the key "9-0".
    QByteArray id(16, '\0');
    id[0] = 9;
    const Tev::Assets::AssetReference asset(id, "material", Tev::Assets::AssetReference::Scope::Persistent);
    const auto outputs = threeOutputs();
    RenderParameters parameters;
    parameters.log2Res = 9;
    parameters.engineType = 0;
    parameters.userWorkflow = userWorkflow(WorkflowData::OpenGL);
    RenderParameters directX = parameters;
    directX.userWorkflow = userWorkflow(WorkflowData::DirectX);
    RenderParameters tweaked = parameters;
    tweaked.engineType = 2;
    tweaked.tweaks.insert(4, QVariant(0.5));

    const QString key = RenderableCacheController::cacheKey(&asset, parameters);
    EXPECT_EQ(key, "9-0-512x512-1");
    // The last number follows the workflow's normal format: 1 for OpenGL, 0 for DirectX. The two
    // renders get separate files, and that is why the lookup with directX further down finds
    // nothing.
    EXPECT_EQ(RenderableCacheController::cacheKey(&asset, directX), "9-0-512x512-0");
    EXPECT_EQ(RenderableCacheController::cacheKey(&asset, tweaked), key) << "tweaks and engine share a key";

    // Roughness is no output and metallic is not in the workflow: only the
    // base colour and the normal are stored.
    EXPECT_TRUE(wait(m_controller->saveIntoCache(
        key, parameters,
        {cpuSurface(PF_RGB8, BaseColorUsage, 1), cpuSurface(PF_RGB8, NormalUsage, 4),
         cpuSurface(PF_LUM8, RoughnessUsage, 2), cpuSurface(PF_LUM8, Usage("metallic", "", "", Usage::Metallic), 2)},
        *outputs)));
    EXPECT_EQ(files(), QStringList({key + "_baseColor_sRGB.tif", key + "_normal_Normal_LeftHanded.tif"}));

    const Usages cached = m_controller->cachedUsages(&asset, parameters, *outputs);
    // The two come in the order base colour, normal, which the check of index 1 relies on.
    ASSERT_EQ(cached.size(), 2);
    EXPECT_EQ(cached[1].resolvedName(), "normal");
    EXPECT_TRUE(m_controller->cachedUsages(&asset, directX, *outputs).isEmpty());
    const QFuture<CrucSurfaceList> loaded = m_controller->loadFromCache(&asset, parameters, *outputs);
    ASSERT_TRUE(wait(loaded));
    EXPECT_EQ(loaded.result().size(), 2);

    // Without a workflow nothing is looked up or stored.
    const RenderParameters bare;
    // The normal format comes from the workflow, so without one there is no key.
    EXPECT_EQ(RenderableCacheController::cacheKey(&asset, bare), "");
    EXPECT_TRUE(m_controller->cachedUsages(&asset, bare, *outputs).isEmpty());
    EXPECT_TRUE(m_controller->saveIntoCache("", bare, {cpuSurface(PF_RGB8, BaseColorUsage, 1)}, *outputs)
                    .isFinished());
    // The two files stored earlier are still the only ones.
    EXPECT_EQ(files().size(), 2);
}

} // namespace
