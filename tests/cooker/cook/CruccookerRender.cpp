/*
 * Cooks package text in a child process and renders the resulting archive inside the test process.
 * The text goes to disk, the cooker runs on it, and the archive's bytes come back to be linked,
 * instantiated and pushed through a renderer once per input step. Failures are returned as text or
 * an exit code instead of being asserted here, so callers check those before they look at pixels.
 * The linker has to be installed before the package description is built, and the engine library
 * and host have to outlive the renderer.
 */
#include "cook/CruccookerRender.h"

#include "GlLoopHost.h"

#include "nimbra/description/PackageDesc.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/linking/LinkerLibrary.h"
#include "nimbra/rendering/Renderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace CookRenderTest {

namespace {

// The linker library bound by its absolute path and installed as the
// framework's linker for the scope.
class ScopedLinker {
public:
    ScopedLinker() : m_previous(Nimbra::Details::linkerApi())
    {
        // The framework's linker is replaced only after a successful load; on failure the previous
        // one stays installed and `loaded()` tells the caller.
        if (m_library.load((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_linker.so").c_str()))
            Nimbra::Details::setLinkerApi(&m_library.api());
    }
    // Restores the previous linker while `m_library` still exists, since members are destroyed
    // after this body; the framework is thus not left pointing into an unloaded library.
    ~ScopedLinker() { Nimbra::Details::setLinkerApi(m_previous); }
    ScopedLinker(const ScopedLinker&) = delete;
    ScopedLinker& operator=(const ScopedLinker&) = delete;

    bool loaded() const { return m_library.isLoaded(); }
    std::string error() const { return m_library.errorText().c_str(); }

private:
    Nimbra::Details::LinkerLibrary m_library;
    const Nimbra::Details::LinkerApi* m_previous;
};

// Lets a unique_ptr<void> own a dlopen handle, which the default deleter cannot do. A unique_ptr
// skips its deleter for null, so a failed dlopen leads to no dlclose.
struct ModuleCloser {
    void operator()(void* module) const { dlclose(module); }
};

// Stops inside the open <compNodes> element, so the caller's node text can follow directly and the
// footer closes what is open here.
const char kSingleOutputHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"UserPackage\"/>"
    "<formatVersion v=\"1.1.0.201904\"/><updaterVersion v=\"1.1.0.201904\"/>"
    "<fileUID v=\"{0b7e4c21-0000-4000-8000-0000000c7100}\"/><versionUID v=\"1\"/><dependencies><dependency>"
    "<filename v=\"?himself\"/><uid v=\"3000\"/><type v=\"package\"/><fileUID v=\"0\"/><versionUID v=\"0\"/>"
    "</dependency></dependencies><content><graph><identifier v=\"user\"/><uid v=\"7000\"/>"
    "<graphOutputs><graphoutput><identifier v=\"out0\"/><uid v=\"7100\"/><usages><usage><components v=\"RGBA\"/>"
    "<name v=\"baseColor\"/><colorspace v=\"sRGB\"/></usage></usages></graphoutput></graphOutputs><compNodes>";

// The bridge node 7200 joins node 7010, output 7011, to graph output 7100; a node with other uids
// would leave the output unconnected.
const char kSingleOutputFooter[] =
    "<compNode><uid v=\"7200\"/><connections><connection><identifier v=\"inputNodeOutput\"/><connRef v=\"7010\"/>"
    "<connRefOutput v=\"7011\"/></connection></connections><compImplementation><compOutputBridge><output v=\"7100\"/>"
    "</compOutputBridge></compImplementation></compNode></compNodes><baseParameters/><root><rootOutputs><rootOutput>"
    "<output v=\"7100\"/><format v=\"0\"/><mipmaps v=\"0\"/><usertag v=\"out0\"/></rootOutput></rootOutputs></root>"
    "</graph></content></package>";

} // namespace

QString singleOutputPackage(const QString& node)
{
    return QLatin1String(kSingleOutputHeader) + node + QLatin1String(kSingleOutputFooter);
}

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    ProgramRun result;
    // Waits at most ten minutes. A program that cannot be started ends up here too, and the result
    // keeps its defaults: exit code -1 and no error text.
    if (!process.waitForFinished(600000))
        return result;
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned into
    // -1, which callers see as a failure like any other nonzero code.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.err = process.readAllStandardError();
    return result;
}

ProgramRun cook(const QString& package, const QString& name, const QString& output)
{
    return runProgram(QStringLiteral(TEV_CRUCCOOKER), {package, name, output}, QFileInfo(package).absolutePath());
}

QByteArray cookText(const QString& folder, const QString& text, std::string& error)
{
    const QDir dir(folder);
    const QString packagePath = dir.filePath(QStringLiteral("user.vgr"));
    const QString archive = dir.filePath(QStringLiteral("user.vgrar"));
    {
        // The inner scope closes the file, and so flushes it, before the cooker opens it.
        QFile file(packagePath);
        // Compares UTF-8 byte counts, since `text.size()` counts UTF-16 units and would differ for
        // non-ASCII text.
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) != text.toUtf8().size()) {
            error = "cannot write the package";
            return {};
        }
    }
    const ProgramRun run = cook(packagePath, QStringLiteral("user"), archive);
    if (run.exitCode != 0) {
        error = "cruccooker exited with " + std::to_string(run.exitCode) + ": " + run.err.toStdString();
        return {};
    }
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "no archive";
        return {};
    }
    return file.readAll();
}

