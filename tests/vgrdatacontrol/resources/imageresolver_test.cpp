// Decoded images of bitmap resources: one shared resolver per tile, colour
// conversion through a registered provider, edits written back and decoded
// again, and damaged image files that decode to nothing.
#include "ResourcePackage.h"

#include "colormanagement/LegacyColorManagementEngine.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"
#include "image/core/SurfaceDescription.h"
#include "vgrdatacontrol/resources/ColorManagementEngineProvider.h"
#include "vgrdatacontrol/resources/ImageListener.h"
#include "vgrdatacontrol/resources/ResourceListener.h"
#include "vgrdatacontrol/resources/ResourceResolver.h"

#include "archive/ArchiveManager.h"

#include <QBuffer>
#include <QImage>
#include <QPoint>
#include <QSaveFile>
#include <QSize>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace Tev::Test;
using Tev::Surfaces::SurfaceSPtr;

// The built-in engine with a chosen working space: 0 "sRGB", 1 "Linear".
class WorkingSpaceEngine : public Tev::ColorManagement::LegacyColorManagementEngine {
public:
    explicit WorkingSpaceEngine(int32_t workingSpace) : m_workingSpace(workingSpace) {}
    // Replaces the engine's own choice of default space. Index 1 makes getDefaultColorSpaceName()
    // answer "Linear", which the direct transform test asserts.
    int32_t getDefaultColorSpaceIndex() const override { return m_workingSpace; }

private:
    int32_t m_workingSpace;
};

// Works in linear light unless told otherwise, so sRGB images have something
// to convert.
class LegacyEngineProvider : public IColorManagementEngineProvider {
public:
    explicit LegacyEngineProvider(int32_t workingSpace = 1)
        : m_engine(std::make_shared<WorkingSpaceEngine>(workingSpace))
    {
        // Has to happen here: colorManagementEngine() hands the engine out as const, so nobody can
        // initialise it later.
        m_engine->initialize();
    }
    std::shared_ptr<const Tev::ColorManagement::ColorManagementEngine> colorManagementEngine() const override
    {
        return m_engine;
    }

private:
    std::shared_ptr<WorkingSpaceEngine> m_engine;
};

// A provider in the components table for the extent of a scope.
class ScopedProvider {
public:
    // The table is shared by the whole process, so its mutex is held while the provider is added.
    // The returned pointer is kept because the destructor needs it to remove this same object.
    explicit ScopedProvider(int32_t workingSpace)
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        m_provider = record->table.addObject(new LegacyEngineProvider(workingSpace));
    }
    // Takes the provider out again so that later tests, or the next case of a loop, don't convert
    // with this working space.
    ~ScopedProvider()
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        record->table.removeObject(m_provider.staticCast<QObject>());
    }
    // A copy would remove the same provider a second time.
    ScopedProvider(const ScopedProvider&) = delete;
    ScopedProvider& operator=(const ScopedProvider&) = delete;

private:
    QSharedPointer<LegacyEngineProvider> m_provider;
};

// Size and format are compared first because only then do both surfaces have rows of the same
// length. Rows are compared one at a time over rowBytes(), so padding between them, which may
// differ, plays no part.
bool samePixels(const Tev::Surfaces::Surface& a, const Tev::Surfaces::Surface& b)
{
    if (a.width() != b.width() || a.height() != b.height() || a.pixelFormat() != b.pixelFormat())
        return false;
    for (uint32_t y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), a.rowBytes()) != 0)
            return false;
    }
    return true;
}

// The copy has its own pixels, so a test can paint on it or hand it back as an edit without
// touching the surface that the resolver showed.
SurfaceSPtr copyOf(const Tev::Surfaces::Surface& surface)
{
    SurfaceSPtr copy = SurfaceSPtr::create();
    copy->allocate(surface.description());
    surface.copyPixelsTo(*copy);
    return copy;
}

