// The graph package of exported images: output labels, channel order, the
// first image of a channel winning, rows, usages and precision, and the
// failures that save nothing (a missing image, a folder that cannot be
// written, a cancel).
#include "PackageReadBack.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "assets/materialutils/export/GraphExport.h"

#include "core/Exception.h"

#include "vgrservice/Service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Tev::MaterialUtils;

// The packages list of the graph-file service goes before the settings it reads.
class GraphFileServicesAtExit : public ::testing::Environment {
public:
    // gtest calls this once, after the last test and before the program returns from main, so the
    // release happens while static objects still exist.
    void TearDown() override { Tev::Vgr::releaseGlobalServices(); }
};

// Registration has to happen before the tests start, which is why it sits in the initializer of a
// namespace-scope constant. gtest takes ownership of the environment and deletes it, so nothing
// here may delete the pointer.
[[maybe_unused]] ::testing::Environment* const kGraphFileServicesAtExit =
    ::testing::AddGlobalTestEnvironment(new GraphFileServicesAtExit);

TEST(GraphExportLabels, ChannelNamesSplitIntoWords)
{
    // A capital or a digit opens a new word and the first letter is raised, so "scattering0" gives
    // "Scattering 0". Capitals in a row are not kept together: "IOR" becomes three words. An empty
    // name stays empty.
    for (const auto& [channel, label] : {std::pair<const char*, const char*>{"baseColor", "Base Color"},
                                         {"ambientOcclusion", "Ambient Occlusion"},
                                         {"specularLevel", "Specular Level"},
                                         {"normal", "Normal"},
                                         {"scattering0", "Scattering 0"},
                                         {"IOR", "I O R"},
                                         {"", ""}}) {
        EXPECT_EQ(channelLabel(QString::fromLatin1(channel)), QString::fromLatin1(label)) << channel;
    }
}

class GraphPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The function captures this fixture, so it must not stay installed longer than the
        // fixture lives. Only messages of severity Error are kept; warnings and notes do not count
        // against a test.
        materialUtilsLogger().setFunction([this](int severity, const std::string&, const std::string& message) {
            if (severity == Tev::Logger::Error)
                errors.push_back(message);
        });
    }
    // An empty function takes the place of the one that points into this fixture, before the
    // fixture is destroyed.
    void TearDown() override { materialUtilsLogger().setFunction({}); }

    // Writes a real PNG and returns the record an export would hand over for it. The file is 8 x 8
    // whatever log2Size says; the default {3, 3} agrees with it, as 2^3 = 8, while a caller may
    // claim another size without a larger file.
    ExportedBitmap image(const char* channel, bool grayscale = false, QSize log2Size = {3, 3})
    {
        ExportedBitmap bitmap;
        bitmap.channel = QString::fromLatin1(channel);
        bitmap.usageName = bitmap.channel;
        // The running number keeps two images of one channel in separate files: the second and
        // fourth calls for baseColor give Oak_baseColor_2.png and Oak_baseColor_4.png.
        bitmap.filePath = QDir(folder.path()).filePath(QStringLiteral("dependencies/Oak_%1_%2.png").arg(channel).arg(++count));
        bitmap.isGrayscale = grayscale ? 1 : 0;
        bitmap.log2Size = log2Size;
        // QImage::save does not create folders, so this must come before it.
        QDir(folder.path()).mkpath(QStringLiteral("dependencies"));
        QImage pixels(8, 8, grayscale ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        pixels.fill(Qt::gray);
        pixels.save(bitmap.filePath);
        return bitmap;
    }
    QString packagePath() const { return QDir(folder.path()).filePath(QStringLiteral("Oak.vgr")); }

    QTemporaryDir folder;
    std::vector<std::string> errors;
    // Starts at 0 in each test, since gtest builds a new fixture for every one.
    int count = 0;
};

TEST_F(GraphPackage, ChannelsComeInTheirOrderOnePerRowAndTheFirstImageWins)
{
    // Five images for four channels: baseColor comes twice. height alone is grayscale and claims
    // 2^10 = 1024 pixels a side.
    const QVector<ExportedBitmap> bitmaps = {image("anisotropyLevel"), image("baseColor"),
                                             image("height", true, {10, 10}), image("baseColor"), image("diffuse")};
    Tev::Async::AsyncController state;
    ASSERT_TRUE(buildGraphPackage(bitmaps, folder.path(), QStringLiteral("Oak"), state));
    EXPECT_TRUE(errors.empty());
    const MaterialUtilsTest::ReadBackPackage package = MaterialUtilsTest::readBackPackage(packagePath());
    ASSERT_TRUE(package.loaded);
    EXPECT_EQ(package.graphIdentifier, "Oak");
    // One resource per kept image: five given, less the second baseColor.
    EXPECT_EQ(package.resources, 4);
    struct Expected {
        const char* identifier;
        const char* label;
        // 1 for a colour output, 2 for a grayscale one.
        unsigned channels;
        const char* usage;
    };
    // diffuse is given last and comes out first, while anisotropyLevel, which is not a standard
    // channel, moves from first to last. Identifiers are the channel names in lower case; usages
    // keep their capitals.
    const std::vector<Expected> expected = {{"diffuse", "Diffuse", 1, "diffuse"},
                                            {"basecolor", "Base Color", 1, "baseColor"},
                                            {"height", "Height", 2, "height"},
                                            {"anisotropylevel", "Anisotropy Level", 1, "anisotropyLevel"}};
    // Must be fatal, because the loop below indexes the outputs by the expected count.
    ASSERT_EQ(package.outputs.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const MaterialUtilsTest::ReadBackOutput& output = package.outputs[index];
        SCOPED_TRACE(output.identifier);
        EXPECT_EQ(output.identifier, expected[index].identifier);
        EXPECT_EQ(output.label, expected[index].label);
        EXPECT_EQ(output.channels, expected[index].channels);
        EXPECT_EQ(output.usage, expected[index].usage);
        EXPECT_EQ(output.components, "RGBA");
        EXPECT_EQ(output.colorSpace, "sRGB");
        EXPECT_EQ(output.group, "Material");
    }
    // Each output has its own row, 150 below the one before, so the fourth lies at 3 * 150 = 450.
    // The three nodes of a chain share the same row.
    const std::vector<float> rows = {0.f, 150.f, 300.f, 450.f};
    EXPECT_EQ(package.rows.at("bitmap"), rows);
    EXPECT_EQ(package.rows.at("transformation"), rows);
    EXPECT_EQ(package.rows.at("output"), rows);
    // The height file itself was saved with 8 bits, so the count does not follow the depth of the
    // file.
    EXPECT_EQ(package.highPrecisionBitmaps, 1) << "only the height chain is 16 bits per channel";
}

