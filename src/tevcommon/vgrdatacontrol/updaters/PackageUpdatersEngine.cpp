/*
 * Adapts node data to changed library graphs and engine parameters. In pass 0 one updater renames
 * the diffuse output of instances of certain library graphs; in pass 1 another converts blend
 * opacity, FX-Map pattern types and sampler constants. Visitors do the instance, blend and FX-Map
 * work and count what they handled, while the samplers are changed in a direct walk of the tree.
 * Counts above zero become report lines. New values and parameters are built completely before
 * they are attached to the package.
 */
#include "vgrdatacontrol/updaters/PackageUpdatersEngine.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"
#include "vgrdatacontrol/packages/PackageTreeUtils.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

namespace Tev::VGRDataControl {

using Tev::Core::Report;
using namespace Tev::VGRData::Content;

namespace {

// Gives the file name of the first dependency with this uid, or an empty string for a null package
// or an unknown uid; an empty name fails the caller's prefix test.
QString dependencyFileName(const Package* package, unsigned int uid)
{
    for (std::size_t index = 0; package && index < package->dependencies.count(); ++index) {
        const Dependency* dependency = package->dependencies.elementAt(index);
        if (dependency->uid.value() == uid)
            return QString::fromStdString(dependency->filename.value());
    }
    return {};
}

std::unique_ptr<Parameter> newParameter(const std::string& name, std::unique_ptr<Tev::Data::BaseObject> value)
{
    auto parameter = std::make_unique<Parameter>();
    assignDetached(parameter->name, name);
    parameter->paramValue.assignAlternative(std::move(value));
    return parameter;
}

std::unique_ptr<ConstantValueInt2> newInt2(int first, int second)
{
    ConstantInt2 pair;
    pair[0] = first;
    pair[1] = second;
    auto value = std::make_unique<ConstantValueInt2>();
    value->assign(pair);
    return value;
}

// Each node that changed counts once, whichever of the names it matched.
int updateSamplers(Package* package)
{
    static const std::string names[] = {"samplelum", "samplecol"};
    int count = 0;
    visitObjectTree(
        package,
        [&count](Tev::Data::BaseObject* object) {
            auto* node = dynamic_cast<FuncNode*>(object);
            if (!node)
                return true;
            bool changed = false;
            for (const std::string& name : names) {
                if (node->function.value() != name)
                    continue;
                // Looks for the constant that bears the same name as the function; the search
                // stops at the first one found.
                FuncData* constant = nullptr;
                for (std::size_t index = 0; index < node->funcDatas.count() && !constant; ++index) {
                    if (node->funcDatas.elementAt(index)->name.value() == name)
                        constant = node->funcDatas.elementAt(index);
                }
                // A sampler without the constant gets the pair (0, 0).
                if (!constant) {
                    auto created = std::make_unique<FuncData>();
                    assignDetached(created->name, name);
                    created->constantValue.assignAlternative(newInt2(0, 0));
                    node->funcDatas.appendWithoutHistory(nullptr, std::move(created));
                    changed = true;
                } else if (auto* single = dynamic_cast<ConstantValueInt1*>(constant->constantValue.held())) {
                    // The old number becomes the first component: 3 turns into (3, 0). The new
                    // pair is built from the old value before that value is replaced. A constant
                    // that is already a pair matches neither branch and stays, so a second run
                    // changes nothing.
                    constant->constantValue.assignAlternative(newInt2(single->value()[0], 0));
                    changed = true;
                }
            }
            if (changed)
                ++count;
            return true;
        },
        PostOrder);
    return count;
}

void addCount(const QSharedPointer<Report>& item, const char* text, int count, int level)
{
    if (item && count > 0)
        item->addChild(QString::fromLatin1(text) + QString::number(count), level);
}

} // namespace

PackageVisitor_DiffuseToBaseColor::PackageVisitor_DiffuseToBaseColor(Package* package)
    : DataVisitor(package, {}), m_package(package)
{
}

// Finds the library graph through the dependency uid in the instance path. Instances without a
// uid, or whose dependency lies outside the library folder tested below, are left alone.
void PackageVisitor_DiffuseToBaseColor::visitCompInstance(CompInstance* instance)
{
    const unsigned int uid = PkgUrl::dependencyUid(QString::fromStdString(instance->path.value()));
    if (uid == 0)
        return;
    // Before the URLs are made absolute, library dependencies still read as aliases.
    if (!dependencyFileName(m_package, uid).startsWith(QLatin1String("vgr://materials/pbr/")))
        return;
    for (std::size_t index = 0; index < instance->outputBridgings.count(); ++index) {
        OutputBridging* bridging = instance->outputBridgings.elementAt(index);
        if (bridging->identifier.value() == "diffuse")
            bridging->identifier.fromString("basecolor");
    }
    ++m_count;
}

PackageVisitorEngineV4BlendNode::PackageVisitorEngineV4BlendNode(Package* package) : DataVisitor(package, {}) {}

// Deals with the first opacity parameter and then stops. An unconnected opacity of 0.5 keeps its
// value under the name opacitymult; with a connected opacity input the parameter is removed. A
// filter outside any node is left unchanged, as its connections cannot be looked up.
void PackageVisitorEngineV4BlendNode::visitBlendFilter(CompFilter* filter)
{
    for (std::size_t index = 0; index < filter->parameters.count(); ++index) {
        Parameter* parameter = filter->parameters.elementAt(index);
        if (parameter->name.value() != "opacity")
            continue;
        const CompNode* node = Tev::Data::findAncestor<CompNode>(filter);
        if (!node)
            continue;
        bool connected = false;
        for (std::size_t input = 0; input < node->connections.count() && !connected; ++input)
            connected = node->connections.elementAt(input)->identifier.value() == "opacity";
        // A connected opacity input now multiplies nothing: the value goes.
        if (connected)
            filter->parameters.takeWithoutHistory(index);
        else
            parameter->name.fromString("opacitymult");
        ++m_count;
        // Leaving here also means the loop never continues over a list that has just lost an
        // element.
        return;
    }
}

PackageVisitorEngineV4FXMapQuadrantInputs::PackageVisitorEngineV4FXMapQuadrantInputs(Package* package)
    : DataVisitor(package, {})
{
}

// Splits a combined pattern type into a type and an image index: 258 becomes patterntype 1 with
// imageindex 2. Values up to 255 are real pattern types and stay.
void PackageVisitorEngineV4FXMapQuadrantInputs::visitFxMapData(FxMapData* data)
{
    if (data->type.value() != "paramset")
        return;
    // Kept apart from the index because 256 gives image index 0, which is a valid result and not a
    // sign that nothing was found.
    bool found = false;
    unsigned int imageIndex = 0;
    for (std::size_t index = 0; index < data->parameters.count(); ++index) {
        Parameter* parameter = data->parameters.elementAt(index);
        auto* value = dynamic_cast<ConstantValueInt32*>(parameter->paramValue.held());
        if (parameter->name.value() != "patterntype" || !value || value->value() <= 255)
            continue;
        // Pattern types above 255 named an input image; the index now has its own parameter.
        imageIndex = value->value() - 256;
        value->assign(1);
        found = true;
    }
    if (!found)
        return;
    // An existing imageindex is overwritten rather than joined by a second parameter of that name;
    // if it holds another value type, it keeps its value.
    Parameter* existing = nullptr;
    for (std::size_t index = 0; index < data->parameters.count() && !existing; ++index) {
        if (data->parameters.elementAt(index)->name.value() == "imageindex")
            existing = data->parameters.elementAt(index);
    }
    if (existing) {
        if (auto* value = dynamic_cast<ConstantValueInt32*>(existing->paramValue.held()))
            value->assign(imageIndex);
    } else {
        data->parameters.appendWithoutHistory(nullptr,
                                              newParameter("imageindex", newConstantValue<unsigned int>(imageIndex)));
    }
    ++m_count;
}

// 1.1.0.14365

PackageUpdaterDiffuseToBaseColor::PackageUpdaterDiffuseToBaseColor(const Version& version, int flags)
    : BaseUpdater(version, flags | SetsFormatVersion)
{
}

QString PackageUpdaterDiffuseToBaseColor::title() const
{
    return objectText("Diffuse To BaseColor");
}

QString PackageUpdaterDiffuseToBaseColor::description() const
{
    return objectText("Rename node instance connector 'diffuse' to 'basecolor' for PBR graphs of the library");
}

bool PackageUpdaterDiffuseToBaseColor::update(int pass, Package* package, const QString&, QSharedPointer<Report>& item,
                                              Tev::Core::ProgressCB*)
{
    // The visitor recognises library graphs by their alias, so this must run in pass 0, while
    // dependency file names still have that form.
    if (pass != 0)
        return true;
    if (!package)
        return false;
    PackageVisitor_DiffuseToBaseColor visitor(package);
    visitor.run();
    addCount(item, "Node Instance changed: ", visitor.count(), 0);
    return true;
}

// 1.1.0.15151

PackageUpdaterEngineV4::PackageUpdaterEngineV4(const Version& version, int flags)
    : BaseUpdater(version, flags | SetsFormatVersion)
{
}

QString PackageUpdaterEngineV4::title() const
{
    return objectText("Engine V4");
}

QString PackageUpdaterEngineV4::description() const
{
    return objectText("Change Blend Node opacity value.<br>FX-Map's Quadrant Input Image enum value.<br>Functions's "
                      "SampleNum and SampleCol value type.");
}

bool PackageUpdaterEngineV4::update(int pass, Package* package, const QString&, QSharedPointer<Report>& item,
                                    Tev::Core::ProgressCB*)
{
    if (pass != 1)
        return true;
    if (!package)
        return false;
    PackageVisitorEngineV4BlendNode blends(package);
    blends.run();
    addCount(item, "Blend Node modified: ", blends.count(), 2);
    PackageVisitorEngineV4FXMapQuadrantInputs quadrants(package);
    quadrants.run();
    addCount(item, "FXMaps Quadrant modified: ", quadrants.count(), 2);
    // The samplers are updated while the argument is evaluated, so the change happens even without
    // a report; putting this call behind a test of the report would skip the conversion.
    addCount(item, "Function Samplers modified: ", updateSamplers(package), 2);
    return true;
}

} // namespace Tev::VGRDataControl
