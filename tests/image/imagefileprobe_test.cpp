// A file of an image format the program knows but does not read is refused
// with that format's name, at the import's first look and at the codec
// manager's read alike.
#include "image/codecs/ImageFileProbe.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tev::Image::Codec;

TEST(ImageFileProbe, ArbitraryMapsAreNamedAndOtherFilesAreNot)
{
    Tev::SurfacesUtils::registerImageCodecs();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* name;
        QByteArray bytes;
        bool pam;
    };
    const Case cases[] = {
        {"rgba.pam", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\x01\x02\x03\x04", true},
        // Named for a PPM: the content decides.
        {"grey.ppm", "P7\rWIDTH 1\rHEIGHT 1\rDEPTH 1\rMAXVAL 255\rTUPLTYPE GRAYSCALE\rENDHDR\r\x05", true},
        {"words.pam", "P7 is a line of text, not a header", true},
        {"p70.pam", "P70 no arbitrary map", false},
        {"text.txt", "neither", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QLatin1String(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        EXPECT_FALSE(isImageContent(path));
        EXPECT_EQ(unreadFormatRefusalOf(path).contains(QLatin1String("PAM")), c.pam);
        QString error;
        EXPECT_FALSE(SurfaceCodecManager::instance().load(path, &error));
        EXPECT_EQ(error.contains(QLatin1String("PAM")), c.pam) << error.toStdString();
        if (!c.pam) {
            EXPECT_EQ(error, QStringLiteral("it is of no image format the program reads"));
        }
    }
}
