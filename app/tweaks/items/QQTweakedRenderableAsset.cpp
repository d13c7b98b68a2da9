/*
 * Feeds one tweak list model from either of two preset sources and turns its changes into signals
 * for QML. A changed asset reference or direct preset leads to setupModel(), which hands the
 * preset to the model and then connects dataChanged to the handler that fits the source. When the
 * model resets for another preset, the tool views are rebuilt from the rows found by identifier.
 * The private object owns the models and holds the state that both paths share.
 */
#include "tweaks/items/QQTweakedRenderableAsset.h"

#include "tweaks/groups/TweakGroupListModel.h"
#include "tweaks/groups/TweakListFilter.h"
#include "tweaks/model/TweakListModel.h"
#include "tweaks/views/ClonePatchView.h"
#include "tweaks/views/TransformationView.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "sorbex/SorbexLogger.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "data/QObjectDeleteLater.h"
#include "data/objects/ScopedOptionInhibitor.h"

#include "core/Exception.h"

#include <QPointer>
#include <QUndoStack>
#include <QtQml>

#include <array>

namespace Tev::Sorbex {

using Tev::RenderableBase::RenderablePreset;

namespace {

const std::string kTag("QQTweakedRenderableAsset");

// The last row of each identifier, compared without regard to case; -1 when absent.
template <std::size_t N>
std::array<int, N> findRows(const TweakListModel& model, const std::array<const char*, N>& identifiers)
{
    std::array<int, N> rows;
    rows.fill(-1);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString identifier = model.data(model.index(row, 0), TweakListModel::Identifier).toString();
        // Each row is tried against the whole list, so the result follows the order of the
        // identifiers, not of the rows: for {"matrix", "offset"}, with "Offset" in row 2 and
        // "matrix" in row 5, it is {5, 2}.
        for (std::size_t i = 0; i < N; ++i)
            if (identifier.compare(QLatin1String(identifiers[i]), Qt::CaseInsensitive) == 0)
                rows[i] = row;
    }
    return rows;
}

template <std::size_t N>
bool allFound(const std::array<int, N>& rows)
{
    for (int row : rows)
        if (row < 0)
            return false;
    return true;
}

} // namespace

// A QObject so that it can be the parent of both models and the context of the connections, which
// Qt then drops when it is destroyed.
class QQTweakedRenderableAssetPrivate : public QObject {
public:
    explicit QQTweakedRenderableAssetPrivate(QQTweakedRenderableAsset* item)
        : model(new TweakListModel(this))
        , groupModel(new TweakGroupListModel(this))
        , owner(item)
    {
        groupModel->setSourceModel(model);
        // The tools' views follow the model's preset: a new preset, or none
        // (the layer deselected, its preset deleted), withdraws them.
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            setupClonePatch();
            setupTransformation();
        });
    }
    ~QQTweakedRenderableAssetPrivate() override
    {
        disconnect(modelConnection);
        Tev::QObjectDeleteLater()(transformation);
        Tev::QObjectDeleteLater()(clonePatch);
        // The group model has the tweak list model as its source, so it goes first. Deleting both
        // here fixes that order instead of leaving it to the clean-up of children in ~QObject.
        delete groupModel;
        delete model;
    }

    // The asset may hold another preset object than the one the model edits. The edited tweaks are
    // then copied into it, unless they are equal already. The inhibitor on ReadOnly has to live
    // across the clear and the inserts, hence its place in the outer block. tweaked() follows in
    // either case, copied or not.
    void onTemporaryAssetData()
    {
        RenderablePreset* edited = model->renderablePreset();
        RenderablePreset* held = presetAsset ? presetAsset->preset.value() : nullptr;
        if (edited && held && held != edited) {
            Tev::Data::ScopedOptionInhibitor writable(presetAsset, Tev::Data::ScopedOptionInhibitor::ReadOnly);
            const auto copy = edited->tweaks.values();
            if (held->tweaks.values() != copy) {
                held->tweaks.clear();
                for (auto it = copy.cbegin(); it != copy.cend(); ++it)
                    held->tweaks.insert(it.key(), it.value());
            }
        }
        emit owner->tweaked();
    }

    void onDirectPresetData(const QVector<int>& roles)
    {
        // A commit announces its dependent rows with {Visibility} alone, which changes no value
        // and stays silent here. A {Value} change emits once, however many other roles come with
        // it.
        for (int role : roles) {
            if (role != TweakListModel::Visibility) {
                emit owner->tweaked();
                return;
            }
        }
    }

    // The tools edit a layer's own preset, never a temporary asset's.
    bool showsDirectPreset() const { return renderablePreset && model->renderablePreset() == renderablePreset; }

    // Builds the view anew whenever the model resets. The new view is allocated while the old one
    // still exists, so their addresses differ and the comparison at the end is false only when
    // there was no view and there is none now. The member is switched before the signal, so a
    // reader reacting to it gets the new view.
    void setupClonePatch()
    {
        ClonePatchView* before = clonePatch;
        ClonePatchView* next = nullptr;
        if (showsDirectPreset()) {
            // The order of the names is the order of the constructor's row arguments. One missing
            // parameter leaves a -1 in the array and no view is made.
            const auto rows = findRows<3>(*model, {"src_position", "tgt_position", "tgt_mask"});
            if (allFound(rows))
                next = new ClonePatchView(model, rows[0], rows[1], rows[2]);
        }
        clonePatch = next;
        Tev::QObjectDeleteLater()(before);
        if (clonePatch != before)
            emit owner->clonePatchChanged();
    }

    void setupTransformation()
    {
        TransformationView* before = transformation;
        TransformationView* next = nullptr;
        if (showsDirectPreset()) {
            // Works as in setupClonePatch(): both rows are needed, "matrix" first.
            const auto rows = findRows<2>(*model, {"matrix", "offset"});
            if (allFound(rows))
                next = new TransformationView(model, rows[0], rows[1]);
        }
        transformation = next;
        Tev::QObjectDeleteLater()(before);
        if (transformation != before)
            emit owner->transformationChanged();
    }

    TweakListModel* model;
    TweakGroupListModel* groupModel;
    // Kept while a temporary asset is shown, so that clearing the reference brings this preset
    // back. The guarded pointer turns null if the preset is deleted elsewhere.
    QPointer<RenderablePreset> renderablePreset;
    QPointer<Tev::SimpleAssets::RenderablePresetAsset> presetAsset;
    // The current dataChanged connection. setupModel() replaces it, so that the handlers for the
    // temporary asset and the direct preset are not connected together.
    QMetaObject::Connection modelConnection;
    ClonePatchView* clonePatch = nullptr;
    TransformationView* transformation = nullptr;
    QQTweakedRenderableAsset* owner;
};

