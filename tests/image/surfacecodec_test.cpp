/*
 * Checks how a codec factory keeps the save options of its formats, and what the FreeImage factory
 * declares, lists and reports about them. For a format the factory holds declared options, with
 * descriptions and defaults, and current values, which start as the defaults and are changed
 * through setOptions. A bare subclass tests that bookkeeping alone; the later tests set the
 * FreeImage factory against fixed tables, the linked library and small files written for the
 * purpose.
 */
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodec.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

using namespace Tev::Image::Codec;
using Tev::Image::Plugins::FreeimageSurfaceCodecFactory;

namespace {

// The base factory alone, for its option tables.
class BareFactory : public SurfaceCodecFactory {
public:
    // These answer with nothing, so what the tests see of this class comes from the base class.
    Capabilities capabilities(QIODevice*, const QByteArray&) const override { return 0; }
    SurfaceCodecSPtr create(QIODevice*, const QByteArray&) const override { return {}; }
    FormatEntryList readableFormats() const override { return {}; }
    FormatEntryList writableFormats() const override { return {}; }
};

// The default is a parameter so that a second registration, with 90, can be told from the first,
// with 75.
SurfaceCodecOptions qualityOptions(int defaultQuality)
{
    SurfaceCodecOptions options;
    options.addOption("quality", SurfaceCodecOptions::makeIntOption("Quality", defaultQuality, 0, 100, "help"));
    return options;
}

} // namespace

TEST(SurfaceCodecFactoryOptions, RegisteringAgainKeepsCurrentValuesAndAddsNewDefaults)
{
    BareFactory factory;
    ASSERT_TRUE(factory.registerOptions(WriteOptions, "jpg", qualityOptions(75)));
    // 40 stands for a value chosen after registration. The call succeeds although one of its two
    // values is invalid.
    ASSERT_TRUE(factory.setOptions(WriteOptions, "jpg", {{"quality", 40}, {"extra", QVariant()}}));

    SurfaceCodecOptions second = qualityOptions(90);
    second.addOption("progressive", SurfaceCodecOptions::makeBoolOption("Progressive", true, ""));
    // A null description stands for an option that could not be made; it must neither be
    // dereferenced nor leave a current value.
    second.addOption("missing", OptionDescSPtr());
    factory.registerOptions(WriteOptions, "jpg", second);

    SurfaceCodecOptions current;
    ASSERT_TRUE(factory.currentOptions(WriteOptions, "jpg", current));
    // quality stays at 40 although the new default is 90, while progressive, which had no value
    // yet, starts from its default.
    EXPECT_EQ(current.values.value("quality").toInt(), 40);
    EXPECT_EQ(current.values.value("progressive").toBool(), true);
    EXPECT_FALSE(current.values.contains("missing"));
    EXPECT_FALSE(current.values.contains("extra")); // invalid values are skipped
    // currentOptions hands out values only; the descriptions come from declaredOptions.
    EXPECT_TRUE(current.descriptions.isEmpty());

    SurfaceCodecOptions declared;
    ASSERT_TRUE(factory.declaredOptions(WriteOptions, "jpg", declared));
    // Only the current value survives a second registration. The declaration itself is replaced,
    // so its default is now 90.
    EXPECT_EQ(declared.descriptions.value("quality")->defaultValue.toInt(), 90);
}

