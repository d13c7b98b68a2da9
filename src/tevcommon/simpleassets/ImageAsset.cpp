/*
 * Presents an image file, or a blank image made in memory, as a renderable asset with one output
 * per usage. The constructor describes the outputs and the parameter that picks one; render()
 * reads that parameter, decodes the file through createSurface() and delivers the surface where
 * the engine needs it. load() and unload() manage a separately held surface, which render() does
 * not use. One mutex guards that surface, its origin flag and the outcome of the last read, and is
 * not held while decoding.
 */
#include "simpleassets/ImageAsset.h"

#include "simpleassets/DecodedPhotographs.h"

#include "simpleassets/SimpleAssetsLogger.h"

#include "assets/MetaData.h"
#include "core/Exception.h"
#include "core/async/AsyncOperation.h"
#include "core/async/FutureChain.h"
#include "core/files/MurmurHash3.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "image/codecs/ImageFileProbe.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/WorkflowChannel.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"

#include <QImageReader>

#include <cstring>

namespace Tev::SimpleAssets {

namespace {

using RenderableBase::CrucSurface;
using RenderableBase::CrucSurfaceSPtr;
using RenderableBase::ParameterDesc;
using RenderableBase::Results;
using RenderableBase::Usage;

const std::string& tag()
{
    static const std::string text("ImageAsset");
    return text;
}

// "scan1" to "scan8", then the metallic/roughness workflow's channels.
RenderableBase::Usages imageUsages()
{
    // The order counts: the first usage is the parameter's default and what render() falls back to
    // without a tweak. The list must not be empty, since both take its first element.
    RenderableBase::Usages usages;
    for (const RenderableBase::WorkflowChannel& channel : RenderableBase::builtInUsages())
        if (channel.usage().resolvedName().startsWith(QLatin1String("scan")))
            usages.append(channel.usage());
    for (const Usage& usage : RenderableBase::WorkflowControl::metallicRoughnessWorkflow().channelUsages())
        usages.append(usage);
    return usages;
}

const char* pixelFormatName(uint32_t format)
{
    // The format number is the index, so the names must stay in the order of the pixel format
    // values: 3 gives "rgb8". A number past the last name gives an empty text.
    static const char* const names[] = {"unknown", "lum8",     "lumalpha8",  "rgb8",     "bgr8",
                                        "rgba8",   "bgra8",    "lum16",      "lumalpha16", "rgb16",
                                        "rgba16",  "lum16f",   "lumalpha16f", "rgb16f",  "rgba16f",
                                        "lum32f",  "lumalpha32f", "rgb32f",  "rgba32f"};
    return format < sizeof(names) / sizeof(names[0]) ? names[format] : "";
}

} // namespace

const QString& ImageAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::SimpleAssets::ImageAsset");
    return name;
}

// The uid depends only on the UTF-8 bytes of the name and the fixed seed, so the constructor and
// render() arrive at the same uid for a usage without sharing a table. Changing the seed or a
// usage's name changes the uid of its output.
uint32_t ImageAsset::outputUid(const QString& resolvedName)
{
    const QByteArray bytes = resolvedName.toUtf8();
    uint32_t hash = 0;
    Tev::CrucBase::FileUtils::MurmurHash3_x86_32(bytes.constData(), bytes.size(), 0xAE191u, &hash);
    return hash;
}

