/*
 * Gives image descriptions their default surfaces and works out the colour-space code of an
 * output. A description loaded from disk first copies its label into its usages; if it is an
 * image, it then looks up the built-in channel of its first usage and stores a default surface in
 * defaultValue. createDefaultSurface asks a process-wide cache before it builds a surface, and a
 * mutex guards that cache because descriptions on several threads share it. The colour-space
 * functions keep no state: the attribute text is read first, and the base usage decides when the
 * text leaves the code at Auto.
 */
#include "renderablebase/descriptions/IODesc.h"

#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/RenderableBaseLogger.h"
#include "renderablebase/WorkflowChannel.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "image/core/Surface.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace Tev::RenderableBase {

using Tev::Data::ScopedOptionInhibitor;
using Tev::Data::SerializableFieldBase;

namespace {

constexpr uint32_t kDefaultSurfaceSize = 32;

// These are the codes that CrucSurfaceView::channelsNameOf calls "Grayscale", so a new one-channel
// format has to be entered in both places. The result becomes the last constructor argument of a
// default surface.
bool isOneChannelFormat(uint32_t pixelFormat)
{
    return pixelFormat == 1 || pixelFormat == 7 || pixelFormat == 11 || pixelFormat == 15;
}

// Rewrites every element of a list, equal or not, while it lives.
class ForcedRewrite {
public:
    explicit ForcedRewrite(SerializableFieldBase& field)
        : m_field(field)
    {
        // The options in force are kept and one is added; the destructor pops exactly this push,
        // so the object must not outlive the field.
        m_field.pushOptions(m_field.options() | SerializableFieldBase::DontCheckEquality);
    }
    ~ForcedRewrite() { m_field.popOptions(); }
    // A copy would pop the options a second time for a single push.
    ForcedRewrite(const ForcedRewrite&) = delete;
    ForcedRewrite& operator=(const ForcedRewrite&) = delete;

private:
    SerializableFieldBase& m_field;
};

// The default surfaces alive, one per format, colour and usage: every copy of
// a description (a layer stack copies its tree at each render) takes the one
// that lives rather than filling and uploading a surface of its own. Weak
// references, so that a surface goes with its last description. Used from
// any thread.
class DefaultSurfaces {
public:
    // A surface made while there was no service to upload it is not handed
    // out once there is one.
    CrucSurfaceSPtr find(uint32_t pixelFormat, const QVector4D& color, const Usage& usage, bool uploading)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropExpired();
        for (const Entry& entry : m_entries) {
            // Colours match only when their floats are equal. With uploading true, an entry made
            // without upload is passed over; with uploading false, either kind will do. The lock()
            // result can still be null, since the last owner may let go after dropExpired() ran;
            // the caller then builds a new surface.
            if (entry.pixelFormat == pixelFormat && entry.color == color && sameUsage(entry.usage, usage)
                && (entry.uploaded || !uploading))
                return entry.surface.lock();
        }
        return nullptr;
    }

    void insert(uint32_t pixelFormat, const QVector4D& color, const Usage& usage, bool uploaded,
                const CrucSurfaceSPtr& surface)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({pixelFormat, color, usage, uploaded, surface});
    }

private:
    struct Entry {
        uint32_t pixelFormat;
        QVector4D color;
        Usage usage;
        bool uploaded;
        std::weak_ptr<CrucSurface> surface;
    };

    // The surface carries its usage: it is shared only where name, label and
    // kind are all the same.
    static bool sameUsage(const Usage& a, const Usage& b)
    {
        return a.resolvedName() == b.resolvedName() && a.label() == b.label() && a.baseUsage() == b.baseUsage();
    }

    // Expects the caller to hold m_mutex: std::mutex is not recursive, so locking here again would
    // deadlock find(). Running it at each lookup keeps dead entries from piling up.
    void dropExpired()
    {
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [](const Entry& entry) { return entry.surface.expired(); }),
                        m_entries.end());
    }

    std::mutex m_mutex; // guards m_entries
    std::vector<Entry> m_entries;
};

DefaultSurfaces& defaultSurfaces()
{
    // Built on the first call; C++ guarantees that this happens once even when several threads
    // arrive together.
    static DefaultSurfaces surfaces;
    return surfaces;
}

} // namespace

IODesc::IODesc(QObject* parent)
    : ParameterDesc(parent)
    , usages(this, QStringLiteral("usages"), SerializableFieldBase::ReadOnly)
{
}

IODesc::~IODesc() = default;

void IODesc::onLoadedFromDisk()
{
    // Several usages are only reported: all of them are relabelled below, and the first one
    // decides the default surface.
    if (usages.size() > 1) {
        renderableBaseLogger().warning("IODesc")
            << "Tev::RenderableBase::IODesc::onLoadedFromDisk(): more than one usage in this IODesc: "
            << label.value();
    }
    ScopedOptionInhibitor writable(this, ScopedOptionInhibitor::ReadOnly);
    {
        // The inner block ends the forced rewriting once the labels are set, while read-only stays
        // lifted to the end of the method, because updateDefaultValue() still has to write
        // defaultValue.
        ForcedRewrite rewrite(usages);
        for (std::size_t i = 0; i < usages.size(); ++i) {
            Usage usage = usages[i];
            usage.setLabel(label.value());
            usages.set(qint64(i), usage);
        }
    }
    // Comes after the relabelling because the surface carries its usage, and the cache compares
    // labels: run earlier, it would fetch a surface with the stored label.
    if (type.value() == Image)
        updateDefaultValue();
}

