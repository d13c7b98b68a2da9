uniform sampler2D environment_texture;
uniform float environment_rotation;
uniform float environment_exposure = 1.0;

// The panorama in direction `dir` at mip level `lod`.
vec3 envSampleLOD(vec3 dir, float lod)
{
    vec2 pos = vec2(M_INV_PI * atan(-dir.z, -dir.x), -2.0 * M_INV_PI * asin(clamp(dir.y, -1.0, 1.0)));
    pos = 0.5 * pos + vec2(0.5);
    pos.x += environment_rotation;
    return textureLod(environment_texture, pos, lod).rgb * environment_exposure;
}
