/*
 * Runs the images of one channel through the network and returns the result at the size of its
 * input. Each compute() call builds its own pipeline: createPipeline() sees to the shared compute
 * context, finds the weights file and loads it. Every matching image is then brought to
 * three-channel float with sides that are multiples of the tile, processed and scaled back. An
 * image in an unsupported format is skipped with a message, whereas a failed pipeline step ends
 * the whole call with empty results and destroys the process-wide context.
 */
#include "plugin/UnshaderFilter.h"

#include "plugin/PluginState.h"

#include "pipeline/unshader_pipeline.h"

#include "core/files/FileUtils.h"
#include "image/core/Surface.h"
#include "renderablebase/CrucSurface.h"
#include "renderablebase/WorkflowChannel.h"

#include <QDir>
#include <QFile>
#include <QVector4D>

#include <opencv2/core.hpp>

#include <cstring>
#include <mutex>
#include <string>

namespace Tev::Filters {

namespace {

// Whether the log has been told that the weights are missing from these
// folders: every later render finds them missing the same way, and one line
// says it. Found weights begin the record again. Computations run on the
// render threads, hence the mutex.
class MissingWeightsRecord {
public:
    // True the first time these folders are reported since weights were last found.
    bool firstReportOf(const std::string& folders)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The check and the update share one lock, so two threads that fail together produce one
        // line. For the same folders the answers run true, false, false; after found() the next
        // one is true again. A different pair of folders is reported anew.
        if (m_reported == folders)
            return false;
        m_reported = folders;
        return true;
    }
    void found()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reported.clear();
    }

private:
    std::mutex m_mutex;
    // The folder text last reported; empty when nothing has been reported since weights were
    // found.
    std::string m_reported;
};

// One record serves all filter objects in the process, so a new filter does not repeat the
// message.
MissingWeightsRecord& missingWeightsRecord()
{
    static MissingWeightsRecord record;
    return record;
}

using Tev::RenderableBase::CrucSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Results;
using Tev::Surfaces::Surface;
using namespace Tev::Unshader;

// Has to agree with CudnnUnshader::tileSize, because UnshaderPipeline::run() refuses sides that
// are not multiples of that value.
constexpr std::uint32_t tile = 512;

// The integer division must come before the multiplication. 1000 gives 1511 / 512 = 2 and so 1024;
// 512 gives 1023 / 512 = 1 and stays 512.
std::uint32_t roundUpToTile(std::uint32_t side)
{
    return (side + tile - 1) / tile * tile;
}

// The matrix type of a format's pixels, -1 when there is none.
int openCVType(std::uint32_t format)
{
    switch (format) {
    case Tev::Surfaces::PF_RGB8:
    // RGB and BGR share a type because an OpenCV type records depth and channel count, not channel
    // order.
    case Tev::Surfaces::PF_BGR8:
        return CV_8UC3;
    case Tev::Surfaces::PF_RGBA8:
    case Tev::Surfaces::PF_BGRA8:
        return CV_8UC4;
    case Tev::Surfaces::PF_RGB16:
        return CV_16UC3;
    case Tev::Surfaces::PF_RGBA16:
        return CV_16UC4;
    case Tev::Surfaces::PF_RGB32F:
        return CV_32FC3;
    case Tev::Surfaces::PF_RGBA32F:
        return CV_32FC4;
    default:
        // Zero would not do as the "none" value, since CV_8UC1 is 0.
        return -1;
    }
}

bool isLuminanceOnly(std::uint32_t format)
{
    return format == Tev::Surfaces::PF_LUM8 || format == Tev::Surfaces::PF_LUM16 ||
           format == Tev::Surfaces::PF_LUM16F || format == Tev::Surfaces::PF_LUM32F;
}

bool isLuminanceAlpha(std::uint32_t format)
{
    return format == Tev::Surfaces::PF_LUMALPHA8 || format == Tev::Surfaces::PF_LUMALPHA16 ||
           format == Tev::Surfaces::PF_LUMALPHA16F || format == Tev::Surfaces::PF_LUMALPHA32F;
}

// The matrix borrows the surface's memory and copies nothing, so the surface must outlive it and
// must already hold three floats per pixel. The pitch is passed as the row step, so rows with
// padding are addressed correctly. Writing to the matrix writes to the surface, which compute()
// uses to fill its output.
cv::Mat wrap(const Surface& surface)
{
    return cv::Mat(int(surface.height()), int(surface.width()), CV_32FC3, surface.data(),
                   std::size_t(surface.pitch()));
}

} // namespace