QQTweakedRenderableAsset::QQTweakedRenderableAsset(QQuickItem* parent)
    : QQWidgetWithAssetReference(parent)
    , d(new QQTweakedRenderableAssetPrivate(this))
{
    // Direct, so that setupModel() runs inside the emission and its exception can travel up to
    // setAssetRefFromQml().
    connect(this, &QQWidgetWithAssetReference::assetRefChanged, this, &QQTweakedRenderableAsset::setupModel,
            Qt::DirectConnection);
}

QQTweakedRenderableAsset::~QQTweakedRenderableAsset()
{
    delete d;
}

void QQTweakedRenderableAsset::registerQmlType()
{
    TweakListModel::registerMetaTypes();
    qRegisterMetaType<Tev::Sorbex::ClonePatchView*>("Tev::Sorbex::ClonePatchView*");
    qRegisterMetaType<Tev::Sorbex::TransformationView*>("Tev::Sorbex::TransformationView*");
    qmlRegisterType<QQTweakedRenderableAsset>("QQCrucivel", 1, 0, "QQTweakedRenderableAsset");
}

RenderablePreset* QQTweakedRenderableAsset::renderablePreset() const
{
    return d->renderablePreset;
}

void QQTweakedRenderableAsset::setRenderablePreset(RenderablePreset* preset)
{
    // QML writes the selection's first preset again at every announcement of
    // the selection: the same preset keeps its model and the open tool.
    if (preset == d->renderablePreset && !assetRef())
        return;
    // Stored before the reference is cleared, because setupModel() reads it in answer to that
    // change.
    d->renderablePreset = preset;
    setAssetRef(nullptr);
    emit renderablePresetChanged();
}

TweakGroupListModel* QQTweakedRenderableAsset::groups() const
{
    return d->groupModel;
}

QVariant QQTweakedRenderableAsset::undoStack() const
{
    return QVariant::fromValue(d->model->undoStack());
}

void QQTweakedRenderableAsset::setUndoStack(const QVariant& stack)
{
    d->model->setUndoStack(stack.value<QSharedPointer<QUndoStack>>());
    emit undoStackChanged();
}

ClonePatchView* QQTweakedRenderableAsset::clonePatch() const
{
    return d->clonePatch;
}

TransformationView* QQTweakedRenderableAsset::transformation() const
{
    return d->transformation;
}

TweakListModel* QQTweakedRenderableAsset::tweakListModel() const
{
    return d->model;
}

void QQTweakedRenderableAsset::setAssetRefFromQml(Tev::Assets::AssetReference* reference)
{
    try {
        setAssetRef(reference);
    } catch (const Tev::Exception::Exception<1, Tev::Exception::ParameterException>& error) {
        // An item created outside QML has no engine to take the error, so the exception goes on to
        // the C++ caller.
        QQmlEngine* engine = qmlEngine(this);
        if (!engine)
            throw;
        engine->throwError(QString::fromStdString(error.what()));
    }
}

void QQTweakedRenderableAsset::setupModel()
{
    // Cut first, so the handler of the previous source hears nothing from the model while it is
    // switched to the next one.
    disconnect(d->modelConnection);
    if (Tev::Assets::AssetReference* reference = assetRef()) {
        if (reference->isPersistent()) {
            Tev::Exception::throwParameterException<1>(
                sorbexLogger(), kTag,
                "setupModel(): Not a temporary asset: " + Tev::Assets::assetReferenceToStdString(reference));
        }
        auto* service = Tev::Assets::AssetDatabaseService::instance();
        // The cast gives null for an asset of another type; the model is then set to no preset and
        // becomes empty.
        d->presetAsset = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(service->getAsset(reference));
        d->model->setRenderablePreset(d->presetAsset ? d->presetAsset->preset.value() : nullptr);
        d->modelConnection = connect(d->model, &QAbstractItemModel::dataChanged, d,
                                     [this] { d->onTemporaryAssetData(); });
    } else {
        d->model->setRenderablePreset(d->renderablePreset);
        // Without a preset there is nothing to listen to, so no new connection is made and the
        // asset is let go.
        if (!d->renderablePreset) {
            d->presetAsset = nullptr;
            return;
        }
        d->modelConnection =
            connect(d->model, &QAbstractItemModel::dataChanged, d,
                    [this](const QModelIndex&, const QModelIndex&, const QVector<int>& roles) { d->onDirectPresetData(roles); });
    }
}

} // namespace Tev::Sorbex
