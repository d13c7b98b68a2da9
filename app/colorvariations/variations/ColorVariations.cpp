/*
 * Makes colour variations of a material: a preset that sets its own colour parameters or, failing
 * that, a new stack with a colour filter over it. generateAssetVariations finds the source and
 * hands each material to generateMaterialVariations, which tries addColoredPreset and, on -1,
 * createColorVariationNode. Both wrap an unguarded function, so a standard exception ends as a log
 * line and -1. Other results are indexes in the results collection, where new entries go to the
 * front. The reason meant for the user travels through a pointer that FailureCapture sets for the
 * length of one generation.
 */
#include "colorvariations/variations/ColorVariations.h"

#include "colorvariations/DevazirLogger.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/tree/Tree.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "sorbex/filters/FilterManager.h"

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "assets/materialutils/VisibleIfFunctor.h"

#include <QUrl>
#include <QVector3D>
#include <QVector4D>

#include <exception>
#include <memory>

namespace Tev::Devazir {

namespace {

using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;
using Tev::RenderableBase::ParameterDesc;
using Tev::RenderableBase::RenderableAsset;
using Tev::RenderableBase::RenderableIODesc;

const char* const kTag = "Devazir";

Tev::StreamLogger warning()
{
    return devazirLogger().warning(kTag);
}

// What is expected on the way, and handled, is no warning.
Tev::StreamLogger info()
{
    return devazirLogger().info(kTag);
}

Tev::StreamLogger error()
{
    return devazirLogger().error(kTag);
}

// Where the generation that runs keeps the reason of its last failure for
// the user; null outside one. Main thread only, like the generation.
QString* failureReason = nullptr;

// Outside a generation the reason is dropped, so the functions that report here also work when
// called directly.
void reportFailure(const QString& reason)
{
    if (failureReason)
        *failureReason = reason;
}

// A scope guard: it points failureReason at the caller's string and puts the former target back on
// each way out, exceptions included.
class FailureCapture {
public:
    explicit FailureCapture(QString* reason)
        : m_previous(failureReason)
    {
        // A null string leaves the outer target in place. A given one is emptied first, so if it
        // is still empty afterwards no reason was reported.
        if (reason) {
            reason->clear();
            failureReason = reason;
        }
    }
    ~FailureCapture() { failureReason = m_previous; }
    // A copy would put the former target back at its own end, while the generation may still be
    // reporting.
    FailureCapture(const FailureCapture&) = delete;
    FailureCapture& operator=(const FailureCapture&) = delete;

private:
    QString* m_previous;
};

// The stack an unsaved material stands for: a temporary stack, or the
// temporary preset over one (what the labs show of a stack being made).
// Null for anything else.
Tev::MetaCompositing::TreeAsset* unsavedStackOf(RenderableAsset& material)
{
    if (auto* stack = qobject_cast<Tev::MetaCompositing::TreeAsset*>(&material))
        return stack;
    // qobject_cast passes null through, so a preset without a source gives null just like one over
    // something other than a stack.
    if (auto* preset = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(&material))
        return qobject_cast<Tev::MetaCompositing::TreeAsset*>(preset->sourceAsset());
    return nullptr;
}

// Graph materials, stacks and presets; images and filters are renderable too
// but are no materials to vary.
RenderableAsset* variationSource(Tev::Assets::Asset* asset)
{
    // A null asset comes out of the cast as null, so callers can pass on what the database
    // returned without testing it.
    auto* renderable = qobject_cast<RenderableAsset*>(asset);
    if (!renderable)
        return nullptr;
    const QString& kind = renderable->assetKind();
    return kind == Tev::Assets::materialAssetKind() || kind == QLatin1String("preset") ? renderable : nullptr;
}

// Where the reference is in the results, put at the front when it is new.
int placeInResults(CollectionAsset* results, AssetReference* reference)
{
    if (!results || !reference)
        return -1;
    const int index = Tev::Assets::CollectionControl::getAssetIndex(results, reference);
    // Making the same variation again leaves its one entry where it stands.
    if (index >= 0)
        return index;
    // The entries already there move down by one, so an index returned earlier no longer points at
    // the same entry.
    Tev::Assets::CollectionControl::insertAssetAt(results, 0, reference);
    return 0;
}

const ParameterDesc* parameterNamed(const RenderableIODesc& description, const QString& identifier)
{
    for (const ParameterDesc* parameter : description.parameters)
        if (parameter && parameter->identifier.value() == identifier)
            return parameter;
    return nullptr;
}

// Brings 8-bit components back to the range 0 to 1, so 51 becomes 0.2, in the vector type the
// parameter holds. Float4 gets an alpha of 1 whatever the colour's own alpha is. Other types give
// an invalid QVariant, which the caller has to test for.
QVariant colorValue(const ParameterDesc& parameter, const QColor& color)
{
    const float red = float(color.red()) / 255.0f;
    const float green = float(color.green()) / 255.0f;
    const float blue = float(color.blue()) / 255.0f;
    switch (parameter.type.value()) {
    case ParameterDesc::Float3: return QVariant::fromValue(QVector3D(red, green, blue));
    case ParameterDesc::Float4: return QVariant::fromValue(QVector4D(red, green, blue, 1.0f));
    default: return QVariant();
    }
}

void storeValue(Tev::RenderableBase::RenderablePreset& preset, unsigned int uid, const QVariant& value)
{
    // The first value for a uid stays: one the preset already holds is not overwritten.
    if (!preset.tweaks.contains(uid))
        preset.tweaks.insert(uid, value);
}

// Sets the count and the colours on a preset of the filter; false when its
// filter has no "color_count".
bool fillColorVariationPreset(Tev::RenderableBase::RenderablePreset& preset, const Colors& colors, bool warn)
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    // Each step leaves null for the next when it fails, so the one test of count below covers a
    // missing service, filter, description and parameter.
    auto* filter = service ? qobject_cast<RenderableAsset*>(service->getAsset(preset.assetRef.value())) : nullptr;
    const RenderableIODesc* description = filter ? filter->getIODesc() : nullptr;
    const ParameterDesc* count = description ? parameterNamed(*description, QStringLiteral("color_count")) : nullptr;
    if (!count)
        return false;
    storeValue(preset, count->uid.value(), int(colors.size()));
    // The filter's colours are numbered from 1: the first colour goes to "color_1", the third to
    // "color_3".
    int number = 1;
    for (const QColor& color : colors) {
        const ParameterDesc* parameter = parameterNamed(*description, QStringLiteral("color_%1").arg(number++));
        if (!parameter) {
            if (warn)
                warning() << "createColorVariationNode(): too many colors!";
            // A colour without a parameter is left out and does not fail the preset; the others
            // stay set.
            continue;
        }
        storeValue(preset, parameter->uid.value(),
                   QVariant::fromValue(QVector4D(float(color.redF()), float(color.greenF()), float(color.blueF()),
                                                 float(color.alphaF()))));
    }
    return true;
}

int addColoredPresetUnguarded(RenderableAsset& material, const Colors& colors, const QString& name,
                              CollectionAsset* results)
{
    const RenderableIODesc* description = material.getIODesc();
    std::vector<const ParameterDesc*> selected;
    if (description) {
        // Holds no values, so tweaks made on the material play no part in which of its colours
        // count as visible.
        const Tev::RenderableBase::ParameterValues defaults;
        for (const ParameterDesc* parameter : description->parameters)
            if (parameter && parameter->widget.value() == ParameterDesc::Widget_Color &&
                Tev::MaterialUtils::isParameterVisible(*parameter, *description, defaults))
                selected.push_back(parameter);
    }
    if (selected.empty()) {
        // The caller then puts the material under a colour filter.
        info() << "addColoredPreset(): The current sorbex doesn't have visible Color widgets. Nothing will be done.";
        return -1;
    }
    if (colors.empty()) {
        info() << "addColoredPreset(): No colors extracted for inspiration. Nothing will be done.";
        return -1;
    }
    Tev::RenderableBase::RenderablePreset::Values values;
    // Colours and parameters are paired in order until the shorter list ends: three parameters and
    // five colours set three, four parameters and two colours leave the last two parameters alone.
    for (std::size_t k = 0; k < std::min(selected.size(), colors.size()); ++k) {
        // A colour widget that is neither Float3 nor Float4 gives an invalid value. It is skipped
        // together with its colour, which does not move on to the next parameter.
        const QVariant value = colorValue(*selected[k], colors[k]);
        const unsigned int uid = selected[k]->uid.value();
        if (value.isValid() && !values.contains(uid))
            values.insert(uid, value);
    }

    AssetDatabaseService* service = AssetDatabaseService::instance();
    if (!service)
        return -1;
    // Until the preset is inserted into the database this function has to delete it on each way
    // out, as the catch block and the path for an existing id do.
    auto* preset = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(
        service->createAsset(QByteArray(), Tev::SimpleAssets::RenderablePresetAsset::typeName()));
    if (!preset)
        return -1;
    try {
        Tev::SimpleAssets::createRenderablePresetAsset(*preset, material, values, name,
                                                       Tev::SimpleAssets::RenderablePresetAsset::Crucivel);
    } catch (...) {
        // The half-made preset is removed before the error goes on to addColoredPreset, which logs
        // it and returns -1.
        service->deleteAsset(preset);
        throw;
    }
    // Asked once the preset is filled. If the database already holds this id, the new preset is
    // dropped and the existing one goes into the results, so repeating a variation adds no second
    // asset.
    Tev::Assets::Asset* existing = service->getAssetById(preset->generateId());
    if (!existing) {
        // The preset is filed under its parent where the database finds one, otherwise it is
        // inserted on its own.
        Tev::Assets::Asset* parent = service->getAsset(preset->parentAsset.value());
        if (parent)
            service->insertChildAsset(parent, preset);
        else
            service->insertAsset(preset);
        return placeInResults(results, preset->ownReference());
    }
    service->deleteAsset(preset);
    // An asset of another type cannot stand for the variation; the -1 sends
    // generateMaterialVariations on to the filter stack.
    if (!qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(existing)) {
        warning() << "addColoredPreset(): an asset with the same id already exists but is not of the same type!";
        return -1;
    }
    return placeInResults(results, existing->ownReference());
}

int createColorVariationNodeUnguarded(RenderableAsset& material, const Colors& colors, const QString& name,
                                      CollectionAsset* results, const QString& variationComposition)
{
    const QString filterName = QStringLiteral("Color Variation");
    Tev::Sorbex::FilterManager& filters = Tev::Sorbex::FilterManager::instance();
    // Tested before a tree is built, so a missing filter leaves nothing to undo.
    if (filters.filters(filterName).isEmpty()) {
        error() << "createColorVariationNode(): no filter \"" << filterName << "\" is registered; no stack is made.";
        reportFailure(QStringLiteral("The filter \"%1\" is missing.").arg(filterName));
        return -1;
    }
    // A stack on disk cannot name an asset that lives only in memory: the
    // layers of an unsaved stack are copied into the variation instead.
    std::unique_ptr<Tev::MetaCompositing::Tree> tree;
    const AssetReference* own = material.ownReference();
    auto* temporaryPreset = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(&material);
    RenderableAsset* presetSource = temporaryPreset ? temporaryPreset->sourceAsset() : nullptr;
    // The first of three cases for the layers under the filter: an unsaved preset over a saved
    // source. The new stack names the source, which is on disk, and carries the preset's values
    // itself. An unsaved preset over an unsaved source falls to the next case.
    if (own && !own->isPersistent() && presetSource && presetSource->ownReference() &&
        presetSource->ownReference()->isPersistent()) {
        // The tweaks of a saved material: its layer takes their values.
        tree = std::make_unique<Tev::MetaCompositing::Tree>();
        Tev::MetaCompositing::TreeNode* bottom = Tev::MetaCompositing::TreeControl::newRootNode(*tree);
        Tev::MetaCompositing::TreeNodeControl::setMaterial(*bottom, presetSource->ownReference());
        // Without a preset value the layer keeps what setMaterial gave it.
        if (const Tev::RenderableBase::RenderablePreset* tweaks = temporaryPreset->preset.value()) {
            const auto values = tweaks->tweaks.values();
            // Each preset of the layer gets the tweaks. They are set without a look at what is
            // there, unlike in storeValue, because the user's changes have to win over the values
            // of the saved material.
            for (Tev::RenderableBase::RenderablePreset* preset : bottom->presets.values())
                for (auto it = values.cbegin(); preset && it != values.cend(); ++it)
                    preset->tweaks.set(it.key(), it.value());
        }
    } else if (own && !own->isPersistent()) {
        const Tev::MetaCompositing::TreeAsset* stack = unsavedStackOf(material);
        // The tree is a clone owned by this function, so the filter layer added below does not
        // show up in the stack it came from.
        tree.reset(stack ? stack->cloneTree() : nullptr);
        // Covers both a material that is no stack, such as an unsaved graph material, and a stack
        // whose tree could not be cloned.
        if (!tree) {
            error() << "createColorVariationNode(): " << material.name.value()
                    << " is not saved and is no layer stack; no stack is made.";
            reportFailure(QStringLiteral("\"%1\" is not saved: save it to vary its colours.")
                              .arg(material.name.value()));
            return -1;
        }
    } else {
        // A saved material, or a saved stack or preset, is named by the bottom layer and not
        // copied.
        tree = std::make_unique<Tev::MetaCompositing::Tree>();
        Tev::MetaCompositing::TreeNode* bottom = Tev::MetaCompositing::TreeControl::newRootNode(*tree);
        Tev::MetaCompositing::TreeNodeControl::setMaterial(*bottom, material.ownReference());
    }
    Tev::MetaCompositing::TreeNode* top = Tev::MetaCompositing::TreeControl::newRootNode(*tree);
    // Has to come before the loop, which fills the presets the layer has once its filter is set.
    Tev::MetaCompositing::TreeNodeControl::setFilter(*top, filters.getFilterDescReference(filterName));

    bool filled = false;
    // Warnings about surplus colours are asked for until one preset is filled, so further presets
    // of the same filter do not repeat them. One filled preset is enough for the variation to
    // count.
    for (Tev::RenderableBase::RenderablePreset* preset : top->presets.values())
        if (preset && fillColorVariationPreset(*preset, colors, !filled))
            filled = true;
    if (!filled) {
        error() << "createColorVariationNode(): the filter \"" << filterName
                << "\" has no parameter \"color_count\"; no stack is made.";
        reportFailure(QStringLiteral("The filter \"%1\" takes no colours.").arg(filterName));
        return -1;
    }
    // One pass, so that a material named "%2" keeps its name.
    const QString stackName = variationComposition.arg(material.name.value(), name);
    AssetReference* made = Tev::MetaCompositing::TreeControl::createTreeReference(*tree, stackName, false);
    if (!made)
        reportFailure(QStringLiteral("The stack \"%1\" could not be written.").arg(stackName));
    // A stack that could not be written is null here, and placeInResults turns it into the -1 that
    // means failure.
    return placeInResults(results, made);
}

} // namespace

