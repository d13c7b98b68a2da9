/*
 * Gives the content tests what they need to render cooked graphs and compare the pictures.
 * Surfaces and image files are both turned into pictures of tightly packed RGBA floats, which
 * difference then compares channel by channel. A session installs the linker, the dispatcher and
 * the engine folder as process-wide settings, loads archives, renders graphs and takes the
 * settings back when it ends. Failures mostly come back as empty pictures, null instances or a uid
 * of 0, so callers must check the results.
 */
#include "ContentKit.h"

#include "core/async/AsyncOperation.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstance.h"
#include "nimbra/instances/OutputInstance.h"
#include "sorbex/Renderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QUrl>

#include <FreeImage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// The renderers' GL contexts share with the application's share group, as
// in the program; the attribute must be set before the application exists.
const bool sharedContexts = [] {
    // Runs during static initialisation, ahead of main, which is early enough for the attribute.
    // The value is always true; instance() reads it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

} // namespace

namespace ContentTest {

void registerCodecs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FreeImage_Initialise(FALSE);
        // Codecs that were registered by other code are left alone, so they are not registered
        // twice.
        if (Tev::Image::Codec::SurfaceCodecManager::instance().readableFormats().isEmpty())
            Tev::SurfacesUtils::registerImageCodecs();
    });
}

Picture toPicture(const Tev::Surfaces::Surface& surface)
{
    Picture picture;
    if (!surface.hasPixels())
        return picture;
    Tev::Surfaces::Surface rgba;
    surface.toRGBA(rgba);
    Tev::Surfaces::Surface floats;
    rgba.convertToFloat(floats);
    picture.width = int(floats.width());
    picture.height = int(floats.height());
    picture.rgba.resize(std::size_t(picture.width) * std::size_t(picture.height) * 4);
    // Copied row by row through row(), since the rows of a surface need not follow each other
    // without padding.
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(reinterpret_cast<const float*>(floats.row(uint32_t(y))), std::size_t(picture.width) * 4,
                    &picture.rgba[std::size_t(y) * std::size_t(picture.width) * 4]);
    return picture;
}

Picture readImageFile(const QString& path)
{
    Picture picture;
    QImage image(path);
    if (image.isNull())
        return picture;
    // Everything is reduced to 8 bits a channel, so a 16-bit file loses its finer steps; 255
    // becomes exactly 1.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    picture.width = image.width();
    picture.height = image.height();
    picture.rgba.resize(std::size_t(picture.width) * std::size_t(picture.height) * 4);
    for (int y = 0; y < picture.height; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < picture.width * 4; ++x)
            picture.rgba[std::size_t(y) * std::size_t(picture.width) * 4 + std::size_t(x)] = row[x] / 255.0f;
    }
    return picture;
}

