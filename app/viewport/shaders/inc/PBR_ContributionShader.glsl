#pragma include base.glsl
#pragma include colorspacesConversions.glsl
#pragma include environment.glsl
#pragma include orientationLCWC.glsl

uniform sampler2D base_ao_tex;
uniform sampler2D base_normal_texture;
uniform sampler2D basecolor_tex;
uniform sampler2D diffuse_tex;
uniform sampler2D specular_tex;
uniform sampler2D roughness_tex;
uniform sampler2D glossiness_tex;
uniform sampler2D metallic_tex;
uniform sampler2D specularlevel_tex;
uniform sampler2D emissive_tex;
uniform sampler2D ao_tex;
uniform sampler2D height_texture;
uniform sampler2D normal_texture;
uniform sampler2D opacity_tex;
uniform sampler2D shadow_mask_texture;

uniform bool base_ao_tex_is_set;
uniform bool base_normal_texture_is_set;
uniform bool basecolor_isSRGB;
uniform bool emissive_isSRGB;
uniform bool diffuse_isSRGB;
uniform bool specular_isSRGB;
uniform bool sm_enabled;

uniform mat4 textureMatrix;
uniform float sm_opacity;
uniform float displacement_strength;
uniform float displacement_quality;
uniform float normal_y_coeff = 1.0;
uniform float base_normal_y_coeff = 1.0;
uniform int displacement_method;
uniform int nbSamples = 16;
uniform int maxLod;
uniform mat4 irrad_mat_red;
uniform mat4 irrad_mat_green;
uniform mat4 irrad_mat_blue;

const float AO_INTENSITY = 1.0;
const float EMISSIVE_INTENSITY = 1.0;
const float HORIZON_FADE = 1.3;
// Constant bounds of the loops whose counts come from settings.
const int MAX_SPECULAR_SAMPLES = 64;
const int MAX_PARALLAX_STEPS = 128;

bool isFinite(float x)
{
    return !isnan(x) && !isinf(x);
}

int specularSampleCount()
{
    return clamp(nbSamples, 1, MAX_SPECULAR_SAMPLES);
}

vec3 fetchColor(sampler2D tex, TexCoord coord, bool isSRGB)
{
    vec3 c = fetchData(tex, coord).rgb;
    return isSRGB ? srgbToLinear(c) : c;
}

vec3 getTSNormal(TexCoord coord, TexCoord baseCoord)
{
    vec3 n = fetchData(normal_texture, coord).xyz;
    // Black and mid grey mean "no normal"; 8-bit channels cannot hold 0.5
    // exactly, so grey counts within half a step of it.
    if (n == vec3(0.0) || all(lessThanEqual(abs(n - vec3(0.5)), vec3(0.5 / 255.0 + 1e-4))))
        return vec3(0.0, 0.0, 1.0);
    n = normalize(2.0 * n - 1.0);
    n.y *= normal_y_coeff;
    n.xy = mat2(textureMatrix) * n.xy;
    float xyLength2 = dot(n.xy, n.xy);
    if (xyLength2 > 0.0)
        n.xy *= sqrt(max(0.0, (1.0 - n.z * n.z) / xyLength2));

    if (base_normal_texture_is_set) {
        vec3 b = fetchData(base_normal_texture, baseCoord).xyz;
        if (b == vec3(0.0))
            return vec3(0.0, 0.0, 1.0);
        b = normalize(2.0 * b - 1.0);
        b.y *= base_normal_y_coeff;
        b.z += 1.0;
        n.xy = -n.xy;
        n = normalize(b * dot(b, n) - n * b.z);
    }
    return n;
}

float getAO(TexCoord coord, TexCoord baseCoord)
{
    float ao = fetchData(ao_tex, coord).r;
    if (base_ao_tex_is_set)
        ao *= fetchData(base_ao_tex, baseCoord).r;
    return mix(1.0, ao, AO_INTENSITY);
}

float getShadowFactor()
{
    if (!sm_enabled)
        return 1.0;
    vec2 m = texelFetch(shadow_mask_texture, ivec2(gl_FragCoord.xy), 0).xy;
    float ratio = m.y > 0.0 ? m.x / m.y : 1.0;
    return mix(1.0, ratio, sm_opacity);
}

vec3 irradianceSH(vec3 d)
{
    float theta = M_2PI * environment_rotation;
    vec4 s = vec4(d.x, d.z, d.y, 1.0);
    s = vec4(s.x * cos(theta) - s.y * sin(theta), s.x * sin(theta) + s.y * cos(theta), s.z, 1.0);
    vec3 irradiance = vec3(dot(s, irrad_mat_red * s), dot(s, irrad_mat_green * s), dot(s, irrad_mat_blue * s));
    return max(vec3(0.0), irradiance) * environment_exposure;
}

vec3 pbrComputeDiffuse(vec3 normal, vec3 diffColor, float occlusion)
{
    return occlusion * irradianceSH(normal) * diffColor;
}

vec3 fresnel(float vdh, vec3 F0)
{
    float sphg = exp2((-5.55473 * vdh - 6.98316) * vdh);
    return F0 + (vec3(1.0) - F0) * sphg;
}