UnshaderFilter::UnshaderFilter(const Tev::RenderableBase::Usage& usage, std::uint32_t budget)
    : m_usage(usage)
    , m_budget(budget)
{
    // A budget of 0 would give a batch count of 0 in createPipeline(). Both messages come before
    // the change, so the first shows the value that was given.
    if (m_budget == 0) {
        pluginError() << "CUDA VRAM allocation budget given (" << m_budget
                      << "GB) for the Unshader filter is below than the minimal allocation budget (1GB).";
        pluginError() << "We will change the VRAM budget to 1GB to allow the Unshader filter to works well.";
        m_budget = 1;
    }
    pluginInfo() << "Unshader filter VRAM allocation budget is " << m_budget << "GB.";
    std::unique_ptr<Tev::RenderableBase::WorkflowChannel> channel = Tev::RenderableBase::builtInUsage(m_usage);
    // A usage without a built-in channel gets one made from its own resolved name.
    if (!channel) {
        channel = std::make_unique<Tev::RenderableBase::WorkflowChannel>(m_usage, m_usage.resolvedName(),
                                                                          QVector4D(0, 0, 0, 0), 5);
    }
    // Input and output carry the same usage; only their uids tell them apart.
    m_ioDesc.addInput(channel->usage(), InputUid);
    m_ioDesc.addOutput(channel->usage(), OutputUid);
    m_ioDesc.updateParameterIndex();
}

UnshaderFilter::~UnshaderFilter() = default;

const Tev::RenderableBase::RenderableIODesc& UnshaderFilter::getIODesc() const
{
    return m_ioDesc;
}

QString UnshaderFilter::applicationModelFolder()
{
    // The host's assets folder ("--assets" included); a host that published
    // none keeps its assets beside the program.
    QString assets = Tev::CrucBase::publishedApplicationAssetsPath();
    if (assets.isEmpty())
        assets = QDir(Tev::CrucBase::applicationDirPath()).filePath(QStringLiteral("Resources/assets"));
    // If the host published no path and the program lies in /opt/app, this gives
    // /opt/app/Resources/assets/MachineLearning/Unshader/data.
    return assets + QStringLiteral("/MachineLearning/Unshader/data");
}

QString UnshaderFilter::applicationWeightsPath()
{
    return applicationModelFolder() + QStringLiteral("/parameters/data");
}

QString UnshaderFilter::defaultModelFolder()
{
    return QString::fromStdString(UnshaderPipeline::defaultModelFolder());
}

// Returns a pipeline with its network built and weights loaded, or null after a failure. Failures
// in finding or loading the weights also destroy the shared context, so the next call starts by
// creating a new one.
std::unique_ptr<UnshaderPipeline> UnshaderFilter::createPipeline() const
{
    if (!hasCudaContext()) {
        if (createCudaContext()) {
            const std::int32_t result = setCudaContextCurrent();
            if (result != 0) {
                pluginError() << "Can not set CUDA context current. Error code: (" << result << ")"
                              << cudaDriverErrorText(result);
                destroyCudaContext();
                return nullptr;
            }
        } else {
            pluginError() << "Can not initialize CUDA context.";
        }
    }
    // The batch count is twice the budget: 1 gives 2, 3 gives 6.
    auto pipeline = std::make_unique<UnshaderPipeline>(std::int32_t(2 * m_budget));
    QString weights = applicationWeightsPath();
    // The application's own weights come first; the per-user folder is tried only when that file
    // is missing.
    if (!Tev::CrucBase::FileUtils::isExistingFile(weights))
        weights = defaultModelFolder() + QStringLiteral("/parameters/data");
    if (!Tev::CrucBase::FileUtils::isExistingFile(weights)) {
        const QString folders = QStringLiteral("\"%1/parameters/\" or \"%2/parameters/\"")
                                    .arg(applicationModelFolder(), defaultModelFolder());
        if (missingWeightsRecord().firstReportOf(folders.toStdString()))
            pluginError() << "Can not find Unshader Model from folders " << folders.toStdString();
        destroyCudaContext();
        return nullptr;
    }
    // The record covers only whether the file exists. A file that is found but fails to build or
    // load is reported every time.
    missingWeightsRecord().found();
    // encodeName() turns the path into the byte form the file system uses, so names outside ASCII
    // survive the change to std::string.
    UnshaderStatus status = pipeline->buildNetwork(QFile::encodeName(weights).toStdString());
    if (!status.isOk()) {
        pluginError() << "Initialization failed: " << status.what();
        destroyCudaContext();
        return nullptr;
    }
    status = pipeline->loadWeights();
    if (!status.isOk()) {
        pluginError() << "Load parameters failed: " << status.what();
        destroyCudaContext();
        return nullptr;
    }
    return pipeline;
}