QByteArray devazirResultsCollectionId()
{
    // QUrl writes the host in lower case, so the id differs from the literal. Compare with what
    // this function returns, not with the text typed here.
    return QUrl(QStringLiteral("collection://devazirWorkspace/Devazir results")).toString().toUtf8();
}

CollectionAsset* getDevazirResultsCollection()
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    if (!service)
        return nullptr;
    // The constructor of QQDevazirPrivate calls this, so an exception must not get out. The item
    // is then made with a null collection, which its methods test for.
    try {
        return service->getCollectionAsset(devazirResultsCollectionId());
    } catch (const std::exception& e) {
        error() << "getDevazirResultsCollection(): " << e.what();
        return nullptr;
    }
}

int generateAssetVariations(const AssetReference* source, const Colors& colors, bool onePresetPerColor,
                            CollectionAsset* results, const QString& singleVariationName,
                            const QString& multipleVariationName, const QString& variationComposition,
                            QString* failure)
{
    // Stands before the first report: it empties the caller's string, and its destructor ends the
    // capture at whichever return is taken.
    const FailureCapture capture(failure);
    AssetDatabaseService* service = AssetDatabaseService::instance();
    // A missing service or source gives a null asset, which passes both casts below as null and
    // ends in the refusal at the bottom.
    Tev::Assets::Asset* asset = service && source ? service->getAsset(source) : nullptr;
    if (RenderableAsset* material = variationSource(asset))
        return generateMaterialVariations(*material, colors, onePresetPerColor, results, singleVariationName,
                                          multipleVariationName, variationComposition);
    if (auto* collection = qobject_cast<CollectionAsset*>(asset)) {
        int result = 0;
        // A copy: the results collection may be one of the sources.
        const auto members = collection->collectionAssetAssets.values();
        // Members that are no materials, nested collections among them, are passed over. The index
        // returned belongs to the last material handled.
        for (const AssetReference* member : members)
            if (RenderableAsset* material = variationSource(service->getAsset(member)))
                result = generateMaterialVariations(*material, colors, onePresetPerColor, results,
                                                    singleVariationName, multipleVariationName, variationComposition);
        return result;
    }
    warning() << "Only Sorbex graph materials, Crucivel stacks and asset collections are supported for now.";
    reportFailure(QStringLiteral("Only materials, stacks and collections of them can be varied."));
    return -1;
}

