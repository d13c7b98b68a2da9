#version 410 core

in vec3 vertexPosition;
in vec3 vertexNormal;
in vec4 vertexTangent;
in vec2 vertexTexCoord;

uniform mat3 modelNormalMatrix;
uniform mat4 textureMatrix;

out VertexData {
#pragma include inc/attributes.glsl
} outputs;

void main()
{
    outputs.normal = normalize(modelNormalMatrix * vertexNormal);
    vec3 tangent = vertexTangent.xyz;
    // A mesh without tangents: take the direction around the vertical axis.
    if (dot(tangent, tangent) < 1e-12)
        tangent = abs(vertexNormal.y) < 0.999 ? cross(vec3(0.0, 1.0, 0.0), vertexNormal) : vec3(1.0, 0.0, 0.0);
    outputs.tangent = normalize(modelNormalMatrix * tangent);
    outputs.bitangent = cross(outputs.normal, outputs.tangent);
    outputs.base_tex_coord = vertexTexCoord;
    vec2 st = vec2(vertexTexCoord.s, 1.0 - vertexTexCoord.t);
    outputs.tex_coord = (textureMatrix * vec4(st, 1.0, 0.0)).xy;
    outputs.position = vertexPosition;
}
