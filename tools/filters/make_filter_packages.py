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


def v(tag, value):
    return "<%s v=%s/>" % (tag, quoteattr(str(value)))


def fmt(values):
    return " ".join(repr(float(x)) if isinstance(x, float) else str(x) for x in values)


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

    def image_input(self, identifier, label, usage, components, colorspace, grey=False):
        uid = self.new_uid()
        self.inputs.append(
            "<paraminput>%s%s<attributes>%s</attributes><usages><usage>%s%s%s</usage></usages>"
            "<isConnectable v=\"1\"/>%s<defaultWidget><name v=\"\"/><options></options></defaultWidget></paraminput>"
            % (v("identifier", identifier), v("uid", uid), v("label", label), v("components", components),
               v("name", usage), v("colorspace", colorspace), v("type", 2 if grey else 1)))
        node = self.new_uid()
        out = self.new_uid()
        self.nodes.append(
            "<compNode>%s<compOutputs><compOutput>%s%s</compOutput></compOutputs><compImplementation>"
            "<compInputBridge>%s<parameters/></compInputBridge></compImplementation></compNode>"
            % (v("uid", node), v("uid", out), v("comptype", 2 if grey else 1), v("entry", uid)))
        return (node, out)

    # Nodes ----------------------------------------------------------------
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
            if value[0] == "get":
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
                "<graphOutputs>%s</graphOutputs><compNodes>%s</compNodes><baseParameters>"
                "<parameter><name v=\"outputsize\"/><relativeTo v=\"0\"/><paramValue>"
                "<constantValueInt2 v=\"8 8\"/></paramValue></parameter></baseParameters>"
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
    return package("base_material", 1, [g], "Material")


PACKAGES = {
    "base_material.vgr": base_material,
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
