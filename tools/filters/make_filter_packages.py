#!/usr/bin/env python3
"""Writes the graph packages of the built-in filters (content/filters/*.vgr).

The .vgr files this script writes are the sources the build cooks; run it
again after changing a graph here and commit both.

    tools/filters/make_filter_packages.py content/filters
"""
import os
import sys
from xml.sax.saxutils import quoteattr

FILTER_TAG = "crucivel::type=filter"

# The six channels every package gives, in this order: identifier, usage,
# components, colour space, root usertag.
CHANNELS = [
    ("baseColor", "baseColor", "RGBA", "sRGB", "basecolor"),
    ("normal", "normal", "RGBA", "Linear", "normal"),
    ("height", "height", "R", "Raw", "height"),
    ("roughness", "roughness", "R", "Raw", "roughness"),
    ("metallic", "metallic", "R", "Raw", "metallic"),
    ("ambientOcclusion", "ambientOcclusion", "R", "Raw", "ambientocclusion"),
]
# The channels of the specular/glossiness workflow a package gives beside
# them, made of its base colour, metallic and roughness. The workflow of the
# project chooses which set is computed: the other set's outputs stay off.
SPECULAR_CHANNELS = [
    ("diffuse", "diffuse", "RGBA", "sRGB", "diffuse"),
    ("specular", "specular", "RGBA", "sRGB", "specular"),
    ("glossiness", "glossiness", "R", "Raw", "glossiness"),
]
# Reflectance of a dielectric at normal incidence, in linear light.
DIELECTRIC_F0 = 0.04


def v(tag, value):
    return "<%s v=%s/>" % (tag, quoteattr(str(value)))


def fmt(values):
    return " ".join(repr(float(x)) if isinstance(x, float) else str(x) for x in values)


TYPES = {"bool": 4, "int1": 16, "int2": 32, "float1": 256, "float2": 512, "float3": 1024, "float4": 2048}


class Fn:
    """One node of a function graph: `function` of result type `kind`, its
    inputs by connector name, and its constant data (value kind, text)."""

    def __init__(self, function, kind, data=None, **inputs):
        self.function = function
        self.kind = kind
        self.data = data
        self.inputs = inputs

    # Arithmetic reads as the formulas it builds.
    def __add__(self, other):
        return Fn("add", self.kind, a=self, b=lift(other, self.kind))

    def __radd__(self, other):
        return Fn("add", self.kind, a=lift(other, self.kind), b=self)

    def __sub__(self, other):
        return Fn("sub", self.kind, a=self, b=lift(other, self.kind))

    def __rsub__(self, other):
        return Fn("sub", self.kind, a=lift(other, self.kind), b=self)

    def __mul__(self, other):
        if isinstance(other, Fn) and other.kind == "float1" and self.kind != "float1":
            return Fn("mulscalar", self.kind, a=self, scalar=other)
        return Fn("mul", self.kind, a=self, b=lift(other, self.kind))

    def __rmul__(self, other):
        return Fn("mul", self.kind, a=lift(other, self.kind), b=self)

    def __truediv__(self, other):
        return Fn("div", self.kind, a=self, b=lift(other, self.kind))

    def __rtruediv__(self, other):
        return Fn("div", self.kind, a=lift(other, self.kind), b=self)

    def __getitem__(self, index):
        if isinstance(index, int):
            return Fn("swizzle1", "float1", ("constantValueInt1", str(index)), vector=self)
        kinds = {2: ("swizzle2", "float2", "constantValueInt2"), 3: ("swizzle3", "float3", "constantValueInt3")}
        function, kind, value = kinds[len(index)]
        return Fn(function, kind, (value, " ".join(str(i) for i in index)), vector=self)


def const(value, kind="float1"):
    if kind == "float1":
        return Fn("const_float1", kind, ("constantValueFloat1", repr(float(value))))
    count = int(kind[-1])
    values = value if isinstance(value, (list, tuple)) else [value] * count
    return Fn("const_" + kind, kind, ("constantValue" + kind.capitalize(), " ".join(repr(float(x)) for x in values)))


def lift(value, kind):
    return value if isinstance(value, Fn) else const(value, kind)


