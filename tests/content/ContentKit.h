// What the content tests share: the image codecs registered once for the
// whole program, the cooked content as the build writes it, real
// photographs, and an engine session that renders cooked graphs through the
// engine service on the CPU blend engine and hands back float pictures.
#pragma once

#include "nimbra/linking/LinkerLibrary.h"

#include "core/async/AsyncEventDispatcher.h"
#include "renderablebase/CrucSurface.h"
#include "renderablebase/CrucSurfaceService.h"
#include "sorbex/GraphInstance.h"
#include "sorbex/Package.h"
#include "sorbex/Service.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace ContentTest {

// FreeImage initialised and our codecs registered, once per program.
void registerCodecs();

// A float RGBA picture, rows top first; grey pictures repeat their value in
// R, G and B with alpha 1.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    std::array<float, 4> at(int x, int y) const
    {
        const float* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    float& channel(int x, int y, int c)
    {
        return rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(c)];
    }
    bool empty() const { return rgba.empty(); }
};

Picture toPicture(const Tev::Surfaces::Surface& surface);
// A file read back with Qt's own reader, independent of our codecs.
Picture readImageFile(const QString& path);
// A square crop of `side` pixels (from the top left) of a photograph of the
// skimage data folder.
Tev::Surfaces::Surface photograph(const char* name, int side);

// The largest and the mean absolute difference of channel c.
struct Difference {
    float worst = 1.0f;
    float mean = 1.0f;
};
Difference difference(const Picture& got, const Picture& want, int c);

// The cooked archive <folder>/<name>.vgrar of a folder of the application
// assets beside the program ("Filters", "ExportPresets", "Materials",
// "Internal").
QString cookedArchive(const char* folder, const char* name);

// Binds the graph linker library, the dispatcher and the engine libraries
// for its lifetime; renders graphs of cooked archives.
class EngineSession {
public:
    EngineSession();
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    bool ready() const { return m_linker.isLoaded(); }
    std::string error() const { return m_linker.errorText().c_str(); }

    // An instance of the graph of the archive whose URL ends with
    // "/identifier" (the first graph when identifier is empty); null when the
    // archive or the graph is missing.
    Tev::Sorbex::GraphInstanceSPtr instance(const QString& archive, const QString& identifier = QString());
    // Renders on the CPU blend engine; the results by output identifier.
    std::map<std::string, Tev::RenderableBase::CrucSurfaceSPtr> render(const Tev::Sorbex::GraphInstanceSPtr& graph);

private:
    Nimbra::Details::LinkerLibrary m_linker;
    const Nimbra::Details::LinkerApi* m_previousLinker;
    Tev::CrucBase::AsyncEventDispatcher_ m_dispatcher;
    Tev::RenderableBase::CrucSurfaceService m_surfaceService;
    Tev::Sorbex::Service m_service;
    std::vector<Tev::Sorbex::PackageSPtr> m_packages;
};

// The uid of a graph's input or output by identifier; 0 when there is none.
uint32_t inputUid(const Tev::Sorbex::GraphInstance& graph, const char* identifier);
uint32_t outputUid(const Tev::Sorbex::GraphInstance& graph, const char* identifier);

} // namespace ContentTest
