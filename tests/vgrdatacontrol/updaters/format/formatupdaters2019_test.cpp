// The settings-tree updaters: 1.1.0.201804 (options to tree), 1.1.0.201901
// (baking property names) and 1.1.0.201902 (connectable inputs).
#include "UpdaterCaseTable.h"

using namespace Tev::Test;

namespace {

// The name may be a path: for option("a/b", "1") the 201804 cases expect a list "a" holding a leaf
// "b" with the value 1.
QByteArray option(const QByteArray& name, const QByteArray& value)
{
    return "<option><name v=\"" + name + "\"/><value v=\"" + value + "\"/></option>";
}

// The tag carries the kind of the value, "treestr" for plain text and "treeurl" for a URL, so a
// test can tell the two apart even when name and value are equal.
QByteArray leaf(const QByteArray& tag, const QByteArray& name, const QByteArray& value)
{
    return "<" + tag + "><name v=\"" + name + "\"/><value v=\"" + value + "\"/></" + tag + ">";
}

// The children go into an inner "tree" and not directly under the "treelist", so every level of a
// path adds two elements to the XML.
QByteArray list(const QByteArray& name, const QByteArray& nodes)
{
    return "<treelist><name v=\"" + name + "\"/><tree>" + nodes + "</tree></treelist>";
}

// The unnamed outermost level, which takes the place of "options" in its container.
QByteArray tree(const QByteArray& nodes)
{
    return "<tree>" + nodes + "</tree>";
}

// One line per document, whatever the number of containers: the case with three converted
// "options" elements expects this same single entry.
const QStringList kMovedToTree{QStringLiteral("1|The options have been moved into a settings tree")};

// One baker of a resource: its identifier, then one property list per
// (id, values) pair.
QByteArray baker(const QByteArray& identifier, const QList<QPair<QByteArray, QByteArray>>& properties,
                 const QByteArray& converter = "imagemeshconverter")
{
    // Collects one numbered list per property; the lists become the content of "properties"
    // further down.
    QByteArray lists;
    int index = 0;
    for (const auto& property : properties) {
        QByteArray values;
        // Commas separate several values of one property, each becoming a leaf named "value":
        // "1012,1001" gives two leaves under the same id.
        for (const QByteArray& value : property.second.split(','))
            values += leaf("treestr", "value", value);
        // The list is named by its position, counted from 0, and the id leaf comes before the
        // values. The expected documents are built here too, so this order applies to both sides
        // of a comparison.
        lists += list(QByteArray::number(index++), leaf("treestr", "id", property.first) + values);
    }
    // The resulting path is "0", then the converter, then "properties", then the number of the
    // property. The identifier is a sibling of the converter list, one level above the properties
    // whose new names depend on it.
    return inContent("<resource><identifier v=\"baked\"/>" +
                     tree(list("0", leaf("treestr", "identifier", identifier) +
                                        list(converter, list("properties", lists)))) +
                     "</resource>");
}

const QStringList kRenamed{QStringLiteral("1|The baking property names have been updated")};

// Shared by the three instantiations below, whose prefixes keep their tests apart.
class TreeUpdaterCases : public ::testing::TestWithParam<UpdaterCase> {};

TEST_P(TreeUpdaterCases, RewritesAndReports)
{
    checkCase(GetParam());
}

// Paths with a common start share a list, so "a/b" and "a/c" end up under one "a". Empty segments
// are kept: "a//b" gives "a", then a list with an empty name, then "b". "BakingDependencyUrl"
// becomes a "treeurl" only at the top level; below "x" it is a "treestr". The new tree goes to the
// end of its container, after "map" and "widget", and two "options" merge into one tree, but a
// tree that was there before is left alone. Dropping an empty "options" is still reported.
INSTANTIATE_TEST_SUITE_P(
    OptionsToTree, TreeUpdaterCases,
    ::testing::Values(
        UpdaterCase{"PathsBecomeLists", 201804,
                    inContent("<resource><identifier v=\"r\"/><options>" + option("a/b", "1") + option("a/c", "2") +
                              option("d", "3") + "</options></resource>"),
                    inContent("<resource><identifier v=\"r\"/>" +
                              tree(list("a", leaf("treestr", "b", "1") + leaf("treestr", "c", "2")) +
                                   leaf("treestr", "d", "3")) +
                              "</resource>"),
                    kMovedToTree,
                    {}},
        UpdaterCase{"UrlLeafAndEmptySegments", 201804,
                    inContent("<mdlgraph><options>" + option("BakingDependencyUrl", "u") +
                              option("x/BakingDependencyUrl", "w") + option("a//b", "1") + option("", "e") +
                              "</options></mdlgraph>"),
                    inContent("<mdlgraph>" +
                              tree(leaf("treeurl", "BakingDependencyUrl", "u") +
                                   list("x", leaf("treestr", "BakingDependencyUrl", "w")) +
                                   list("a", list("", leaf("treestr", "b", "1"))) + leaf("treestr", "", "e")) +
                              "</mdlgraph>"),
                    kMovedToTree,
                    {}},
        // Every direct "options" is converted; one of a nested object stays,
        // and an option-map entry is a container of its own.
        UpdaterCase{"EveryDirectOptionsButNoDeeperOnes", 201804,
                    inContent("<resourceScene><options>" + option("p", "1") + "</options><options>" +
                              option("q", "2") +
                              "</options><map><optionsByUrlMapEntry><url v=\"u\"/><options>" + option("k", "3") +
                              "</options></optionsByUrlMapEntry></map><widget><options>" + option("z", "9") +
                              "</options></widget></resourceScene>"),
                    inContent("<resourceScene><map><optionsByUrlMapEntry><url v=\"u\"/>" +
                              tree(leaf("treestr", "k", "3")) + "</optionsByUrlMapEntry></map><widget><options>" +
                              option("z", "9") + "</options></widget>" +
                              tree(leaf("treestr", "p", "1") + leaf("treestr", "q", "2")) + "</resourceScene>"),
                    kMovedToTree,
                    {}},
        UpdaterCase{"EmptyOptionsAreDropped", 201804, inContent("<resource><uid v=\"1\"/><options/></resource>"),
                    inContent("<resource><uid v=\"1\"/></resource>"), kMovedToTree, {}},
        UpdaterCase{"ExistingTreeGetsASecondOne", 201804,
                    inContent("<resource>" + tree(leaf("treestr", "o", "1")) + "<options>" + option("n", "2") +
                              "</options></resource>"),
                    inContent("<resource>" + tree(leaf("treestr", "o", "1")) + tree(leaf("treestr", "n", "2")) +
                              "</resource>"),
                    kMovedToTree,
                    {}},
        UpdaterCase{"GraphOptionsAreNoContainer", 201804,
                    inContent("<graph><options>" + option("export/x", "1") + "</options></graph>"), {}, {}, {}}),
    caseName);

// The new name can depend on the baker: "InvertGreen" becomes "Additional.InvertGreen" for ambient
// occlusion, "Detail.Texture.IsNormalMap" for a transferred texture, and stays as it is for a
// height map. A suffix such as "[1]" does not prevent the match. Tile numbers count from 1001 in
// rows of ten: 1012 is 11 further, so column 1 and row 1, "1x1". 999, 70000 and "abc" give
// "-1x-1". When "UVMax" is dropped, the list after it keeps its name "1" and is not renumbered.
INSTANTIATE_TEST_SUITE_P(
    BakingPropertyNames, TreeUpdaterCases,
    ::testing::Values(
        UpdaterCase{"InvertGreenOfAnAmbientOcclusionBaker", 201901,
                    baker("Ambient Occlusion Map from Mesh [1]", {{"InvertGreen", "true"}, {"MaxDepth", "0.5"}}),
                    baker("Ambient Occlusion Map from Mesh [1]",
                          {{"Additional.InvertGreen", "true"}, {"Detail.MaxDepth", "0.5"}}),
                    kRenamed,
                    {}},
        UpdaterCase{"BakerDependentNames", 201901,
                    baker("Transferred Texture from Mesh", {{"InvertGreen", "1"}, {"NormalMap", "n.png"}}),
                    baker("Transferred Texture from Mesh",
                          {{"Detail.Texture.IsNormalMap", "1"}, {"Detail.Texture.TextureFileName", "n.png"}}),
                    kRenamed,
                    {}},
        UpdaterCase{"MaximizeRangeOfAHeightBaker", 201901,
                    baker("Height Map from Mesh [3]", {{"MaximizeRange", "1"}}, "vectorialmeshconverter"),
                    baker("Height Map from Mesh [3]", {{"Detail.Distance.MaximizeRange", "1"}},
                          "vectorialmeshconverter"),
                    kRenamed,
                    {}},
        UpdaterCase{"InvertGreenOfAHeightBakerStays", 201901,
                    baker("Height Map from Mesh", {{"InvertGreen", "true"}}), {}, {}, {}},
        UpdaterCase{"UdimNumbersBecomeTiles", 201901,
                    baker("Normal Map from Mesh", {{"AbstractMapBaker.UDIMNumber", "1012,1001,999,70000,abc"}}),
                    baker("Normal Map from Mesh", {{"Common.UVTile", "1x1,0x0,-1x-1,-1x-1,-1x-1"}}),
                    kRenamed,
                    {}},
        UpdaterCase{"UVMaxIsDroppedWhenSomethingElseChanges", 201901,
                    baker("Curvature", {{"AbstractMapBaker.UVMax", "1"}, {"MaxDepth", "2"}}),
                    inContent("<resource><identifier v=\"baked\"/>" +
                              tree(list("0", leaf("treestr", "identifier", "Curvature") +
                                                 list("imagemeshconverter",
                                                      list("properties", list("1", leaf("treestr", "id",
                                                                                        "Detail.MaxDepth") +
                                                                                       leaf("treestr", "value",
                                                                                            "2")))))) +
                              "</resource>"),
                    kRenamed,
                    {}},
        UpdaterCase{"UVMaxAloneDoesNotRewrite", 201901, baker("Curvature", {{"AbstractMapBaker.UVMax", "1"}}), {},
                    {}, {}},
        UpdaterCase{"OtherListsAreNoConverters", 201901,
                    baker("Curvature", {{"MaxDepth", "2"}}, "converters"), {}, {}, {}}),
    caseName);

// Reported once per document: the case below marks two inputs and expects one entry.
const QStringList kConnectable{QStringLiteral("1|The image inputs have been marked as connectable")};

// The extra XML goes last, after "type", which is where the updater is expected to add its flag.
// The type is also part of the identifier, so inputs of different types stay distinct within a
// graph.
QByteArray input(const QByteArray& type, const QByteArray& extra = {})
{
    return "<paraminput><identifier v=\"i" + type + "\"/><type v=\"" + type + "\"/>" + extra + "</paraminput>";
}

// Types "1" and "2" get the flag and "256" does not. "01" stays unmarked as well, which shows that
// the type is compared as text: read as a number it would equal 1. With no input of a matching
// type the updater reports nothing.
INSTANTIATE_TEST_SUITE_P(
    ConnectableInputs, TreeUpdaterCases,
    ::testing::Values(UpdaterCase{"ImageInputsOnly", 201902,
                                  inContent("<graph><paraminputs>" + input("1") + input("2") + input("256") +
                                            input("01") + "</paraminputs></graph>"),
                                  inContent("<graph><paraminputs>" + input("1", "<isConnectable v=\"1\"/>") +
                                            input("2", "<isConnectable v=\"1\"/>") + input("256") + input("01") +
                                            "</paraminputs></graph>"),
                                  kConnectable,
                                  {}},
                      UpdaterCase{"NoImageInput", 201902,
                                  inContent("<graph><paraminputs>" + input("256") + "</paraminputs></graph>"), {}, {},
                                  {}}),
    caseName);

} // namespace