def get(identifier, kind="float1"):
    names = {"float1": "get_float1", "float2": "get_float2", "float4": "get_float4", "int1": "get_integer1"}
    return Fn(names[kind], kind, ("constantValueString", identifier))


def call(function, *args):
    kind = args[0].kind
    names = {1: ["a"], 2: ["a", "b"]}[len(args)]
    return Fn(function, kind, **dict(zip(names, args)))


def fmin(a, b):
    return call("min", a, lift(b, a.kind))


def fmax(a, b):
    return call("max", a, lift(b, a.kind))


def clamp01(a):
    return fmin(fmax(a, 0.0), 1.0)


def tanh(a):
    # 1 - 2 / (e^2a + 1): exact at both ends, where e^2a overflows to
    # infinity or reaches 0.
    return 1.0 - 2.0 / (Fn("exp", "float1", a=2.0 * a) + 1.0)


def lerp(a, b, x):
    return Fn("lerp", a.kind, a=a, b=lift(b, a.kind), x=lift(x, "float1"))


def vector(first, last):
    kind = {"float1": "float2", "float2": "float3", "float3": "float4"}[first.kind]
    return Fn("vector" + kind[-1], kind, componentsin=first, componentslast=lift(last, "float1"))


def to_float(a):
    return Fn("tofloat", "float1", value=a)


def pos():
    return get("$pos", "float2")


def ifelse(condition, yes, no):
    return Fn("ifelse", yes.kind, condition=condition, ifpath=yes, elsepath=no)


def lower(a, b):
    return Fn("lr", "bool", a=a, b=lift(b, "float1"))


def powf(x, exponent):
    return call("exp", const(exponent) * call("log", fmax(x, 1e-8)))


def to_linear(c):
    """The sRGB transfer function undone, for one component."""
    return ifelse(lower(c, 0.04045), c * (1.0 / 12.92), powf((c + 0.055) * (1.0 / 1.055), 2.4))


def to_srgb(l):
    return ifelse(lower(l, 0.0031308), l * 12.92, 1.055 * powf(l, 1.0 / 2.4) - 0.055)


def rgb_of(f):
    """A float3 of f(component) for the three colour components."""
    return lambda colour: vector(vector(f(colour[0]), f(colour[1])), f(colour[2]))


def specular_formulas():
    """Diffuse and specular of sample 0 (the base colour) and sample 1 (the
    metallic), in linear light: diffuse = baseColor (1 - metallic), specular
    = mix(0.04, baseColor, metallic), both sRGB again; glossiness is
    1 - roughness."""
    linear = rgb_of(to_linear)(sample(0))
    metallic = sample(1, True)
    encode = rgb_of(to_srgb)
    diffuse = vector(encode(clamp01(linear * (1.0 - metallic))), 1.0)
    specular = vector(encode(clamp01(lerp(const(DIELECTRIC_F0, "float3"), linear, metallic))), 1.0)
    return diffuse, specular, 1.0 - sample(0, True)


def sample(index, grey=False):
    if grey:
        return Fn("samplelum", "float1", ("constantValueInt2", "%d 0" % index), pos=pos())
    return Fn("samplecol", "float4", ("constantValueInt2", "%d 0" % index), pos=pos())


def function_xml(root, new_uid):
    """The dynamicValue of a function graph whose result is `root`."""
    uids = {}
    nodes = []

    def visit(fn):
        if id(fn) in uids:
            return uids[id(fn)]
        inputs = {name: visit(node) for name, node in fn.inputs.items()}
        uid = new_uid()
        uids[id(fn)] = uid
        connections = "".join("<connection>%s%s</connection>" % (v("identifier", name), v("connRef", ref))
                              for name, ref in inputs.items())
        data = ""
        if fn.data is not None:
            data = ("<funcDatas><funcData>%s<constantValue>%s</constantValue></funcData></funcDatas>"
                    % (v("name", fn.function), v(fn.data[0], fn.data[1])))
        nodes.append("<paramNode>%s%s%s%s%s</paramNode>"
                     % (v("uid", uid), v("function", fn.function), v("type", TYPES[fn.kind]),
                        "<connections>%s</connections>" % connections if connections else "", data))
        return uid

    root_uid = visit(root)
    return "<dynamicValue>%s<paramNodes>%s</paramNodes></dynamicValue>" % (v("rootnode", root_uid), "".join(nodes))


