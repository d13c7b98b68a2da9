// Damaged PSD and DDS files through the codec manager as the application
// registers it: whole images or clean failures, the same each time.
#include "psd/DDSSurfaceCodec.h"
#include "psd/PSDSurfaceCodec.h"

#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "../image/DamagedFileSupport.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tev::Image::Codec;
using namespace Tev::Surfaces;

// Runs the same check over two sources: files this manager has just saved, and fixtures from
// another library with compression kinds of their own.
TEST(DamagedPsdAndDds, GiveWholeImagesOrCleanFailuresTheSameEachTime)
{
    SurfaceCodecManager manager;
    manager.registerFactory(SurfaceCodecFactorySPtr(new DDSSurfaceCodecFactory));
    manager.registerFactory(SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
    manager.registerFactory(SurfaceCodecFactorySPtr(new PSDSurfaceCodecFactory));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    struct Case {
        uint32_t format;
        const char* suffix;
    };
    const Case cases[] = {{PF_RGBA8, "psd"}, {PF_RGB8, "psd"},  {PF_LUM16, "psd"},    {PF_RGBA16, "psd"},
                          {PF_RGB32F, "psd"}, {PF_BGRA8, "dds"}, {PF_RGBA16F, "dds"}, {PF_LUM8, "dds"}};
    // The seed starts fixed and rises by one per file through both loops, 7001 to 7008 and then
    // 7009 to 7015, so a failing variant can be produced again. Inserting a case shifts the seeds
    // of those after it.
    uint32_t seed = 7001;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(pixelFormatName(c.format)) + " " + c.suffix);
        Surface surface;
        surface.allocate(SurfaceDescription(19, 13, c.format));
        for (uint32_t y = 0; y < 13; ++y)
            for (size_t i = 0; i < surface.rowBytes(); ++i)
                surface.row(y)[i] = uint8_t((y * 31 + i * 7) % 251);
        const QString path = folder.filePath(QStringLiteral("whole.") + QLatin1String(c.suffix));
        ASSERT_TRUE(manager.save(makeSurfaceSPtr(surface), path));
        // The undamaged file has to load first; otherwise refusals of its damaged copies would
        // prove nothing.
        ASSERT_TRUE(manager.load(path));
        const QByteArray original = Tev::Test::fileBytes(path);
        const Tev::Test::CorpusCounts counts = Tev::Test::readDamagedCopies(
            manager, original, folder.filePath(QStringLiteral("variant")), QLatin1String(c.suffix), 150, seed++);
        // Every copy must end as either decoded or refused, with none unaccounted for.
        EXPECT_EQ(counts.decoded + counts.refused, 150);
        // At least one refusal shows that the damage reaches parts the readers check.
        EXPECT_GT(counts.refused, 0);
    }

    // Layered files of an independent PSD library: RLE, raw and zip channels.
    // Large documents (PSB) as well.
    for (const char* name : {"rgb8_rle.psd", "grey8_raw.psd", "rgb16_zip.psd", "grey16_zip.psd", "rgb32_zip.psd",
                             "rgb8_rle.psb", "grey16_zip.psb"}) {
        SCOPED_TRACE(name);
        const QByteArray original = Tev::Test::fileBytes(Tev::Test::dataPath(QStringLiteral("psdparse/") + name));
        ASSERT_FALSE(original.isEmpty());
        // Takes the text after the last dot, "psb" for "rgb8_rle.psb", so the damaged copies keep
        // the extension of their original.
        const QString suffix = QString::fromLatin1(name).section(QLatin1Char('.'), -1);
        const Tev::Test::CorpusCounts counts = Tev::Test::readDamagedCopies(
            manager, original, folder.filePath(QStringLiteral("layered")), suffix, 150, seed++);
        EXPECT_EQ(counts.decoded + counts.refused, 150);
        EXPECT_GT(counts.refused, 0);
    }
}
