/*
 * Feeds float pictures to a renderer and collects the pictures it computes, with the GL work kept
 * on one thread. GlHost owns that thread and a mutex-guarded queue: call() queues and waits,
 * runRenderProcess() queues and returns. FilterRender's constructor loads archives, linker and
 * engine in that order and stops at the first failure, so ready() has to succeed before render()
 * is used. During a render outputComputed() stores each output under its identifier, and render()
 * hands the map over through take(). The free functions load photographs, set the output size and
 * compare pictures.
 */
#include "FilterKit.h"

#include "GlTestContext.h"

#include "nimbra/instances/InputImage.h"
#include "nimbra/instances/OutputInstance.h"
#include "nimbra/rendering/RenderResult.h"

#include <QFile>
#include <QImage>

#include <epoxy/gl.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

namespace FilterTest {

// An image that cannot be loaded gives an empty picture. `side` limits each dimension on its own:
// 512 on a 400 by 600 image gives 400 by 512.
Picture photograph(const std::string& name, int side)
{
    QImage image(QString::fromStdString("/usr/lib/python3/dist-packages/skimage/data/" + name + ".png"));
    Picture picture;
    if (image.isNull())
        return picture;
    // Gives every source format the same R, G, B, A byte order, which the indexing by x * 4 + c
    // relies on.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    picture.width = side > 0 ? std::min(side, image.width()) : image.width();
    picture.height = side > 0 ? std::min(side, image.height()) : image.height();
    picture.rgba.resize(std::size_t(picture.width) * std::size_t(picture.height) * 4);
    for (int y = 0; y < picture.height; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < 4; ++c)
                picture.channel(x, y, c) = row[x * 4 + c] / 255.0f;
    }
    return picture;
}

std::string filtersFolder()
{
    return std::string(TEV_FILTERS_DIR);
}

// Waits until serve() has stored the context error, so contextError() needs no lock afterwards.
// m_thread is declared last, so the mutex, queue and flags exist before the thread touches them.
GlHost::GlHost()
    : m_thread([this] { serve(); })
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_ready; });
}

// Work still queued runs before the join returns, because serve() leaves its loop only when the
// queue is empty.
GlHost::~GlHost()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void GlHost::serve()
{
    // A failure here does not end the thread: the text is kept for ready(), and the loop still
    // serves the queue so that call() gets its answer.
    const std::string error = Tev::Test::GlTestContext::makeCurrent();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_contextError = error;
    m_ready = true;
    m_changed.notify_all();
    for (;;) {
        m_changed.wait(lock, [&] { return m_quit || !m_work.empty(); });
        if (m_work.empty())
            break;
        std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        // The lock is dropped while work runs because outputComputed() takes this same
        // non-recursive mutex during a render, and other threads have to be able to queue
        // meanwhile.
        lock.unlock();
        work();
        lock.lock();
    }
    lock.unlock();
    Tev::Test::GlTestContext::releaseCurrent();
}

// The queued lambda refers to locals of this frame, which holds only because of the wait at the
// end. It must not be called from the GL thread, which would then wait for work that only it can
// run.
void GlHost::call(const std::function<void()>& work)
{
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_work.push_back([&] {
            work();
            // Notifying with the lock held keeps the caller from returning and destroying
            // doneChanged while notify_all() is still using it.
            std::lock_guard<std::mutex> doneLock(doneMutex);
            done = true;
            doneChanged.notify_all();
        });
    }
    m_changed.notify_all();
    std::unique_lock<std::mutex> doneLock(doneMutex);
    doneChanged.wait(doneLock, [&] { return done; });
}

// Does not wait, so the function and its parameter are captured by value: this frame is gone by
// the time the GL thread runs them.
bool GlHost::runRenderProcess(RenderFunction function, void* parameter)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_work.push_back([function, parameter] { function(parameter); });
    }
    m_changed.notify_all();
    return true;
}

