/*
 * Turns three rows of a tweak list model into the state a clone tool paints with. The constructor
 * remembers the model's preset, finds or creates the mask and starts moving it to the GPU; a
 * main-thread continuation then writes the mask into the model and announces it. Getters read the
 * model each time rather than keep copies, and writes depend on the model still showing the
 * remembered preset. The destructor must let the upload end before it takes the self-made mask out
 * of the preset and deletes its asset.
 */
#include "tweaks/views/ClonePatchView.h"

#include "tweaks/model/TweakListModel.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/VersionedImage.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/presets/RenderablePreset.h"
#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/Usage.h"

#include "sorbex/SorbexLogger.h"

#include "assets/AssetDatabaseService.h"

#include "core/async/FutureChain.h"

#include "image/core/SurfaceDescription.h"

#include <QCoreApplication>
#include <QFutureInterface>
#include <QPointer>
#include <QThread>

#include <cstddef>

namespace Tev::Sorbex {

using Tev::SimpleAssets::VersionedImage;

namespace {

const std::string kTag("ClonePatchView");
constexpr uint32_t kMaskSide = 1024;
constexpr uint32_t kMaskPixelFormat = 3; // 8-bit RGB

// Used while no upload has been started: the future is already finished and not running, so the
// destructor's wait ends at once.
QFuture<void> finishedAndCancelled()
{
    QFutureInterface<void> interface;
    interface.reportStarted();
    interface.reportCanceled();
    interface.reportFinished();
    return interface.future();
}

} // namespace

class ClonePatchViewPrivate {
public:
    TweakListModel* model = nullptr;
    // The layer's preset the rows are of. The model moves on to another
    // layer's preset (its rows other parameters) before the view is gone,
    // while the mask may still be on its way to the GPU.
    QPointer<Tev::RenderableBase::RenderablePreset> preset;
    int sourceRow = -1;
    int targetRow = -1;
    int maskRow = -1;
    VersionedImage maskImage;
    bool maskReady = false;
    bool maskUpdatesArmed = false;
    QFuture<void> upload = finishedAndCancelled();
    ClonePatchView* owner = nullptr;
    // The blank mask made for a renderable without one; deleted with the view,
    // together with the preset's value naming it (the value holds the asset's
    // reference by plain pointer).
    QPointer<Tev::Assets::Asset> ownMaskAsset;
    QPointer<Tev::RenderableBase::RenderablePreset> maskPreset;
    unsigned int maskUid = 0;

    QModelIndex indexOf(int row) const { return model->index(row, 0); }
    QVariant valueAt(int row) const { return model->data(indexOf(row), TweakListModel::Value); }
    // A destroyed preset reads as null and fails the test, even when the model shows no preset
    // either. Rows are plain numbers, so a write without this test could land in another layer's
    // parameter.
    bool showsOwnPreset() const { return preset && model->renderablePreset() == preset; }
    void preview(int row, const QVariant& value)
    {
        if (showsOwnPreset())
            model->setData(indexOf(row), value, TweakListModel::Value);
    }

