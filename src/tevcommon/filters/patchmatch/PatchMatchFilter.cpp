/*
 * Fills the painted part of a mask in one image, or in the channels of a material, by patch
 * synthesis. The constructor declares channels and parameters, setParameters stores the values of
 * the layer at hand, and compute then passes the inputs through or goes on to computeFill. In
 * material mode a reference channel runs first and writes a field file that the later channels
 * open for reading. The library's options and allocator are shared by the whole process:
 * initializePatchMatchLibrary makes them, and the fills use them through raw pointers until
 * terminatePatchMatchLibrary frees them.
 */
#include "filters/patchmatch/PatchMatchFilter.h"

#include "filters/FiltersLogger.h"
#include "filters/patchmatch/PatchMatchTables.h"
#include "filters/patchmatch/PatchMatchUtils.h"

#include "renderablebase/WorkflowChannel.h"
#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/workflows/WorkflowData.h"
#include "simpleassets/VersionedImage.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "kir/pm/FileInputOutput.h"
#include "kir/pm/RunSynthesis.h"
#include "kir/pm/SynthesisRequest.h"

#include "vlmrpm/Library.h"
#include "vlmrpm/PMException.h"
#include "vlmrpm/SearchBounds.h"

#include "kir/KIRException.h"
#include "kir/SampleRange.h"

#include <opencv2/core.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>
#include <QVector2D>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

namespace Tev::Filters {

using Tev::RenderableBase::CrucSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::ParameterDesc;
using Tev::RenderableBase::Results;
using Tev::RenderableBase::Usage;

namespace {

const char* const kTag = "PatchMatch Filter";

// The library is given raw pointers to the map and the allocator, so both must stay alive until it
// is terminated.
struct LibraryState {
    QMutex mutex; // guards the flag and the making and destruction of the map and the allocator
    bool initialized = false;
    std::unique_ptr<std::map<std::string, std::string>> options;
    std::unique_ptr<Velmora::KIR::LimitedAlignedByteMemoryAllocator> allocator;

