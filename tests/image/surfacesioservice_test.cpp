/*
 * Checks the surface I/O service against entries that a small test factory adds to the
 * process-wide codec manager. The listing tests pass labels to the service and compare the
 * extensions and file dialog filters it builds from those entries. The saving test sends a surface
 * through the factory's one-byte codec to a temporary file and then looks at both the file and the
 * caller's pixels. The remaining tests cover the service's meta-object and the OpenCV views of a
 * surface. Because the manager is shared with other tests, expectations are limited to the labels
 * registered here or computed from the manager itself.
 */
#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <QFile>
#include <QMetaMethod>
#include <QTemporaryDir>

using namespace Tev::Image::Codec;
using namespace Tev::Surfaces;
using Tev::SurfacesUtils::SurfacesIOService;

namespace {

// Offers fixed format entries and writes the raw first byte of a surface.
class ListingFactory : public SurfaceCodecFactory {
public:
    explicit ListingFactory(FormatEntryList entries) : m_entries(std::move(entries)) {}
    // Only "svct" gets a capability, and only for writing. The extensions in m_entries are listed
    // as readable but get no capability here, so they serve the listing tests alone.
    Capabilities capabilities(QIODevice*, const QByteArray& format) const override
    {
        return format == "svct" ? Capabilities(CanWrite) : 0;
    }
    // The codec keeps the bare device pointer, so the device must stay alive for as long as the
    // codec is used.
    SurfaceCodecSPtr create(QIODevice* device, const QByteArray&) const override
    {
        struct FirstByteCodec : SurfaceCodec {
            QIODevice* device;
            bool read(SurfaceSPtr&, SurfaceCodecOptions*) override { return false; }
            bool write(const SurfaceSPtr& surface, const SurfaceCodecOptions*) override
            {
                // The null test comes first so that data() is never called on a missing surface. A
                // device that takes no byte makes the write fail.
                return surface && device->write(reinterpret_cast<const char*>(surface->data()), 1) == 1;
            }
        };
        auto codec = QSharedPointer<FirstByteCodec>::create();
        // create() leaves the pointer unset, so it has to be filled in before the codec is handed
        // out.
        codec->device = device;
        return codec;
    }
    FormatEntryList readableFormats() const override { return m_entries; }
    FormatEntryList writableFormats() const override { return {{"svct", "Service Test"}}; }

private:
    FormatEntryList m_entries;
};

// The process-wide manager holds whatever other tests registered; these labels are ours alone.
void registerListing()
{
    // A function-local static is initialised once per process, so several tests can call this
    // function. A second registration would double the entries and break the exact lists expected
    // below.
    static const bool registered = [] {
        SurfaceCodecManager::instance().registerFactory(SurfaceCodecFactorySPtr(new ListingFactory(
            {{"zz2", "Zeta svc"}, {"aa1", "Alpha svc"}, {"aa2", "Alpha svc"}, {"shared", "Zeta svc"}, {"shared", "Beta svc"}})));
        return true;
    }();
    (void)registered;
}

} // namespace