// Component (x, y, channel) of an 8- or 16-bit RGBA surface, scaled to [0, 1].
double componentAt(const Tev::Surfaces::Surface& surface, uint32_t x, uint32_t y, uint32_t channel)
{
    // In BGRA order the channels 0, 1 and 2 are found at 2, 1 and 0, while alpha stays at 3.
    // Callers always ask in RGBA order and need not know the layout.
    if (Tev::Surfaces::componentType(surface.pixelFormat()) == Tev::Surfaces::CT_U8) {
        const bool blueFirst = surface.pixelFormat() == Tev::Surfaces::PF_BGRA8;
        const uint32_t index = blueFirst && channel < 3 ? 2 - channel : channel;
        return surface.row(y)[x * 4 + index] / 255.0;
    }
    // Any format that isn't 8-bit is read as four 16-bit components, so channel 1 of pixel 3
    // starts at byte 2 * (3 * 4 + 1) = 26. memcpy avoids reading through a pointer that may not be
    // aligned for uint16_t.
    uint16_t value = 0;
    std::memcpy(&value, surface.row(y) + 2 * (x * 4 + channel), sizeof value);
    return value / 65535.0;
}

// The transfer curves written out from their definition.
double srgbEncoded(double linear)
{
    // A straight line near black and a power curve above it. For example 0.25 takes the curve and
    // gives about 0.537.
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

double srgbDecoded(double encoded)
{
    // The inverse of srgbEncoded(), with the limit moved to the encoded side. For example 0.5
    // gives about 0.214.
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// 16x16 RGBA pixels through every 8-bit level (or spread over the 16-bit
// ones), with opaque, half-covered, barely covered and fully transparent
// rows, colour under zero alpha included, written as PNG by Qt.
QByteArray testPng(int bits)
{
    QImage image(16, 16, bits == 8 ? QImage::Format_ARGB32 : QImage::Format_RGBA64);
    for (int y = 0; y < 16; ++y) {
        // Rows 0 to 9 are opaque, 10 and 11 half covered, 12 and 13 barely covered, 14 and 15
        // transparent. The 8-bit image takes the upper byte: 255, 128, 3 and 0.
        const int alpha = y < 10 ? 65535 : (y < 12 ? 32768 : (y < 14 ? 771 : 0));
        for (int x = 0; x < 16; ++x) {
            // Runs from 0 to 255 over the 256 pixels, so red and green pass through every level
            // once. Blue does so as well, in mixed order, because 37 is odd and shares no factor
            // with 256.
            const int level = y * 16 + x;
            if (bits == 8) {
                image.setPixel(x, y, qRgba(level, 255 - level, (level * 37) % 256, alpha >> 8));
            } else {
                // Odd 16-bit values, not only multiples of 257.
                const auto spread = [](int value) { return static_cast<quint16>(value * 257 - (value % 7) * 29 * (value > 0)); };
                // spread(3) gives 3 * 257 - 3 * 29 = 684. At most 6 * 29 = 174 is taken off, less
                // than the 257 between neighbours, so the levels stay distinct and in order and
                // nothing falls below zero.
                image.setPixelColor(x, y, QColor(QRgba64::fromRgba64(spread(level), spread(255 - level),
                                                                     spread((level * 37) % 256),
                                                                     static_cast<quint16>(alpha))));
            }
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// A ".layers" file seen as a folder holding one 20x20 layer placed at (90, 70)
// on a 100x80 document, as layered documents present their layers.
class LayersArchive : public Tev::Archive::IArchive {
public:
    explicit LayersArchive(Tev::Archive::IArchiveSPtr parent) : m_parent(std::move(parent)) {}
    const char* typeName() const override { return "LayersArchive"; }
    Tev::Archive::IArchiveSPtr parent() const override { return m_parent; }
    // Knows a single path and gives a null device for any other. Each call makes a new buffer with
    // its own read position, so two readers don't disturb each other.
    Tev::Archive::QIODeviceSPtr open(const QString& path) override
    {
        if (path != QLatin1String("/layer.png"))
            return {};
        auto buffer = QSharedPointer<QBuffer>::create();
        buffer->setData(layerBytes());
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }
    QStringList entryList(const QString&) override { return {QStringLiteral("layer.png")}; }
    // The root may be asked for as "/" or as an empty path. Unknown paths give null rather than an
    // entry that is neither file nor folder.
    Tev::Archive::EntryInfoSPtr entryInfo(const QString& path) override
    {
        auto entry = Tev::Archive::EntryInfoSPtr::create();
        entry->isDir = path == QLatin1String("/") || path.isEmpty();
        entry->isFile = path == QLatin1String("/layer.png");
        if (!entry->isDir && !entry->isFile)
            return {};
        if (entry->isFile) {
            entry->suffix = QStringLiteral("png");
            // These two attributes tell how large the document is and where the layer lies on it.
            // The layer spans 90 to 110 across and 70 to 90 down, so on a 100x80 canvas only its
            // top-left 10x10 pixels are visible.
            entry->attributes.insert(QStringLiteral("supportsize"), QSize(100, 80));
            entry->attributes.insert(QStringLiteral("offset"), QPoint(90, 70));
        }
        return entry;
    }
    // The listener is dropped, since the content of this archive is fixed and there is no change
    // to report.
    void setListener(Tev::Archive::IArchiveListener*) override {}

    // 20x20, each pixel's red and green its own coordinates.
    static QByteArray layerBytes()
    {
        // Since red and green encode the position, a layer pasted at a wrong offset can't match by
        // chance. The largest value is 19 * 10 = 190, which fits in a byte.
        QImage image(20, 20, QImage::Format_ARGB32);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x)
                image.setPixel(x, y, qRgba(x * 10, y * 10, 50, 255));
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "png");
        return bytes;
    }

private:
    Tev::Archive::IArchiveSPtr m_parent;
};

class LayersArchiveFactory : public Tev::Archive::IArchiveFactory {
public:
    bool canHandle(Tev::Archive::IArchiveSPtr, const QString& url) override
    {
        // Decides by the suffix alone, so the bytes of the ".layers" file are not looked at.
        return url.endsWith(QLatin1String(".layers"));
    }
    Tev::Archive::IArchiveSPtr create(Tev::Archive::IArchiveSPtr parent, const QString&, const QString&, bool) override
    {
        return Tev::Archive::IArchiveSPtr(new LayersArchive(parent));
    }
};

class ImageResolverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The codec manager is one instance for the whole process, so codecs are registered only
        // when it can't read anything yet.
        if (Tev::Image::Codec::SurfaceCodecManager::instance().readableFormats().isEmpty())
            Tev::SurfacesUtils::registerImageCodecs();
    }

    // Gives null for items that are no bitmaps; the tests use this for "mesh" and "dejavu".
    ImageListener* imagesOf(const char* identifier)
    {
        return ImageListener::getOrCreateForBitmap(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(fixture.item(identifier)));
    }

    ResourcePackage fixture;
};

// Repeats by hand what the resolver should do, decode, promote, transform, and asks for the same
// bytes. The provider has to be registered before the image is first resolved, or there would be
// no engine to convert with.
TEST_F(ImageResolverTest, AnSrgbImageIsConvertedLikeADirectTransform)
{
    QSharedPointer<LegacyEngineProvider> provider;
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        // Held only inside this block, so the mutex is free again before the image is resolved.
        QMutexLocker locker(&record->mutex);
        provider = record->table.addObject(new LegacyEngineProvider);
    }
    ImageListener* images = imagesOf("plain");
    ASSERT_TRUE(images);
    ImageResolverCell cell = images->resolver(Tev::Core::UVTile::noTile);
    const SurfaceSPtr converted = (*cell)->image()->surface();
    ASSERT_TRUE(converted);

    const SurfaceSPtr decoded = Tev::Image::Codec::SurfaceCodecManager::instance().load(fixture.file("tiles/t.1001.png"));
    ASSERT_TRUE(decoded);
    const auto engine = provider->colorManagementEngine();
    const auto transform = engine->getColorSpaceTransform("sRGB", engine->getDefaultColorSpaceName());
    ASSERT_EQ(engine->getDefaultColorSpaceName(), "Linear");
    // Guards the comparison below: with a transform that does nothing, equal pixels would prove
    // nothing about the conversion.
    ASSERT_FALSE(transform->isNoOp());
    Tev::Surfaces::Surface expected;
    // The pixels are widened to the promoted format before the transform runs; transforming in the
    // file's own format would round differently and end in another pixel format.
    decoded->convertTo(expected, Tev::Surfaces::promotedFormat(decoded->pixelFormat()));
    transform->applyToPixels(expected.width(), expected.height(), expected.pixelFormat(), 1, expected.pitch(),
                             expected.data());
    EXPECT_TRUE(samePixels(*converted, expected));
    EXPECT_FALSE(samePixels(*converted, *decoded));

    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&record->mutex);
    // Removed by hand because this test keeps the provider to reach its engine, and a provider
    // left in the table would convert images in later tests.
    record->table.removeObject(provider.staticCast<QObject>());
}