Results UnshaderFilter::compute(const Results& inputs)
{
    Results results;
    std::unique_ptr<UnshaderPipeline> pipeline = createPipeline();
    if (!pipeline)
        return Results();
    // Returning empty results also drops an image finished earlier in the same call.
    const auto fail = [](const char* prefix, const UnshaderStatus& status) {
        pluginError() << prefix << status.what();
        destroyCudaContext();
        return Results();
    };
    for (const auto& entry : inputs) {
        const CrucSurfaceSPtr& input = entry.second;
        // Usages are matched by resolved name without regard to case; null entries are passed
        // over.
        if (!input || input->getUsage().resolvedName().compare(m_usage.resolvedName(), Qt::CaseInsensitive) != 0)
            continue;
        const Surface& original = input->getCPUSurface();
        const Surface* source = &original;
        Surface resized;
        if (original.width() % tile != 0 || original.height() % tile != 0) {
            // Each side is rounded up on its own and the image is stretched, not padded: 1000 x
            // 700 becomes 1024 x 1024. The proportions come back when the result is resized at the
            // end.
            original.resize(resized, roundUpToTile(original.width()), roundUpToTile(original.height()), 1);
            source = &resized;
        }
        const std::uint32_t format = source->pixelFormat();
        if (format == Tev::Surfaces::PF_UNKNOWN) {
            pluginWarning() << "The filter cannot handle unknown textures.";
            continue;
        }
        if (isLuminanceOnly(format)) {
            pluginWarning() << "The filter cannot handle Luminance only textures.";
            continue;
        }
        Surface converted;
        // Luminance with alpha is left unconverted, so the test below finds no usable pixels and
        // skips the image. The same test catches a conversion that did not produce three-channel
        // float.
        if (!isLuminanceAlpha(format))
            source->convertTo(converted, Tev::Surfaces::PF_RGB32F);
        if (converted.data() == nullptr || openCVType(converted.pixelFormat()) != CV_32FC3) {
            pluginError() << "Cannot translate the input channel into a cv::Mat.  Bit format not handled by OpenCV.";
            continue;
        }
        Surface output;
        // Taking the description of the converted image gives the output the same size and pixel
        // format, which the copy below depends on.
        output.allocate(converted.description(), 64);
        cv::Mat result;
        // Memory is reserved and freed around each run, not once for the whole call.
        UnshaderStatus status = pipeline->reserveMemory();
        if (!status.isOk())
            return fail("Reserve memory failed: ", status);
        status = pipeline->run(wrap(converted), result);
        if (!status.isOk())
            return fail("Unshade failed: ", status);
        status = pipeline->freeMemory();
        if (!status.isOk())
            return fail("Free memory failed: ", status);
        cv::Mat target = wrap(output);
        // copyTo() writes into the existing buffer only when size and type already match.
        // Otherwise the matrix would allocate memory of its own and the output surface would stay
        // unfilled.
        result.copyTo(target);
        // The caller gets the image at the size it gave.
        if (output.width() != original.width() || output.height() != original.height()) {
            Surface backToSize;
            output.resize(backToSize, original.width(), original.height(), 1);
            output = std::move(backToSize);
        }
        // There is one output uid, so the first matching image supplies the result and later ones
        // do not replace it.
        if (results.count(OutputUid) != 0)
            continue;
        // The pixels are moved into the new surface, which takes its colour space and grey-scale
        // flag from the input.
        results.emplace(OutputUid, std::make_shared<CrucSurface>(std::move(output), m_usage, input->getColorSpace(),
                                                                 input->isGrayScale()));
    }
    // Empty when no input matched or all that matched were skipped.
    return results;
}

} // namespace Tev::Filters