    // A process that ends without the controller's shutdown must not leave
    // the library holding the allocator destroyed here.
    ~LibraryState()
    {
        // A destructor's body runs before its members are destroyed, so the allocator and the
        // options still exist at this call.
        if (initialized)
            Velmora::PM::PM2_Terminate();
    }
};

LibraryState& libraryState()
{
    static LibraryState state;
    return state;
}

// Names must match exactly, case included. An unknown name gives one shared, default-made Usage,
// so the caller has a valid reference either way.
const Usage& builtInUsageNamed(const char* name)
{
    for (const Tev::RenderableBase::WorkflowChannel& channel : Tev::RenderableBase::builtInUsages())
        if (channel.usage().resolvedName() == QLatin1String(name))
            return channel.usage();
    static const Usage none;
    return none;
}

// A level looked up as unsigned: a negative one is as unknown as a large one.
template <class Table>
const typename Table::mapped_type& levelOf(const Table& table, int32_t level)
{
    if (level >= 0) {
        const auto found = table.find(level);
        if (found != table.end())
            return found->second;
    }
    // Reaches makeSynthesisParameters, which computeFill calls outside its try block, so an
    // unknown level leaves compute() as an exception and not as an empty result.
    throw std::out_of_range("invalid map<K, T> key");
}

// One row of the constructor's parameter table. A null group or an empty enumValues leaves that
// field of the ParameterDesc as it was made.
struct ParameterSpec {
    const char* identifier;
    uint32_t uid;
    const char* label;
    ParameterDesc::Type type;
    ParameterDesc::WidgetType widget;
    QVariant defaultValue;
    QVariant minValue;
    QVariant maxValue;
    const char* group;
    QString visibleIf;
    ParameterDesc::EnumValues enumValues;
};

// A label's position is its value: in "None", "Low", "Medium", "High", "Full" the value of
// "Medium" is 2. makeSynthesisParameters looks these numbers up in PatchMatchTables, so labels and
// tables must be changed together.
ParameterDesc::EnumValues enumOf(std::initializer_list<const char*> labels)
{
    ParameterDesc::EnumValues values;
    int value = 0;
    for (const char* label : labels)
        values.append({QString::fromLatin1(label), QVariant(value++)});
    return values;
}

void appendParameter(Tev::RenderableBase::RenderableIODesc& ioDesc, const ParameterSpec& spec)
{
    auto* parameter = new ParameterDesc(&ioDesc);
    {
        // Lives for the inner block, which holds the assignments, and is gone before the parameter
        // joins the list.
        const Tev::Data::ScopedOptionInhibitor inhibitor(parameter, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        parameter->identifier = QString::fromLatin1(spec.identifier);
        parameter->uid = spec.uid;
        parameter->label = QString::fromLatin1(spec.label);
        parameter->type = spec.type;
        parameter->widget = spec.widget;
        parameter->defaultValue = spec.defaultValue;
        parameter->minValue = spec.minValue;
        parameter->maxValue = spec.maxValue;
        if (spec.group)
            parameter->group = QString::fromLatin1(spec.group);
        parameter->visibleIf = spec.visibleIf;
        if (!spec.enumValues.isEmpty())
            parameter->enumValues = spec.enumValues;
    }
    ioDesc.parameters.append(parameter);
}

// The process's temporary folder of the field file, removed at exit.
const QTemporaryDir& temporaryDir()
{
    static const QTemporaryDir dir;
    return dir;
}

// The size the mask is brought to: that of the first input larger than 32
// pixels both ways; empty when there is none (an input as low or as narrow
// as that is refused as an example too).
QSize fillSize(const Results& inputs)
{
    // Both sides must exceed 32: 32 x 512 is passed over, 33 x 33 qualifies. Entries without a
    // surface are skipped.
    for (const auto& entry : inputs)
        if (entry.second && entry.second->getWidth() > 32 && entry.second->getHeight() > 32)
            return {entry.second->getWidth(), entry.second->getHeight()};
    return {};
}

template <class T>
bool takeValue(const Tev::RenderableBase::ParameterValues& values, uint32_t uid, T& member)
{
    // A missing or invalid value leaves the member alone, so the setting keeps what it had before
    // the call.
    const auto found = values.constFind(uid);
    if (found == values.constEnd() || !found->isValid())
        return false;
    member = found->value<T>();
    return true;
}

} // namespace

const QString& PatchMatchFilter::materialFilterName()
{
    static const QString name = QStringLiteral("Material Lumarest");
    return name;
}

const QString& PatchMatchFilter::imageFilterName()
{
    static const QString name = QStringLiteral("Image Lumarest");
    return name;
}

// m_useMirror starts with the same value as the default of use_mirror in the table below; the two
// must stay equal.
PatchMatchFilter::PatchMatchFilter(bool materialMode)
    : m_materialMode(materialMode)
    , m_useMirror(!materialMode)
{
    Tev::RenderableBase::WorkflowData workflow;
    {
        const Tev::Data::ScopedOptionInhibitor inhibitor(&workflow, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        const char* const materialChannels[] = {"baseColor", "normal",   "roughness",        "metallic",
                                                "height",    "ambientOcclusion", "opacity", "specularLevel"};
        // The outer loop runs over the names, so the channels come in the order of the list and
        // not in that of builtInUsages(). A name without a built-in usage adds nothing.
        if (materialMode) {
            for (const char* name : materialChannels)
                for (const auto& channel : Tev::RenderableBase::builtInUsages())
                    if (channel.usage().resolvedName() == QLatin1String(name))
                        workflow.workflowChannels.append(channel);
        } else {
            for (const auto& channel : Tev::RenderableBase::builtInUsages())
                if (channel.usage().resolvedName() == QLatin1String("scan1"))
                    workflow.workflowChannels.append(channel);
        }
    }
    m_ioDesc.addInputsFromWorkflow(workflow);
    m_ioDesc.setFromWorkflow(workflow);

    // The visibility condition of colour adaptation, rotation adaptation, mirror and scale.
    // Material mode gives them "false", yet setParameters still reads their values.
    const QString modeVisible = materialMode ? QStringLiteral("false") : QStringLiteral("true");
    const QVariant zero2 = QVariant(QVector2D(0.0f, 0.0f));
    const QVariant one2 = QVariant(QVector2D(1.0f, 1.0f));
    const ParameterSpec specs[] = {
        {"src_position", SrcPositionUid, "src_position", ParameterDesc::Float2, ParameterDesc::Widget_Slider, zero2,
         zero2, one2, "Technical Parameters", QStringLiteral("false"), {}},
        {"tgt_position", TgtPositionUid, "tgt_position", ParameterDesc::Float2, ParameterDesc::Widget_Slider, zero2,
         zero2, one2, "Technical Parameters", QStringLiteral("false"), {}},
        {"tgt_mask", TgtMaskUid, "Custom mask", ParameterDesc::Image, ParameterDesc::Widget_Image, {}, {}, {},
         "Technical Parameters", QStringLiteral("true"), {}},
        {"increase_details", IncreaseDetailsUid, "Increase Details", ParameterDesc::Integer,
         ParameterDesc::Widget_Togglebutton, 0, 0, 1, nullptr, {}, {}},
        {"search_crop_factor", SearchCropFactorUid, "Search Crop Factor", ParameterDesc::Integer,
         ParameterDesc::Widget_Slider, 2, 1, 4, "Technical Parameters", {}, {}},
        {"color_adaptation", ColorAdaptationUid, "Color Adaptation", ParameterDesc::Integer,
         ParameterDesc::Widget_Combobox, 0, {}, {}, "Fill Settings", modeVisible,
         enumOf({"None", "Default", "High", "Very High"})},
        {"rotation_adaptation", RotationAdaptationUid, "Rotation Adaptation", ParameterDesc::Integer,
         ParameterDesc::Widget_Combobox, 0, {}, {}, "Fill Settings", modeVisible,
         enumOf({"None", "Low", "Medium", "High", "Full"})},
        {"use_mirror", UseMirrorUid, "Mirror", ParameterDesc::Integer, ParameterDesc::Widget_Togglebutton,
         materialMode ? 0 : 1, 0, 1, nullptr, modeVisible, {}},
        {"use_scale", UseScaleUid, "Scale", ParameterDesc::Integer, ParameterDesc::Widget_Togglebutton, 0, 0, 1,
         nullptr, modeVisible, {}},
    };
    for (const ParameterSpec& spec : specs)
        appendParameter(m_ioDesc, spec);
    m_ioDesc.updateParameterIndex();
}

PatchMatchFilter::~PatchMatchFilter() = default;

void PatchMatchFilter::setParameters(const Tev::RenderableBase::ParameterValues& values)
{
    // The mask belongs to the layer being evaluated: one object serves every
    // layer of its name, so a layer without a mask must not fill with the
    // mask another layer painted.
    m_customMask.reset();
    const auto mask = values.constFind(TgtMaskUid);
    if (mask != values.constEnd() && mask->isValid()) {
        using Tev::SimpleAssets::VersionedImage;
        // Takes the value if it is a VersionedImage or can be converted to one. Otherwise `image`
        // stays as made here, and its surface is what the member receives.
        VersionedImage image;
        if (mask->userType() == qMetaTypeId<VersionedImage>())
            image = mask->value<VersionedImage>();
        else if (mask->canConvert<VersionedImage>())
            image = mask->value<VersionedImage>();
        m_customMask = image.surface();
    }
    // Unlike the mask, these settings are not reset first: one that is missing from `values` keeps
    // its value from an earlier call.
    takeValue(values, IncreaseDetailsUid, m_increaseDetails);
    takeValue(values, SearchCropFactorUid, m_searchCropFactor);
    takeValue(values, ColorAdaptationUid, m_colorAdaptation);
    takeValue(values, RotationAdaptationUid, m_rotationAdaptation);
    takeValue(values, UseMirrorUid, m_useMirror);
    takeValue(values, UseScaleUid, m_useScale);
}

const Tev::RenderableBase::RenderableIODesc& PatchMatchFilter::getIODesc() const
{
    return m_ioDesc;
}

bool PatchMatchFilter::isMaterialFilter() const
{
    return m_materialMode;
}

// One thread fewer than the ideal count, but at least one: 8 gives "7", while 1 and 0 give "1".
std::string PatchMatchFilter::coresOption(int idealThreadCount)
{
    const int n = idealThreadCount - 1;
    return n >= 1 ? std::to_string(n) : std::string("1");
}

bool PatchMatchFilter::initializePatchMatchLibrary()
{
    LibraryState& state = libraryState();
    QMutexLocker lock(&state.mutex);
    // A second call is refused before anything is replaced, so the running library keeps its map
    // and allocator.
    if (state.initialized) {
        filtersLogger().error(kTag) << "This filter is already initialized.";
        return false;
    }
    // Both objects exist before the library gets pointers to them, and the flag is set last. If a
    // step throws, the flag stays false and the next call starts over with new objects.
    state.options = std::make_unique<std::map<std::string, std::string>>();
    state.allocator = std::make_unique<Velmora::KIR::LimitedAlignedByteMemoryAllocator>();
    state.allocator->setName("PatchMatchFilter ::libraryAllocator");
    (*state.options)["-max_simd"] = "SSE4";
    (*state.options)["-cores"] = coresOption(QThread::idealThreadCount());
    Velmora::PM::PM2_Initialize(state.options.get(), state.allocator.get());
    state.initialized = true;
    return true;
}

bool PatchMatchFilter::isPatchMatchLibraryInitialized()
{
    LibraryState& state = libraryState();
    QMutexLocker lock(&state.mutex);
    return state.initialized;
}

void PatchMatchFilter::terminatePatchMatchLibrary()
{
    LibraryState& state = libraryState();
    QMutexLocker lock(&state.mutex);
    if (state.initialized) {
        // The order matters: the library ends first, then the allocator and the options it was
        // given are freed. With no library running the call changes nothing, so it may be
        // repeated.
        Velmora::PM::PM2_Terminate();
        state.allocator.reset();
        state.options.reset();
    }
    state.initialized = false;
}

std::map<std::string, std::string>* PatchMatchFilter::libraryOptions()
{
    // Null before initialisation and after termination. The pointer is read without the mutex and
    // dangles once the library is terminated, so a fill must not overlap with initialisation or
    // shutdown.
    return libraryState().options.get();
}

Velmora::KIR::LimitedAlignedByteMemoryAllocator* PatchMatchFilter::libraryAllocator()
{
    return libraryState().allocator.get();
}

Velmora::PM::SynthesisParameters PatchMatchFilter::makeSynthesisParameters() const
{
    // The map belongs to the whole process, so this const method changes state that other filter
    // objects share. The presence of the key is the switch: a fill without the setting has to take
    // out a key that an earlier fill put in.
    if (std::map<std::string, std::string>* options = libraryOptions()) {
        const bool present = options->count("-increase_details") != 0;
        if (m_increaseDetails && !present)
            (*options)["-increase_details"] = std::string();
        else if (!m_increaseDetails && present)
            options->erase("-increase_details");
    }
    // Level 0 is looked up as well, so both tables need an entry for it even when no adaptation is
    // chosen.
    const PatchMatchTables::ColorAdaptationLimits& color =
        levelOf(PatchMatchTables::colorAdaptation(), m_colorAdaptation);
    const float degrees = levelOf(PatchMatchTables::rotationDegrees(), m_rotationAdaptation);

    // Rotation, scale and mirror all count as geometric. One of them is enough to set the second
    // bit of compareMethod and to change positionPrecision from 2 to 1.
    const bool geometric = m_rotationAdaptation != 0 || m_useScale || m_useMirror;
    Velmora::PM::SynthesisParameters parameters;
    parameters.holeSearchWindow = -500;
    parameters.coarsestLevelSize = 35;
    parameters.searchRadiusRatio = 1.3f;
    parameters.patchRadius = 3;
    parameters.searchPasses = 1;
    parameters.convergenceThreshold = -1000.0f;
    // The value 1 stands for colour adaptation and 2 for geometry: colour "High" with the mirror
    // on gives 1 | 2 = 3, the mirror alone gives 2.
    parameters.compareMethod =
        Velmora::PM::PatchCompareMethod((m_colorAdaptation != 0 ? 1 : 0) | (geometric ? 2 : 0));
    // The gain range is symmetric as a ratio and the bias range around zero: a factor limit of 2
    // would allow gains from 0.5 to 2. The limit is a divisor, so the table must not hold 0.
    parameters.gainMin = 1.0f / color.factorLimit;
    parameters.gainMax = color.factorLimit;
    parameters.biasMin = -color.offsetLimit;
    parameters.biasMax = color.offsetLimit;
    // Degrees become radians, 90 about 1.571. Level 0 gives exactly 0, whatever its table entry
    // is.
    parameters.maxRotation = m_rotationAdaptation == 0 ? 0.0f : degrees * 3.1415927f / 180.0f;
    parameters.scaleRange = m_useScale ? 0.1f : 0.0f;
    parameters.allowMirror = m_useMirror ? 1 : 0;
    parameters.positionPrecision = geometric ? 1 : 2;
    parameters.finestIterations = 4.0f;
    parameters.iterationGrowth = 1.25f;
    return parameters;
}

// Hands the matrix's own pixel pointer to the plane and copies nothing here. An empty matrix
// leaves the plane as it was.
void PatchMatchFilter::wrapMatrixAsPlane(const cv::Mat& matrix, Velmora::KIR::EndosymbiontPlane& plane)
{
    if (!matrix.data || matrix.dims == 0 || matrix.total() == 0)
        return;
    std::size_t bytesPerSample = 0;
    Velmora::KIR::SampleRange range;
    // The depth settles both the sample size and the range. Float samples get the largest float as
    // their maximum, not 1. Depths other than these three, such as signed 16-bit, are refused.
    switch (matrix.depth()) {
    case CV_8U:
        bytesPerSample = 1;
        range = Velmora::KIR::SampleRange::forInteger(255);
        break;
    case CV_16U:
        bytesPerSample = 2;
        range = Velmora::KIR::SampleRange::forInteger(65535);
        break;
    case CV_32F: {
        bytesPerSample = 4;
        const float largest = std::numeric_limits<float>::max();
        range.maxValue = Velmora::KIR::SampleRange::bitsOf(largest);
        range.maxValueF = largest;
        range.isFloat = true;
        range.hasFloatRange = true;
        break;
    }
    default:
        throw Velmora::KIR::KIRException(
            "OpenCV image depth does not correspond to a supported PatchMatch color space.");
    }
    const std::size_t channels = std::size_t(matrix.channels());
    std::uint8_t* const planes[] = {matrix.data};
    // The row length is taken from the matrix and not worked out from its width, because rows can
    // be padded or belong to a wider image. The pixel stride is channels times sample size: four
    // 16-bit channels give 8 bytes.
    const std::size_t step = matrix.step[0];
    plane.wrap(planes, step, step * std::size_t(matrix.rows), Velmora::KIR::PlaneLayout::Interleaved,
               {std::uint32_t(matrix.cols), std::uint32_t(matrix.rows)}, range, channels * bytesPerSample,
               bytesPerSample, channels, true);
}

QString PatchMatchFilter::fieldFilePath()
{
    // The path is the same for each call in the process, so a material fill counts on no other
    // fill using the file meanwhile.
    return temporaryDir().filePath(QStringLiteral("ReferenceNNF.snnf"));
}

bool PatchMatchFilter::waitsForMask() const
{
    // True makes compute() pass the inputs through as not yet painted; false sends the case on to
    // computeFill(), which does its own checks.
    if (!m_customMask)
        return true;
    // A mask on the GPU, or in a format without samples, is left to the
    // fill, which says why it cannot read it.
    if (!m_customMask->isCPU())
        return false;
    const Tev::Surfaces::Surface& pixels = m_customMask->getCPUSurface();
    if (!pixels.hasPixels())
        return true;
    if (pixels.pixelFormat() == Tev::Surfaces::PF_UNKNOWN)
        return false;
    // Its grey levels, as the fill reads them, at its own size: the blank
    // mask a saved stack reads back (opaque black, its alpha at full) has
    // bytes that are not zero, and no pixel painted.
    Tev::Surfaces::Surface grey;
    pixels.convertTo(grey, Tev::Surfaces::PF_LUM8, 0);
    for (uint32_t y = 0; y < grey.height(); ++y) {
        const uint8_t* row = grey.row(y);
        // One level above 0 is enough, and the scan stops at the first row that has one.
        if (std::any_of(row, row + grey.width(), [](uint8_t level) { return level != 0; }))
            return false;
    }
    return true;
}

Results PatchMatchFilter::passThrough(const Results& inputs) const
{
    // The surfaces are shared, not copied. They move from the input's key to the uid of the output
    // with the same resolved name; an input without a surface or without such an output drops out.
    Results results;
    for (const auto& entry : inputs) {
        if (!entry.second)
            continue;
        if (const Tev::RenderableBase::OutputDesc* output = findOutputDesc(entry.second->getUsage().resolvedName()))
            results.emplace(output->uid.value(), entry.second);
    }
    return results;
}

Results PatchMatchFilter::compute(const Results& inputs)
{
    if (inputs.empty())
        return {};
    if (waitsForMask()) {
        filtersLogger().info(kTag) << "No mask is painted yet: the input passes through unchanged.";
        return passThrough(inputs);
    }
    filtersLogger().info(kTag) << "Launching new PatchMatch computation.";
    return computeFill(inputs);
}

namespace {

using Tev::Filters::PatchMatchChannel;
using ChannelQueue = std::deque<std::unique_ptr<PatchMatchChannel>>;

// Whether no pixel of the mask, as the fill reads it, marks an area to fill.
bool nothingPainted(const PatchMatchChannel& mask)
{
    // Without a plane the answer is false, so a mask that could not be read is not taken for a
    // blank one; computeFill reports that case as an error.
    const Velmora::KIR::BasePlanes* plane = mask.plane();
    if (!plane)
        return false;
    const Velmora::KIR::View& view = plane->view;
    // Looks at the first byte of each pixel and stops at view.width, so padding at the end of a
    // row is not read as paint.
    for (uint32_t y = 0; y < view.height; ++y) {
        const uint8_t* row = view.rowAt(y, 0);
        for (uint32_t x = 0; x < view.width; ++x)
            if (row[std::size_t(x) * view.pixelStride] != 0)
                return false;
    }
    return true;
}

// Stops at the mask when nothing is painted on it: the examples are read
// only for a fill that will run. The mask is brought to `size`.
void prepareChannels(const Results& inputs, const CrucSurfaceSPtr& customMask, bool materialMode,
                     const QSize& size, PatchMatchChannel& mask, ChannelQueue& examples)
{
    // Both early returns on the mask leave `examples` empty. computeFill examines the mask again
    // to tell an unreadable one from a blank one.
    if (!PatchMatchUtils::channelFromSurface(customMask, 0, mask, Tev::Surfaces::PF_LUM8, uint32_t(size.width()),
                                             uint32_t(size.height())))
        return;
    if (nothingPainted(mask))
        return;
    if (materialMode) {
        auto reference = std::make_unique<PatchMatchChannel>();
        // The reference has to be first in the queue, because its run writes the field file the
        // others read. If it cannot be built, the queue stays empty and computeFill ends with an
        // error.
        if (!PatchMatchUtils::buildReferenceChannel(inputs, *reference)) {
            filtersLogger().error(kTag) << "Cannot generate Reference channel.";
            return;
        }
        examples.push_front(std::move(reference));
    }
    const QString& scanName = builtInUsageNamed("scan1").resolvedName();
    for (const auto& entry : inputs) {
        const CrucSurfaceSPtr& surface = entry.second;
        if (!surface)
            continue;
        const Usage& usage = surface->getUsage();
        // Material mode takes the usages below Custom; image mode takes the scan1 channel,
        // whatever the case of its name.
        const bool selected = materialMode ? usage.baseUsage() < Usage::Custom
                                           : usage.resolvedName().compare(scanName, Qt::CaseInsensitive) == 0;
        if (!selected || (materialMode && PatchMatchUtils::isStandIn(surface)))
            continue;
        if (surface->isCPU() && surface->getCPUSurface().pixelFormat() != 0) {
            // Examples are brought to 16-bit RGBA, whatever format the input has. One that cannot
            // be converted is left out, and the fill goes on with the rest.
            auto channel = std::make_unique<PatchMatchChannel>();
            if (PatchMatchUtils::channelFromSurface(surface, entry.first, *channel, Tev::Surfaces::PF_RGBA16, 0, 0))
                examples.push_back(std::move(channel));
        } else {
            filtersLogger().warning(kTag) << "Cannot read the pixel format of the surface " << usage.resolvedName()
                                          << ". Skipping...";
        }
    }
}

} // namespace

Results PatchMatchFilter::computeFill(const Results& inputs)
{
    const QSize size = fillSize(inputs);
    if (size.isEmpty()) {
        // Only the stand-ins of its channels reach the fill when no layer
        // below makes them: there is no image to fill.
        filtersLogger().info(kTag) << "No input is larger than 32 x 32 pixels (no layer below makes the channels "
                                      "the fill reads): the input passes through unchanged.";
        return passThrough(inputs);
    }
    PatchMatchChannel mask;
    ChannelQueue examples;
    prepareChannels(inputs, m_customMask, m_materialMode, size, mask, examples);
    // Must come before nothingPainted(), which answers false for a mask without a plane, and
    // before the plane is dereferenced below.
    if (!mask.plane()) {
        filtersLogger().error(kTag) << "No valid mask texture given to the patchmatch (waiting for tgt_mask)";
        return {};
    }
    // A mask whose every pixel reads as background (an opaque black image:
    // bytes that are not zero, none of them painted) leaves nothing to fill.
    if (nothingPainted(mask)) {
        filtersLogger().info(kTag) << "No mask is painted yet: the input passes through unchanged.";
        return passThrough(inputs);
    }
    if (examples.empty()) {
        filtersLogger().error(kTag) << "No valid textures given to the patchmatch";
        return {};
    }
    if (!examples.front()->plane()) {
        filtersLogger().error(kTag) << "No valid example texture given to the patchmatch";
        return {};
    }
    // Refers into `mask`, which therefore has to live until the last run is over.
    const Velmora::KIR::BasePlanes& maskPlane = *mask.plane();
    const Velmora::KIR::Rect hole = PatchMatchUtils::holeBoundingBox(maskPlane, 0);
    if (hole.x1 <= hole.x0 && hole.y1 <= hole.y0) {
        filtersLogger().error(kTag) << "Current mask is empty. PatchMatch will do nothing.";
        return {};
    }
    // Worked out once, in the coordinates of the resized mask, and then cut from each example that
    // is run, so the channels of a material are searched over the same area.
    const Velmora::KIR::Rect search = Velmora::PM::ProposeSearchBounds(
        {maskPlane.view.width, maskPlane.view.height}, hole, float(m_searchCropFactor));
    // Also updates the shared option map, so it has to come before the runs that receive that map.
    Velmora::PM::SynthesisParameters parameters = makeSynthesisParameters();

    Velmora::PM::SynthesisRequest options;
    options.allocator = libraryAllocator();
    options.options = libraryOptions();
    // Image mode keeps 2 and has no stream. Material mode replaces it with 1 for the run that
    // writes the field file and 0 for the runs that read it.
    options.streamMode = 2;
    const QString path = fieldFilePath();
    // fopen takes bytes, so the path is put into the encoding Qt uses for file names.
    const QByteArray nativePath = QFile::encodeName(path);
    QElapsedTimer timer;
    timer.start();

    Results results;
    bool firstSynthesis = true;
    std::unique_ptr<Velmora::PM::FileInputOutput> stream;
    while (!examples.empty()) {
        // Ownership leaves the queue here, so a channel's memory is freed at the end of its turn
        // and not after the whole material.
        std::unique_ptr<PatchMatchChannel> channel = std::move(examples.front());
        examples.pop_front();
        const Tev::RenderableBase::OutputDesc* output = findOutputDesc(channel->usage.resolvedName());
        // An example without an output is skipped, with one exception: the first run of a
        // material, which is made for its field file and not for its image.
        if (!output && !(m_materialMode && firstSynthesis))
            continue;
        // Cropped anew for each run, so a run does not depend on what an earlier one did with its
        // mask.
        Velmora::KIR::CPUAlignedRecycledPlanes maskCrop;
        maskCrop.alignment = 32;
        PatchMatchUtils::cropMaskToRect(maskPlane, search, maskCrop);

        const Velmora::KIR::View& planeView = channel->plane()->view;
        // Tested per example, because its size can differ from that of the mask: a search area
        // ending at x = 900 does not fit an example 512 wide. The view's sizes are unsigned, so
        // both sides go to signed 64-bit first. The exception is thrown outside the try block and
        // leaves compute().
        if (search.x0 < 0 || search.y0 < 0 || int64_t(search.x1) > int64_t(planeView.width)
            || int64_t(search.y1) > int64_t(planeView.height) || search.x1 < search.x0 || search.y1 < search.y0)
            throw Velmora::KIR::SubViewResetError();
        const Velmora::KIR::View image = planeView.subView(search);

        if (m_materialMode) {
            // The first run creates or empties the file, and the later ones open what it left.
            // With a reference, baseColor and normal, the modes are wb+, rb, rb and streamMode is
            // 1, 0, 0.
            std::FILE* file = std::fopen(nativePath.constData(), firstSynthesis ? "wb+" : "rb");
            if (!file) {
                char text[Velmora::PM::Exception::BufferSize];
                std::snprintf(text, sizeof text, "FileInputOutput: File %s does not exist\n", nativePath.constData());
                throw Velmora::PM::Exception(text);
            }
            stream = std::make_unique<Velmora::PM::FileInputOutput>(file);
            options.stream = stream.get();
            options.streamMode = firstSynthesis ? 1 : 0;
        }

        // The common end of the handlers below. It takes the stream out of the options before
        // destroying it and drops the channels already finished, so a failed fill returns nothing
        // and not half a material.
        const auto fail = [&](auto&& log) {
            log(filtersLogger().error(kTag));
            options.stream = nullptr;
            stream.reset();
            examples.clear();
            results.clear();
        };
        // Whatever the synthesis throws ends in a logged message and an empty result. The order of
        // the handlers counts: std::bad_alloc derives from std::exception and would otherwise be
        // reported as one.
        try {
            Velmora::PM::RunSynthesis(parameters, image, maskCrop.view, options);
        } catch (const Velmora::PM::Exception& error) {
            fail([&](Tev::StreamLogger&& log) { log << "PatchMatch PM::Exception: " << error.text(); });
            return results;
        } catch (const Velmora::KIR::LimitedByteAllocatorException&) {
            fail([&](Tev::StreamLogger&& log) { log << "PatchMatch Exception: LimitedByteAllocatorException"; });
            return results;
        } catch (const Velmora::KIR::KIRException& error) {
            fail([&](Tev::StreamLogger&& log) { log << "PatchMatch KIRException: " << error.message(); });
            return results;
        } catch (const std::bad_alloc&) {
            fail([&](Tev::StreamLogger&& log) { log << "PatchMatch Exception: BadAlloc"; });
            return results;
        } catch (const std::exception& error) {
            fail([&](Tev::StreamLogger&& log) { log << "PatchMatch std::exception: " << error.what(); });
            return results;
        } catch (const char* text) {
            fail([&](Tev::StreamLogger&& log) { log << "PatchMatch Exception: " << text; });
            return results;
        } catch (...) {
            fail([&](Tev::StreamLogger&& log) { log << "PatchMatch Exception: Unknown exception"; });
            return results;
        }
        // The options outlive this turn and must not point to a stream that is gone. The stream
        // itself goes before the next turn opens the file again.
        options.stream = nullptr;
        stream.reset();
        // This run was made for the field file alone: its surface is dropped, and from now on the
        // file is opened for reading.
        if (!output) {
            firstSynthesis = false;
            continue;
        }
        // The plane views the surface's pixels: it goes before the surface moves.
        channel->surfacePlane.reset();
        // The channel's own surface becomes the result, moved and not copied, with the usage and
        // colour space it came with.
        auto surface = std::make_shared<CrucSurface>(std::move(channel->surface), channel->usage,
                                                     channel->colorSpace, channel->isGrayScale);
        results.emplace(output->uid.value(), std::move(surface));
    }
    filtersLogger().info(kTag) << "PatchMatch Filter Execution Time : " << timer.elapsed() << "ms";
    // Reached when no run has failed. After a failure the file stays until the next first run
    // empties it or the temporary folder is removed at exit.
    if (m_materialMode)
        QFile::remove(path);
    return results;
}

} // namespace Tev::Filters
