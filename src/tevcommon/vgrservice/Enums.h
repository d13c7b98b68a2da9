// The key texts that callers of the package-building handles pass for output
// usages, their components and colour spaces, and for resource types; the
// enumerations are registered with the meta-object system so that a value
// turns into its key.
#pragma once

#include <QObject>

namespace Tev::Vgr {
Q_NAMESPACE

enum class UsageName {
    baseColor = 0,
    diffuse = 1,
    opacity = 2,
    emissive = 3,
    ambient = 4,
    ambientOcclusion = 5,
    mask = 6,
    normal = 7,
    bump = 8,
    height = 9,
    displacement = 10,
    specular = 11,
    specularLevel = 12,
    specularColor = 13,
    glossiness = 14,
    roughness = 15,
    anisotropyLevel = 16,
    anisotropyAngle = 17,
    transmissive = 18,
    reflection = 19,
    refraction = 20,
    environment = 21,
    IOR = 22,
    scattering0 = 23,
    scattering1 = 24,
    scattering2 = 25,
    scattering3 = 26,
    any = 27,
    metallic = 28,
    panorama = 29
};
Q_ENUM_NS(UsageName)

enum class UsageComponent { RGBA = 0, RGB = 1, R = 2, G = 3, B = 4, A = 5 };
Q_ENUM_NS(UsageComponent)

enum class ColorSpace { sRGB = 0, Linear = 1, Passthru = 2, SNorm = 3, NormalXYZLeft = 4, NormalXYZRight = 5 };
Q_ENUM_NS(ColorSpace)

enum class ResourceType { bitmap = 0, font = 1, svg = 2, scene = 3, surface = 4 };
Q_ENUM_NS(ResourceType)

} // namespace Tev::Vgr
