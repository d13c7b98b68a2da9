// The process-wide holder of the outside tangent-space library and of the
// provider made from its entry point. Nothing attaches a library by itself:
// until one is attached, provider() is null and meshes get no computed
// tangent frames. Not thread-safe by design: attach the library and set the
// threshold before scenes load; afterwards the holder is only read.
#pragma once

#include <QLibrary>
#include <QSharedPointer>
#include <QString>

namespace Tev::SceneLoad {

// The callback table offered to the library; the library passes the user
// data of the context as the first argument of every callback.
struct TangentSpaceCallbacks {
    int (*getNumFaces)(void* userData);
    void (*getPosition)(void* userData, float position[3], int face, int corner);
    void (*getNormal)(void* userData, float normal[3], int face, int corner);
    void (*getTexCoord)(void* userData, float uv[2], int face, int corner);
    void (*setTangent)(void* userData, const float tangent[3], float sign, int face, int corner);
    void* unused; // always null: the library must not call it
};

// What the entry point receives: the callback table, then the user data.
struct TangentSpaceContext {
    const TangentSpaceCallbacks* callbacks;
    void* userData;
};

using TangentSpaceEntry = void (*)(TangentSpaceContext* context, float angularThreshold);

struct TangentSpaceProvider {
    TangentSpaceEntry entry = nullptr;
    float angularThreshold = 180.f;
};

class TangentSpaceLibrary {
public:
    // The name of the symbol resolved as the library's entry point.
    static constexpr const char* entryPointName = "computeTangentSpace";

    // A loaded library that also records whether its entry point resolved.
    class LibraryHandle : public QLibrary {
    public:
        explicit LibraryHandle(const QString& fileName);
        bool isEntryResolved() const { return m_entry != nullptr; }
        TangentSpaceEntry entry() const { return m_entry; }

    private:
        TangentSpaceEntry m_entry = nullptr;
    };

    static TangentSpaceLibrary& instance();

    QSharedPointer<TangentSpaceProvider> provider();
    bool setLibrary(const QSharedPointer<LibraryHandle>& library);
    void setAngularThreshold(float threshold);
    float angularThreshold() const { return m_angularThreshold; }
    static constexpr float defaultAngularThreshold() { return 180.f; }
    static QString libraryFileName(const QSharedPointer<LibraryHandle>& library);

private:
    TangentSpaceLibrary() = default;

    QSharedPointer<LibraryHandle> m_library;
    QSharedPointer<TangentSpaceProvider> m_provider;
    float m_angularThreshold = defaultAngularThreshold();
};

} // namespace Tev::SceneLoad