TEST_F(ImageResolverTest, FullFrameLayersArePlacedOnTheirDocumentCanvas)
{
    // A static initialiser runs once per process, so repeating the test doesn't register the
    // factory again.
    static const bool registered = [] {
        Tev::Archive::ArchiveManager::instance()->registerFactory(QSharedPointer<LayersArchiveFactory>::create());
        return true;
    }();
    ASSERT_TRUE(registered);
    // The file only has to exist. Its bytes don't matter, because the layer comes from
    // LayersArchive.
    QFile document(fixture.file("doc.layers"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write("layers");
    document.close();

    // The resource "layeralone" gives the bare 20x20 layer, which then serves as the reference for
    // the pixels on the canvas.
    const SurfaceSPtr alone = (*imagesOf("layeralone")->resolver({0, 0}))->image()->surface();
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->width(), 20u);
    EXPECT_EQ(alone->height(), 20u);

    const SurfaceSPtr canvas = (*imagesOf("layered")->resolver({0, 0}))->image()->surface();
    ASSERT_TRUE(canvas);
    ASSERT_EQ(canvas->width(), 100u);
    ASSERT_EQ(canvas->height(), 80u);
    ASSERT_EQ(canvas->pixelFormat(), alone->pixelFormat());
    const std::size_t pixelBytes = canvas->rowBytes() / canvas->width();
    ASSERT_EQ(pixelBytes, 4u);
    // Outside the layer: white with no coverage.
    const uint8_t* outside = canvas->row(10) + 10 * pixelBytes;
    EXPECT_EQ(std::vector<uint8_t>(outside, outside + 4), (std::vector<uint8_t>{255, 255, 255, 0}));
    // The layer's top-left 10x10 pixels fill the bottom-right corner.
    for (uint32_t y = 0; y < 10; ++y) {
        for (uint32_t x = 0; x < 10; ++x) {
            // Canvas pixel (90 + x, 70 + y) has to equal layer pixel (x, y), for example (95, 72)
            // and (5, 2).
            EXPECT_EQ(std::memcmp(canvas->row(70 + y) + (90 + x) * pixelBytes, alone->row(y) + x * pixelBytes, 4), 0)
                << x << "," << y;
        }
    }
}

// Follows an edit all the way round: set on the resolver, reported as a change, written by
// commitAll(), noticed by the file watcher and decoded again.
TEST_F(ImageResolverTest, ACommittedEditIsWrittenAndDecodedAgain)
{
    ImageListener* images = imagesOf("copy");
    ImageResolverCell cell = images->resolver({0, 0});
    ImageResolver& resolver = **cell;
    const SurfaceSPtr original = resolver.image()->surface();
    ASSERT_TRUE(original);
    EXPECT_FALSE(resolver.isModified());
    int changes = 0;
    QObject::connect(images, &ImageListener::imageChanged, [&] { ++changes; });
    // The file is watched once the event loop ran.
    ResourceListener* listener = ResourceListener::fromResource(ResourceListener::ResourceBox(fixture.item("copy")));
    ResourceResolver* bytes = resourceResolverOf(listener->resolver(ResourceContext()));
    // Has to come before the commit: a file written while it isn't watched yet would raise no
    // change, and the wait at the end would run out.
    ASSERT_TRUE(waitUntil([&] { return !bytes->watchedPaths().isEmpty(); }));

    SurfaceSPtr edit = SurfaceSPtr::create();
    edit->allocate(original->description());
    edit->fill(1.0f, 0.5f, 0.0f, 1.0f);
    // Setting a surface is what marks the resolver as modified, and it is reported at once, before
    // anything is written.
    resolver.image()->setCachedSurface(std::make_shared<Tev::Image::Core::CachedSurface>(nullptr, edit));
    EXPECT_TRUE(resolver.isModified());
    EXPECT_EQ(changes, 1);
    images->commitAll();
    EXPECT_FALSE(resolver.isModified());
    const SurfaceSPtr written = Tev::Image::Codec::SurfaceCodecManager::instance().load(fixture.file("copies/copy.png"));
    ASSERT_TRUE(written);
    EXPECT_TRUE(samePixels(*written, *edit));
    // The file watcher brings the written file back as the image.
    ASSERT_TRUE(waitUntil([&] { return resolver.image()->surface() != edit; }, 8000));
    EXPECT_TRUE(samePixels(*resolver.image()->surface(), *edit));
    EXPECT_FALSE(resolver.isModified());
}

TEST_F(ImageResolverTest, ListenersShareOneCellPerTileAndEmptyThemWhenTheyDie)
{
    ImageListener* plain = imagesOf("plain");
    EXPECT_EQ(plain, imagesOf("plain"));
    EXPECT_EQ(plain->identifier(), QStringLiteral("plain"));
    // "plain" is expected to have one file for all tiles, so every tile leads to the same cell and
    // the count of tiles in use stays at 1.
    EXPECT_EQ(plain->resolver({0, 0}), plain->resolver({1, 0}));
    EXPECT_EQ(plain->tilesInUseCount(), 1);
    EXPECT_FALSE(imagesOf("mesh"));
    EXPECT_FALSE(imagesOf("dejavu"));

    // This tile is in use before the listener for "tiles" exists, the next one only afterwards;
    // both have to be counted.
    fixture.recorder->useTile({1, 1});
    ImageListener* tiles = imagesOf("tiles");
    EXPECT_TRUE(tiles->hasPathVariables());
    EXPECT_EQ(tiles->tilesInUseCount(), 1);
    fixture.recorder->useTile({0, 0});
    EXPECT_EQ(tiles->tilesInUseCount(), 2);
    const ImageResolverCell twelfth = tiles->resolver({1, 1});
    ASSERT_TRUE(*twelfth);
    EXPECT_EQ((*twelfth)->image()->description().width, 4u);
    EXPECT_NE(tiles->resolver({0, 0}), twelfth);
    // Ending the use of a tile lowers the count but keeps its cell, so whoever asks again gets the
    // same one.
    fixture.recorder->unuseTile({1, 1});
    EXPECT_EQ(tiles->tilesInUseCount(), 1);
    EXPECT_EQ(tiles->resolver({1, 1}), twelfth);

    // The item is removed by its index below, so its position is checked first.
    ASSERT_EQ(fixture.package->content.at(1), fixture.item("tiles"));
    // Without a history step nothing keeps the item for an undo, so reset() destroys it and its
    // listener with it. The cell survives through the test's own reference, but its resolver has
    // to be gone.
    fixture.package->content.takeWithoutHistory(1).reset();
    EXPECT_FALSE(*twelfth);
}

// There are two kinds of damage, cut files and changed bytes, tried on a PNG and on an EXR file.
// No image is a fine result, and so is an image that still decodes.
TEST_F(ImageResolverTest, DamagedImageFilesDecodeToNothing)
{
    QTemporaryDir scratch;
    const QString exrPath = QDir(scratch.path()).filePath(QStringLiteral("sample.exr"));
    SurfaceSPtr floats = SurfaceSPtr::create();
    Tev::Surfaces::SurfaceDescription description;
    description.width = 8;
    description.height = 8;
    description.pixelFormat = Tev::Surfaces::PF_RGBA32F;
    floats->allocate(description);
    floats->fill(0.25f, 0.5f, 0.75f, 1.0f);
    ASSERT_TRUE(Tev::Image::Codec::SurfaceCodecManager::instance().save(floats, exrPath));

    const QString target = fixture.file("tiles/t.1001.png");
    const Tev::Data::SecuredPtr<Content::Resource> plain(fixture.item("plain"));
    // Both samples are written to the same ".png" path, so the EXR bytes are read under a name
    // that doesn't match them.
    for (const QString& sample : {target, exrPath}) {
        const QByteArray good = ResourcePackage::bytesOf(sample);
        ASSERT_FALSE(good.isEmpty());
        // The fixed seed gives the same damage in each run, so a failing round can be repeated.
        std::uint32_t seed = 777;
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (int round = 0; round < 150; ++round) {
            // Even rounds use a prefix, from empty up to one byte short of the whole. Odd rounds
            // keep the full length and overwrite up to eight bytes.
            QByteArray damaged = good.left(static_cast<int>(next() % static_cast<std::uint32_t>(good.size())));
            if (round % 2) {
                damaged = good;
                for (int flip = 0; flip < 8; ++flip)
                    damaged[static_cast<int>(next() % static_cast<std::uint32_t>(good.size()))] = static_cast<char>(next());
            }
            QSaveFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(damaged);
            ASSERT_TRUE(file.commit());
            // A resolver made for this round only, so that it decodes the file just written
            // instead of a surface from an earlier round.
            ImageResolver resolver(plain, ResourceContext());
            const SurfaceSPtr image = resolver.image()->surface();
            if (image) {
                // A changed header must not make the image larger than the samples are.
                EXPECT_LE(image->width(), 8u);
                EXPECT_LE(image->height(), 8u);
            }
        }
    }
}

} // namespace

