#include "SorbexTestKit.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The renderers' GL contexts share with the application's share group, as
// in the program; the attribute must be set before the application exists.
const bool sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// The software driver's rasteriser without threads of its own, set before
// the first context exists. A texture a context drew into stays named by
// that draw's scene once the scene is done, until the context begins
// another scene and takes a finished one for it; with rasteriser threads it
// takes the first one that happens to be finished, which under load may be
// another, and the texture's memory stays with the idle context whatever
// the program calls. Rasterised on the flushing thread, every scene is done
// when the next begins, and the next always takes it.
const bool synchronousRasteriser = [] { return setenv("LP_NUM_THREADS", "0", 1) == 0; }();

} // namespace

namespace SorbexTest {

bool contextsShared()
{
    return sharedContexts && QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts);
}

bool rasteriserSynchronous()
{
    const char* threads = std::getenv("LP_NUM_THREADS");
    return synchronousRasteriser && threads && std::string(threads) == "0";
}

std::unique_ptr<Nimbra::PackageDesc> descriptionPackage(const char* fixture)
{
    QFile file(Tev::Test::dataPath(QStringLiteral("sorbex/") + QString::fromLatin1(fixture)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fixture;
    const QByteArray xml = file.readAll();
    const std::string assembly = std::string("VGAM\x00\x00\x02\x00", 8) + std::string(64, '\x33');
    return std::make_unique<Nimbra::PackageDesc>(assembly.data(), assembly.size(), xml.constData(),
                                                 Nimbra::PackageOptions());
}

ScopedLinker::ScopedLinker()
    : m_previous(Nimbra::Details::linkerApi())
{
    if (m_library.load((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_linker.so").c_str()))
        Nimbra::Details::setLinkerApi(&m_library.api());
}

ScopedLinker::~ScopedLinker()
{
    Nimbra::Details::setLinkerApi(m_previous);
}

bool cookWithCruccooker(const QString& fixture, const QString& packageName, const QString& output)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QFileInfo(output).absolutePath());
    process.start(QStringLiteral(TEV_CRUCCOOKER),
                  {Tev::Test::dataPath(QStringLiteral("sorbex/") + fixture), packageName, output});
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << process.readAllStandardError().toStdString();
        return false;
    }
    return QFile::exists(output);
}

} // namespace SorbexTest
