/*
 * Offers the image formats that FreeImage handles to the codec system and hands out the codec that
 * does the work. A file is judged by its contents first and by its extension only when these say
 * nothing; isReadable and isWritable then decide what is offered, both for a single file and for
 * the format lists. The constructor creates the library context and files the save options,
 * translated, under the short names that canonicalFormatName gives. Codecs get only a weak
 * reference to the context, so its lifetime stays with the factory.
 */
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"

#include "image/codecs/freeimage/FreeimageContext.h"

#include "core/files/FileUtils.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodec.h"

#include <FreeImage.h>

#include <QCoreApplication>
#include <QDebug>
#include <QIODevice>

namespace Tev::Image::Plugins {

using namespace Tev::Image::Codec;

namespace {

// Looks the text up in the "QObject" translation context; a text without a translation comes back
// unchanged. The save options call this while the factory is constructed and store the result, so
// a translator installed later does not change their labels.
QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// FreeImage gives the extensions as one comma-separated text: "tif,tiff" becomes two entries. When
// the library has no list for the id, the result is one empty entry, not an empty list, because
// splitting an empty array yields the array itself.
QList<QByteArray> extensionsOf(int formatId)
{
    const char* list = FreeImage_GetFIFExtensionList(static_cast<FREE_IMAGE_FORMAT>(formatId));
    return QByteArray(list ? list : "").split(',');
}

// Adds one entry per extension, all with the same label, so a format with two extensions shows up
// twice in the list with the same description.
void appendFormatEntries(FormatEntryList& entries, int formatId)
{
    const char* description = FreeImage_GetFIFDescription(static_cast<FREE_IMAGE_FORMAT>(formatId));
    const QString label = QString::fromUtf8(description ? description : "");
    for (const QByteArray& extension : extensionsOf(formatId))
        entries.append(FormatEntry(QString::fromUtf8(extension), label));
}

} // namespace

// The overrides have to be in place before registerSaveOptions runs, because addSaveOption looks
// each key up in them. The context gets its deleter here, where its type is complete; the header
// only declares it.
FreeimageSurfaceCodecFactory::FreeimageSurfaceCodecFactory(const QMap<QString, QString>& defaultOverrides)
    : m_defaultOverrides(defaultOverrides)
    , m_context(new FreeimageContext, [](FreeimageContext* context) { delete context; })
{
    registerSaveOptions();
}

FreeimageSurfaceCodecFactory::~FreeimageSurfaceCodecFactory()
{
    // Drops the factory's strong reference. The context goes away at this point unless someone has
    // turned a weak reference into a strong one and still holds it.
    m_context.reset();
}

// These names are also the keys that registerSaveOptions files its options under, so the two must
// change together. FreeImage may list several extensions for a format, but there is one name:
// files ending in "jpg" and "jpeg" both lead to "jpg".
QByteArray FreeimageSurfaceCodecFactory::canonicalFormatName(int formatId)
{
    switch (formatId) {
    case FIF_BMP:
        return "bmp";
    case FIF_JPEG:
        return "jpg";
    case FIF_PNG:
        return "png";
    case FIF_TARGA:
        return "tga";
    case FIF_TIFF:
        return "tif";
    case FIF_EXR:
        return "exr";
    case FIF_WEBP:
        return "webp";
    default:
        return {};
    }
}

bool FreeimageSurfaceCodecFactory::isReadable(int formatId)
{
    // The formats people bring to make materials from: photographs, scans,
    // renders and the textures and height fields of other tools. FreeImage
    // reads many more (PICT, Koala, camera raw, PCX, SGI...) through loaders
    // never meant for files from outside: one of them writes past its
    // buffers and another reads on for ever on a few hundred bytes, and the
    // JPEG XR library ends the process on an assertion for a damaged file
    // of 497 bytes. DDS files
    // belong to the DDS codec registered before this factory and PSD files to
    // our own PSD reader (FreeImage's crashes on damaged ones).
    switch (formatId) {
    case FIF_BMP:
    case FIF_ICO:
    case FIF_JPEG:
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PNG:
    case FIF_PPM:
    case FIF_PPMRAW:
    case FIF_TARGA:
    case FIF_TIFF:
    case FIF_GIF:
    case FIF_HDR:
    case FIF_EXR:
    case FIF_J2K:
    case FIF_JP2:
    case FIF_PFM:
    case FIF_WEBP:
        // Being on the list is not enough: the FreeImage library in use must also have a loader
        // for the format.
        return FreeImage_FIFSupportsReading(static_cast<FREE_IMAGE_FORMAT>(formatId));
    default:
        return false;
    }
}

QString FreeimageSurfaceCodecFactory::readRefusal(int formatId)
{
    // Nothing is refused for contents nobody recognised, for the two formats other codecs read, or
    // for a format this factory reads itself.
    if (formatId == FIF_UNKNOWN || formatId == FIF_DDS || formatId == FIF_PSD || isReadable(formatId))
        return {};
    // Both %1 markers are filled by the single arg call, so a PCX file gives a message that names
    // PCX twice.
    const char* name = FreeImage_GetFormatFromFIF(static_cast<FREE_IMAGE_FORMAT>(formatId));
    return QStringLiteral("Freeimage Error>> the file holds an image in the %1 format, which this program does not "
                          "read, refused before decoding. (format: %1)")
        .arg(QString::fromUtf8(name ? name : "?"));
}

// Works the other way round from isReadable: the formats listed are the ones held back, and the
// rest follow FreeImage's own answer. A format the library newly learns to write is therefore
// offered at once, while one it newly learns to read has to be added to the other list first.
bool FreeimageSurfaceCodecFactory::isWritable(int formatId)
{
    switch (formatId) {
    case FIF_ICO:
    case FIF_JNG:
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW:
    case FIF_XBM:
    case FIF_XPM:
    case FIF_GIF:
    case FIF_J2K:
    case FIF_JP2:
    case FIF_PFM:
    case FIF_JXR:
    // Layered PSD files are written by the PSD codec registered after this factory.
    case FIF_PSD:
        return false;
    default:
        return FreeImage_FIFSupportsWriting(static_cast<FREE_IMAGE_FORMAT>(formatId));
    }
}

// Tells what can be done with a file or, without a usable device, with an extension alone. Zero
// means that this factory has nothing to offer.
Capabilities FreeimageSurfaceCodecFactory::capabilities(QIODevice* device, const QByteArray& format) const
{
    int formatId = FIF_UNKNOWN;
    // A device opened only for writing cannot be examined, so a save goes by the extension below.
    if (device && device->isOpen() && device->isReadable()) {
        // Recognising the type reads the first bytes and moves the device. The position is put
        // back so that whoever reads next, this codec or another factory, starts where the caller
        // left it.
        const qint64 position = device->pos();
        FreeImageIO io = FreeimageSurfaceCodec::makeDeviceIO();
        formatId = FreeImage_GetFileTypeFromHandle(&io, device, 0);
        device->seek(position);
    }
    // The extension counts only when the contents were not recognised: a PNG file named
    // "photo.jpg" is treated as PNG.
    if (formatId == FIF_UNKNOWN) {
        if (format.isEmpty())
            return 0;
        // The helper expects a file name, so the bare extension gets a stem: "png" is looked up as
        // "filename.png".
        formatId = FREE_IMAGE_FORMAT(Tev::CrucBase::FileUtils::freeImageFormatFromFileName(QByteArray("filename." + format)));
    }
    if (formatId == FIF_UNKNOWN)
        return 0;
    Capabilities result = 0;
    if (isReadable(formatId))
        result |= CanRead;
    else if (device && device->isOpen() && device->isReadable()) {
        // Said here, where the reading stops: no other factory takes the file.
        const QString refusal = readRefusal(formatId);
        // Stays silent when only an extension was asked about, because the branch needs a readable
        // device. The text is empty for DDS and PSD files, which then pass without a warning.
        if (!refusal.isEmpty())
            qWarning().noquote() << refusal;
    }
    // Writing is judged apart from reading, so a format refused above can still be reported as
    // writable.
    if (isWritable(formatId))
        result |= CanWrite;
    return result;
}

// Does not look at the format again; capabilities is the place where that is decided. The codec
// keeps a plain pointer to the device, which therefore has to outlive the codec's use of it.
SurfaceCodecSPtr FreeimageSurfaceCodecFactory::create(QIODevice* device, const QByteArray& format) const
{
    return SurfaceCodecSPtr(new FreeimageSurfaceCodec(m_context.toWeakRef(), device, format));
}

FormatEntryList FreeimageSurfaceCodecFactory::readableFormats() const
{
    FormatEntryList entries;
    // FreeImage numbers its formats from 0 without gaps, so counting up visits each one;
    // FIF_UNKNOWN is -1 and stays outside the loop.
    for (int id = 0; id < FreeImage_GetFIFCount(); ++id) {
        if (isReadable(id))
            appendFormatEntries(entries, id);
    }
    return entries;
}

FormatEntryList FreeimageSurfaceCodecFactory::writableFormats() const
{
    FormatEntryList entries;
    // The same walk as for reading but with the other filter, so the two lists can differ: GIF is
    // readable here and not writable.
    for (int id = 0; id < FreeImage_GetFIFCount(); ++id) {
        if (isWritable(id))
            appendFormatEntries(entries, id);
    }
    return entries;
}

// The extension is compared exactly, so it must come without a dot and in the case FreeImage uses.
// The first format that lists it ends the search, even when that format has no canonical name:
// "gif" is found and still gives an empty result. Whether the format can be read or written plays
// no part.
QByteArray FreeimageSurfaceCodecFactory::formatForExtension(const QByteArray& extension) const
{
    for (int id = 0; id < FreeImage_GetFIFCount(); ++id) {
        if (extensionsOf(id).contains(extension))
            return canonicalFormatName(id);
    }
    return {};
}

// The way back from a canonical name to its extensions: "tif" gives the entries for both "tif" and
// "tiff". The key must not be empty, since an empty key equals the name of every format that has
// none.
FormatEntryList FreeimageSurfaceCodecFactory::extensionsForFormat(const QByteArray& formatKey) const
{
    FormatEntryList entries;
    for (int id = 0; id < FreeImage_GetFIFCount(); ++id) {
        if (canonicalFormatName(id) == formatKey)
            appendFormatEntries(entries, id);
    }
    return entries;
}

void FreeimageSurfaceCodecFactory::addSaveOption(SurfaceCodecOptions& options, const QString& key,
                                                 const OptionDescSPtr& description) const
{
    const auto override = m_defaultOverrides.constFind(key);
    // Without an override the description is shared as it is. A null description also takes this
    // way, because there is nothing to copy a new default into.
    if (override == m_defaultOverrides.cend() || !description) {
        options.addOption(key, description);
        return;
    }
    // Works on a copy, so the description passed in keeps its own default.
    auto replaced = OptionDescSPtr::create(*description);
    // The override is stored as text whatever the option's type: replacing the default of
    // "jpg_quality" with "90" stores the string, not the number 90. A reader has to convert the
    // value, as QVariant's toInt does.
    replaced->defaultValue = QVariant(override.value());
    options.addOption(key, replaced);
}

// Builds one option set per format, each in its own block so that no option leaks into the next
// set. Option keys start with the format's name, which lets one flat map of overrides address a
// single option of a single format.
void FreeimageSurfaceCodecFactory::registerSaveOptions()
{
    const QString plainOrRleHelp = tr("Compression type:<br><b>Default</b>:<br>Save without any compression<br>"
                                      "<b>RLE</b>:<br>Compress the bitmap using RLE when saving");
    // In each pair the first part is the value that gets stored and the second the translated
    // label. The default of a choice has to be one of the first parts. BMP and TGA share this list
    // but have separate keys, so their defaults can be overridden separately.
    const QVector<QPair<QString, QVariant>> plainOrRle{{QStringLiteral("default"), tr("Default")},
                                                       {QStringLiteral("rle"), tr("RLE")}};
    {
        SurfaceCodecOptions options;
        addSaveOption(options, QStringLiteral("bmp_compression"),
                      SurfaceCodecOptions::makeChoiceOption(tr("Compression"), QStringLiteral("default"), plainOrRle,
                                                            plainOrRleHelp));
        registerOptions(WriteOptions, "bmp", options);
    }
    {
        SurfaceCodecOptions options;
        addSaveOption(options, QStringLiteral("exr_use_float"),
                      SurfaceCodecOptions::makeBoolOption(
                          tr("Use Float"), false, tr("<p>Save data as float instead of as half (not recommended)</p>")));
        // The stored values are short fixed words, independent of the user's language; only the
        // labels and the help pass through tr.
        addSaveOption(
            options, QStringLiteral("exr_compression"),
            SurfaceCodecOptions::makeChoiceOption(
                tr("Compression"), QStringLiteral("piz"),
                {{QStringLiteral("none"), tr("None")},
                 {QStringLiteral("zip"), tr("Zip")},
                 {QStringLiteral("piz"), tr("Piz-based wavelet")},
                 {QStringLiteral("pxr24"), tr("Lossy 24-bits float")},
                 {QStringLiteral("b44"), tr("Lossy 44% float")}},
                tr("Compression type:<br><b>None</b>:<br>Save with no compression<br><b>Zip</b>:<br>Save with zlib "
                   "compression, in blocks of 16 scan lines<br><b>Piz-based wavelet</b>:<br>Save with piz-based "
                   "wavelet compression <br><b>Lossy 24-bits float</b>:<br>Save with lossy 24-bit float compression "
                   "<br><b>Lossy 44% float</b>:<br>Save with lossy 44% float compression - goes to 22% when combined "
                   "with EXR_LC")));
        addSaveOption(options, QStringLiteral("exr_lc"),
                      SurfaceCodecOptions::makeBoolOption(
                          tr("1 Luminance, 2 Chroma channels"), false,
                          tr("<p>Save images with one luminance and two chroma channels rather than as RGB (lossy "
                             "compression)</p>")));
        registerOptions(WriteOptions, "exr", options);
    }
    {
        SurfaceCodecOptions options;
        // The numbers are the default, the lowest and the highest value, in this order.
        addSaveOption(options, QStringLiteral("jpg_quality"),
                      SurfaceCodecOptions::makeIntOption(tr("Quality"), 75, 0, 100, tr("<p>JPEG Quality [0; 100]</p>")));
        addSaveOption(options, QStringLiteral("jpg_progressive"),
                      SurfaceCodecOptions::makeBoolOption(tr("Progressive"), false,
                                                          tr("<p>Saves as a progressive JPEG file</p>")));
        addSaveOption(options, QStringLiteral("jpg_optimize"),
                      SurfaceCodecOptions::makeBoolOption(
                          tr("Optimize"), false,
                          tr("<p>On saving, compute optimal Huffman coding tables (can reduce a few percent of file "
                             "size)</p>")));
        registerOptions(WriteOptions, "jpg", options);
    }
    {
        SurfaceCodecOptions options;
        addSaveOption(
            options, QStringLiteral("png_compression"),
            SurfaceCodecOptions::makeChoiceOption(
                tr("Compression"), QStringLiteral("default"),
                {{QStringLiteral("default"), tr("Default")},
                 {QStringLiteral("best_speed"), tr("Best Speed")},
                 {QStringLiteral("best_compression"), tr("Best Compression")},
                 {QStringLiteral("none"), tr("None")}},
                tr("Compression type:<br><b>Default</b>:<br>Save using ZLib level 6 compression (default recommended "
                   "value)<br><b>Best Speed</b>:<br>Save using ZLib level 1 compression (default value is 6)<br><b>Best "
                   "Compression</b>:<br>Save using ZLib level 9 compression (default value is 6)<br><b>None</b>:<br>"
                   "Save without ZLib compression")));
        // Rows of an interlaced file are not stored from top to bottom in one pass, which is why
        // PngBandWriter::canWrite turns the interlace flag down.
        addSaveOption(options, QStringLiteral("png_interlaced"),
                      SurfaceCodecOptions::makeBoolOption(tr("Interlaced"), false,
                                                          tr("<p>Save using Adam7 interlacing</p>")));
        registerOptions(WriteOptions, "png", options);
    }
    {
        SurfaceCodecOptions options;
        // LZW is lossless and is also what the help names as the fallback for bit depths JPEG
        // cannot hold.
        addSaveOption(
            options, QStringLiteral("tif_compression"),
            SurfaceCodecOptions::makeChoiceOption(
                tr("Compression"), QStringLiteral("lzw"),
                {{QStringLiteral("none"), tr("None")},
                 {QStringLiteral("packbits"), tr("Packbits")},
                 {QStringLiteral("deflate"), tr("Deflate")},
                 {QStringLiteral("velmora-deflate"), tr("Velmora Deflate")},
                 {QStringLiteral("lzw"), tr("LZW")},
                 {QStringLiteral("jpeg"), tr("JPEG")}},
                tr("Compression type:<br><b>None</b>:<br>Save without any compression<br><b>Packbits</b>:<br>Save "
                   "using PACKBITS compression<br><b>Deflate</b>:<br>Save using DEFLATE compression (also known as "
                   "ZLIB compression)<br><b>Velmora Deflate</b>:<br>Save using VELMORA DEFLATE compression<br><b>LZW"
                   "</b>:<br>Save using LZW compression<br><b>JPEG</b>:<br>Save using JPEG compression (8-bit "
                   "greyscale and 24-bit only. Default to LZW for other bitdepths)<br>")));
        registerOptions(WriteOptions, "tif", options);
    }
    {
        SurfaceCodecOptions options;
        addSaveOption(options, QStringLiteral("tga_compression"),
                      SurfaceCodecOptions::makeChoiceOption(tr("Compression"), QStringLiteral("default"), plainOrRle,
                                                            plainOrRleHelp));
        registerOptions(WriteOptions, "tga", options);
    }
    {
        // Quality and lossless are separate options, and both are present in the set whatever the
        // other's value.
        SurfaceCodecOptions options;
        addSaveOption(options, QStringLiteral("webp_quality"),
                      SurfaceCodecOptions::makeIntOption(
                          tr("Quality"), 75, 0, 100,
                          tr("<p>Save with quality X:1, where X is between 0 (smallest file) and 100 (biggest "
                             "file).</p>")));
        addSaveOption(options, QStringLiteral("webp_lossless"),
                      SurfaceCodecOptions::makeBoolOption(tr("Lossless"), false, tr("<p>Save in lossless mode</p>")));
        registerOptions(WriteOptions, "webp", options);
    }
}

} // namespace Tev::Image::Plugins