std::uint32_t GlHost::upload(const Picture& picture, std::uint32_t internalFormat)
{
    GLuint name = 0;
    call([&] {
        // Clears errors left by earlier GL calls, so that the check after the upload reports this
        // texture alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), picture.width, picture.height, 0, GL_RGBA, GL_FLOAT,
                     picture.rgba.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &name);
            name = 0;
        }
        glFinish();
    });
    return name;
}

void GlHost::release(std::uint32_t texture)
{
    call([texture] {
        const GLuint name = texture;
        glDeleteTextures(1, &name);
    });
}

// Makes its GL calls directly instead of through call(), so it has to run on the GL thread. With
// read-back off, the output is still recorded, with an empty picture.
void GlHost::outputComputed(std::uint32_t, std::uintptr_t, const Nimbra::GraphInstance*,
                            Nimbra::OutputInstance* output)
{
    Nimbra::RenderResultPtr result(output->grabResult());
    auto* image = dynamic_cast<Nimbra::RenderResultImage*>(result.get());
    Picture picture;
    if (m_readBack && image && image->texture().platform == SORBEX_PLATFORM_OGL3 &&
        image->texture().textureName != 0) {
        glBindTexture(GL_TEXTURE_2D, image->texture().textureName);
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        picture.width = width;
        picture.height = height;
        picture.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, picture.rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    } else if (image) {
        glFinish();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delivered[output->desc()->identifier.c_str()] = std::move(picture);
}

std::map<std::string, Picture> GlHost::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Leaves an empty map behind, so the next render does not return outputs of this one.
    return std::exchange(m_delivered, {});
}

void FilterRender::ModuleCloser::operator()(void* module) const
{
    dlclose(module);
}

FilterRender::FilterRender(const std::string& archiveName)
    : FilterRender(std::vector<std::string>{archiveName})
{
}

