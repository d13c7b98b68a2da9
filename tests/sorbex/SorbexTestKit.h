// What the engine-service tests share: the framework package of a description
// fixture, the graph linker library bound for a scope, and packages cooked by
// the console cooker.
#pragma once

#include "nimbra/description/PackageDesc.h"
#include "nimbra/linking/LinkerLibrary.h"

#include <QString>

#include <memory>
#include <string>

namespace SorbexTest {

// True when the program's GL contexts share one group.
bool contextsShared();

// The description "sorbex/<fixture>" over a placeholder assembly.
std::unique_ptr<Nimbra::PackageDesc> descriptionPackage(const char* fixture);

// Binds the real graph linker library while it lives.
class ScopedLinker {
public:
    ScopedLinker();
    ~ScopedLinker();
    ScopedLinker(const ScopedLinker&) = delete;
    ScopedLinker& operator=(const ScopedLinker&) = delete;

    bool loaded() const { return m_library.isLoaded(); }
    std::string error() const { return m_library.errorText().c_str(); }

private:
    Nimbra::Details::LinkerLibrary m_library;
    const Nimbra::Details::LinkerApi* m_previous;
};

// Cooks "sorbex/<fixture>" with cruccooker into `output`; false when the
// cook fails.
bool cookWithCruccooker(const QString& fixture, const QString& packageName, const QString& output);

// How damagedJpegArchive damages the JPEG stream of a cooked bitmap block.
enum class JpegDamage {
    // The stream's second half zeros: it has no end, and the linker refuses
    // the archive when it reads it.
    Cut,
    // The frame declares 16384 x 16384 pixels, which its bytes cannot hold:
    // the archive reads, and the engine blanks the image.
    Oversize,
};

// Writes `archive` again to `damaged` with the first JPEG stream of its
// assembly damaged, every other entry as it was; false when it holds none.
bool damagedJpegArchive(const QString& archive, const QString& damaged, JpegDamage how);

} // namespace SorbexTest