int generateMaterialVariations(RenderableAsset& material, const Colors& colors, bool onePresetPerColor,
                               CollectionAsset* results, const QString& singleVariationName,
                               const QString& multipleVariationName, const QString& variationComposition)
{
    if (!onePresetPerColor) {
        // Here all the colours go into one variation. A -1 may mean that the material shows no
        // colour parameter or that the preset failed; both lead on to the filter stack.
        const int result = addColoredPreset(material, colors, singleVariationName, results);
        return result != -1 ? result
                            : createColorVariationNode(material, colors, singleVariationName, results,
                                                       variationComposition);
    }
    // Stays -1 when there are no colours, as the loop then makes nothing.
    int result = -1;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // The number counts from 0: "Shade %1" gives "Shade 0" for the first colour and "Shade 1"
        // for the second.
        const QString name = multipleVariationName.arg(QString::number(i));
        const Colors one{colors[i]};
        result = addColoredPreset(material, one, name, results);
        if (result == -1)
            result = createColorVariationNode(material, one, name, results, variationComposition);
        // A colour that fails both ways ends the loop. The variations made before it stay in the
        // results, though -1 is returned.
        if (result == -1)
            break;
    }
    // The index of the last variation. Four new ones each went in at the front, so the last stands
    // at 0 and the first at 3.
    return result;
}

int addColoredPreset(RenderableAsset& material, const Colors& colors, const QString& name, CollectionAsset* results)
{
    try {
        return addColoredPresetUnguarded(material, colors, name, results);
    } catch (const std::exception& e) {
        // Goes to the log and not to reportFailure, since generateMaterialVariations still has the
        // filter stack to try after this -1.
        error() << "addColoredPreset(): " << e.what();
        return -1;
    }
}

int createColorVariationNode(RenderableAsset& material, const Colors& colors, const QString& name,
                             CollectionAsset* results, const QString& variationComposition)
{
    try {
        return createColorVariationNodeUnguarded(material, colors, name, results, variationComposition);
    } catch (const std::exception& e) {
        error() << "createColorVariationNode(): " << e.what();
        // Nothing is tried after this for the same colours, so the text of the exception becomes
        // the reason the user reads.
        reportFailure(QString::fromStdString(e.what()));
        return -1;
    }
}

} // namespace Tev::Devazir