QString functionNode(int uid, const char* function, int type, const QString& inside)
{
    // `inside` is substituted last, so a percent sign followed by a digit in it is not taken for
    // one of the markers.
    return QStringLiteral("<paramNode><uid v=\"%1\"/><function v=\"%2\"/><type v=\"%3\"/>%4</paramNode>")
        .arg(uid)
        .arg(QLatin1String(function))
        .arg(type)
        .arg(inside);
}

QString functionData(const char* function, const QString& value)
{
    return QStringLiteral("<funcDatas><funcData><name v=\"%1\"/><constantValue>%2</constantValue></funcData></funcDatas>")
        .arg(QLatin1String(function), value);
}

QString functionConnections(const QStringList& pairs)
{
    QString text = QStringLiteral("<connections>");
    // Consumes two strings per connection: {"a", "10", "b", "11"} gives input a from node 10 and
    // input b from node 11. A last string without a partner is ignored.
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        text += QStringLiteral("<connection><identifier v=\"%1\"/><connRef v=\"%2\"/></connection>")
                    .arg(pairs[i], pairs[i + 1]);
    return text + QStringLiteral("</connections>");
}

Rendered render(const QByteArray& archive)
{
    // One step that changes nothing renders the graph with the values it was cooked with.
    std::vector<Rendered> renders = renderSteps(archive, {[](Nimbra::GraphInstance&) { return true; }});
    return renders.front();
}

std::vector<Rendered> renderSteps(const QByteArray& archive, const std::vector<InputStep>& steps)
{
    // Holds at least one element even without steps, so failures before the first render have a
    // place to go.
    std::vector<Rendered> renders(std::max<std::size_t>(steps.size(), 1));
    Rendered& rendered = renders.front();
    // Declared before the engine, package, host and instance, so it is destroyed after them and
    // the linker stays installed for as long as they live.
    ScopedLinker linker;
    if (!linker.loaded()) {
        rendered.error = "no linker library: " + linker.error();
        return renders;
    }
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, instead of during a
    // render; RTLD_LOCAL keeps the engine's symbols from serving libraries loaded later.
    std::unique_ptr<void, ModuleCloser> engine(
        dlopen((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_ogl3.so").c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!engine) {
        rendered.error = dlerror();
        return renders;
    }
    const Nimbra::PackageDesc package(archive.constData(), std::size_t(archive.size()), Nimbra::PackageOptions());
    rendered.assemblyUid = package.asmUid;
    if (package.graphs.empty()) {
        rendered.error = "the archive holds no graph";
        return renders;
    }
    // The host thread takes the test context: other tests of this program
    // may have left it current here.
    Tev::Test::GlTestContext::releaseCurrent();
    NimbraTest::GlLoopHost host;
    if (!host.contextError().empty()) {
        rendered.error = host.contextError();
        return renders;
    }
    auto instance = std::make_unique<Nimbra::GraphInstance>(package.graphs[0]);
    auto renderer = std::make_unique<Nimbra::Renderer>(Nimbra::RenderOptions{536870912u, 4u, 15u}, engine.get());
    renderer->setRenderCallbacks(&host);
    // A failing step ends the loop, and the results after it keep their defaults, so callers
    // should check `error` from the first result onwards.
    for (std::size_t step = 0; step < steps.size(); ++step) {
        Rendered& current = renders[step];
        current.assemblyUid = package.asmUid;
        if (!steps[step](*instance)) {
            current.error = "an input of step " + std::to_string(step) + " is missing";
            break;
        }
        if (!renderer->push(instance.get())) {
            current.error = "the renderer refused the graph";
            break;
        }
        renderer->run(0, 0);
        std::vector<NimbraTest::GlLoopHost::Delivery> got = host.take();
        // Deliveries are matched by uid, so results follow the order of the description whatever
        // order the host received them in. An output that was not delivered gets an empty vector,
        // which keeps the indices aligned.
        for (const auto& output : package.graphs[0].outputs) {
            const auto found =
                std::find_if(got.begin(), got.end(), [&](const auto& d) { return d.output == output.uid; });
            current.outputs.push_back(found != got.end() ? found->rgba : std::vector<std::uint8_t>());
        }
    }
    // Destroys the renderer while the instance it was pushed, the host it calls back and the
    // engine library are still alive.
    renderer.reset();
    return renders;
}

float worstDifference(const std::vector<std::uint8_t>& rgba, unsigned side,
                      const std::function<std::array<float, 4>(unsigned, unsigned)>& reference)
{
    // A missing or wrongly sized image counts as the full range, far above the tolerance, and is
    // not indexed. A side of 32 needs 32 * 32 * 4 = 4096 bytes.
    if (rgba.size() != std::size_t(side) * side * 4)
        return 1.0f;
    float worst = 0.0f;
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side; ++x) {
            const std::array<float, 4> want = reference(x, y);
            for (unsigned c = 0; c < 4; ++c) {
                // Pixels are row by row, four bytes each: with side 32, channel 3 of pixel (1, 2)
                // is byte (2 * 32 + 1) * 4 + 3 = 263.
                const float have = rgba[(std::size_t(y) * side + x) * 4 + c] / 255.0f;
                worst = std::max(worst, std::fabs(have - want[c]));
            }
        }
    }
    return worst;
}

} // namespace CookRenderTest