TEST(SurfacesIOService, ExtensionListsAndFiltersOfSelectedLabels)
{
    registerListing();
    SurfacesIOService service;
    const QStringList ours{"Zeta svc", "Alpha svc", "Beta svc"};
    // The result follows the order of the factory's entries, not that of the labels asked for:
    // grouping by label would put the first "shared" right after "zz2". An extension listed under
    // two labels appears twice.
    EXPECT_EQ(service.extensions_for_givenFormats(SurfacesIOService::Readable, ours),
              (QStringList{"zz2", "aa1", "aa2", "shared", "shared"}));
    EXPECT_EQ(service.comprehensiveFileDialogFilter_for_givenFormats(SurfacesIOService::Readable, ours),
              QString("Image ( *.zz2 *.aa1 *.aa2 *.shared *.shared )"));
    // There is one filter per label, sorted by label, while the extensions inside a filter keep
    // their entry order.
    EXPECT_EQ(service.specificFileDialogFilters_for_givenFormats(SurfacesIOService::Readable, ours),
              (QStringList{"Alpha svc (*.aa1 *.aa2)", "Beta svc (*.shared)", "Zeta svc (*.zz2 *.shared)"}));
    EXPECT_EQ(service.comprehensiveAndSpecificFileDialogFilters_for_givenFormats(SurfacesIOService::Readable,
                                                                                  {"Beta svc"}),
              (QStringList{"Image ( *.shared )", "Beta svc (*.shared)"}));

    // Case-sensitive labels: nothing matches.
    EXPECT_EQ(service.comprehensiveFileDialogFilter_for_givenFormats(SurfacesIOService::Readable, {"zeta svc"}),
              QString("Image ( )"));
    EXPECT_TRUE(service.specificFileDialogFilters_for_givenFormats(SurfacesIOService::Readable, {"zeta svc"}).isEmpty());
    // With no match the general filter is still there, with no patterns in it, whereas the list of
    // specific filters is empty.
    EXPECT_EQ(service.comprehensiveAndSpecificFileDialogFilters_for_givenFormats(SurfacesIOService::Readable, {"x"}),
              QStringList{"Image ( )"});

    // Omitting keeps every other entry in the manager's order.
    const QStringList omitted = service.extensions_for_formatsOmitting(SurfacesIOService::Readable, {"Zeta svc"});
    EXPECT_TRUE(omitted.contains("aa1"));
    EXPECT_FALSE(omitted.contains("zz2"));
    // Entries are dropped by label, not by extension: "shared" goes with Zeta svc but stays once
    // for Beta svc.
    EXPECT_EQ(omitted.count("shared"), 1);
    EXPECT_FALSE(service.specificFileDialogFilters_for_formatOmitting(SurfacesIOService::Readable, {"Zeta svc"})
                     .join("|")
                     .contains("Zeta"));

    // The expected list is read from the same manager, so it holds whatever other tests have
    // registered before this one.
    QStringList all;
    for (const FormatEntry& entry : SurfaceCodecManager::instance().readableFormats())
        all << entry.first;
    EXPECT_EQ(service.extensions_for_allFormats(SurfacesIOService::Readable), all);
    // The enumeration has only the values 0 and 1. A value outside it gives an empty list instead
    // of falling back to one of the two.
    EXPECT_TRUE(service.extensions_for_allFormats(SurfacesIOService::FileFormatRWType(2)).isEmpty());
    EXPECT_EQ(service.comprehensiveFileDialogFilter_for_allFormats(SurfacesIOService::FileFormatRWType(2)),
              QString("Image ( )"));
    EXPECT_TRUE(service.extensions_for_allFormats(SurfacesIOService::Writable).contains("svct"));

    EXPECT_EQ(service.makeFileDialogFilter("All", {"png", "jpg"}), QString("All ( *.png *.jpg )"));
    EXPECT_EQ(service.makeFileDialogFilter("None", {}), QString("None ( )"));
}

TEST(SurfacesIOService, MetaObjectListsTheInvokablesInOrder)
{
    const QMetaObject& meta = SurfacesIOService::staticMetaObject;
    QStringList names;
    // Starting at methodOffset() skips the methods inherited from the base class, so index 0 is
    // the first one the service itself declares.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        names << QString::fromLatin1(meta.method(i).name());
    EXPECT_EQ(names.size(), 16);
    // value() returns an empty string for an index out of range, so a list that is too short fails
    // the comparison instead of crashing the test.
    EXPECT_EQ(names.value(0), QString("loadSurface"));
    EXPECT_EQ(names.value(13), QString("specificFileDialogFilters_for_formatOmitting"));
    EXPECT_EQ(names.value(15), QString("makeFileDialogFilter"));
    const QMetaEnum rwType = meta.enumerator(meta.indexOfEnumerator("FileFormatRWType"));
    EXPECT_EQ(rwType.keyToValue("Readable"), 0);
    EXPECT_EQ(rwType.keyToValue("Writable"), 1);
}

