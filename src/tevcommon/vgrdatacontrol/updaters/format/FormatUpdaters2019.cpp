/*
 * Rewrites the package document for two format versions. The first finds the tree lists of the
 * mesh converters, reads the baker's name from an identifier leaf near each, and renames the
 * property ids below the list, by a fixed table where it can and by baker otherwise. One property
 * also gets its UDIM numbers turned into tile text, and another is dropped with its list. The
 * second version flags graph inputs of two types. Both rewrite() methods return false and report
 * nothing when their helper counted no change. Element handles share the document's nodes, so an
 * edit through a copied handle reaches the document.
 */
#include "vgrdatacontrol/updaters/format/FormatUpdaters2019.h"

#include "core/values/UVTile.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"

namespace Tev::VGRDataControl {

using Tev::Core::Report;

namespace {

// The title and description of 201901 keep the disambiguation under which
// they were first written.
const char* const kDisambiguation201901 = "Qmx::Core::VGRFormatUpdater201807";
const char* const kDisambiguation201902 = "Qmx::Core::VGRFormatUpdater201902";

// Decides by the value of the list's own 'name', compared exactly and with case.
// renameBakingProperties() passes over tree lists with another name.
bool isConverterList(const QDomElement& treeList)
{
    const QString name = childValue(treeList, QStringLiteral("name"));
    return name == QLatin1String("imagemeshconverter") || name == QLatin1String("vectorialmeshconverter");
}

// The tree leaves below `root` whose name is `name`, in document order.
QList<QDomElement> namedLeaves(const QDomNode& root, const QString& name)
{
    // The result is a separate list of handles, so a caller may remove nodes while looping over
    // it. A handle to a removed leaf can still be used, but the leaf is no longer attached to the
    // document.
    QList<QDomElement> result;
    for (const QDomElement& leaf : elementsByTag(root, QStringLiteral("treestr"))) {
        if (childValue(leaf, QStringLiteral("name")) == name)
            result.append(leaf);
    }
    return result;
}

// Searches from the parent of the list, so an identifier leaf beside the list is found, not just
// one inside it; the first match wins. Without any identifier the name is empty and matches no
// baker, which leaves only the changes that do not depend on the baker.
QString converterIdentifier(const QDomElement& converterList)
{
    const QList<QDomElement> identifiers = namedLeaves(converterList.parentNode(), QStringLiteral("identifier"));
    if (identifiers.isEmpty())
        return {};
    const QString text = childValue(identifiers.first(), QStringLiteral("value"));
    // Baker names are later compared whole, so a bracketed suffix has to go: "Curvature [2]" has "
    // [" at position 9 and gives "Curvature". Text without " [" is used as it is.
    const int bracket = text.indexOf(QLatin1String(" ["));
    return bracket < 0 ? text : text.left(bracket);
}

bool isOneOf(const QString& text, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (text == QLatin1String(name))
            return true;
    }
    return false;
}

// The new id of a property whose name depends on the baker; empty when it keeps its id.
QString bakerDependentId(const QString& id, const QString& converter)
{
    // Names match whole, which keeps "Curvature" apart from "Curvature Map from Mesh": the first
    // gives InvertGreen a new id, the second gives one to MaximizeRange. A known id with a baker
    // outside its lists falls through to the empty result at the end.
    if (id == QLatin1String("InvertGreen")) {
        if (isOneOf(converter, {"Ambient Occlusion", "Ambient Occlusion Map from Mesh", "Curvature",
                                "World Space Normals", "World Space Direction"}))
            return QStringLiteral("Additional.InvertGreen");
        if (converter == QLatin1String("Transferred Texture from Mesh"))
            return QStringLiteral("Detail.Texture.IsNormalMap");
        if (isOneOf(converter, {"Bent Normals Map from Mesh", "Normal Map from Mesh"}))
            return QStringLiteral("Detail.NormalCommon.InvertGreen");
    } else if (id == QLatin1String("NormalMap")) {
        if (isOneOf(converter, {"Ambient Occlusion", "Ambient Occlusion Map from Mesh", "Bent Normals Map from Mesh",
                                "Curvature", "Normal Map from Mesh", "World Space Direction", "World Space Normals"}))
            return QStringLiteral("Additional.NormalMap");
        if (converter == QLatin1String("Transferred Texture from Mesh"))
            return QStringLiteral("Detail.Texture.TextureFileName");
    } else if (id == QLatin1String("MaximizeRange")) {
        if (converter == QLatin1String("Curvature Map from Mesh"))
            return QStringLiteral("Detail.Curvature.MaximizeRange");
        if (isOneOf(converter, {"Height Map from Mesh", "Thickness Map from Mesh"}))
            return QStringLiteral("Detail.Distance.MaximizeRange");
    }
    return {};
}

// UDIM numbers start at 1001 and run in rows of ten tiles: 1001 gives u 0 and v 0, while 1012 has
// offset 11 and gives u 1 and v 1. Text that is no number, a number above 65535 or one below 1001
// leaves both coordinates at -1.
QString uvTileOfUdim(const QString& text)
{
    bool ok = false;
    const unsigned int udim = text.toUShort(&ok);
    Tev::Core::UVTileCoordinate tile{-1, -1};
    // The lower bound is tested before the subtraction because that is unsigned: 1000 - 1001 would
    // wrap to a huge offset instead of going negative.
    if (ok && udim >= 1001) {
        tile.u = static_cast<int32_t>((udim - 1001) % 10);
        tile.v = static_cast<int32_t>((udim - 1001) / 10);
    }
    return QString::fromStdString(Tev::Core::UVTile::toString(tile));
}

// Climbs the parents until it meets `ancestor` or runs out of nodes; a node counts as below
// itself. A leaf inside a removed subtree still has parents of its own, so testing its direct
// parent would not show the removal. The climb does, as it ends at the top of the removed part
// without meeting `ancestor`.
bool isAttachedBelow(QDomNode node, const QDomNode& ancestor)
{
    for (; !node.isNull(); node = node.parentNode()) {
        if (node == ancestor)
            return true;
    }
    return false;
}

// Returns the number of values rewritten. None of the new ids is also an old id handled here, so
// an entry visited twice, for instance when one converter list lies inside another, is not renamed
// again.
int renameConverterProperties(const QDomElement& converterList)
{
    int count = 0;
    const QString converter = converterIdentifier(converterList);
    const auto& renames = VGRFormatUpdater201901::bakingPropertyRenames();
    for (const QDomElement& entry : namedLeaves(converterList, QStringLiteral("id"))) {
        // A removed property list takes its entries with it.
        if (!isAttachedBelow(entry, converterList))
            continue;
        QDomElement value = entry.firstChildElement(QStringLiteral("value"));
        const QString id = PackageXmlUtils::value(value);
        // The table is asked first, and a hit ends the work on this entry. The ids handled further
        // down are not keys of the table; adding one of them there would switch off its rule
        // below.
        const auto rename = renames.find(id);
        if (rename != renames.end()) {
            PackageXmlUtils::setValue(value, rename->second);
            ++count;
            continue;
        }
        const QString dependent = bakerDependentId(id, converter);
        if (!dependent.isEmpty()) {
            PackageXmlUtils::setValue(value, dependent);
            ++count;
        } else if (id == QLatin1String("AbstractMapBaker.UDIMNumber")) {
            PackageXmlUtils::setValue(value, QStringLiteral("Common.UVTile"));
            ++count;
            // The number is looked up in the 'value' leaves under the parent of the id leaf. It
            // has to be converted in the same step as the rename, because once the id has changed
            // this branch no longer recognises the property. A property with one such leaf adds 2
            // to the count.
            for (const QDomElement& valueEntry : namedLeaves(entry.parentNode(), QStringLiteral("value"))) {
                QDomElement tile = valueEntry.firstChildElement(QStringLiteral("value"));
                PackageXmlUtils::setValue(tile, uvTileOfUdim(PackageXmlUtils::value(tile)));
                ++count;
            }
        } else if (id == QLatin1String("AbstractMapBaker.UVMax")) {
            // Dropped without counting: on its own it does not make the file change.
            QDomNode propertyList = entry.parentNode().parentNode();
            // The node removed is two levels above the id leaf, so other entries it holds
            // disappear with it. They are still in the list being looped over, which is why each
            // entry is tested for attachment first.
            propertyList.parentNode().removeChild(propertyList);
        }
    }
    return count;
}

} // namespace