ImageAsset::ImageAsset(QObject* parent)
    : RenderableAsset(parent)
    , m_ioDesc(new RenderableBase::RenderableIODesc(this))
    , m_usages(imageUsages())
{
    // Stays in scope to the end of the constructor because parameters and outputs are appended to
    // the description all the way down.
    Tev::Data::ScopedOptionInhibitor descInhibitor(m_ioDesc, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    auto* parameter = new ParameterDesc(m_ioDesc);
    {
        Tev::Data::ScopedOptionInhibitor inhibitor(parameter, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        parameter->identifier = QStringLiteral("outputUsage");
        parameter->uid = ImageParameterUid;
        parameter->label = QStringLiteral("Output usage");
        parameter->type = ParameterDesc::Integer;
        parameter->widget = ParameterDesc::Widget_Combobox;
        // Each choice pairs the name shown with the Usage itself wrapped in a QVariant; render()
        // converts the chosen value back to a Usage.
        ParameterDesc::EnumValues values;
        for (const Usage& usage : m_usages)
            values.append({usage.resolvedName(), QVariant::fromValue(usage)});
        parameter->enumValues = values;
        parameter->defaultValue = values.first().second;
    }
    m_ioDesc->parameters.append(parameter);
    for (const Usage& usage : m_usages) {
        auto* output = new RenderableBase::OutputDesc(m_ioDesc);
        Tev::Data::ScopedOptionInhibitor inhibitor(output, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        output->identifier = usage.resolvedName();
        output->uid = outputUid(usage.resolvedName());
        output->label = usage.label();
        output->type = ParameterDesc::Image;
        output->widget = ParameterDesc::Widget_Image;
        output->usages.append(usage);
        m_ioDesc->outputs.append(output);
    }
    // Comes last, when the parameter and all outputs are in their lists.
    m_ioDesc->updateParameterIndex();
}

ImageAsset::~ImageAsset() = default;

const QString& ImageAsset::assetTypeName() const
{
    return typeName();
}

const QString& ImageAsset::assetKind() const
{
    static const QString kind = QStringLiteral("image");
    return kind;
}

QString ImageAsset::localPath() const
{
    return resolveExternalFileUrl().toLocalFile();
}

// Returns true only if an item really took a new value. A file the codecs refuse, or one that is
// neither PNG nor JPEG, leaves the metadata untouched.
bool ImageAsset::fillDefaultMetaData(Tev::Assets::MetaData& metaData)
{
    const QString path = localPath();
    // Whether the file reads, and its format, are the program's own codecs'
    // to tell (from its first bytes and the size its header declares). Qt's
    // reader is asked only for the text of the formats whose text it reads,
    // by name, so that it probes the file with no other handler: its TGA
    // handler warned of every colour-mapped file, which it does not read.
    if (!Tev::Image::Codec::SurfaceCodecManager::instance().readRefusal(path).isEmpty())
        return false;
    const QByteArray format = Tev::Image::Codec::imageContentFormat(path);
    Tev::StreamLogger log = simpleAssetsLogger().info("DEBUG");
    log << path;
    if (format != "png" && format != "jpeg")
        return false;
    QImageReader reader(path, format);
    // Without this the reader could settle on another handler than the one named.
    reader.setAutoDetectImageFormat(false);
    bool changed = false;
    // Writes only to an item that exists, that the user has not edited and whose value differs. An
    // unknown item name is passed over silently.
    auto set = [&](const char* itemName, const QString& text) {
        Tev::Assets::MetaDataItem* item = metaData.getItem(QString::fromLatin1(itemName));
        if (!item || item->modifiedByUser.value() || item->value.value() == QVariant(text))
            return;
        item->value = text;
        changed = true;
    };
    // Keys are compared in lower case, so "Author" and "AUTHOR" both count. Several keys can feed
    // one item, for example "description" and "comment"; the one listed later then has the last
    // word.
    for (const QString& key : reader.textKeys()) {
        log << " \"" << key << "\"";
        const QString lower = key.toLower();
        const QString text = reader.text(key);
        if (lower == QLatin1String("author"))
            set("Author", text);
        else if ((lower == QLatin1String("description") || lower == QLatin1String("comment")) &&
                 !text.startsWith(QLatin1String("Raw profile")))
            set("Description", text);
        else if (lower == QLatin1String("category") || lower == QLatin1String("topic") ||
                 lower == QLatin1String("keywords"))
            set("Category", text);
    }
    return changed;
}

// Decodes the file for one usage and records how that went, but does not store the surface: load()
// does that for itself. Returns null when the file gives no pixels, with the reason left for
// lastReadFailure().
CrucSurfaceSPtr ImageAsset::createSurface(const Usage& usage) const
{
    const QUrl url = resolveExternalFileUrl();
    QString reason;
    // Decoded already when the import judged it.
    Tev::Surfaces::SurfaceSPtr pixels = DecodedPhotographs::instance().take(url.toLocalFile());
    if (!pixels)
        pixels = Tev::Image::Codec::SurfaceCodecManager::instance().load(url.toLocalFile(), &reason);
    const bool read = pixels && pixels->hasPixels();
    if (!read && reason.isEmpty())
        reason = QStringLiteral("the file holds no pixels");
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_surfaceMutex);
        const FileRead now = read ? FileRead::Read : FileRead::Failed;
        // A second failure with another reason counts as a change too, while the same failure
        // again does not.
        changed = now != m_fileRead || (!read && reason != m_readFailure);
        m_fileRead = now;
        m_readFailure = read ? QString() : reason;
    }
    // Emitted after the lock is released: a directly connected slot may call lastReadFailure(),
    // which takes the same non-recursive mutex and would block for ever. The cast is needed
    // because the signal is emitted from a const method.
    if (changed)
        emit const_cast<ImageAsset*>(this)->readFailureChanged();
    if (!read) {
        // Only a changed outcome is logged, so rendering a missing file over and over warns once.
        if (changed)
            simpleAssetsLogger().warning(tag())
                << "Tev::SimpleAssets::ImageAsset::createSurface(): failed to load image: " << url.toString() << ": "
                << reason;
        return {};
    }
    // A photograph of linear values (an EXR) takes the display encoding of
    // every other photograph: the photograph's layer and its filters take
    // colour values as encoded, and read linear ones as far too dark. A
    // single channel stays as it is, being the data (a height, a roughness)
    // a single-channel file of linear values holds.
    if (pixels->colorSpace() == Tev::Surfaces::CS_LINEAR && Tev::Surfaces::isColorFormat(pixels->pixelFormat())) {
        Tev::Surfaces::Surface encoded;
        pixels->toSRGB(encoded);
        return std::make_shared<CrucSurface>(std::move(encoded), usage, 0, false);
    }
    // One or two channels are a grey image: the views show it grey, where
    // its single channel alone would show red.
    const bool grey = Tev::Surfaces::isGrayscaleFormat(pixels->pixelFormat());
    // The move may take the pixel buffer out of the shared Surface object, so nothing may use
    // pixels after this line.
    return std::make_shared<CrucSurface>(std::move(*pixels), usage, 0, grey);
}

// Makes a zero-filled image and puts it in place of whatever surface was held. A negative pitch is
// refused with null and leaves the held surface as it was.
CrucSurfaceSPtr ImageAsset::createBlankSurface(const Usage& usage, const Tev::Surfaces::SurfaceDescription& description)
{
    if (description.pitch < 0)
        return {};
    Tev::Surfaces::Surface pixels;
    pixels.allocate(description, 64);
    if (pixels.hasPixels())
        std::memset(pixels.data(), 0, pixels.byteSize());
    auto blank = std::make_shared<CrucSurface>(std::move(pixels), usage, 0, false);
    std::lock_guard<std::mutex> lock(m_surfaceMutex);
    m_surface = blank;
    // Marks the image as one that no file can bring back, so unload() keeps it and readFailure()
    // does not go to the file.
    m_surfaceFromFile = false;
    return blank;
}

// The returned pointer shares ownership, so the caller's surface outlives an unload() that happens
// meanwhile.
CrucSurfaceSPtr ImageAsset::surface() const
{
    std::lock_guard<std::mutex> lock(m_surfaceMutex);
    return m_surface;
}

QString ImageAsset::lastReadFailure() const
{
    std::lock_guard<std::mutex> lock(m_surfaceMutex);
    return m_readFailure;
}

// Decodes the file afresh to get a current answer and throws the surface away, so a call costs a
// full read. For an image made in memory it only returns what the last read left.
QString ImageAsset::readFailure() const
{
    // The flag is copied in a scope of its own because createSurface() locks the same mutex.
    bool inMemory = false;
    {
        std::lock_guard<std::mutex> lock(m_surfaceMutex);
        inMemory = m_surface && !m_surfaceFromFile;
    }
    if (!inMemory)
        createSurface(Usage(QString(), QString(), QString(), Usage::Unset));
    return lastReadFailure();
}

// Does nothing while a surface is held. After a failed read none is held, so the next call tries
// again.
void ImageAsset::load()
{
    if (surface())
        return;
    CrucSurfaceSPtr read = createSurface(Usage(QString(), QString(), QString(), Usage::Unset));
    std::lock_guard<std::mutex> lock(m_surfaceMutex);
    // The file was read without the lock, so another load() or createBlankSurface() may have
    // stored a surface by now; that one stays and this read is dropped.
    if (m_surface)
        return;
    m_surface = std::move(read);
    m_surfaceFromFile = m_surface != nullptr;
}

void ImageAsset::unload()
{
    // Only what the next load can read again goes: an image made in memory,
    // or one whose file has gone since, stays while the asset lives.
    if (!isExternalFileAvailable())
        return;
    std::lock_guard<std::mutex> lock(m_surfaceMutex);
    // False for an image made in memory, and also when nothing is held.
    if (!m_surfaceFromFile)
        return;
    m_surface.reset();
    m_surfaceFromFile = false;
}

// An image of 640 by 480 pixels in format 3 gives "size=640x480" and "pixelFormat=rgb8".
QStringList ImageAsset::debugInfo() const
{
    const CrucSurfaceSPtr current = surface();
    if (!current)
        return {QStringLiteral("(null)")};
    return {QStringLiteral("size=%1x%2").arg(current->getWidth()).arg(current->getHeight()),
            QStringLiteral("pixelFormat=%1").arg(QString::fromLatin1(pixelFormatName(uint32_t(current->getFormat()))))};
}

RenderableBase::RenderableIODesc* ImageAsset::getIODesc()
{
    return m_ioDesc;
}

// Picks the usage, reads the file and returns a future with a single result under that usage's
// uid. The future is already complete when the surface lies where the engine wants it.
QFuture<Results> ImageAsset::render(RenderableBase::RenderParameters parameters,
                                    std::shared_ptr<Tev::Async::AsyncController> controller)
{
    if (controller)
        Tev::Async::waitForResult(*controller);
    // Without a tweak the first usage applies; a tweak that cannot be converted to a Usage gives
    // an unset one instead of falling back to the first.
    Usage usage = m_usages.first();
    const auto tweak = parameters.tweaks.constFind(ImageParameterUid);
    if (tweak != parameters.tweaks.constEnd()) {
        QVariant converted = *tweak;
        usage = converted.convert(qMetaTypeId<Usage>()) ? converted.value<Usage>()
                                                        : Usage(QString(), QString(), QString(), Usage::Unset);
    }
    // Waits on the controller once more, right before the costly read.
    if (controller)
        Tev::Async::waitForResult(*controller);
    CrucSurfaceSPtr surface = createSurface(usage);
    if (!surface) {
        // The layer's stack goes on with a black pixel; createSurface said why.
        Tev::Surfaces::Surface black;
        black.allocate(Tev::Surfaces::SurfaceDescription(1, 1, Tev::Surfaces::PF_LUM8), 64);
        std::memset(black.data(), 0, black.byteSize());
        surface = std::make_shared<CrucSurface>(std::move(black), usage, 0, false);
    }
    // The uid is derived as in the constructor, which is how the result finds its described
    // output.
    const Results results{{outputUid(usage.resolvedName()), surface}};
    // Both blend engines take their surfaces from CPU memory, the GPU engine from the GPU. The
    // results hold the same shared surface that is handed to the transfer, so they can be built
    // beforehand and returned once it is done.
    switch (parameters.engineType) {
    case RenderableBase::ENGINE_CPU_BLEND:
    case RenderableBase::ENGINE_GPU_BLEND:
        if (surface->isCPU())
            return Tev::Async::completedFuture(results);
        return Tev::Async::thenReturnValue(RenderableBase::SurfaceFactory::downloadSurfacesToCPU({surface}), results);
    case RenderableBase::ENGINE_GPU:
        if (surface->isGPU())
            return Tev::Async::completedFuture(results);
        return Tev::Async::thenReturnValue(RenderableBase::SurfaceFactory::uploadSurfacesToGPU({surface}), results);
    default:
        // No value is returned after this call, so it must not come back.
        Tev::Exception::throwParameterException<1>(simpleAssetsLogger(), tag(), "render(): invalid engine type");
    }
}

} // namespace Tev::SimpleAssets
