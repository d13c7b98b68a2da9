// What a scene request asks of the importers and generators: which vertex
// attributes to take from the source or compute, and the tangent-space
// provider to compute tangents with. A value type, copied freely.
#pragma once

#include <QSharedPointer>

namespace Tev::SceneLoad {

struct TangentSpaceProvider;

class LoadOptions {
public:
    enum Flag : int {
        Normals = 0x01,
        ComputeNormals = 0x02,
        Tangents = 0x04,
        ComputeTangents = 0x08,
        UVs = 0x10,
        Colors = 0x20,
        All = 0x3F
    };

    LoadOptions(int flags = All, const QSharedPointer<TangentSpaceProvider>& provider = {});

    bool testFlag(Flag flag) const { return (flags & flag) == flag; }

    // The options' own provider, else the process default (possibly null).
    // Asked for when tangents are computed, so a library attached after the
    // options were made is still used.
    QSharedPointer<TangentSpaceProvider> tangentSpaceProvider() const;

    int flags;
    QSharedPointer<TangentSpaceProvider> provider;
};

} // namespace Tev::SceneLoad