    // A value that is missing or no vector reads as (0, 0); hasSourcePosition and
    // hasTargetPosition are there to tell that from a real origin.
    static QVector2D vectorOf(const QVariant& value)
    {
        return value.canConvert<QVector2D>() ? value.value<QVector2D>() : QVector2D();
    }
};

ClonePatchView::ClonePatchView(TweakListModel* model, int sourceRow, int targetRow, int maskRow)
    : d(std::make_unique<ClonePatchViewPrivate>())
{
    d->model = model;
    d->preset = model->renderablePreset();
    d->sourceRow = sourceRow;
    d->targetRow = targetRow;
    d->maskRow = maskRow;
    d->owner = this;

    Tev::RenderableBase::CrucSurfaceSPtr surface;
    const QVariant mask = d->valueAt(maskRow);
    if (mask.isNull()) {
        auto* service = Tev::Assets::AssetDatabaseService::instance();
        auto* asset = qobject_cast<Tev::SimpleAssets::ImageAsset*>(
            service->createAsset(QByteArray(), Tev::SimpleAssets::ImageAsset::typeName()));
        if (asset) {
            d->ownMaskAsset = asset;
            // Noted now, since the model may show another preset by the time the destructor looks
            // for the value to remove.
            d->maskPreset = model->renderablePreset();
            d->maskUid = model->data(model->index(maskRow, 0), TweakListModel::Uid).toUInt();
            const Tev::RenderableBase::Usage usage(QStringLiteral("clonePatchMask"), QStringLiteral("Clone Patch Mask"),
                                                   Tev::RenderableBase::Usage::Custom);
            surface = asset->createBlankSurface(
                usage, Tev::Surfaces::SurfaceDescription(kMaskSide, kMaskSide, kMaskPixelFormat));
            d->maskImage = VersionedImage(asset->ownReference(), 0);
        }
    } else {
        d->maskImage = mask.value<VersionedImage>();
        surface = d->maskImage.surface();
    }
    // Without a surface the view still serves the two positions; maskReady stays false and
    // targetMask keeps returning null.
    if (!surface) {
        sorbexLogger().warning(kTag) << "Tev::Sorbex::ClonePatchView::ClonePatchView(): no mask surface to paint on.";
        return;
    }
    if (surface->isGPU()) {
        d->maskReady = true;
        emit targetMaskChanged();
        return;
    }
    const VersionedImage uploaded = d->maskImage;
    // This raw pointer is valid only while the view lives, so the continuation tests the guard
    // before touching it.
    ClonePatchViewPrivate* state = d.get();
    QPointer<ClonePatchView> guard(this);
    QFuture<void> transfer;
    try {
        transfer = Tev::RenderableBase::SurfaceFactory::uploadSurfacesToGPU({surface});
    } catch (const std::exception& error) {
        sorbexLogger().warning(kTag) << "Tev::Sorbex::ClonePatchView::ClonePatchView(): the mask cannot be uploaded: "
                                     << error.what();
        return;
    }
    // If the model has moved on to another preset, the mask is neither written nor reported ready.
    // Otherwise the order matters: the value goes into the row, the flag opens targetMask, and
    // only then does the signal make listeners read it.
    d->upload = Tev::Async::Private::chainOnMainThread(transfer, [guard, state, uploaded] {
            if (!guard || state->maskReady || !state->showsOwnPreset())
                return;
            state->preview(state->maskRow, QVariant::fromValue(uploaded));
            state->maskReady = true;
            emit state->owner->targetMaskChanged();
        });
}

ClonePatchView::~ClonePatchView()
{
    // The upload's continuation runs on the main thread, so blocking that thread would keep the
    // future from finishing; events are processed instead, in slices of up to 5 ms. On another
    // thread a plain wait works, since the main thread stays free.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        while (d->upload.isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } else {
        d->upload.waitForFinished();
    }
    d->maskImage = VersionedImage();
    if (!d->ownMaskAsset)
        return;
    // The value is removed only if it still names the self-made mask; a mask set since then stays.
    // The entry is taken from the preset directly because the model may already show another one.
    if (d->maskPreset && d->maskPreset->tweaks.contains(d->maskUid)) {
        const QVariant mask = d->maskPreset->tweaks.value(d->maskUid);
        if (mask.value<VersionedImage>().assetReference() == d->ownMaskAsset->ownReference())
            d->maskPreset->tweaks.remove(d->maskUid);
    }
    Tev::Assets::AssetDatabaseService::instance()->deleteAsset(d->ownMaskAsset);
}

QVector2D ClonePatchView::sourcePosition() const
{
    return ClonePatchViewPrivate::vectorOf(d->valueAt(d->sourceRow));
}

QVector2D ClonePatchView::targetPosition() const
{
    return ClonePatchViewPrivate::vectorOf(d->valueAt(d->targetRow));
}

QVariant ClonePatchView::targetMask() const
{
    // The surface comes from the row, not from the remembered image, so a mask replaced in the
    // preset is what the next read returns.
    if (d->maskReady) {
        const QVariant mask = d->valueAt(d->maskRow);
        if (!mask.isNull() && mask.canConvert<VersionedImage>()) {
            const Tev::RenderableBase::CrucSurfaceSPtr surface = mask.value<VersionedImage>().surface();
            if (surface)
                return QVariant::fromValue(surface);
        }
    }
    return QVariant::fromValue(nullptr);
}

bool ClonePatchView::hasSourcePosition() const
{
    return d->model->data(d->indexOf(d->sourceRow), TweakListModel::HasValue).toBool();
}

bool ClonePatchView::hasTargetPosition() const
{
    return d->model->data(d->indexOf(d->targetRow), TweakListModel::HasValue).toBool();
}

void ClonePatchView::setSourcePosition(const QVector2D& position)
{
    const QVector2D current = sourcePosition();
    if (!d->showsOwnPreset() || (current.x() == position.x() && current.y() == position.y()))
        return;
    d->preview(d->sourceRow, QVariant::fromValue(position));
    // This write goes straight to the model without preview's preset check; the test at the top of
    // the method covers it.
    d->model->setData(d->indexOf(d->targetRow), false, TweakListModel::HasValue);
    emit sourcePositionChanged();
    emit hasSourcePositionChanged();
    emit hasTargetPositionChanged();
}

void ClonePatchView::setTargetPosition(const QVector2D& position)
{
    const QVector2D current = targetPosition();
    if (current.x() == position.x() && current.y() == position.y())
        return;
    d->preview(d->targetRow, QVariant::fromValue(position));
    emit targetPositionChanged();
    emit hasTargetPositionChanged();
}

void ClonePatchView::onMaskUpdated()
{
    // Of three calls, the first only sets the flag and the next two each preview a mask with a
    // raised version.
    if (!d->maskUpdatesArmed) {
        d->maskUpdatesArmed = true;
        return;
    }
    VersionedImage mask = d->valueAt(d->maskRow).value<VersionedImage>();
    mask.incrementVersion();
    mask.markDirty();
    d->preview(d->maskRow, QVariant::fromValue(mask));
}

} // namespace Tev::Sorbex