class Graph:
    def __init__(self, identifier, uid, label, description, usertags):
        self.identifier = identifier
        self.uid = uid
        self.label = label
        self.description = description
        self.usertags = usertags
        self.next_uid = uid + 1
        self.inputs = []
        self.outputs = []
        self.nodes = []
        self.roots = []

    def new_uid(self):
        self.next_uid += 1
        return self.next_uid

    # Parameters -----------------------------------------------------------
    def float1(self, identifier, label, default, lo=0.0, hi=1.0):
        self.inputs.append(
            "<paraminput>%s%s<attributes>%s</attributes>%s<defaultValue>%s</defaultValue>"
            "<defaultWidget><name v=\"slider\"/><options><option><name v=\"min\"/><value v=\"%s\"/></option>"
            "<option><name v=\"max\"/><value v=\"%s\"/></option></options></defaultWidget></paraminput>"
            % (v("identifier", identifier), v("uid", self.new_uid()), v("label", label), v("type", 256),
               v("constantValueFloat1", fmt([default])), lo, hi))

    def color(self, identifier, label, default):
        self.inputs.append(
            "<paraminput>%s%s<attributes>%s</attributes>%s<defaultValue>%s</defaultValue>"
            "<defaultWidget><name v=\"color\"/><options></options></defaultWidget></paraminput>"
            % (v("identifier", identifier), v("uid", self.new_uid()), v("label", label), v("type", 2048),
               v("constantValueFloat4", fmt(default))))

    def integer(self, identifier, label, default, lo, hi):
        self.inputs.append(
            "<paraminput>%s%s<attributes>%s</attributes>%s<defaultValue>%s</defaultValue>"
            "<defaultWidget><name v=\"slider\"/><options><option><name v=\"min\"/><value v=\"%s\"/></option>"
            "<option><name v=\"max\"/><value v=\"%s\"/></option></options></defaultWidget></paraminput>"
            % (v("identifier", identifier), v("uid", self.new_uid()), v("label", label), v("type", 16),
               v("constantValueInt1", default), lo, hi))

    def image_input(self, identifier, label, usage, components, colorspace, grey=False, group=None, usertags=None):
        """An image input; `group` "Material2" puts it in the second material
        a stage takes (branch 1), "Material" or none in the first; `usertags`
        are the input's own tags. Without a usage the input is an image
        parameter that no channel feeds."""
        uid = self.new_uid()
        usages = ("<usages><usage>%s%s%s</usage></usages>" % (v("components", components), v("name", usage),
                                                               v("colorspace", colorspace)) if usage else "")
        self.inputs.append(
            "<paraminput>%s%s<attributes>%s%s</attributes>%s"
            "<isConnectable v=\"1\"/>%s<defaultWidget><name v=\"\"/><options></options></defaultWidget>%s"
            "</paraminput>"
            % (v("identifier", identifier), v("uid", uid), v("label", label),
               v("usertags", usertags) if usertags else "", usages, v("type", 2 if grey else 1),
               v("group", group) if group else ""))
        node = self.new_uid()
        out = self.new_uid()
        self.nodes.append(
            "<compNode>%s<compOutputs><compOutput>%s%s</compOutput></compOutputs><compImplementation>"
            "<compInputBridge>%s<parameters/></compInputBridge></compImplementation></compNode>"
            % (v("uid", node), v("uid", out), v("comptype", 2 if grey else 1), v("entry", uid)))
        return (node, out)

    # Nodes ----------------------------------------------------------------
    def processor(self, inputs, function, grey=False, precise=True):
        """A pixel processor over `inputs` (input, input:1, ...)."""
        connections = {("input" if i == 0 else "input:%d" % i): source for i, source in enumerate(inputs)}
        params = {"colorswitch": ("constantValueBool", 0 if grey else 1), "perpixel": function}
        if precise:
            params["format"] = ("constantValueInt1", 3)
        return self.filter("pixelprocessor", connections, params, grey=grey)

    def blur(self, source, intensity, tiled=True):
        params = {"intensity": ("constantValueFloat1", repr(float(intensity))), "format": ("constantValueInt1", 3)}
        if tiled:
            params["tiling"] = ("constantValueInt1", 3)
        return self.filter("blur", {"input1": source}, params, grey=True)

    def filter(self, name, inputs=None, params=None, grey=False, size=None):
        """A filter node; inputs maps connector names to (node, output)
        pairs; params maps names to (value kind, value) or ("get", kind,
        identifier) for a value bound to a graph parameter."""
        node = self.new_uid()
        out = self.new_uid()
        connections = "".join(
            "<connection>%s%s%s</connection>" % (v("identifier", k), v("connRef", n), v("connRefOutput", o))
            for k, (n, o) in (inputs or {}).items())
        parameters = []
        if size is not None:
            parameters.append("<parameter><name v=\"outputsize\"/>%s<paramValue>%s</paramValue></parameter>"
                              % (v("relativeTo", size[0]), v("constantValueInt2", fmt(size[1]))))
        for k, value in (params or {}).items():
            if isinstance(value, Fn):
                body = function_xml(value, self.new_uid)
            elif value[0] == "get":
                kind, identifier = value[1], value[2]
                function = self.new_uid()
                body = ("<dynamicValue>%s<paramNodes><paramNode>%s%s%s<funcDatas><funcData>%s<constantValue>%s"
                        "</constantValue></funcData></funcDatas></paramNode></paramNodes></dynamicValue>"
                        % (v("rootnode", function), v("uid", function), v("function", "get_" + kind),
                           v("type", {"float1": 256, "float4": 2048, "integer1": 16}[kind]), v("name", "get_" + kind),
                           v("constantValueString", identifier)))
            else:
                body = v(value[0], fmt(value[1]) if isinstance(value[1], (list, tuple)) else value[1])
            parameters.append("<parameter>%s%s<paramValue>%s</paramValue></parameter>"
                              % (v("name", k), v("relativeTo", 0), body))
        self.nodes.append(
            "<compNode>%s<compOutputs><compOutput>%s%s</compOutput></compOutputs>%s<compImplementation>"
            "<compFilter>%s<parameters>%s</parameters></compFilter></compImplementation></compNode>"
            % (v("uid", node), v("uid", out), v("comptype", 2 if grey else 1),
               "<connections>%s</connections>" % connections if connections else "", v("filter", name),
               "".join(parameters)))
        return (node, out)

    def output(self, channel, source):
        identifier, usage, components, colorspace, tag = channel
        uid = self.new_uid()
        self.outputs.append(
            "<graphoutput>%s%s<attributes>%s</attributes><usages><usage>%s%s%s</usage></usages>"
            "<group v=\"Material\"/></graphoutput>"
            % (v("identifier", identifier), v("uid", uid), v("label", identifier), v("components", components),
               v("name", usage), v("colorspace", colorspace)))
        node = self.new_uid()
        self.nodes.append(
            "<compNode>%s<connections><connection><identifier v=\"inputNodeOutput\"/>%s%s</connection>"
            "</connections><compImplementation><compOutputBridge>%s</compOutputBridge></compImplementation>"
            "</compNode>" % (v("uid", node), v("connRef", source[0]), v("connRefOutput", source[1]), v("output", uid)))
        self.roots.append("<rootOutput>%s<format v=\"0\"/><mipmaps v=\"0\"/>%s</rootOutput>"
                          % (v("output", uid), v("usertag", tag)))

    def xml(self, category):
        return ("<graph>%s%s<attributes>%s%s%s%s</attributes><paraminputs>%s</paraminputs>"
                "<graphOutputs>%s</graphOutputs><compNodes>%s</compNodes><baseParameters/>"
                "<root><rootOutputs>%s</rootOutputs></root></graph>"
                % (v("identifier", self.identifier), v("uid", self.uid), v("category", category),
                   v("label", self.label), v("description", self.description), v("usertags", self.usertags),
                   "".join(self.inputs), "".join(self.outputs), "".join(self.nodes), "".join(self.roots)))