TEST(SurfaceCodecFactoryOptions, LookupsOfUnknownFormatsChangeNothing)
{
    BareFactory factory;
    SurfaceCodecOptions untouched;
    // Filled beforehand, so that a failed lookup which cleared or overwrote its output would be
    // noticed.
    untouched.values.insert("keep", 1);
    EXPECT_FALSE(factory.currentOptions(WriteOptions, "png", untouched));
    EXPECT_FALSE(factory.declaredOptions(ReadOptions, "png", untouched));
    EXPECT_EQ(untouched.values.value("keep").toInt(), 1);
    // Setting values does not create an entry: the format has to be registered first.
    EXPECT_FALSE(factory.setOptions(WriteOptions, "png", {{"a", 1}}));

    // An entry whose declared options describe nothing refuses values too.
    factory.registerOptions(WriteOptions, "raw", SurfaceCodecOptions());
    EXPECT_FALSE(factory.setOptions(WriteOptions, "raw", {{"a", 1}}));
    // With descriptions, keys without a description are stored as well.
    factory.registerOptions(WriteOptions, "jpg", qualityOptions(75));
    EXPECT_TRUE(factory.setOptions(WriteOptions, "jpg", {{"undeclared", 3}}));
    SurfaceCodecOptions current;
    factory.currentOptions(WriteOptions, "jpg", current);
    EXPECT_EQ(current.values.value("undeclared").toInt(), 3);

    // Registered options do not make jpg a known extension. The base class answers both lookups
    // with nothing.
    EXPECT_TRUE(factory.formatForExtension("jpg").isEmpty());
    EXPECT_TRUE(factory.extensionsForFormat("jpg").isEmpty());
}

TEST(FreeimageSurfaceCodecFactory, DeclaresTheSaveOptionsOfEachFormat)
{
    FreeimageSurfaceCodecFactory factory;
    struct Row {
        const char* format;
        const char* key;
        int kind;
        QVariant defaultValue;
        const char* label;
    };
    // For a choice the default is the key of one of its entries, such as lzw, which is among the
    // tif_compression keys checked further down.
    const Row rows[] = {
        {"bmp", "bmp_compression", SurfaceCodecOptions::OptionChoice, "default", "Compression"},
        {"exr", "exr_use_float", SurfaceCodecOptions::OptionBool, false, "Use Float"},
        {"exr", "exr_compression", SurfaceCodecOptions::OptionChoice, "piz", "Compression"},
        {"exr", "exr_lc", SurfaceCodecOptions::OptionBool, false, "1 Luminance, 2 Chroma channels"},
        {"jpg", "jpg_quality", SurfaceCodecOptions::OptionInt, 75, "Quality"},
        {"jpg", "jpg_progressive", SurfaceCodecOptions::OptionBool, false, "Progressive"},
        {"jpg", "jpg_optimize", SurfaceCodecOptions::OptionBool, false, "Optimize"},
        {"png", "png_compression", SurfaceCodecOptions::OptionChoice, "default", "Compression"},
        {"png", "png_interlaced", SurfaceCodecOptions::OptionBool, false, "Interlaced"},
        {"tif", "tif_compression", SurfaceCodecOptions::OptionChoice, "lzw", "Compression"},
        {"tga", "tga_compression", SurfaceCodecOptions::OptionChoice, "default", "Compression"},
        {"webp", "webp_quality", SurfaceCodecOptions::OptionInt, 75, "Quality"},
        {"webp", "webp_lossless", SurfaceCodecOptions::OptionBool, false, "Lossless"},
    };
    // Catches an option that is declared but has no row above: 1 for bmp, 3 for exr, 3 for jpg, 2
    // for png, 1 for tif, 1 for tga and 2 for webp make 13. A new option needs a row and a higher
    // total.
    int total = 0;
    for (const char* format : {"bmp", "exr", "jpg", "png", "tif", "tga", "webp"}) {
        SurfaceCodecOptions declared;
        ASSERT_TRUE(factory.declaredOptions(WriteOptions, format, declared)) << format;
        total += declared.descriptions.size();
    }
    EXPECT_EQ(total, 13);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        // Fresh objects for each row, so that nothing found for one format can pass for another's.
        SurfaceCodecOptions declared;
        SurfaceCodecOptions current;
        factory.declaredOptions(WriteOptions, row.format, declared);
        factory.currentOptions(WriteOptions, row.format, current);
        const OptionDescSPtr description = declared.descriptions.value(row.key);
        // value() gives a null pointer for a key that is not declared, so the test stops here
        // before reading through it.
        ASSERT_TRUE(description);
        EXPECT_EQ(description->kind, row.kind);
        EXPECT_EQ(description->label, QString::fromUtf8(row.label));
        EXPECT_EQ(description->defaultValue, row.defaultValue);
        // Nothing has been set on this factory, so the current value must equal the declared
        // default.
        EXPECT_EQ(current.values.value(row.key), row.defaultValue);
        EXPECT_FALSE(description->help.isEmpty());
    }
    SurfaceCodecOptions tif;
    factory.declaredOptions(WriteOptions, "tif", tif);
    QStringList choiceKeys;
    for (const auto& choice : tif.descriptions.value("tif_compression")->choices)
        choiceKeys << choice.first;
    // The order counts as well, because the keys are compared as a list.
    EXPECT_EQ(choiceKeys, (QStringList{"none", "packbits", "deflate", "velmora-deflate", "lzw", "jpeg"}));
    SurfaceCodecOptions jpg;
    factory.declaredOptions(WriteOptions, "jpg", jpg);
    EXPECT_EQ(jpg.descriptions.value("jpg_quality")->minimum.toInt(), 0);
    EXPECT_EQ(jpg.descriptions.value("jpg_quality")->maximum.toInt(), 100);
    EXPECT_EQ(jpg.descriptions.value("jpg_quality")->help, QString("<p>JPEG Quality [0; 100]</p>"));
}

