/*
 * Reads an EXR image from a QIODevice into a linear float surface. The entry point first checks
 * the tile table, the kind of pixels, the data window, the channels and the memory needed, and can
 * stop there. Channel names alone decide which layer is taken and which channels become colour,
 * alpha or grey. Ordinary files are read straight into the surface and completed in place, while
 * luminance-chroma files are opened a second time through the library's RGBA reader. Exceptions
 * thrown on the way end as a null surface with a refusal text.
 */
#include "image/codecs/decoders/exr/ExrSurfaceReader.h"

#include "image/codecs/header/DeclaredImageSize.h"
#include "image/codecs/header/ExrHeader.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>

#include <QFileInfo>
#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <new>

namespace Tev::Image::Plugins {

using namespace Tev::Surfaces;

namespace {

// The file's bytes from the device position on; a read or a seek past its
// end throws, which the library turns into a failed read.
class DeviceStream final : public Imf::IStream {
public:
    // Position 0 of the stream is wherever the device stands now, so the device must be at the
    // image's first byte when this is built.
    DeviceStream(QIODevice& device, const std::string& name)
        : Imf::IStream(name.c_str())
        , m_device(device)
        , m_start(device.pos())
    {
    }

    bool read(char c[], int n) override
    {
        if (n < 0 || m_device.read(c, n) != n)
            throw Iex::InputExc("the file ends before its image does");
        // The library expects false once the last byte has been read; that is no error, as a short
        // read has already thrown.
        return !m_device.atEnd();
    }

    uint64_t tellg() override { return uint64_t(m_device.pos() - m_start); }

    void seekg(uint64_t position) override
    {
        // The size is compared before the cast to a signed number, so a huge offset from a damaged
        // file is refused and does not turn negative.
        if (position > uint64_t(std::max<qint64>(0, m_device.size() - m_start))
            || !m_device.seek(m_start + qint64(position)))
            throw Iex::InputExc("the file ends before its image does");
    }