Tev::Surfaces::Surface photograph(const char* name, int side)
{
    QImage image(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/") + QString::fromLatin1(name));
    Tev::Surfaces::Surface surface;
    // A missing or too small image gives a surface without pixels. Otherwise the top left square
    // of the given side is cut out, without scaling.
    if (image.isNull() || image.width() < side || image.height() < side)
        return surface;
    image = image.convertToFormat(QImage::Format_RGBA8888);
    surface.allocate(Tev::Surfaces::SurfaceDescription(uint32_t(side), uint32_t(side), Tev::Surfaces::PF_RGBA8));
    for (int y = 0; y < side; ++y)
        std::copy_n(image.constScanLine(y), std::size_t(side) * 4, surface.row(uint32_t(y)));
    return surface;
}

Difference difference(const Picture& got, const Picture& want, int c)
{
    Difference d;
    // Pictures that cannot be compared return the defaults of Difference; worst is set to 0 only
    // after this check. c must be 0 to 3. With errors of 0.1 and 0.3 on two pixels, worst is 0.3
    // and mean 0.2.
    if (got.width != want.width || got.height != want.height || got.empty())
        return d;
    double sum = 0.0;
    d.worst = 0.0f;
    for (std::size_t i = std::size_t(c); i < got.rgba.size(); i += 4) {
        const float e = std::fabs(got.rgba[i] - want.rgba[i]);
        d.worst = std::max(d.worst, e);
        sum += e;
    }
    d.mean = float(sum / double(got.rgba.size() / 4));
    return d;
}

QString cookedArchive(const char* folder, const char* name)
{
    return QStringLiteral(TEV_BINARY_DIR "/bin/Resources/assets/") + QString::fromLatin1(folder) + QLatin1Char('/') +
           QString::fromLatin1(name) + QStringLiteral(".vgrar");
}

EngineSession::EngineSession()
    : m_previousLinker(Nimbra::Details::linkerApi())
{
    // If the library does not load, the linker that was set before stays in use. Otherwise the
    // global pointer refers into m_linker and must be taken back before this object dies.
    if (m_linker.load((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_linker.so").c_str()))
        Nimbra::Details::setLinkerApi(&m_linker.api());
    Tev::Async::setDispatcher(&m_dispatcher);
    Tev::Sorbex::Renderer::setEngineLibraryFolder(QStringLiteral(TEV_BINARY_DIR "/bin"));
}

EngineSession::~EngineSession()
{
    // The order matters: the service stops while dispatcher and linker are still installed, then
    // the packages go, then the globals. The dispatcher becomes null instead of its former value,
    // so sessions must not overlap.
    m_service.shutdown();
    m_packages.clear();
    Tev::Sorbex::Renderer::setEngineLibraryFolder(QString());
    Tev::Async::setDispatcher(nullptr);
    Nimbra::Details::setLinkerApi(m_previousLinker);
}

Tev::Sorbex::GraphInstanceSPtr EngineSession::instance(const QString& archive, const QString& identifier)
{
    if (!sharedContexts || !QFileInfo::exists(archive))
        return nullptr;
    Tev::Sorbex::PackageSPtr package = Tev::Sorbex::Package::create(QUrl::fromLocalFile(archive));
    if (!package)
        return nullptr;
    // Holds the package until the session ends, even when no graph in it matches.
    m_packages.push_back(package);
    // An empty identifier takes the first graph. The slash makes the whole last part of the URL
    // match: "wood" does not find "/oakwood".
    for (const QString& url : package->getGraphUrls())
        if (identifier.isEmpty() || url.endsWith(QLatin1Char('/') + identifier))
            return Tev::Sorbex::GraphInstanceSPtr(package->createGraphInstance(url));
    return nullptr;
}

std::map<std::string, Tev::RenderableBase::CrucSurfaceSPtr>
EngineSession::render(const Tev::Sorbex::GraphInstanceSPtr& graph)
{
    std::map<std::string, Tev::RenderableBase::CrucSurfaceSPtr> byIdentifier;
    const QFuture<Tev::RenderableBase::Results> future = m_service.computeGraph(
        Tev::RenderableBase::ENGINE_CPU_BLEND, graph, std::make_shared<Tev::Async::AsyncController>());
    QElapsedTimer timer;
    timer.start();
    // Events are handled while waiting, so work posted to this thread can run; blocking on the
    // future could stall it. The wait ends after 300000 ms, five minutes.
    while (!future.isFinished() && timer.elapsed() < 300000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // Checked before result() is called, which needs a finished future with a result. The test is
    // marked as failed, but the caller still goes on with an empty map.
    if (!future.isFinished() || future.isCanceled() || future.resultCount() == 0) {
        ADD_FAILURE() << "the render did not finish";
        return byIdentifier;
    }
    const Tev::RenderableBase::Results results = future.result();
    // Results are keyed by uid and are filed here under the readable identifier. An output without
    // a result is left out, so look names up with find.
    for (const Nimbra::OutputInstancePtr& output : graph->engineInstance()->outputs()) {
        const auto found = results.find(output->desc()->uid);
        if (found != results.end())
            byIdentifier[output->desc()->identifier.c_str()] = found->second;
    }
    return byIdentifier;
}

// Compares the full identifier and returns 0 when no input has it, so 0 must be treated as "not
// found".
uint32_t inputUid(const Tev::Sorbex::GraphInstance& graph, const char* identifier)
{
    for (const Nimbra::InputInstancePtr& input : graph.engineInstance()->inputs())
        if (std::string(input->desc()->identifier.c_str()) == identifier)
            return input->desc()->uid;
    return 0;
}

// Searches the outputs by the same rule as inputUid, including the 0 for an unknown name.
uint32_t outputUid(const Tev::Sorbex::GraphInstance& graph, const char* identifier)
{
    for (const Nimbra::OutputInstancePtr& output : graph.engineInstance()->outputs())
        if (std::string(output->desc()->identifier.c_str()) == identifier)
            return output->desc()->uid;
    return 0;
}

} // namespace ContentTest