def package(identifier, file_uid, graphs, category):
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><package>%s<formatVersion v=\"1.1.0.201904\"/>"
            "<updaterVersion v=\"1.1.0.201904\"/>%s<versionUID v=\"1\"/><dependencies><dependency>"
            "<filename v=\"?himself\"/><uid v=\"3000\"/><type v=\"package\"/><fileUID v=\"0\"/>"
            "<versionUID v=\"0\"/></dependency></dependencies><content>%s</content></package>\n"
            % (v("identifier", identifier), v("fileUID", "{5e1d7a30-0000-4000-8000-%012x}" % file_uid),
               "".join(g.xml(category) for g in graphs)))


def specular_channels(g, base, roughness, metallic):
    """The specular/glossiness workflow's channels of the base colour,
    roughness and metallic nodes given: computed only in a project of that
    workflow, as the metallic/roughness ones only in the others."""
    diffuse, specular, glossiness = specular_formulas()
    g.output(SPECULAR_CHANNELS[0], g.processor([base, metallic], diffuse, precise=False))
    g.output(SPECULAR_CHANNELS[1], g.processor([base, metallic], specular, precise=False))
    g.output(SPECULAR_CHANNELS[2], g.processor([roughness], glossiness, grey=True, precise=False))


def normal_format(graph):
    # 0 DirectX (green down), 1 OpenGL; the stack sets it from the workflow.
    graph.integer("normal_format", "Normal Format", 0, 0, 1)