TEST_F(GraphPackage, TheSixteenStandardChannelsComeInTheirOrderBeforeTheOthers)
{
    const std::vector<const char*> standard = {
        "diffuse", "baseColor", "normal", "specular", "emissive", "glossiness", "roughness", "metallic",
        "specularLevel", "height", "ambientOcclusion", "opacity", "scattering0", "scattering1", "scattering2",
        "scattering3"};
    // Given backwards, with channels outside the list first.
    QVector<ExportedBitmap> bitmaps = {image("translucency"), image("anisotropyAngle")};
    // Walks from scattering3 back to diffuse, so with the two others in front the input is 18
    // images in an order that the package must not keep.
    for (auto channel = standard.rbegin(); channel != standard.rend(); ++channel)
        bitmaps.push_back(image(*channel));
    Tev::Async::AsyncController state;
    ASSERT_TRUE(buildGraphPackage(bitmaps, folder.path(), QStringLiteral("Oak"), state));
    const MaterialUtilsTest::ReadBackPackage package = MaterialUtilsTest::readBackPackage(packagePath());
    ASSERT_TRUE(package.loaded);
    std::vector<std::string> usages;
    for (const MaterialUtilsTest::ReadBackOutput& output : package.outputs)
        usages.push_back(output.usage);
    std::vector<std::string> expected(standard.begin(), standard.end());
    // The others by channel name.
    expected.push_back("anisotropyAngle");
    // translucency was given before anisotropyAngle, so keeping the input order for these two
    // would fail here.
    expected.push_back("translucency");
    // Comparing the whole lists checks the count as well as the order.
    EXPECT_EQ(usages, expected);
}

TEST_F(GraphPackage, NoImagesStillGiveAnEmptyGraph)
{
    Tev::Async::AsyncController state;
    // An empty list is a success, not a failure: the call returns true and still writes a package
    // that holds the named graph.
    ASSERT_TRUE(buildGraphPackage({}, folder.path(), QStringLiteral("Oak"), state));
    const MaterialUtilsTest::ReadBackPackage package = MaterialUtilsTest::readBackPackage(packagePath());
    ASSERT_TRUE(package.loaded);
    EXPECT_EQ(package.graphIdentifier, "Oak");
    EXPECT_TRUE(package.outputs.empty());
}

TEST_F(GraphPackage, FailuresSaveNothingAndNameTheFile)
{
    // A plain file stands where a parent folder would be needed. No folder can be made below it,
    // whatever rights the user running the test has.
    QFile blocker(QDir(folder.path()).filePath(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct FailureCase {
        const char* title;
        QVector<ExportedBitmap> bitmaps;
        QString folder;
        QString named;
    };
    // The image is written first and then removed, so the record is complete and the absent file
    // is its sole defect.
    ExportedBitmap missing = image("roughness", true);
    QFile::remove(missing.filePath);
    const QString unwritable = QDir(blocker.fileName()).filePath(QStringLiteral("sub"));
    // In the first case a good image precedes the missing one and the folder is writable, so a
    // package left behind would show that saving began before all images were checked.
    for (const FailureCase& c :
         {FailureCase{"an image missing on disk", {image("baseColor"), missing}, folder.path(), missing.filePath},
          FailureCase{"a folder that cannot be made", {image("baseColor")}, unwritable,
                      QDir(unwritable).filePath(QStringLiteral("Oak.vgr"))}}) {
        SCOPED_TRACE(c.title);
        // Both cases run in one test and share the list, so messages of the first must not count
        // for the second.
        errors.clear();
        Tev::Async::AsyncController state;
        EXPECT_FALSE(buildGraphPackage(c.bitmaps, c.folder, QStringLiteral("Oak"), state));
        EXPECT_FALSE(QFileInfo::exists(QDir(c.folder).filePath(QStringLiteral("Oak.vgr"))));
        // Exactly one message per failure; fatal, because errors[0] is read next.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.named.toStdString()), std::string::npos) << errors[0];
    }
}

TEST_F(GraphPackage, ACancelledStateSavesNothing)
{
    Tev::Async::AsyncController state;
    // Cancelled before the call starts. Unlike the failures above, a cancel leaves by exception
    // and not by a false return.
    state.cancel();
    EXPECT_THROW(buildGraphPackage({image("baseColor")}, folder.path(), QStringLiteral("Oak"), state),
                 Tev::Async::AsyncOperationCanceledException);
    EXPECT_FALSE(QFileInfo::exists(packagePath()));
}

} // namespace