void IODesc::updateDefaultValue()
{
    if (usages.empty()) {
        defaultValue = QVariant();
        return;
    }
    const Usage& first = usages[0];
    const std::unique_ptr<WorkflowChannel> channel = builtInUsage(first);
    // A usage without a built-in channel has no known format or colour, so a default already
    // present stays.
    if (!channel)
        return;
    defaultValue = QVariant::fromValue(createDefaultSurface(channel->pixelFormat(), channel->defaultValue(), first));
}

CrucSurfaceSPtr IODesc::createDefaultSurface(uint32_t pixelFormat, const QVector4D& color, const Usage& usage)
{
    // A process without the service (a tool, a test) keeps the CPU surface.
    const bool upload = CrucSurfaceService::instance() != nullptr;
    // The same upload flag serves the lookup, the upload request and the new entry, so the three
    // agree even if the service appears or goes away meanwhile.
    if (CrucSurfaceSPtr alive = defaultSurfaces().find(pixelFormat, color, usage, upload))
        return alive;
    Tev::Surfaces::Surface pixels;
    pixels.allocate(Tev::Surfaces::SurfaceDescription(kDefaultSurfaceSize, kDefaultSurfaceSize, pixelFormat), 64);
    pixels.fill(color.x(), color.y(), color.z(), color.w());
    auto surface = std::make_shared<CrucSurface>(std::move(pixels), usage, 0, isOneChannelFormat(pixelFormat));
    if (upload)
        CrucSurface::requestUploadToGPU(surface);
    // The cache holds a weak reference only; the returned pointer is what keeps the surface alive.
    // The flag records that an upload was requested, not that it has finished.
    defaultSurfaces().insert(pixelFormat, color, usage, upload, surface);
    return surface;
}

InputDesc::InputDesc(QObject* parent)
    : IODesc(parent)
    , alteredOutputUids(this, QStringLiteral("alteredOutputUids"), SerializableFieldBase::ReadOnly)
    , description(this, QStringLiteral("description"), SerializableFieldBase::ReadOnly)
    , branchNumber(this, QStringLiteral("branchNumber"), SerializableFieldBase::ReadOnly)
{
}

InputDesc::~InputDesc() = default;

// Unlike the fields of InputDesc, pixelFormat is not created read-only, so it can be set without
// an inhibitor.
OutputDesc::OutputDesc(QObject* parent)
    : IODesc(parent)
    , pixelFormat(this, QStringLiteral("pixelFormat"), SerializableFieldBase::SendEvent)
{
}

OutputDesc::~OutputDesc() = default;

// Names and values are compared trimmed and in lower case. " ColorSpace = sRGB ;x=1" gives SRGB
// (1). An unrecognised value does not end the search: "colorspace=foo;colorspace=linear" gives
// Linear (2). An explicit "auto" does end it, with the same result as no entry at all.
int OutputDesc::parseColorSpace(const QString& attributes)
{
    const QStringList parts = attributes.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QStringList pieces = part.split(QLatin1Char('='));
        // Skips parts without "=" and also those with more than one, such as "a=b=c", which splits
        // into three pieces.
        if (pieces.size() != 2)
            continue;
        if (pieces[0].trimmed().toLower() != QLatin1String("colorspace"))
            continue;
        const QString value = pieces[1].trimmed().toLower();
        if (value == QLatin1String("auto"))
            return Auto;
        if (value == QLatin1String("linear") || value == QLatin1String("passthru"))
            return Linear;
        if (value == QLatin1String("srgb"))
            return SRGB;
        if (value == QLatin1String("snorm"))
            return Signed;
        if (value == QLatin1String("normalxyzleft"))
            return NormalLeftHanded;
        if (value == QLatin1String("normalxyzright"))
            return NormalRightHanded;
    }
    return Auto;
}

// A code written in the text wins over the base usage, but not over the linear flag. BaseColor
// with empty text gives SRGB (1), or Linear (2) when linear is true; Normal gives NormalLeftHanded
// (4) either way.
int OutputDesc::outputColorSpace(uint8_t baseUsage, const QString& attributes, bool linear)
{
    int colorSpace = parseColorSpace(attributes);
    if (colorSpace == Auto) {
        switch (baseUsage) {
        case Usage::Diffuse:
        case Usage::BaseColor:
        case Usage::Emissive:
        case Usage::Specular:
        case Usage::Transmissive: colorSpace = SRGB; break;
        case Usage::Normal: colorSpace = NormalLeftHanded; break;
        case Usage::Height:
        case Usage::Displacement: colorSpace = Signed; break;
        default: colorSpace = Linear; break;
        }
    }
    // Placed after both sources of the code so that an sRGB written in the text is turned to
    // linear too.
    if (colorSpace == SRGB && linear)
        return Linear;
    return colorSpace;
}

} // namespace Tev::RenderableBase
