// libtiff's messages about the TIFF files FreeImage reads, as the log gets
// them: a sound file with Exif tags says nothing, a damaged one says why.
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "CodecTestSupport.h"
#include "support/TestSupport.h"
#include "support/WarningCapture.h"

#include <gtest/gtest.h>

using namespace Tev::Image::Codec;

TEST(LibtiffMessages, ReachTheLogOnlyForWhatIsWrongWithTheFile)
{
    Tev::Test::FreeImageSession session;
    SurfaceCodecManager manager;
    manager.registerFactory(SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
    struct Case {
        const char* file;
        const char* said;
    } cases[] = {{"exif16.tif", nullptr},
                 {"exif16_bad_strip.tif", "libtiff: ZIPDecode: Decoding error"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Tev::Test::WarningCapture::messages().clear();
        QString said;
        {
            Tev::Test::WarningCapture capture;
            manager.load(Tev::Test::dataPath(QStringLiteral("image/formats/") + QString::fromLatin1(c.file)));
            said = Tev::Test::WarningCapture::messages().join('\n');
        }
        if (c.said)
            EXPECT_TRUE(said.contains(QString::fromLatin1(c.said))) << said.toStdString();
        else
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    }
}