    // Nothing to reset: failures are thrown and no error state is kept.
    void clear() override {}

private:
    QIODevice& m_device;
    const qint64 m_start;
};

// The library's messages name the stream: the file's own name reads best.
std::string streamName(QIODevice& device)
{
    if (const auto* file = qobject_cast<QFileDevice*>(&device))
        return QFileInfo(file->fileName()).fileName().toStdString();
    return "EXR image";
}

struct Split {
    std::string layer;
    std::string base;
};

Split split(const std::string& name)
{
    // The last dot separates, so layers may be nested: "diffuse.left.R" gives the layer
    // "diffuse.left" and the base "R". A name without a dot belongs to the nameless layer.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {std::string(), name};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The roles a layer's channels have, by their base names in either case.
struct LayerRoles {
    std::string layer;
    std::vector<std::string> names;
    // Each holds the channel's full name as the file spells it, or is empty when the layer has no
    // such channel.
    std::string r, g, b, a, y, ry, by;

    // The chroma channels do not count, since without a luminance they make no picture.
    bool hasColour() const { return !r.empty() || !g.empty() || !b.empty() || !y.empty(); }
    bool hasAny() const { return hasColour() || !a.empty(); }
};

uint64_t planeBytes(uint64_t width, uint64_t height, uint32_t format)
{
    return saturatingProduct({width, height, bytesPerPixel(format)});
}

QString tooLarge(uint64_t width, uint64_t height, uint64_t bytes)
{
    return QStringLiteral("the image declares %1 x %2 pixels, %3 MiB decoded, more than the %4 MiB this "
                          "machine's memory allows an image, refused before decoding")
        .arg(width)
        .arg(height)
        .arg(bytes >> 20)
        .arg(decodedBytesBudget() >> 20);
}

// A tiled file's table of tile offsets is allocated before any tile is read:
// the file must hold an entry of 8 bytes for each tile of its full level.
bool tileTableFits(QIODevice& device)
{
    const ExrHeader header = readExrHeader(device);
    // Only a tiled file whose header could be read is judged here; for the others the answer is
    // true and the library finds what is wrong.
    if (!header.fits || !header.tiled || !header.hasTiles || header.tileSize[0] == 0 || header.tileSize[1] == 0)
        return true;
    // The box holds the least x and y, then the greatest, both inclusive. The sums are done in 64
    // bits because the difference of two 32-bit corners may not fit in 32.
    const uint64_t width = uint64_t(std::max<int64_t>(0, int64_t(header.box[2]) - header.box[0] + 1));
    const uint64_t height = uint64_t(std::max<int64_t>(0, int64_t(header.box[3]) - header.box[1] + 1));
    // Rounded up to whole tiles: 1000 pixels in tiles of 64 need (1000 + 63) / 64 = 16. An image
    // of 16 by 16 tiles then needs a table of 2048 bytes.
    const uint64_t across = (width + header.tileSize[0] - 1) / header.tileSize[0];
    const uint64_t down = (height + header.tileSize[1] - 1) / header.tileSize[1];
    const uint64_t table = saturatingProduct({across, down, 8});
    const uint64_t stored = uint64_t(std::max<qint64>(0, device.size() - device.pos()));
    // The first comparison keeps the subtraction in the second from wrapping.
    return table <= stored && uint64_t(header.end) <= stored - table;
}

Surface allocated(uint32_t width, uint32_t height, uint32_t format, bool alpha)
{
    SurfaceDescription description(width, height, format);
    description.alphaFormat = alpha ? AF_STRAIGHT : AF_OPAQUE;
    description.colorSpace = CS_LINEAR;
    Surface surface;
    surface.allocate(description);
    return surface;
}

// A luminance-chroma file: the library's own conversion to RGB, in halves.
Surface readLuminanceChroma(QIODevice& device, qint64 start, const std::string& name, const std::string& layer,
                            const Imath::Box2i& window, bool alpha)
{
    // Opening the file for its header has moved the device, and the new stream counts from where
    // the device stands.
    device.seek(start);
    DeviceStream stream(device, name);
    // The 0 asks for no threads beyond the calling one.
    Imf::RgbaInputFile file(stream, layer, 0);
    const uint32_t width = uint32_t(int64_t(window.max.x) - window.min.x + 1);
    const uint32_t height = uint32_t(int64_t(window.max.y) - window.min.y + 1);
    std::vector<Imf::Rgba> halves(size_t(width) * height);
    // The frame buffer is addressed by the data window's own coordinates.
    const intptr_t origin = reinterpret_cast<intptr_t>(halves.data())
        - (intptr_t(window.min.x) + intptr_t(window.min.y) * intptr_t(width)) * intptr_t(sizeof(Imf::Rgba));
    // The strides are counted in pixels here, not in bytes.
    file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(origin), 1, width);
    file.readPixels(window.min.y, window.max.y);
    Surface surface = allocated(width, height, PF_RGBA32F, alpha);
    for (uint32_t y = 0; y < height; ++y) {
        auto* to = reinterpret_cast<float*>(surface.row(y));
        const Imf::Rgba* from = halves.data() + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x, ++from, to += 4) {
            to[0] = float(from->r);
            to[1] = float(from->g);
            to[2] = float(from->b);
            to[3] = alpha ? float(from->a) : 1.0f;
        }
    }
    return surface;
}

} // namespace