TEST(FreeimageSurfaceCodecFactory, DefaultOverridesReplaceTheDefaultByTheirText)
{
    // An override names the option, not the format, and brings its value as text.
    FreeimageSurfaceCodecFactory factory({{"jpg_quality", "90"}});
    SurfaceCodecOptions declared;
    SurfaceCodecOptions current;
    factory.declaredOptions(WriteOptions, "jpg", declared);
    factory.currentOptions(WriteOptions, "jpg", current);
    // The default is now the text 90, where the declared one was the number 75. Code that needs a
    // number has to convert it, as toInt() would. The range is left as declared.
    EXPECT_EQ(declared.descriptions.value("jpg_quality")->defaultValue, QVariant(QString("90")));
    EXPECT_EQ(current.values.value("jpg_quality"), QVariant(QString("90")));
    EXPECT_EQ(declared.descriptions.value("jpg_quality")->maximum.toInt(), 100);
}

TEST(FreeimageSurfaceCodecFactory, FormatKeysFollowFreeImagesExtensionLists)
{
    FreeimageSurfaceCodecFactory factory;
    // All four extensions of the JPEG format lead to one key, under which its options are
    // registered.
    for (const char* extension : {"jpg", "jif", "jpeg", "jpe"})
        EXPECT_EQ(factory.formatForExtension(extension), QByteArray("jpg")) << extension;
    EXPECT_EQ(factory.formatForExtension("tiff"), QByteArray("tif"));
    EXPECT_EQ(factory.formatForExtension("targa"), QByteArray("tga"));
    // hdr has no key here although the factory lists it as readable and writable. Lookups are also
    // case-sensitive, so a caller has to put an extension in lower case first.
    EXPECT_TRUE(factory.formatForExtension("hdr").isEmpty());
    EXPECT_TRUE(factory.formatForExtension("JPG").isEmpty());
    EXPECT_TRUE(factory.formatForExtension("nosuch").isEmpty());

    // Each entry pairs an extension with FreeImage's description of the format, so both TIFF
    // entries carry the same text.
    const FormatEntryList tif = factory.extensionsForFormat("tif");
    ASSERT_EQ(tif.size(), 2);
    EXPECT_EQ(tif[0], FormatEntry("tif", FreeImage_GetFIFDescription(FIF_TIFF)));
    EXPECT_EQ(tif[1], FormatEntry("tiff", FreeImage_GetFIFDescription(FIF_TIFF)));
    // gif can be read but has no key here, so its list is empty.
    EXPECT_TRUE(factory.extensionsForFormat("gif").isEmpty());
}

