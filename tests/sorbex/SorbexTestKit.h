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
// True when the software driver rasterises on the thread that flushes (set
// for the whole test program before any context exists): a texture the
// program no longer holds is then let go of by the driver at its context's
// next scene, whatever the machine's load.
bool rasteriserSynchronous();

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

} // namespace SorbexTest