// Works in two steps: the names are grouped by layer in order of first appearance, then one layer
// is picked and its channels are given their places. A place left empty in the choice means the
// file has no channel for it.
ExrChannelChoice chooseExrChannels(const std::vector<std::string>& names)
{
    std::vector<LayerRoles> layers;
    for (const std::string& name : names) {
        const Split part = split(name);
        auto layer = std::find_if(layers.begin(), layers.end(),
                                  [&](const LayerRoles& roles) { return roles.layer == part.layer; });
        if (layer == layers.end()) {
            layers.push_back(LayerRoles{part.layer, {}, {}, {}, {}, {}, {}, {}, {}});
            // The push may have moved the elements, so the iterator is taken anew.
            layer = layers.end() - 1;
        }
        layer->names.push_back(name);
        const std::string base = lower(part.base);
        std::string* role = base == "r" ? &layer->r
            : base == "g"               ? &layer->g
            : base == "b"               ? &layer->b
            : base == "a"               ? &layer->a
            : base == "y"               ? &layer->y
            : base == "ry"              ? &layer->ry
            : base == "by"              ? &layer->by
                                        : nullptr;
        // The first name wins where two differ only in case, such as "R" and "r".
        if (role && role->empty())
            *role = name;
    }
    ExrChannelChoice choice;
    if (layers.empty())
        return choice;
    // The nameless layer comes first if it has any known role, then the first layer with a colour,
    // then one with alpha only, then simply the first. With Z, beauty.R, beauty.G and beauty.B the
    // nameless layer has no role, and "beauty" is taken.
    auto chosen = std::find_if(layers.begin(), layers.end(),
                               [](const LayerRoles& roles) { return roles.layer.empty() && roles.hasAny(); });
    if (chosen == layers.end())
        chosen = std::find_if(layers.begin(), layers.end(), [](const LayerRoles& roles) { return roles.hasColour(); });
    if (chosen == layers.end())
        chosen = std::find_if(layers.begin(), layers.end(), [](const LayerRoles& roles) { return roles.hasAny(); });
    if (chosen == layers.end())
        chosen = layers.begin();
    const LayerRoles& roles = *chosen;
    choice.layer = roles.layer;
    const int colours = int(!roles.r.empty()) + int(!roles.g.empty()) + int(!roles.b.empty());
    // Two colours are enough for a colour image; the third keeps an empty name and is read as 0.
    // Colours go before a luminance in the same layer.
    if (colours >= 2) {
        choice.red = roles.r;
        choice.green = roles.g;
        choice.blue = roles.b;
        choice.alpha = roles.a;
    } else if (colours == 1) {
        // A single colour channel is shown as grey, not as a tint.
        choice.luminance = !roles.r.empty() ? roles.r : !roles.g.empty() ? roles.g : roles.b;
        choice.alpha = roles.a;
    } else if (!roles.y.empty()) {
        choice.luminance = roles.y;
        // The chroma is of use only as a pair; with one of the two missing the image is read as
        // plain grey.
        choice.chroma = !roles.ry.empty() && !roles.by.empty();
        choice.alpha = roles.a;
    } else if (!roles.a.empty()) {
        // A lone alpha becomes the picture itself, so the choice has no alpha and the result is
        // opaque.
        choice.luminance = roles.a;
    } else if (roles.names.size() == 1) {
        choice.luminance = roles.names[0];
    } else {
        // No role is known here and there are at least two names, as one was handled above. They
        // fill the colours in the order given: motion.U and motion.V become red and green, and
        // blue stays empty.
        choice.red = roles.names[0];
        choice.green = roles.names[1];
        if (roles.names.size() > 2)
            choice.blue = roles.names[2];
    }
    return choice;
}