TEST(FreeimageSurfaceCodecFactory, FormatListsComeFromTheLinkedLibrary)
{
    FreeimageSurfaceCodecFactory factory;
    const FormatEntryList readable = factory.readableFormats();
    const FormatEntryList writable = factory.writableFormats();
    const auto hasExtension = [](const FormatEntryList& list, const QString& extension) {
        for (const FormatEntry& entry : list) {
            if (entry.first == extension)
                return true;
        }
        return false;
    };
    // Formats FreeImage reads, and of those the ones people bring, with the
    // extensions FreeImage lists for them.
    for (const FormatEntry& entry : readable) {
        // No such file needs to exist, as FreeImage judges by the extension alone. An extension it
        // does not know gives FIF_UNKNOWN, which does not support reading, so the check fails for
        // it.
        const FREE_IMAGE_FORMAT id = FreeImage_GetFIFFromFilename(qPrintable(QStringLiteral("file.") + entry.first));
        EXPECT_TRUE(FreeImage_FIFSupportsReading(id)) << entry.first.toStdString();
    }
    for (const char* extension : {"png", "jpg", "jpeg", "tif", "tiff", "exr", "webp", "bmp", "tga", "hdr", "gif", "ico",
                                  "j2k", "jp2", "pfm", "pgm", "ppm", "pbm"})
        EXPECT_TRUE(hasExtension(readable, extension)) << extension;
    for (const char* extension : {"png", "jpg", "tif", "exr", "webp", "bmp", "tga", "hdr"})
        EXPECT_TRUE(hasExtension(writable, extension)) << extension;
    // Left to the archives' own codecs, and formats never offered for writing.
    EXPECT_FALSE(hasExtension(readable, "dds"));
    EXPECT_FALSE(hasExtension(readable, "psd"));
    // The JPEG XR library ends the process on an assertion for damaged files.
    EXPECT_FALSE(hasExtension(readable, "jxr"));
    // The writable list is narrower than the readable one: gif, ico, pgm and jp2, for example,
    // appear among the readable extensions above.
    for (const char* extension : {"psd", "gif", "ico", "pgm", "ppm", "pbm", "jp2", "j2k", "jxr", "pfm", "xpm"})
        EXPECT_FALSE(hasExtension(writable, extension)) << extension;
}

TEST(FreeimageSurfaceCodecFactory, CapabilitiesPreferContentOverExtension)
{
    Tev::Test::FreeImageSession session;
    QTemporaryDir folder;
    const QString png = folder.filePath("a.png");
    const QString gif = folder.filePath("a.gif");
    ASSERT_TRUE(Tev::Test::writeFixture(png, FIF_PNG, FIT_BITMAP, 4, 4, 24, [](uint8_t* p, int, int) { p[0] = p[1] = p[2] = 9; }));
    ASSERT_TRUE(Tev::Test::writeFixture(gif, FIF_GIF, FIT_BITMAP, 4, 4, 8, [](uint8_t* p, int, int) { *p = 1; }));
    FreeimageSurfaceCodecFactory factory;

    QFile pngFile(png);
    ASSERT_TRUE(pngFile.open(QIODevice::ReadOnly));
    // A position other than 0 shows whether the probe puts it back or merely rewinds to the start.
    pngFile.seek(3);
    EXPECT_EQ(factory.capabilities(&pngFile, "jpg"), Capabilities(CanRead | CanWrite));
    EXPECT_EQ(pngFile.pos(), 3); // probing leaves the position alone

    QFile gifFile(gif);
    ASSERT_TRUE(gifFile.open(QIODevice::ReadOnly));
    // This case separates content from extension: png by itself gives CanRead | CanWrite, as the
    // closed buffer below shows, while GIF content can only be read.
    EXPECT_EQ(factory.capabilities(&gifFile, "png"), Capabilities(CanRead));

    // A device that is not open offers no content to probe, so the extension decides alone.
    QBuffer closed;
    EXPECT_EQ(factory.capabilities(&closed, "png"), Capabilities(CanRead | CanWrite));
    // psd and dds are known extensions that the factory leaves alone, so they get the same answer
    // as an empty or unknown one.
    EXPECT_EQ(factory.capabilities(&closed, "psd"), Capabilities(0));
    EXPECT_EQ(factory.capabilities(&closed, "dds"), Capabilities(0));
    for (const char* readOnly : {"gif", "ico", "pgm", "ppm"})
        EXPECT_EQ(factory.capabilities(&closed, readOnly), Capabilities(CanRead)) << readOnly;
    EXPECT_EQ(factory.capabilities(&closed, ""), Capabilities(0));
    EXPECT_EQ(factory.capabilities(&closed, "nosuch"), Capabilities(0));
}