float G1(float ndw, float k)
{
    return 1.0 / (ndw * (1.0 - k) + k);
}

float normalDistribution(float ndh, float a)
{
    float a2 = a * a;
    float d = a / max(1e-8, ndh * ndh * (a2 - 1.0) + 1.0);
    return d * d * M_INV_PI;
}

vec3 importanceSampleGGX(vec2 xi, vec3 tangent, vec3 bitangent, vec3 normal, float a)
{
    float cosT = sqrt((1.0 - xi.y) / (1.0 + (a * a - 1.0) * xi.y));
    float sinT = sqrt(max(0.0, 1.0 - cosT * cosT));
    float phi = M_2PI * xi.x;
    return tangent * (sinT * cos(phi)) + bitangent * (sinT * sin(phi)) + normal * cosT;
}

vec3 pbrComputeSpecular(LocalVectors vectors, vec3 specColor, float roughness, float occlusion)
{
    float a = roughness * roughness;
    float k = max(a / 2.0, 1e-5);
    float ndv = dot(vectors.eye, vectors.normal);
    vec3 radiance = vec3(0.0);
    int samples = specularSampleCount();
    for (int i = 0; i < samples; ++i) {
        vec2 xi = fract(vec2(float(i + 1) * M_GOLDEN_RATIO, (float(i) + 0.5) / float(samples)));
        vec3 H = importanceSampleGGX(xi, vectors.tangent, vectors.bitangent, vectors.normal, a);
        vec3 L = -reflect(vectors.eye, H);
        float fade = clamp(1.0 + HORIZON_FADE * dot(vectors.vertexNormal, L), 0.0, 1.0);
        fade *= fade;
        float ndl = max(1e-8, dot(vectors.normal, L));
        float vdh = max(1e-8, dot(vectors.eye, H));
        float ndh = max(1e-8, dot(vectors.normal, H));
        float lod = 0.0;
        if (roughness >= 0.01) {
            float p = normalDistribution(ndh, a) * ndh / (4.0 * vdh);
            lod = max(0.0, (float(maxLod) - 1.5) - 0.5 * log2(float(samples) * p * sqrt(1.0 - L.y * L.y)));
            // A footprint of zero (log2 of 0) or NaN: the coarsest level.
            lod = isFinite(lod) ? min(lod, float(maxLod)) : float(maxLod);
        }
        vec3 F = fresnel(vdh, specColor);
        float V = G1(ndl, k) * G1(max(1e-8, ndv), k);
        radiance += fade * envSampleLOD(L, lod) * F * V * vdh * ndl / ndh;
    }
    radiance *= mix(occlusion, 1.0, (1.0 - roughness) * (1.0 - roughness));
    return radiance / float(samples);
}

vec3 pbrComputeEmissive(vec3 emissive)
{
    return EMISSIVE_INTENSITY * emissive;
}

// Parallax occlusion mapping: the texture offset of the first point where the
// view ray (tangent space) dips below the height field.
vec2 getParallaxOffset(TexCoord coord, vec3 view)
{
    float quality = isFinite(displacement_quality) ? clamp(displacement_quality, 0.0, 1.0) : 0.0;
    float viewZ = isFinite(view.z) ? clamp(abs(view.z), 0.0, 1.0) : 1.0;
    float minSteps = mix(2.0, 8.0, quality);
    float maxSteps = mix(4.0, float(MAX_PARALLAX_STEPS), quality);
    int n = clamp(int(mix(maxSteps, minSteps, viewZ)), 1, MAX_PARALLAX_STEPS);
    float strength = isFinite(displacement_strength) ? displacement_strength : 0.0;
    float amplitude = strength / (max(viewZ, 1e-4) * float(n));
    vec3 stepVec = vec3(-amplitude * view.xy, -1.0 / float(n));
    vec3 pos = vec3(coord.coords, 1.0);
    vec3 previous = pos;
    float height = textureLod(height_texture, pos.xy, 0.0).r;
    float previousHeight = height;
    int i = 0;
    while (height < pos.z && i < n) {
        previous = pos;
        previousHeight = height;
        pos += stepVec;
        height = textureLod(height_texture, pos.xy, 0.0).r;
        ++i;
    }
    for (int r = 0; r < 3 && abs(height - pos.z) > 1e-3 && i > 0; ++r) {
        float after = pos.z - height;
        float before = previousHeight - previous.z;
        float t = before / max(1e-6, before + after);
        vec3 middle = mix(previous, pos, t);
        float middleHeight = textureLod(height_texture, middle.xy, 0.0).r;
        if (middleHeight < middle.z) {
            previous = middle;
            previousHeight = middleHeight;
        } else {
            pos = middle;
            height = middleHeight;
        }
    }
    return pos.xy - coord.coords;
}

// Moves both texture coordinates of `v` by the parallax offset when the
// displacement method asks for it.
void applyParallax(inout V2F v)
{
    if (displacement_method != DISPLACEMENT_POM)
        return;
    vec3 view = getEyeVec(v.position) * mat3(v.tangent, -v.bitangent, v.normal);
    view.xy = mat2(textureMatrix) * view.xy;
    vec2 offset = getParallaxOffset(v.tex_coord, view);
    v.tex_coord.coords += offset;
}