SurfaceSPtr readExrSurface(QIODevice& device, QString& refusal, bool checksOnly)
{
    const qint64 start = device.pos();
    try {
        // Has to run before the library opens the file, as opening it already allocates the table.
        if (!tileTableFits(device)) {
            refusal = QStringLiteral("the image declares more tiles than its %1 bytes can hold, refused before "
                                     "decoding")
                          .arg(device.size() - start);
            return {};
        }
        const std::string name = streamName(device);
        // Starts at the device's current position, so the check above must have left it at the
        // image's start.
        DeviceStream stream(device, name);
        Imf::InputFile file(stream, 0);
        const Imf::Header& header = file.header();
        if (header.hasType() && Imf::isDeepData(header.type())) {
            refusal = QStringLiteral("it holds deep pixels, of many samples each, which no photograph has");
            return {};
        }
        const Imath::Box2i window = header.dataWindow();
        // Both corners belong to the window, hence the 1; 64 bits hold the difference of any two
        // 32-bit corners.
        const int64_t width = int64_t(window.max.x) - window.min.x + 1;
        const int64_t height = int64_t(window.max.y) - window.min.y + 1;
        if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) {
            refusal = QStringLiteral("its data window holds no pixel");
            return {};
        }
        std::vector<std::string> names;
        for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel)
            names.emplace_back(channel.name());
        const ExrChannelChoice choice = chooseExrChannels(names);
        if (names.empty()) {
            refusal = QStringLiteral("it has no channel");
            return {};
        }
        const bool alpha = !choice.alpha.empty();
        // Grey without alpha takes one float a pixel; grey with alpha is stored as colour, since
        // it needs a second value.
        const uint32_t format = choice.isGrey() && !alpha ? PF_LUM32F : PF_RGBA32F;
        // The library's own buffers of a luminance-chroma read come on top.
        const uint64_t bytes = planeBytes(uint64_t(width), uint64_t(height), format) * (choice.chroma ? 2 : 1);
        if (bytes > decodedBytesBudget()) {
            refusal = tooLarge(uint64_t(width), uint64_t(height), bytes);
            return {};
        }
        // The index is also the float's place within a pixel: 0 to 2 for the colours, 3 for alpha.
        // Grey goes into place 0.
        const std::string* sources[4] = {&choice.red, &choice.green, &choice.blue, &choice.alpha};
        if (choice.isGrey())
            sources[0] = &choice.luminance;
        for (const std::string* source : sources) {
            const Imf::Channel* channel = source->empty() ? nullptr : header.channels().findChannel(*source);
            // Luminance-chroma files are read through the library's own
            // conversion, which takes their subsampled chroma.
            if (!choice.chroma && channel && (channel->xSampling != 1 || channel->ySampling != 1)) {
                refusal = QStringLiteral("its channel %1 holds a sample for every %2 x %3 pixels only")
                              .arg(QString::fromStdString(*source))
                              .arg(channel->xSampling)
                              .arg(channel->ySampling);
                return {};
            }
        }
        // A null surface with the refusal left untouched means the checks were passed, so the
        // caller has to tell the cases apart by the refusal.
        if (checksOnly)
            return {};
        Surface surface;
        if (choice.chroma) {
            surface = readLuminanceChroma(device, start, name, choice.layer, window, alpha);
        } else {
            surface = allocated(uint32_t(width), uint32_t(height), format, alpha);
            const size_t pixelBytes = bytesPerPixel(format);
            Imf::FrameBuffer frame;
            // Also the number of floats in a pixel, which the scaling loop below uses as its step.
            const int used = format == PF_LUM32F ? 1 : 4;
            for (int k = 0; k < used; ++k) {
                if (sources[k]->empty())
                    continue;
                // The slice is typed FLOAT whatever the file stores, and the library converts to
                // it. The pointer is to the window's first pixel, moved on by four bytes for each
                // place; Make allows for the window's origin.
                frame.insert(*sources[k], Imf::Slice::Make(Imf::FLOAT, surface.data() + 4 * k, window, pixelBytes,
                                                         size_t(surface.pitch())));
            }
            file.setFrameBuffer(frame);
            file.readPixels(window.min.y, window.max.y);
            // Unsigned integers come as their numbers: as fractions of
            // their range they read as an image, as other readers take them.
            for (int k = 0; k < used; ++k) {
                const Imf::Channel* channel =
                    sources[k]->empty() ? nullptr : header.channels().findChannel(*sources[k]);
                // Halves and floats keep their values; only integer channels are scaled.
                if (!channel || channel->type != Imf::UINT)
                    continue;
                for (uint32_t y = 0; y < uint32_t(height); ++y) {
                    float* sample = reinterpret_cast<float*>(surface.row(y)) + k;
                    // A stored 2147483648 becomes about 0.5. The division is done in double, as a
                    // float cannot hold the divisor exactly.
                    for (uint32_t x = 0; x < uint32_t(width); ++x, sample += used)
                        *sample = float(double(*sample) / 4294967295.0);
                }
            }
            // What the file does not hold: 0 for a missing colour, 1 for
            // alpha; a grey read into colour is spread over its three.
            for (uint32_t y = 0; y < uint32_t(height) && format == PF_RGBA32F; ++y) {
                auto* pixel = reinterpret_cast<float*>(surface.row(y));
                for (uint32_t x = 0; x < uint32_t(width); ++x, pixel += 4) {
                    if (choice.isGrey()) {
                        pixel[1] = pixel[2] = pixel[0];
                    } else {
                        for (int k = 0; k < 3; ++k)
                            if (sources[k]->empty())
                                pixel[k] = 0.0f;
                    }
                    if (!alpha)
                        pixel[3] = 1.0f;
                }
            }
        }
        // Both ways of reading end here with the rows in the same order, the window's least y
        // first.
        return makeSurfaceSPtr(surface);
    } catch (const std::bad_alloc&) {
        refusal = QStringLiteral("not enough memory to read the image");
    } catch (const std::exception& error) {
        // Takes the stream's own end-of-file errors as well as the library's, and passes their
        // text on.
        refusal = QString::fromUtf8(error.what());
    } catch (...) {
        refusal = QStringLiteral("unknown failure while reading");
    }
    return {};
}

} // namespace Tev::Image::Plugins