// Each early return leaves later members empty, and ready() turns that state into a message.
FilterRender::FilterRender(const std::vector<std::string>& archiveNames)
    : m_previousLinker(Nimbra::Details::linkerApi())
{
    for (const std::string& name : archiveNames) {
        QFile file(QString::fromStdString(filtersFolder() + "/" + name));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        m_archives.emplace_back(bytes.constData(), std::size_t(bytes.size()));
    }
    if (!m_linker.load((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_linker.so").c_str()))
        return;
    Nimbra::Details::setLinkerApi(&m_linker.api());
    // RTLD_NOW makes unresolved symbols fail here as a null handle instead of at a later call.
    m_engine.reset(dlopen((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_ogl3.so").c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!m_engine || m_archives.empty())
        return;
    for (const std::string& archive : m_archives)
        m_packages.push_back(
            std::make_unique<Nimbra::PackageDesc>(archive.data(), archive.size(), Nimbra::PackageOptions()));
    m_renderer = std::make_unique<Nimbra::Renderer>(Nimbra::RenderOptions{1u << 30, 4u, 15u}, m_engine.get());
    m_renderer->setRenderCallbacks(&m_host);
}

// The renderer was given raw instance pointers, so it goes before the instances. Textures are
// released while the host thread still runs, and the previous linker table is put back before
// m_linker is destroyed.
FilterRender::~FilterRender()
{
    m_renderer.reset();
    m_instances.clear();
    for (std::uint32_t texture : m_textures)
        m_host.release(texture);
    Nimbra::Details::setLinkerApi(m_previousLinker);
}

::testing::AssertionResult FilterRender::ready() const
{
    if (m_archives.empty())
        return ::testing::AssertionFailure() << "no cooked archive in " << filtersFolder();
    if (!m_linker.isLoaded())
        return ::testing::AssertionFailure() << m_linker.errorText().c_str();
    if (!m_engine)
        return ::testing::AssertionFailure() << "no engine library";
    if (!m_host.contextError().empty())
        return ::testing::AssertionFailure() << m_host.contextError();
    if (m_packages.empty() || m_packages.size() != m_archives.size())
        return ::testing::AssertionFailure() << "an archive is missing";
    for (const auto& package : m_packages)
        if (package->graphs.empty())
            return ::testing::AssertionFailure() << "no graph in a package";
    return ::testing::AssertionSuccess();
}

Nimbra::GraphInstance* FilterRender::instance(const std::string& identifier)
{
    for (const auto& package : m_packages)
        for (const Nimbra::GraphDesc& graph : package->graphs) {
            const std::string url(graph.packageUrl.c_str());
            if (url.size() > identifier.size() &&
                url.compare(url.size() - identifier.size(), identifier.size(), identifier) == 0 &&
                url[url.size() - identifier.size() - 1] == '/') {
                m_instances.push_back(std::make_unique<Nimbra::GraphInstance>(graph));
                return m_instances.back().get();
            }
        }
    return nullptr;
}

std::map<std::string, Picture> FilterRender::render(Nimbra::GraphInstance& instance)
{
    if (!m_renderer->push(&instance))
        return {};
    m_renderer->run(Nimbra::Renderer::RunRequeueBefore, 0);
    return m_host.take();
}

bool FilterRender::setImage(Nimbra::GraphInstance& instance, const std::string& identifier, const Picture& picture,
                            std::uint32_t internalFormat)
{
    auto* input = inputNamed<Nimbra::InputInstanceImage>(instance, identifier);
    if (!input)
        return false;
    const std::uint32_t texture = m_host.upload(picture, internalFormat);
    if (texture == 0)
        return false;
    // Kept until the destructor, even if the input is later given another image.
    m_textures.push_back(texture);
    input->setImage(Nimbra::InputImage::create(Nimbra::TextureInputDescription::openGl(texture)));
    return true;
}

// The value is an exponent: 9 asks for 512 by 512. Returns false if the input is absent or has
// another type.
bool setOutputSize(Nimbra::GraphInstance& instance, int log2Side)
{
    auto* size = inputNamed<Nimbra::InputInstanceNumerical<Nimbra::Math::Vector2<int>>>(instance, "$outputsize");
    if (!size)
        return false;
    size->setValue({log2Side, log2Side});
    return true;
}

// Empty or differently sized pictures keep the default difference of 1. `c` is not checked and
// must be 0 to 3.
Difference difference(const Picture& got, const Picture& reference, int c)
{
    Difference d;
    if (got.width != reference.width || got.height != reference.height || got.empty())
        return d;
    double sum = 0.0;
    float worst = 0.0f;
    const std::size_t count = std::size_t(got.width) * std::size_t(got.height);
    for (std::size_t i = 0; i < count; ++i) {
        const float e = std::fabs(got.rgba[i * 4 + std::size_t(c)] - reference.rgba[i * 4 + std::size_t(c)]);
        // std::max would silently pass over a NaN, so a non-finite difference counts as 1: errors
        // of 0.1 and NaN give a worst of 1 and a mean of 0.55.
        worst = std::max(worst, std::isfinite(e) ? e : 1.0f);
        sum += std::isfinite(e) ? e : 1.0f;
    }
    d.worst = worst;
    d.mean = float(sum / double(count));
    return d;
}

// An empty picture counts as not finite, so an output that was not read back does not pass.
bool finite(const Picture& picture)
{
    return !picture.empty() &&
           std::all_of(picture.rgba.begin(), picture.rgba.end(), [](float v) { return std::isfinite(v); });
}

// Items without exactly one equals sign are skipped, and a repeated key keeps its last value:
// "a=1;b=x=y;c;a=2" gives only a = 2.
std::map<std::string, std::string> userTags(const std::string& text)
{
    std::map<std::string, std::string> tags;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string item = text.substr(start, end - start);
        const std::size_t equals = item.find('=');
        if (equals != std::string::npos && item.find('=', equals + 1) == std::string::npos)
            tags[item.substr(0, equals)] = item.substr(equals + 1);
        start = end + 1;
    }
    return tags;
}

} // namespace FilterTest