TEST(SurfacesIOService, SavingASurfaceValueLeavesTheCallersPixels)
{
    registerListing();
    SurfacesIOService service;
    Surface surface;
    surface.allocate(SurfaceDescription(2, 2, PF_LUM8));
    surface.row(0)[0] = 77;
    QTemporaryDir folder;
    // Saving must leave the caller's surface usable, unlike makeSurfaceSPtr below, which takes the
    // pixels away from it.
    ASSERT_TRUE(service.saveSurface(surface, folder.filePath("v.svct")));
    EXPECT_TRUE(surface.hasPixels());
    EXPECT_EQ(surface.row(0)[0], 77);
    QFile file(folder.filePath("v.svct"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A single byte of 77 shows that the file came from the test codec, which writes the first
    // byte of the four-pixel surface.
    EXPECT_EQ(file.readAll(), QByteArray(1, char(77)));
    EXPECT_FALSE(service.loadSurface(folder.filePath("v.svct")));

    Surface empty;
    EXPECT_FALSE(service.makeSurfaceSPtr(empty));
    // The pixels move into the shared surface and the source is left without any. The surface
    // without pixels above gives a null pointer instead.
    const SurfaceSPtr moved = service.makeSurfaceSPtr(surface);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(surface.hasPixels());
    EXPECT_EQ(moved->row(0)[0], 77);
}

TEST(SurfacesIOService, MatrixViewsShareThePixels)
{
    using Tev::SurfacesUtils::cvTypeForPixelFormat;
    // An OpenCV type records depth and channel count but not channel order, so BGR and RGB share
    // one type.
    EXPECT_EQ(cvTypeForPixelFormat(PF_BGR8), CV_8UC3);
    EXPECT_EQ(cvTypeForPixelFormat(PF_RGB8), CV_8UC3);
    EXPECT_EQ(cvTypeForPixelFormat(PF_RGBA16), CV_16UC4);
    EXPECT_EQ(cvTypeForPixelFormat(PF_RGBA32F), CV_32FC4);
    EXPECT_EQ(cvTypeForPixelFormat(PF_LUM32F), CV_32FC1);
    EXPECT_EQ(cvTypeForPixelFormat(PF_RGBA16F), -1);
    EXPECT_EQ(cvTypeForPixelFormat(PF_LUMALPHA8), -1);

    SurfaceDescription padded(5, 3, PF_BGRA8);
    // Five pixels of 4 bytes fill 20 bytes, which leaves 12 bytes of padding in each row. A matrix
    // that assumed packed rows would look for row 1 at byte 20 instead of 32.
    padded.pitch = 32;
    Surface surface;
    surface.allocate(padded);
    // The matrix starts with another size and type to show that the call replaces both.
    cv::Mat matrix(2, 2, CV_8UC1);
    Tev::SurfacesUtils::surfaceToMat(matrix, surface);
    EXPECT_EQ(matrix.type(), CV_8UC4);
    EXPECT_EQ(matrix.step[0], 32u);
    // The equal address proves that nothing was copied, so the matrix may be used only while the
    // surface keeps its pixels.
    EXPECT_EQ(matrix.data, surface.data());
    EXPECT_EQ(matrix.rows, 3);
    EXPECT_EQ(matrix.cols, 5);

    for (uint32_t format : {uint32_t(PF_LUMALPHA8), uint32_t(PF_RGBA16F)}) {
        Surface other;
        other.allocate(SurfaceDescription(4, 4, format));
        // On the first pass the matrix still views the padded surface. A format without a matrix
        // type must clear that view rather than leave it in place.
        Tev::SurfacesUtils::surfaceToMat(matrix, other);
        EXPECT_TRUE(matrix.empty());
    }
}
