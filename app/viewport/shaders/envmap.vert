#version 410 core

in vec3 vertexPosition;

uniform mat4 modelMatrix;
uniform mat4 inverseViewMatrix;
uniform mat4 inverseProjectionMatrix;
uniform vec3 top_color;
uniform vec3 bottom_color;

out vec3 eyeDirection;
out vec3 gradientColor;

void main()
{
    vec4 p = modelMatrix * vec4(vertexPosition, 1.0);
    gradientColor = mix(bottom_color, top_color, 0.5 * p.y + 0.5);
    vec4 eye = inverseProjectionMatrix * vec4(p.xy, 1.0, 1.0);
    eyeDirection = mat3(inverseViewMatrix) * (eye.xyz / eye.w);
    gl_Position = vec4(p.xy, 1.0 - 1e-7, 1.0);
}