// 1.1.0.201901

VGRFormatUpdater201901::VGRFormatUpdater201901(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater201901::title() const
{
    return objectText("Baking property names update.", kDisambiguation201901);
}

QString VGRFormatUpdater201901::description() const
{
    return objectText("Changes old baking property names into a more coherent naming convention.",
                      kDisambiguation201901);
}

QString VGRFormatUpdater201901::parseFailureText(int line, int column, const QString& message) const
{
    return inlineParseFailureText(objectText("Xml error (line=%1, column=%2):\n%3", "Xml"), line, column, message);
}

QString VGRFormatUpdater201901::writeFailureText() const
{
    return objectText("Failed to set device content", "Qmx::Core");
}

// The table is built once, on the first call, and later calls share it, so the returned reference
// stays valid until the program ends.
const std::map<QString, QString>& VGRFormatUpdater201901::bakingPropertyRenames()
{
    static const std::map<QString, QString> renames = [] {
        const char* const rows[][2] = {
            {"AbstractMapBaker.OutputSize", "Common.OutputSize"},
            {"AbstractMapBaker.UVSet", "Common.UVSet"},
            {"AbstractMapBaker.DilationWidth", "Common.DilationWidth"},
            {"AbstractMapBaker.ApplyDiffusion", "Common.ApplyDiffusion"},
            {"FilterMethod", "Detail.FilterMethod"},
            {"IgnoreBackface", "Detail.IgnoreBackface"},
            {"InvertSkewCorrection", "Detail.InvertSkewCorrection"},
            {"UseLowPolyAsHighPoly", "Detail.LowAsHigh"},
            {"MaxDepth", "Detail.MaxDepth"},
            {"MaxHeight", "Detail.MaxHeight"},
            {"RelativeScale", "Detail.RelativeScale"},
            {"SkewCorrection", "Detail.SkewCorrection"},
            {"SkewMap", "Detail.SkewMap"},
            {"SmoothNormals", "Detail.SmoothNormals"},
            {"SubSampling", "Detail.SubSampling"},
            {"UseCage", "Detail.UseCage"},
            {"NormalWP", "Additional.NormalWorldSpace"},
            {"ResultType", "Detail.NormalCommon.ResultType"},
            {"Distribution", "Detail.SecondaryCommon.Distribution"},
            {"FilterMethodSecondary", "Detail.SecondaryCommon.FilterMethodSecondary"},
            {"IgnoreBackfaceSecondary", "Detail.SecondaryCommon.IgnoreBackfaceSecondary"},
            {"MaxDistance", "Detail.SecondaryCommon.MaxDistance"},
            {"MaxDistanceRelativeScale", "Detail.SecondaryCommon.MaxDistanceRelativeScale"},
            {"MinDistance", "Detail.SecondaryCommon.MinDistance"},
            {"NbSecondary", "Detail.SecondaryCommon.NbSecondary"},
            {"Spread", "Detail.SecondaryCommon.Spread"},
            {"Axis", "Position.Axis"},
            {"Mode", "Position.Mode"},
            {"Normalization", "Position.Normalization"},
            {"NormalizationScale", "Position.NormalizationScale"},
            {"SeAOMapBaker.DistanceFade", "SeAO.DistanceFade"},
            {"SeAOMapBaker.ErrorBias", "SeAO.ErrorBias"},
            {"SeAOMapBaker.InvertNormals", "SeAO.InvertNormals"},
            {"SeAOMapBaker.Quality", "SeAO.Quality"},
            {"SeAOMapBaker.UseNeighbors", "SeAO.UseNeighbors"},
            {"Attenuation", "Detail.AO.Attenuation"},
            {"CurvatureMapBaker.CurvMult", "Curvature.CurvMult"},
            {"CurvatureMapBaker.EnableSeams", "Curvature.EnableSeams"},
            {"CurvatureMapBaker.PerVertex", "Curvature.PerVertex"},
            {"CurvatureMapBaker.SeamsPower", "Curvature.SeamsPower"},
            {"Intensity", "Detail.Curvature.Intensity"},
            {"SoftSaturate", "Detail.Curvature.SoftSaturate"},
            {"ColorSource", "Detail.Color.ColorSource"},
            {"ColorGenerator", "Detail.Color.ColorGenerator"},
            {"BakeType", "NWS.BakeType"},
            {"FilteringMode", "Detail.Texture.FilteringMode"},
            {"HighPolyUVSet", "Detail.Texture.HighPolyUVSet"},
            {"TextureFileName", "Detail.Texture.TextureFileName"},
            {"VectorialMeshConverter.ColorMode", "UV2Svg.ColorMode"},
            {"VectorialMeshConverter.Padding", "UV2Svg.Padding"},
            {"ConstDirection", "WorldDirection.ConstDirection"},
            {"DirectionMap", "WorldDirection.DirectionMap"},
            {"WorldDirectionX", "WorldDirection.X"},
            {"WorldDirectionY", "WorldDirection.Y"},
            {"WorldDirectionZ", "WorldDirection.Z"},
        };
        std::map<QString, QString> table;
        // emplace() keeps the first row for a key, so repeating an old id further down with
        // another new id would have no effect.
        for (const auto& row : rows)
            table.emplace(QString::fromLatin1(row[0]), QString::fromLatin1(row[1]));
        return table;
    }();
    return renames;
}

// Returns the total over all converter lists; 0 tells rewrite() that there is nothing to report.
int VGRFormatUpdater201901::renameBakingProperties(QDomDocument& document)
{
    int count = 0;
    // Property lists are never converter lists, so removing one does not
    // change which converter lists there are.
    for (const QDomElement& treeList : elementsByTag(document, QStringLiteral("treelist"))) {
        // The tree lists were gathered before any change, so one that sat inside a property list
        // dropped meanwhile still comes up here. The climb to the document node filters it out,
        // and its entries are neither renamed nor counted.
        if (isConverterList(treeList) && isAttachedBelow(treeList, document))
            count += renameConverterProperties(treeList);
    }
    return count;
}

bool VGRFormatUpdater201901::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    if (renameBakingProperties(document) == 0)
        return false;
    // The report is optional. One entry stands for all renames, however many there were.
    if (item)
        item->addChild(objectText("The baking property names have been updated"), 1);
    return true;
}

