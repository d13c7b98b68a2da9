float srgbToLinear(float x)
{
    return x <= 0.04045 ? x * 0.0773993808 : pow((x + 0.055) / 1.055, 2.4);
}

vec3 srgbToLinear(vec3 c)
{
    return vec3(srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b));
}

vec4 srgbToLinear(vec4 c)
{
    return vec4(srgbToLinear(c.rgb), c.a);
}

float linearToSrgb(float x)
{
    return x <= 0.0031308 ? 12.92 * x : 1.055 * pow(x, 0.41666) - 0.055;
}

vec3 linearToSrgb(vec3 c)
{
    return vec3(linearToSrgb(c.r), linearToSrgb(c.g), linearToSrgb(c.b));
}

vec4 linearToSrgb(vec4 c)
{
    return vec4(linearToSrgb(c.rgb), c.a);
}
