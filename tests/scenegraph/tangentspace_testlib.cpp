// A tangent-space library for the tests: one tangent per triangle, along the
// direction in which the triangle's u coordinate grows, with the sign that
// makes the binormal point along growing v.
#include "scenegraph/TangentSpaceLibrary.h"

#include <cmath>

using Tev::SceneLoad::TangentSpaceContext;

// C linkage and default visibility keep the plain symbol name findable when the library is loaded
// at run time. The float argument is ignored, so results are the same for any threshold.
extern "C" __attribute__((visibility("default"))) void computeTangentSpace(TangentSpaceContext* context, float)
{
    const auto* calls = context->callbacks;
    void* user = context->userData;
    const int faces = calls->getNumFaces(user);
    for (int face = 0; face < faces; ++face) {
        float p[3][3];
        float uv[3][2];
        float n[3];
        for (int corner = 0; corner < 3; ++corner) {
            calls->getPosition(user, p[corner], face, corner);
            calls->getTexCoord(user, uv[corner], face, corner);
        }
        // The normal of corner 0 stands for the whole triangle, which suits meshes with flat
        // faces.
        calls->getNormal(user, n, face, 0);
        const float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const float du1 = uv[1][0] - uv[0][0], dv1 = uv[1][1] - uv[0][1];
        const float du2 = uv[2][0] - uv[0][0], dv2 = uv[2][1] - uv[0][1];
        // Inverts e1 = du1 * t + dv1 * b and e2 = du2 * t + dv2 * b, so the triangle needs a
        // non-zero area in UV space. With UVs (0, 0), (1, 0), (1, 1), r is 1, t is e1 and b is e2
        // - e1.
        const float r = 1.f / (du1 * dv2 - du2 * dv1);
        float t[3], b[3];
        for (int i = 0; i < 3; ++i) {
            t[i] = (e1[i] * dv2 - e2[i] * dv1) * r;
            b[i] = (e2[i] * du1 - e1[i] * du2) * r;
        }
        const float len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        for (float& value : t)
            value /= len;
        const float nxt[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
        // Only the side on which b lies matters, so b is never normalised. Mirrored UVs make the
        // dot product negative and the sign -1.
        const float sign = nxt[0] * b[0] + nxt[1] * b[1] + nxt[2] * b[2] < 0.f ? -1.f : 1.f;
        for (int corner = 0; corner < 3; ++corner)
            calls->setTangent(user, t, sign, face, corner);
    }
}