// 1.1.0.201902

VGRFormatUpdater201902::VGRFormatUpdater201902(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater201902::title() const
{
    return objectText("Support numeric input nodes.", kDisambiguation201902);
}

QString VGRFormatUpdater201902::description() const
{
    return objectText("Add a new boolean attribute 'isConnectable' on 'paraminput' to indicate whether it's a tweak "
                      "or an input node.",
                      kDisambiguation201902);
}

QString VGRFormatUpdater201902::parseFailureText(int line, int column, const QString& message) const
{
    return inlineParseFailureText(objectText("Xml error (line=%1, column=%2):\n%3"), line, column, message);
}

QString VGRFormatUpdater201902::writeFailureText() const
{
    return objectText("Failed to set device content");
}

// Returns true if at least one input was flagged. Inputs of other types get no flag at all rather
// than one set to "0".
bool VGRFormatUpdater201902::addConnectableFlags(QDomDocument& document)
{
    bool added = false;
    // Taken by value because the loop needs a handle it can change; the node behind it is still
    // the document's own.
    for (QDomElement input : elementsByTag(document, QStringLiteral("paraminput"))) {
        const QString type = childValue(input, QStringLiteral("type"));
        // Colour and greyscale images are fed by connections.
        if (type == QLatin1String("1") || type == QLatin1String("2")) {
            appendValueElement(document, input, QStringLiteral("isConnectable"), QStringLiteral("1"));
            added = true;
        }
    }
    return added;
}

bool VGRFormatUpdater201902::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    if (!addConnectableFlags(document))
        return false;
    if (item)
        item->addChild(objectText("The image inputs have been marked as connectable"), 1);
    return true;
}

} // namespace Tev::VGRDataControl
