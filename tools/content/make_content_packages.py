#!/usr/bin/env python3
"""Writes the graph packages of the content the program ships: the export
presets (content/export_presets/*.vgr), the starter materials
(content/materials/*.vgr) and the seven blend modes of the layer stack
(src/tevcommon/metacompositing/blend/graphs/*.vgr).

The .vgr files this script writes are the sources the build cooks; run it
again after changing a graph here and commit both.

    tools/content/make_content_packages.py [source tree root]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "filters"))

from make_filter_packages import (  # noqa: E402
    CHANNELS, FILTER_TAG, Fn, Graph, call, clamp01, const, fmax, fmin, get, ifelse, lerp, lower, package, pos,
    SPECULAR_CHANNELS, sample, specular_channels, specular_formulas, vector)

CHANNEL = {channel[0]: channel for channel in CHANNELS + SPECULAR_CHANNELS}
GREY = {channel[0]: channel[2] == "R" for channel in CHANNELS + SPECULAR_CHANNELS}


def channel_input(graph, identifier, group=None, suffix="", label_suffix=""):
    """The image input of a material channel (CHANNELS' identifier)."""
    _, usage, components, colorspace, _ = CHANNEL[identifier]
    label = identifier[0].upper() + identifier[1:] + label_suffix
    return graph.image_input(identifier + suffix, label, usage, components, colorspace, grey=GREY[identifier],
                             group=group)


def passthrough(graph, identifier, source):
    """The channel unchanged (a processor copies it so that the output is a
    node of its own)."""
    grey = GREY[identifier]
    graph.output(CHANNEL[identifier], graph.processor([source], sample(0, grey), grey=grey, precise=False))


# Export presets ---------------------------------------------------------------
# Each is a filter laid over a material at export: it takes the material's
# channels and gives the channels the export writes. Channels it does not
# convert pass through, so that a preset never loses a channel the user asks
# for.
EXPORT_TAG = FILTER_TAG + ";crucivel::variation::type=material;crucivel::export=preset"


def packed_orm():
    g = Graph("packed_occlusion_roughness_metallic", 50000, "Packed Occlusion Roughness Metallic",
              "Ambient occlusion, roughness and metallic packed into the red, green and blue of one texture",
              EXPORT_TAG)
    sources = {identifier: channel_input(g, identifier) for identifier, *_ in CHANNELS}
    for identifier in ("baseColor", "normal", "height"):
        passthrough(g, identifier, sources[identifier])
    packed = vector(vector(vector(sample(0, True), sample(1, True)), sample(2, True)), 1.0)
    g.output(("occlusionRoughnessMetallic", "occlusionRoughnessMetallic", "RGBA", "Raw",
              "occlusionroughnessmetallic"),
             g.processor([sources["ambientOcclusion"], sources["roughness"], sources["metallic"]], packed,
                         precise=False))
    return package("packed_occlusion_roughness_metallic", 101, [g], "Export")


def normal_green_flipped():
    g = Graph("normal_green_flipped", 51000, "Normal With Green Flipped",
              "The normal map with its green component inverted, for renderers that read y the other way",
              EXPORT_TAG)
    sources = {identifier: channel_input(g, identifier) for identifier, *_ in CHANNELS}
    for identifier, *_ in CHANNELS:
        if identifier != "normal":
            passthrough(g, identifier, sources[identifier])
    n = sample(0)
    flipped = vector(vector(vector(n[0], 1.0 - n[1]), n[2]), n[3])
    g.output(CHANNEL["normal"], g.processor([sources["normal"]], flipped, precise=False))
    return package("normal_green_flipped", 102, [g], "Export")


def specular_glossiness():
    """Metallic-roughness to specular-glossiness, in linear light: diffuse =
    baseColor (1 - metallic), specular = mix(0.04, baseColor, metallic),
    glossiness = 1 - roughness; diffuse and specular are sRGB again."""
    g = Graph("specular_glossiness", 52000, "Specular Glossiness",
              "Diffuse, specular and glossiness from the metallic-roughness channels", EXPORT_TAG)
    sources = {identifier: channel_input(g, identifier) for identifier, *_ in CHANNELS}
    for identifier in ("normal", "height", "ambientOcclusion"):
        passthrough(g, identifier, sources[identifier])
    diffuse, specular, glossiness = specular_formulas()
    colour_inputs = [sources["baseColor"], sources["metallic"]]
    g.output(("diffuse", "diffuse", "RGBA", "sRGB", "diffuse"), g.processor(colour_inputs, diffuse, precise=False))
    g.output(("specular", "specular", "RGBA", "sRGB", "specular"),
             g.processor(colour_inputs, specular, precise=False))
    g.output(("glossiness", "glossiness", "R", "Raw", "glossiness"),
             g.processor([sources["roughness"]], glossiness, grey=True, precise=False))
    return package("specular_glossiness", 103, [g], "Export")


# Starter materials ------------------------------------------------------------
MATERIAL_TAG = "crucivel::type=material"


def fract(x):
    return x - Fn("floor", x.kind, a=x)


def material_outputs(g, base, height, roughness, metallic, normal_intensity, ao_strength):
    """The channels of both workflows from nodes of the base colour, height,
    roughness and metallic: the normal from the height (DirectX, green down)
    and an occlusion that darkens what lies below the height's
    surroundings."""
    normal = g.filter("normal", {"input1": height},
                      {"intensity": ("constantValueFloat1", repr(float(normal_intensity))),
                       "input2alpha": ("constantValueBool", 0), "tiling": ("constantValueInt1", 3)})
    cavity = g.blur(height, 6.0)
    ao = g.processor([height, cavity], 1.0 - clamp01(const(ao_strength) * (sample(1, True) - sample(0, True))),
                     grey=True, precise=False)
    for channel, source in zip(CHANNELS, [base, normal, height, roughness, metallic, ao]):
        g.output(channel, source)
    specular_channels(g, base, roughness, metallic)


def uniform_grey(g, value):
    return g.filter("uniform", params={"colorswitch": ("constantValueBool", 0),
                                       "outputcolor": ("constantValueFloat4", [value] * 4)}, grey=True)


def tiles():
    """Square tiles in a grid of "tile_count" per side, separated by mortar
    joints of "mortar_width" (a fraction of a tile) with bevelled edges;
    each tile's colour varies a little with its place in the grid."""
    g = Graph("tiles", 60000, "Tiles", "Square ceramic tiles with mortar joints", MATERIAL_TAG)
    g.integer("tile_count", "Tile Count", 4, 1, 16)
    g.float1("mortar_width", "Mortar Width", 0.06, 0.0, 0.3)
    g.color("tile_color", "Tile Color", [0.72, 0.70, 0.66, 1.0])
    g.color("mortar_color", "Mortar Color", [0.32, 0.30, 0.28, 1.0])
    n = Fn("tofloat", "float1", value=get("tile_count", "int1"))
    cell = pos() * n
    f = fract(cell)
    # Distance to the nearest joint's centre line, in tiles, along each axis.
    edge = fmin(fmin(f[0], 1.0 - f[0]), fmin(f[1], 1.0 - f[1]))
    half = get("mortar_width") * 0.5
    tile = clamp01((edge - half) * (1.0 / 0.04))
    # The tile's own shade: its column and row make a repeatable variation.
    index = Fn("floor", "float2", a=cell)
    shade = 0.9 + 0.2 * fract(index[0] * 0.37 + index[1] * 0.61)
    colour = lerp(get("mortar_color", "float4"), get("tile_color", "float4") * shade, tile)
    base = g.processor([], vector(clamp01(colour[(0, 1, 2)]), 1.0), precise=False)
    height = g.processor([], tile, grey=True)
    roughness = g.processor([height], lerp(const(0.85), 0.3, sample(0, True)), grey=True, precise=False)
    material_outputs(g, base, height, roughness, uniform_grey(g, 0.0), 2.0, 2.0)
    return package("tiles", 201, [g], "Material")


def planks():
    """Rows of "plank_count" wooden planks, each row shifted by half a plank
    against the one below, with dark gaps and a wavy grain along the
    planks."""
    g = Graph("planks", 61000, "Planks", "Wooden floor planks with grain", MATERIAL_TAG)
    g.integer("plank_count", "Plank Count", 6, 1, 16)
    g.color("light_wood", "Light Wood", [0.62, 0.42, 0.24, 1.0])
    g.color("dark_wood", "Dark Wood", [0.36, 0.21, 0.10, 1.0])
    rows = Fn("tofloat", "float1", value=get("plank_count", "int1"))
    p = pos()
    row = p[1] * rows
    index = Fn("floor", "float1", a=row)
    along = fract(p[0] * 2.0 + index * 0.5)
    across = fract(row)
    gap = fmin(fmin(across, 1.0 - across) * (1.0 / 0.05), fmin(along, 1.0 - along) * (1.0 / 0.02))
    board = clamp01(gap)
    tau = 6.283185307179586
    grain = 0.5 + 0.5 * Fn("sin", "float1", a=(across * 9.0 + 0.35 * Fn("sin", "float1", a=p[0] * (tau * 3.0))
                                               + index * 1.7) * tau)
    wood = lerp(get("dark_wood", "float4"), get("light_wood", "float4"), grain)
    colour = lerp(const([0.06, 0.04, 0.03, 1.0], "float4"), wood, board)
    base = g.processor([], vector(clamp01(colour[(0, 1, 2)]), 1.0), precise=False)
    height = g.processor([], board * (0.9 + 0.1 * grain), grey=True)
    roughness = g.processor([], 0.55 + 0.2 * grain, grey=True, precise=False)
    material_outputs(g, base, height, roughness, uniform_grey(g, 0.0), 1.5, 1.5)
    return package("planks", 202, [g], "Material")


def brushed_metal():
    """A fully metallic grey whose fine streaks along x come from sums of
    sines of y at unrelated frequencies, bent slowly along x."""
    g = Graph("brushed_metal", 62000, "Brushed Metal", "Brushed steel with fine streaks", MATERIAL_TAG)
    g.color("metal_color", "Metal Color", [0.78, 0.78, 0.80, 1.0])
    g.float1("roughness", "Roughness", 0.35, 0.0, 1.0)
    p = pos()
    tau = 6.283185307179586
    y = p[1] + 0.004 * Fn("sin", "float1", a=p[0] * tau)
    streaks = None
    for frequency, phase, weight in ((97.0, 0.1, 0.40), (211.0, 0.7, 0.35), (389.0, 0.3, 0.25)):
        term = weight * Fn("sin", "float1", a=(y * frequency + phase) * tau)
        streaks = term if streaks is None else streaks + term
    s = 0.5 + 0.5 * streaks
    colour = get("metal_color", "float4") * (0.92 + 0.08 * s)
    base = g.processor([], vector(clamp01(colour[(0, 1, 2)]), 1.0), precise=False)
    height = g.processor([], 0.5 + 0.05 * streaks, grey=True)
    roughness = g.processor([], clamp01(get("roughness") + 0.1 * (s - 0.5)), grey=True, precise=False)
    material_outputs(g, base, height, roughness, uniform_grey(g, 1.0), 0.5, 0.5)
    return package("brushed_metal", 203, [g], "Material")


# Blend modes -------------------------------------------------------------------
# A blend stage lays a layer (branch 1, group "Material2") over the stack below
# it (branch 0, group "Material"): every channel becomes mix(below, layer,
# m * opacity), the normals renormalised, with the mask m of the mode.
BLEND_GRAPH_UID = 1000


def sample_at(index, offset):
    """The colour of input `index` at the texel `offset` (in texels) away."""
    at = pos() + const(list(offset), "float2") / get("$size", "float2")
    return Fn("samplecol", "float4", ("constantValueInt2", "%d 0" % index), pos=at)


def smoothstep01(x):
    t = clamp01(x)
    return t * t * (3.0 - 2.0 * t)


def luminance3(colour):
    return Fn("dot", "float1", a=colour[(0, 1, 2)], b=const([0.2126, 0.7152, 0.0722], "float3"))


def overwrite_mask(g, below, layer):
    # No mask: the layer everywhere, as far as the opacity lets it.
    return None


def opacity_mask(g, below, layer):
    # The layer's own opacity channel.
    opacity = g.image_input("opacity2", "Opacity (layer)", "opacity", "R", "Raw", grey=True, group="Material2")
    return g.processor([opacity], sample(0, True), grey=True)


def height_mask(g, below, layer):
    g.float1("height_offset", "Height Offset", 0.0, -1.0, 1.0)
    g.float1("height_transition", "Height Transition", 0.02, 0.0, 1.0)
    d = sample(1, True) + get("height_offset") - sample(0, True)
    return g.processor([below["height"], layer["height"]],
                       smoothstep01(d / fmax(get("height_transition"), 1e-4)), grey=True)


def ao_mask(g, below, layer):
    # Where the stack below is occluded: its crevices.
    return g.processor([below["ambientOcclusion"]], 1.0 - sample(0, True), grey=True)


def curvature_mask(g, below, layer):
    # The divergence of the normals below, per texel (green pointing down the
    # picture, as the stack's normals are): positive on bumps and edges.
    g.float1("curvature_intensity", "Curvature Intensity", 4.0, 0.0, 32.0)
    divergence = (sample_at(0, (1, 0))[0] - sample_at(0, (-1, 0))[0]) + \
        (sample_at(0, (0, 1))[1] - sample_at(0, (0, -1))[1])
    return g.processor([below["normal"]], clamp01(get("curvature_intensity") * divergence), grey=True)


def custom_mask(g, below, layer):
    # A grey image parameter (no channel of the stack feeds it); without an
    # image (transparent black) the mask is white.
    mask = g.image_input("mask", "Mask", None, None, None, usertags="crucivel::parametertype=parameter")
    m = sample(0)
    return g.processor([mask], lerp(const(1.0), luminance3(m), m[3]), grey=True)


def color_id_mask(g, below, layer):
    # The texels of an image parameter whose colour lies within the tolerance
    # of the chosen colour; without an image nothing matches.
    ids = g.image_input("color_id_map", "Color ID Map", None, None, None,
                        usertags="crucivel::parametertype=parameter")
    g.color("color_id", "Color ID", [1.0, 0.0, 0.0, 1.0])
    g.float1("color_id_tolerance", "Tolerance", 0.1, 0.0, 1.0)
    c = sample(0)
    delta = c[(0, 1, 2)] - get("color_id", "float4")[(0, 1, 2)]
    distance = Fn("sqrt", "float1", a=Fn("dot", "float1", a=delta, b=delta))
    inside = Fn("lr", "bool", a=distance, b=get("color_id_tolerance") + 1e-6)
    present = Fn("gt", "bool", a=c[3], b=const(0.5))
    matched = ifelse(present, ifelse(inside, const(1.0), const(0.0)), const(0.0))
    return g.processor([ids], matched, grey=True)


def blend(identifier, file_uid, label, mask_of):
    g = Graph(identifier, BLEND_GRAPH_UID, label, "Lays a layer over the stack below it", "")
    below, layer = {}, {}
    for name, *_ in CHANNELS:
        below[name] = channel_input(g, name, group="Material")
        layer[name] = channel_input(g, name, group="Material2", suffix="2", label_suffix=" (layer)")
    g.float1("opacity", "Opacity", 1.0)
    mask = mask_of(g, below, layer)
    sources = [mask] if mask else []
    weight = (sample(2, True) if mask else const(1.0)) * get("opacity")

    def blended(name):
        inputs = [below[name], layer[name]] + sources
        if name == "normal":
            n = lerp(sample(0), sample(1), weight)
            v = n[(0, 1, 2)] * 2.0 - 1.0
            length = Fn("sqrt", "float1", a=Fn("dot", "float1", a=v, b=v))
            unit = ifelse(lower(length, 1e-6), const([0.0, 0.0, 1.0], "float3"), v * (const(1.0) / length))
            g.output(CHANNEL[name], g.processor(inputs, vector(unit * 0.5 + 0.5, n[3])))
        elif GREY[name]:
            g.output(CHANNEL[name], g.processor(inputs, lerp(sample(0, True), sample(1, True), weight), grey=True,
                                                precise=name == "height"))
        else:
            g.output(CHANNEL[name], g.processor(inputs, lerp(sample(0), sample(1), weight), precise=False))
    for name, *_ in CHANNELS:
        blended(name)
    # The specular/glossiness workflow's channels come after every node of
    # the others, whose uids stay those saved stacks and caches know.
    for name, *_ in SPECULAR_CHANNELS:
        below[name] = channel_input(g, name, group="Material")
        layer[name] = channel_input(g, name, group="Material2", suffix="2", label_suffix=" (layer)")
        blended(name)
    text = package(identifier, 0, [g], "Blend")
    return text.replace("{5e1d7a30-0000-4000-8000-000000000000}", "{0b7e4c21-0000-4000-8000-%012d}" % file_uid)


BLENDS = {
    "ao_blend.vgr": lambda: blend("ao_blend", 6090001, "Ambient occlusion blend", ao_mask),
    "Color ID Blend.vgr": lambda: blend("color_id_blend", 6090002, "Colour ID blend", color_id_mask),
    "Curvature Blend.vgr": lambda: blend("curvature_blend", 6090003, "Curvature blend", curvature_mask),
    "Custom Mask Blend.vgr": lambda: blend("custom_mask_blend", 6090004, "Custom mask blend", custom_mask),
    "Opacity Blend.vgr": lambda: blend("opacity_blend", 6090005, "Opacity blend", opacity_mask),
    "height_blend.vgr": lambda: blend("height_blend", 6090006, "Height blend", height_mask),
    "overwrite_blend.vgr": lambda: blend("overwrite_blend", 6090007, "Overwrite blend", overwrite_mask),
}


EXPORT_PRESETS = {
    "packed_occlusion_roughness_metallic.vgr": packed_orm,
    "normal_green_flipped.vgr": normal_green_flipped,
    "specular_glossiness.vgr": specular_glossiness,
}
MATERIALS = {
    "tiles.vgr": tiles,
    "planks.vgr": planks,
    "brushed_metal.vgr": brushed_metal,
}


def write(folder, packages):
    os.makedirs(folder, exist_ok=True)
    for name, build in packages.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            out.write(build())


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    write(os.path.join(root, "content", "export_presets"), EXPORT_PRESETS)
    write(os.path.join(root, "content", "materials"), MATERIALS)
    write(os.path.join(root, "src", "tevcommon", "metacompositing", "blend", "graphs"), BLENDS)


if __name__ == "__main__":
    main()
