/*
 * Rewrites existing package content in two steps: one turns escaped angle brackets back into plain
 * ones, the other strips cached values from curve keys. The text step walks the object tree in
 * pass 1 and hands descriptions, user tags of graphs and GUI names to a shared in-place decoder.
 * The curve step runs in pass 0 through a visitor whose counters add up over one run and then feed
 * the report, so a visitor serves for a single run.
 */
#include "vgrdatacontrol/updaters/PackageUpdatersCleanup.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/GUIObject.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"
#include "vgrdatacontrol/packages/PackageTreeUtils.h"

#include <QCoreApplication>

namespace Tev::VGRDataControl {

using Tev::Core::Report;
using namespace Tev::VGRData::Content;

namespace {

// Works on a copy and writes it back only if the decoder changed something, so attributes without
// escaped brackets are not set again.
void unescape(Tev::Data::Attribute<std::string>& attribute)
{
    std::string text = attribute.value();
    if (PackageUpdater20171::unescapeAngleBrackets(text))
        attribute.fromString(text);
}

bool isCachedKeyValue(const std::string& name)
{
    return name == "cachedPosition" || name == "cachedLeft" || name == "cachedRight";
}

} // namespace

RemoveCurveDataVisitor::RemoveCurveDataVisitor(Package* package) : DataVisitor(package, {}) {}

// Counts at three levels by passing a flag upwards: a key that loses all three cached values
// counts once. A filter with two curves, where three keys of the first held cached values and the
// second had none, adds 3 keys, 1 curve and 1 node.
void RemoveCurveDataVisitor::visitCurveFilter(CompFilter* filter)
{
    bool filterChanged = false;
    for (std::size_t array = 0; array < filter->paramsArrays.count(); ++array) {
        ParamsArray* curve = filter->paramsArrays.elementAt(array);
        bool curveChanged = false;
        for (std::size_t cell = 0; cell < curve->paramsArrayCells.count(); ++cell) {
            auto& parameters = curve->paramsArrayCells.elementAt(cell)->parameters;
            bool keyChanged = false;
            std::size_t index = 0;
            // The index moves on only past a kept parameter; after a removal the next one has slid
            // into the same position and must be tested there.
            while (index < parameters.count()) {
                if (isCachedKeyValue(parameters.elementAt(index)->name.value())) {
                    parameters.takeWithoutHistory(index);
                    keyChanged = true;
                } else {
                    ++index;
                }
            }
            if (keyChanged)
                ++m_keys;
            curveChanged = curveChanged || keyChanged;
        }
        if (curveChanged)
            ++m_curves;
        filterChanged = filterChanged || curveChanged;
    }
    if (filterChanged)
        ++m_nodes;
}

// 1.1.0.20171

PackageUpdater20171::PackageUpdater20171(const Version& version, int flags) : BaseUpdater(version, flags) {}

QString PackageUpdater20171::title() const
{
    return objectText("Fix angle-brackets double-escaping in VGR files");
}

QString PackageUpdater20171::description() const
{
    return objectText("Remove the extra \"&amp;\" from some string field in the VGR");
}

bool PackageUpdater20171::unescapeAngleBrackets(std::string& text)
{
    // Text with neither sequence is left untouched and reported as unchanged, which spares the
    // caller a write.
    if (text.find("&lt;") == std::string::npos && text.find("&gt;") == std::string::npos)
        return false;
    std::string result;
    result.reserve(text.size());
    // A single pass over the source, so produced characters are never decoded again: "a &lt; b"
    // becomes "a < b", while other entities are copied as they stand. Near the end, compare sees
    // fewer than four characters and simply finds them unequal.
    for (std::size_t index = 0; index < text.size();) {
        if (text.compare(index, 4, "&lt;") == 0) {
            result += '<';
            index += 4;
        } else if (text.compare(index, 4, "&gt;") == 0) {
            result += '>';
            index += 4;
        } else {
            result += text[index++];
        }
    }
    text = std::move(result);
    return true;
}

bool PackageUpdater20171::update(int pass, Package* package, const QString&, QSharedPointer<Report>&,
                                 Tev::Core::ProgressCB*)
{
    if (pass != 1)
        return true;
    visitObjectTree(
        package,
        [](Tev::Data::BaseObject* object) {
            // An object is handled as attributes or as a GUI object; anything else passes through
            // unchanged.
            if (auto* attributes = dynamic_cast<Attributes*>(object)) {
                unescape(attributes->description);
                // Only a graph's user tags were escaped twice.
                if (dynamic_cast<Graph*>(attributes->parent()))
                    unescape(attributes->usertags);
            } else if (auto* guiObject = dynamic_cast<GUIObject*>(object)) {
                unescape(guiObject->GUIName);
            }
            return true;
        },
        PostOrder);
    return true;
}

// 1.1.0.20172

PackageUpdater20172::PackageUpdater20172(const Version& version, int flags) : BaseUpdater(version, flags) {}

QString PackageUpdater20172::title() const
{
    return objectText("Remove unneeded data in curve nodes");
}

QString PackageUpdater20172::description() const
{
    return objectText("Remove the cachedPosition, cachedLeft and cachedRight attributes in the VGR");
}

bool PackageUpdater20172::update(int pass, Package* package, const QString&, QSharedPointer<Report>& item,
                                 Tev::Core::ProgressCB*)
{
    if (pass != 0)
        return true;
    if (!package)
        return false;
    RemoveCurveDataVisitor visitor(package);
    visitor.run();
    // The translation call fills %n from the key count and picks the plural form; curves and nodes
    // then fill %1 and %2. A run that removed nothing adds no report line.
    if (item && visitor.keys() > 0)
        item->addChild(QCoreApplication::translate("QObject", "%n keys changed in %1 curves in %2 nodes", nullptr,
                                                   visitor.keys())
                           .arg(visitor.curves())
                           .arg(visitor.nodes()),
                       0);
    return true;
}

} // namespace Tev::VGRDataControl