def uniform(graph, value, grey):
    if grey:
        return graph.filter("uniform", params={"colorswitch": ("constantValueBool", 0),
                                               "outputcolor": value}, grey=True)
    return graph.filter("uniform", params={"colorswitch": ("constantValueBool", 1), "outputcolor": value})


def base_material():
    g = Graph("base_material", 10000, "Base Material",
              "Flat material channels set by parameters", FILTER_TAG + ";crucivel::variation::type=material")
    g.color("basecolor", "Base Color", [0.5, 0.5, 0.5, 1.0])
    g.float1("roughness", "Roughness", 0.5)
    g.float1("metallic", "Metallic", 0.0)
    g.float1("height", "Height", 0.5)
    g.float1("ambient_occlusion", "Ambient Occlusion", 1.0)
    # The flat normal reads the same in both normal formats: no
    # "normal_format" here (the cooker drops inputs nothing reads).
    sources = [
        uniform(g, ("get", "float4", "basecolor"), False),
        uniform(g, ("constantValueFloat4", [0.5, 0.5, 1.0, 1.0]), False),
        uniform(g, ("get", "float1", "height"), True),
        uniform(g, ("get", "float1", "roughness"), True),
        uniform(g, ("get", "float1", "metallic"), True),
        uniform(g, ("get", "float1", "ambient_occlusion"), True),
    ]
    for channel, source in zip(CHANNELS, sources):
        g.output(channel, source)
    specular_channels(g, sources[0], sources[3], sources[4])
    return package("base_material", 1, [g], "Material")


# Rec. 709 luma weights: the luminance every photograph filter reads.
LUMA = [0.2126, 0.7152, 0.0722]
# Blur intensities (in pixels of a 256-pixel image; they scale with the
# image): the low-pass of the light equalization, the high-pass of the height
# and the cavity blur of the occlusion. 128 tiled covers the whole image, so
# its result is the image's mean.
LOW_PASS = 16.0
HIGH_PASS = 8.0
CAVITY = 8.0
WHOLE_IMAGE = 128.0
# Smallest luminance divided by: black pictures stay finite.
MIN_LUMINANCE = 1.0 / 512.0
# Smallest coverage (blurred alpha) divided by: far inside a cut-out's
# transparent surround the weighted blur is 0, not a division by 0.
MIN_COVERAGE = 1.0 / 65536.0
# The height is the high-pass over HEIGHT_SPREAD standard deviations of
# itself, through a smooth S-curve onto (0, 1): a photograph's relief spans
# the range and only its rare extremes come near either end. The deviation is
# taken as at least MIN_DEVIATION (about eight grey levels), so a flat, evenly
# lit picture keeps a nearly flat height and so nearly flat normals instead of
# its noise blown up to the full range. Both are measures of the picture, not
# of its pixels, so the height reads the same at any resolution.
HEIGHT_SPREAD = 3.0
MIN_DEVIATION = 1.0 / 32.0


