// Helpers the fuzz entry points share: the Qt application some readers need,
// a private scratch folder for readers that take a path, and the check that
// ends a run on a broken round trip. Every entry point also runs in the
// normal test build (tests/fuzz), so nothing here may assume libFuzzer.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The libFuzzer build (clang with the address sanitizer): the allocator's
// entry point below is the sanitizer runtime's own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEV_FUZZ_ADDRESS_SANITIZER 1
extern "C" void __sanitizer_purge_allocator();
#endif
#endif

namespace Tev::Fuzz {

// Readers that post events, use QStandardPaths or the components table need
// an application object; the replay test brings its own.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tevfuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// Libraries the sanitizer does not see into (the image decoders) write past
// their blocks unseen, and the damage shows only when a later input frees a
// neighbour. Emptying the allocator's quarantine after such a call checks
// every freed block's header at once, so the input that did it is the one
// reported.
inline void checkHeapAfterUninstrumentedCode()
{
#ifdef TEV_FUZZ_ADDRESS_SANITIZER
    __sanitizer_purge_allocator();
#endif
}

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// One folder per process, removed at exit; readers that open files by path
// are given a file in it.
inline const QString& scratchFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tevfuzz-XXXXXX"));
    static const QString path = folder.path();
    return path;
}

// Writes the input to `name` in the scratch folder and answers its path.
inline QString writeScratchFile(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}

// A property every well-formed input keeps (a round trip that gives back
// what went in); failing it is a finding like a crash.
inline void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace Tev::Fuzz
