uniform bool is_perspective;
uniform vec3 camera_pos;
uniform vec3 camera_dir;

in VertexData {
#pragma include attributes.glsl
} inputs;

struct TexCoord {
    vec2 coords;
    vec2 dTdx;
    vec2 dTdy;
};

struct V2F {
    vec3 normal;
    vec3 tangent;
    vec3 bitangent;
    vec3 position;
    TexCoord base_tex_coord;
    TexCoord tex_coord;
};

struct LocalVectors {
    vec3 vertexNormal;
    vec3 tangent;
    vec3 bitangent;
    vec3 normal;
    vec3 eye;
};

vec3 getEyeVec(vec3 position)
{
    return is_perspective ? normalize(camera_pos - position) : -camera_dir;
}

V2F setupInputs()
{
    V2F v;
    v.normal = inputs.normal;
    v.tangent = inputs.tangent;
    v.bitangent = inputs.bitangent;
    v.position = inputs.position;
    v.base_tex_coord = TexCoord(inputs.base_tex_coord, dFdx(inputs.base_tex_coord), dFdy(inputs.base_tex_coord));
    v.tex_coord = TexCoord(inputs.tex_coord, dFdx(inputs.tex_coord), dFdy(inputs.tex_coord));
    return v;
}

vec4 fetchData(sampler2D tex, TexCoord coord)
{
    return textureGrad(tex, coord.coords, coord.dTdx, coord.dTdy);
}

LocalVectors computeLocalFrame(V2F v, vec3 tsNormal)
{
    LocalVectors vectors;
    vectors.vertexNormal = normalize(v.normal);
    vectors.eye = getEyeVec(v.position);
    vec3 n = normalize(tsNormal.x * v.tangent + tsNormal.y * v.bitangent + tsNormal.z * v.normal);
    if (dot(vectors.eye, n) < 0.0)
        n = reflect(n, vectors.eye);
    vectors.normal = normalize(n);
    vectors.tangent = normalize(v.tangent - dot(v.tangent, vectors.normal) * vectors.normal);
    vec3 b = v.bitangent - dot(v.bitangent, vectors.normal) * vectors.normal;
    vectors.bitangent = normalize(b - dot(b, vectors.tangent) * vectors.tangent);
    return vectors;
}