def photo_parameters(g):
    g.float1("light_equalization", "Light Equalization", 1.0)
    g.float1("normal_intensity", "Normal Intensity", 1.0, 0.0, 3.0)
    g.float1("roughness_contrast", "Roughness From Luminance", 0.5, -1.0, 1.0)
    g.float1("ao_strength", "Ambient Occlusion Strength", 3.0, 0.0, 16.0)
    normal_format(g)


def luminance_of(colour):
    return Fn("dot", "float1", a=colour[(0, 1, 2)], b=const(LUMA, "float3"))


def covered_blur(g, value, coverage, intensity):
    """The blur of `value` weighted by `coverage` (the alpha): the mean of
    the covered pixels around; where nothing is covered, 0. Over an opaque
    picture it is the plain blur."""
    weighted = g.blur(g.processor([value, coverage], sample(0, True) * sample(1, True), grey=True), intensity)
    covered = g.blur(coverage, intensity)
    return g.processor([weighted, covered], sample(0, True) / fmax(sample(1, True), MIN_COVERAGE), grey=True)


def photo_channels(g, colour, roughness_of, metallic_of, normal_of=None):
    """The six channels from colour C: baseColor, normal, height, roughness,
    metallic and ambient occlusion. roughness_of(L) and metallic_of(L) give
    the nodes of the roughness below and of the metallic channel."""
    L = g.processor([colour], luminance_of(sample(0)), grey=True)
    # A cut-out's transparent surround is no part of the picture: its
    # colour (black, mostly) would darken the light the equalization divides
    # by and so the whole object.
    coverage = g.processor([colour], sample(0)[3], grey=True)
    low = covered_blur(g, L, coverage, LOW_PASS)
    mean = covered_blur(g, L, coverage, WHOLE_IMAGE)
    c = sample(0)
    equalized = c[(0, 1, 2)] * (sample(2, True) / fmax(sample(1, True), MIN_LUMINANCE))
    rgb = clamp01(lerp(c[(0, 1, 2)], equalized, get("light_equalization")))
    base = g.processor([colour, low, mean], vector(rgb, 1.0), precise=False)
    # The maps made from the photograph's light (height, and through it the
    # normals and the occlusion, and the roughness) read it evened out as the
    # base colour is: a bright spot the base colour loses is no glossy patch
    # or bump either. At equalization 0 this is L itself.
    L = g.processor([L, low, mean],
                    lerp(sample(0, True), sample(0, True) * (sample(2, True) / fmax(sample(1, True), MIN_LUMINANCE)),
                         get("light_equalization")), grey=True)

    high = g.blur(L, HIGH_PASS)
    detail = sample(0, True) - sample(1, True)
    variance = g.blur(g.processor([L, high], detail * detail, grey=True), WHOLE_IMAGE)
    deviation = fmax(Fn("sqrt", "float1", a=fmax(sample(2, True), 0.0)), MIN_DEVIATION)
    height = g.processor([L, high, variance], clamp01(0.5 + 0.5 * tanh(detail / (deviation * HEIGHT_SPREAD))),
                         grey=True)

    opengl = Fn("eq", "bool", a=get("normal_format", "int1"), b=Fn("const_int1", "int1", ("constantValueInt1", "1")))
    normal = g.filter("normal", {"input1": height},
                      {"intensity": get("normal_intensity"), "inversedy": opengl,
                       "input2alpha": ("constantValueBool", 0), "tiling": ("constantValueInt1", 3)})

    r = clamp01(sample(1, True) + get("roughness_contrast") * (0.5 - sample(0, True)))
    rough = g.processor([L, roughness_of(L)], r, grey=True, precise=False)

    cavity = g.blur(height, CAVITY)
    # Only crevices (the height below its surroundings) darken, along a soft
    # curve: half a step of cavity at strength 2 gives one half.
    depth = get("ao_strength") * fmax(sample(1, True) - sample(0, True), 0.0)
    ao = 1.0 / (1.0 + depth * depth)
    occlusion = g.processor([height, cavity], ao, grey=True, precise=False)

    if normal_of is not None:
        normal = normal_of(normal)
    metallic = metallic_of(L)
    for channel, source in zip(CHANNELS, [base, normal, height, rough, metallic, occlusion]):
        g.output(channel, source)
    specular_channels(g, base, rough, metallic)