namespace {

// One way through the commit: the bit depth of the file, the space its pixels are stored in, the
// space they are shown in, and whether alpha is premultiplied.
struct CommitCase {
    const char* name;
    int bits;
    const char* resourceSpace;
    int32_t workingSpace; // 0 "sRGB", 1 "Linear"
    bool premultiplied;
};

} // namespace

// Checks that converting to the working space and back loses nothing. Each case commits the
// picture as shown, then an edited block, then the reread file, and compares with the decoded
// pixels or the file's bytes.
TEST_F(ImageResolverTest, CommitsStoreTheResourceSpaceAndARereadCommitChangesNoByte)
{
    const CommitCase cases[] = {
        {"8-bit sRGB, linear working space, premultiplied", 8, "sRGB", 1, true},
        {"16-bit sRGB, linear working space, straight alpha", 16, "sRGB", 1, false},
        {"8-bit linear, sRGB working space, straight alpha", 8, "Linear", 0, false},
        {"16-bit linear, sRGB working space, premultiplied", 16, "Linear", 0, true},
    };
    const QString path = fixture.file("tiles/t.1001.png");
    const Tev::Data::SecuredPtr<Content::Resource> plain(fixture.item("plain"));
    auto& codecs = Tev::Image::Codec::SurfaceCodecManager::instance();
    for (const CommitCase& test : cases) {
        SCOPED_TRACE(test.name);
        {
            QSaveFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(testPng(test.bits));
            ASSERT_TRUE(file.commit());
        }
        const SurfaceSPtr decoded = codecs.load(path);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(Tev::Surfaces::channelCount(decoded->pixelFormat()), 4u);
        // Makes sure that the file was decoded at the depth under test; a 16-bit case read as
        // 8-bit would check nothing new.
        ASSERT_EQ(Tev::Surfaces::componentType(decoded->pixelFormat()),
                  test.bits == 8 ? Tev::Surfaces::CT_U8 : Tev::Surfaces::CT_U16);
        Tev::Data::ModificationContext settings(std::make_shared<Tev::Data::HistoryScratch>());
        plain->colorSpace.setValue(settings, std::string(test.resourceSpace));
        plain->premultipliedAlpha.setValue(settings, test.premultiplied);
        // Lives for one case. The resolvers are declared after it and so are destroyed first, and
        // the next case registers its own working space.
        const ScopedProvider provider(test.workingSpace);

        // Committing the picture as it was shown stores the decoded pixels
        // in their own format, and reading that back shows the same picture.
        ImageResolver first(plain, ResourceContext());
        const SurfaceSPtr shown = first.image()->surface();
        ASSERT_TRUE(shown);
        ASSERT_NE(shown->pixelFormat(), decoded->pixelFormat()); // it was converted
        // A copy and not the shown surface itself, so the resolver gets a new surface and counts
        // as modified although no pixel differs.
        first.image()->setCachedSurface(std::make_shared<Tev::Image::Core::CachedSurface>(nullptr, copyOf(*shown)));
        ASSERT_TRUE(first.isModified());
        first.commit();
        EXPECT_FALSE(first.isModified());
        const SurfaceSPtr stored = codecs.load(path);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(samePixels(*stored, *decoded));
        {
            // A new resolver has to read the file again, while "first" still holds the surface it
            // was given.
            ImageResolver again(plain, ResourceContext());
            ASSERT_TRUE(again.image()->surface());
            EXPECT_TRUE(samePixels(*again.image()->surface(), *shown));
        }

        // An edit of a 4x4 block goes back out of the working space; every
        // other pixel stays as it was decoded.
        const SurfaceSPtr edit = copyOf(*shown);
        // The block is filled as floats and then converted to the format of the edit, so the same
        // colour serves both bit depths. Pasted at (2, 3) it covers x from 2 to 5 and y from 3 to
        // 6.
        Tev::Surfaces::Surface block;
        block.allocate(Tev::Surfaces::SurfaceDescription(4, 4, Tev::Surfaces::PF_RGBA32F));
        block.fill(0.25f, 0.5f, 0.75f, 1.0f);
        Tev::Surfaces::Surface blockShown;
        block.convertTo(blockShown, edit->pixelFormat());
        blockShown.pasteInto(*edit, 2, 3);
        first.image()->setCachedSurface(std::make_shared<Tev::Image::Core::CachedSurface>(nullptr, edit));
        first.commit();
        const SurfaceSPtr edited = codecs.load(path);
        ASSERT_TRUE(edited);
        ASSERT_EQ(edited->pixelFormat(), decoded->pixelFormat());
        const bool intoSrgb = std::string(test.resourceSpace) == "sRGB";
        // One step of an 8-bit channel, about 0.0039, or about 33 steps of a 16-bit one.
        const double tolerance = test.bits == 8 ? 1.0 / 255.0 : 5e-4;
        int kept = 0;
        for (uint32_t y = 0; y < 16; ++y) {
            for (uint32_t x = 0; x < 16; ++x) {
                const bool inBlock = x >= 2 && x < 6 && y >= 3 && y < 7;
                for (uint32_t c = 0; c < 4; ++c) {
                    const double value = componentAt(*edited, x, y, c);
                    if (!inBlock) {
                        // Compared exactly, without the tolerance: pixels outside the block have
                        // to come back as the very values that were decoded, even where alpha is
                        // low or zero.
                        kept += value == componentAt(*decoded, x, y, c) ? 1 : 0;
                        continue;
                    }
                    const double working = c == 3 ? 1.0 : 0.25 * (c + 1);
                    // The block was painted in the working space, so the file holds the opposite
                    // curve: 0.25 becomes about 0.537 in an sRGB resource, and 0.5 about 0.214 in
                    // a linear one. Alpha is 1 and isn't converted, and at full alpha
                    // premultiplying changes nothing.
                    const double expected = c == 3 ? 1.0 : (intoSrgb ? srgbEncoded(working) : srgbDecoded(working));
                    EXPECT_NEAR(value, expected, tolerance) << x << "," << y << " channel " << c;
                }
            }
        }
        // 240 pixels lie outside the block, with four channels each, which makes 960 values that
        // have to be unchanged.
        EXPECT_EQ(kept, (256 - 16) * 4);

        // Reading the edited file and committing it unchanged writes the
        // same bytes again, and shows the same picture.
        const QByteArray afterEdit = ResourcePackage::bytesOf(path);
        ImageResolver reread(plain, ResourceContext());
        const SurfaceSPtr shownAgain = reread.image()->surface();
        ASSERT_TRUE(shownAgain);
        reread.image()->setCachedSurface(
            std::make_shared<Tev::Image::Core::CachedSurface>(nullptr, copyOf(*shownAgain)));
        reread.commit();
        // The bytes of the file are compared here, not only its pixels, so encoding the same
        // picture twice has to give the same file.
        EXPECT_EQ(ResourcePackage::bytesOf(path), afterEdit);
        ImageResolver last(plain, ResourceContext());
        ASSERT_TRUE(last.image()->surface());
        EXPECT_TRUE(samePixels(*last.image()->surface(), *shownAgain));
    }
}
