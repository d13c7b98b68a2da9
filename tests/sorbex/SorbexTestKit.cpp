#include "SorbexTestKit.h"

#include "support/TestSupport.h"

#include "archive/SevenZipReader.h"
#include "archive/SevenZipWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The renderers' GL contexts share with the application's share group, as
// in the program; the attribute must be set before the application exists.
const bool sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

} // namespace

namespace SorbexTest {

bool contextsShared()
{
    return sharedContexts && QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts);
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

namespace {

// The stream after the 32-bit byte count of the assembly's first JPEG
// block, from its start marker to its end marker.
bool findJpegStream(const QByteArray& assembly, int& start, int& length)
{
    start = assembly.indexOf(QByteArray("\xFF\xD8\xFF", 3));
    if (start < 4)
        return false;
    const auto* count = reinterpret_cast<const unsigned char*>(assembly.constData() + start - 4);
    length = int(count[0] | count[1] << 8 | count[2] << 16 | unsigned(count[3]) << 24);
    return length > 4 && start + length <= assembly.size() &&
           assembly.mid(start + length - 2, 2) == QByteArray("\xFF\xD9", 2);
}

bool damageJpeg(QByteArray& assembly, JpegDamage how)
{
    int start = 0, length = 0;
    if (!findJpegStream(assembly, start, length))
        return false;
    if (how == JpegDamage::Cut) {
        std::memset(assembly.data() + start + length / 2, 0, size_t(length - length / 2));
        return true;
    }
    // The baseline frame header: FF C0, length, precision, height, width.
    const int frame = assembly.indexOf(QByteArray("\xFF\xC0", 2), start);
    if (frame < 0 || frame + 9 > start + length)
        return false;
    char* size = assembly.data() + frame + 5;
    size[0] = size[2] = char(0x40);
    size[1] = size[3] = 0;
    return true;
}

} // namespace

bool damagedJpegArchive(const QString& archive, const QString& damaged, JpegDamage how)
{
    Tev::Archive::SevenZipReader reader(archive);
    unsigned count = 0;
    if (!reader.open() || !reader.entryCount(count))
        return false;
    QList<Tev::Archive::SevenZipNamedContent> entries;
    bool done = false;
    for (unsigned index = 0; index < count; ++index) {
        QString name;
        bool directory = false;
        QByteArray bytes;
        if (!reader.entryName(index, name) || !reader.entryIsDirectory(index, directory))
            return false;
        if (directory)
            continue;
        if (!reader.extractEntry(index, bytes))
            return false;
        if (!done && name.endsWith(QLatin1String(".vgrasm")))
            done = damageJpeg(bytes, how);
        entries.append({name, bytes});
    }
    return done && Tev::Archive::writeSevenZipArchive({}, damaged, entries);
}

} // namespace SorbexTest