def image_to_material():
    # The image variant: the photograph "scan1" alone; "input_count" 0 (no
    # photograph) gives a flat grey picture.
    image = Graph("image_to_material_image", 20000, "Image to Material",
                  "Material channels from one photograph", FILTER_TAG + ";crucivel::variation::type=multi")
    scan = image.image_input("scan1", "Scan 1", "scan1", "RGBA", "sRGB")
    image.integer("input_count", "Input Count", 1, 0, 8)
    image.float1("roughness", "Roughness", 0.5)
    image.float1("metallic", "Metallic", 0.0)
    photo_parameters(image)
    present = clamp01(to_float(get("input_count", "int1")))
    colour = image.processor([scan], lerp(const([0.5, 0.5, 0.5, 1.0], "float4"), sample(0), present), precise=False)
    photo_channels(image, colour,
                   lambda L: image.processor([L], get("roughness"), grey=True),
                   lambda L: image.processor([L], get("metallic"), grey=True, precise=False))

    # The material variant: the base colour of the material below, whose
    # roughness and metallic channels it builds on.
    material = Graph("image_to_material_material", 21000, "Image to Material",
                     "Material channels from the base colour of a material",
                     FILTER_TAG + ";crucivel::variation::type=material")
    colour = material.image_input("baseColor", "Base Color", "baseColor", "RGBA", "sRGB")
    roughness = material.image_input("roughness", "Roughness", "roughness", "R", "Raw", grey=True)
    metallic = material.image_input("metallic", "Metallic", "metallic", "R", "Raw", grey=True)
    photo_parameters(material)
    photo_channels(material, colour, lambda L: roughness,
                   lambda L: material.processor([L, metallic], sample(1, True), grey=True, precise=False))
    return package("image_to_material", 2, [image, material], "Photograph")


MAX_COLORS = 8
# The colours the variation starts from, dark to light.
DEFAULT_COLORS = [
    [0.05, 0.04, 0.03, 1.0], [0.25, 0.12, 0.06, 1.0], [0.45, 0.25, 0.12, 1.0], [0.60, 0.42, 0.25, 1.0],
    [0.72, 0.58, 0.40, 1.0], [0.82, 0.72, 0.56, 1.0], [0.90, 0.84, 0.72, 1.0], [0.97, 0.95, 0.90, 1.0],
]


def color_variation():
    """The base colour mapped through a gradient of color_1 to color_n at
    its luminance (the colours evenly spaced from black to white); n = 0
    leaves it as it is. The other channels pass through."""
    g = Graph("color_variation", 30000, "Color Variation", "Recolours a material through a gradient of colours",
              FILTER_TAG + ";crucivel::variation::type=material")
    sources = []
    for identifier, usage, components, colorspace, _ in CHANNELS:
        sources.append(g.image_input(identifier, identifier, usage, components, colorspace, grey=components == "R"))
    g.integer("color_count", "Color Count", 0, 0, MAX_COLORS)
    for k in range(1, MAX_COLORS + 1):
        g.color("color_%d" % k, "Color %d" % k, DEFAULT_COLORS[k - 1])

    c = sample(0)
    n = fmin(fmax(to_float(get("color_count", "int1")), 0.0), float(MAX_COLORS))
    p = clamp01(luminance_of(c)) * fmax(n - 1.0, 1.0)
    i = fmin(Fn("floor", "float1", a=p), fmax(n - 2.0, 0.0))
    j = fmin(i + 1.0, fmax(n - 1.0, 0.0))
    f = clamp01(p - i)

    def colour_at(index):
        chosen = get("color_%d" % MAX_COLORS, "float4")
        for k in range(MAX_COLORS - 1, 0, -1):
            chosen = ifelse(lower(index, k - 0.5), get("color_%d" % k, "float4"), chosen)
        return chosen

    mapped = vector(lerp(colour_at(i), colour_at(j), f)[(0, 1, 2)], c[3])
    base = g.processor([sources[0]], ifelse(lower(n, 0.5), c, mapped), precise=False)
    for channel, source in zip(CHANNELS, [base] + sources[1:]):
        g.output(channel, source)
    specular_channels(g, base, sources[3], sources[4])
    return package("color_variation", 3, [g], "Color")


MAX_SCANS = 8


def radians(degrees):
    return degrees * (3.141592653589793 / 180.0)


def multiangle_to_material():
    """Scans of one surface lit from N = "input_count" azimuths
    phi0 + 360 deg (k - 1) / N at one elevation e (azimuth counter-clockwise
    from the picture's right, 90 deg towards its top). The base colour is the
    scans' mean; from three scans on, the normal is the least-squares
    solution of Lambert's law over the scans' luminances; with fewer the
    mean goes through the one-photograph formulas."""
    g = Graph("multiangle_to_material", 40000, "Multiangle To Material",
              "Material channels from photographs lit from several angles",
              FILTER_TAG + ";crucivel::variation::type=multi")
    scans = [g.image_input("scan%d" % k, "Scan %d" % k, "scan%d" % k, "RGBA", "sRGB") for k in range(1, MAX_SCANS + 1)]
    g.integer("input_count", "Input Count", 4, 0, MAX_SCANS)
    g.float1("light_azimuth", "Light Azimuth", 0.0, 0.0, 360.0)
    g.float1("light_elevation", "Light Elevation", 45.0, 5.0, 85.0)
    g.float1("roughness", "Roughness", 0.5)
    g.float1("metallic", "Metallic", 0.0)
    photo_parameters(g)

    n = fmin(fmax(to_float(get("input_count", "int1")), 1.0), float(MAX_SCANS))
    used = [ifelse(lower(const(k - 0.5), n), const(1.0), const(0.0)) for k in range(1, MAX_SCANS + 1)]

    total = None
    for k in range(MAX_SCANS):
        term = sample(k) * used[k]
        total = term if total is None else total + term
    mean = g.processor(scans, total * (const(1.0) / n))

    def stereo(photo_normal):
        phi0 = get("light_azimuth") * radians(1.0)
        e = get("light_elevation") * radians(1.0)
        sx = sy = sz = None
        for k in range(MAX_SCANS):
            phi = phi0 + const(radians(360.0) * k) / n
            I = luminance_of(sample(k)) * used[k]
            tx, ty = I * Fn("cos", "float1", a=phi), I * Fn("sin", "float1", a=phi)
            sx = tx if sx is None else sx + tx
            sy = ty if sy is None else sy + ty
            sz = I if sz is None else sz + I
        x = sx * (const(2.0) / (n * Fn("cos", "float1", a=e)))
        y = sy * (const(2.0) / (n * Fn("cos", "float1", a=e)))
        z = sz / (n * Fn("sin", "float1", a=e))
        v3 = vector(vector(x, y), z)
        length = Fn("sqrt", "float1", a=Fn("dot", "float1", a=v3, b=v3))
        unit = ifelse(lower(length, 1e-6), const([0.0, 0.0, 1.0], "float3"), v3 * (const(1.0) / length))
        # Least squares gives y towards the picture's top (OpenGL); DirectX
        # points it down.
        opengl = Fn("eq", "bool", a=get("normal_format", "int1"), b=Fn("const_int1", "int1", ("constantValueInt1", "1")))
        flip = ifelse(opengl, const([1.0, 1.0, 1.0], "float3"), const([1.0, -1.0, 1.0], "float3"))
        encoded = vector(unit * flip * 0.5 + 0.5, 1.0)
        solved = g.processor(scans, encoded)
        return g.processor([solved, photo_normal], ifelse(lower(n, 2.5), sample(1), sample(0)))

    photo_channels(g, mean,
                   lambda L: g.processor([L], get("roughness"), grey=True),
                   lambda L: g.processor([L], get("metallic"), grey=True, precise=False),
                   stereo)
    return package("multiangle_to_material", 4, [g], "Photograph")


PACKAGES = {
    "base_material.vgr": base_material,
    "image_to_material.vgr": image_to_material,
    "color_variation.vgr": color_variation,
    "multiangle_to_material.vgr": multiangle_to_material,
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "content",
                                                                   "filters")
    os.makedirs(folder, exist_ok=True)
    for name, build in PACKAGES.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            out.write(build())


if __name__ == "__main__":
    main()
