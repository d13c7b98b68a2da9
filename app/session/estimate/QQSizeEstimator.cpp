/*
 * Works out the size text for QML in a chain: a pool job sums the bytes, a second pool step
 * formats them, and a main-thread step stores the text and drops the busy flag. startComputation
 * first ends the run before it, then puts the new controller and the last future of the chain into
 * current, through which cancelCurrent stops or awaits the run. The pool job works on cloned
 * references and captured values, so it shares just the controller with the main thread. A run's
 * id tells the late finish of an old run from that of the current one.
 */
#include "session/estimate/QQSizeEstimator.h"

#include "systeminfo/SystemInfo.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "renderablebase/Usage.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "assets/materialutils/OutputSizeEstimate.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "core/Exception.h"
#include "core/async/AsyncOperation.h"
#include "core/async/FutureChain.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtQml>

#include <memory>

namespace Tev::MaterialUtils {

using Tev::Assets::AssetReference;
using Tev::RenderableBase::Usage;

namespace {

// A copy of a reference that the pool may read while QML drops the original.
using SharedReference = std::shared_ptr<const AssetReference>;

// The clone has no parent, so the shared pointer alone owns it. The last holder may be the pool
// job, hence deleteLater: it hands the deletion to the thread the clone lives on. A null reference
// gives an empty pointer, which get() turns back into null.
SharedReference shareReference(const AssetReference* reference)
{
    if (!reference)
        return {};
    return SharedReference(reference->cloneReference(nullptr), [](const AssetReference* copy) {
        const_cast<AssetReference*>(copy)->deleteLater();
    });
}

// A preset stands for the renderable it applies to.
const AssetReference* estimatedReference(const AssetReference* reference)
{
    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    auto* preset = service ? qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(service->getAsset(reference))
                           : nullptr;
    if (!preset)
        return reference;
    const Tev::RenderableBase::RenderablePreset* values = preset->preset.value();
    return values ? values->assetRef.value() : nullptr;
}

// One usage comes out for each entry, in the same order: an entry that does not convert becomes a
// default Usage, so three entries with a bad second one still give three.
Tev::RenderableBase::Usages toUsages(const QVariantList& list)
{
    Tev::RenderableBase::Usages usages;
    usages.reserve(list.size());
    for (const QVariant& value : list) {
        if (value.userType() == qMetaTypeId<Usage>() || value.canConvert<Usage>())
            usages.append(value.value<Usage>());
        else
            usages.append(Usage());
    }
    return usages;
}

} // namespace

class QQSizeEstimatorPrivate : public Tev::QtUtils::QQTevQuickItemPrivate {
public:
    // Starts with an operation over an empty future, so cancelCurrent can use current without a
    // null check before the first request.
    explicit QQSizeEstimatorPrivate(QQSizeEstimator* item)
        : Tev::QtUtils::QQTevQuickItemPrivate(item)
        , current(std::make_unique<Tev::Async::AsyncOperation<void>>(std::make_shared<Tev::Async::AsyncController>(),
                                                                      QFuture<void>()))
    {
    }

    QQSizeEstimator* estimator() const { return static_cast<QQSizeEstimator*>(item()); }

    void setBusy(bool value)
    {
        if (busy == value)
            return;
        busy = value;
        emit estimator()->isBusyChanged();
    }

    // Cancels the current estimate; with `wait`, returns once it has ended.
    void cancelCurrent(bool wait)
    {
        current->cancel();
        // Without waiting, busy stays set until the watcher in startComputation sees the run
        // finish.
        if (!wait)
            return;
        QFuture<void> running = current->future();
        QCoreApplication* app = QCoreApplication::instance();
        // The last step of the chain runs on the main thread, so blocking that thread here would
        // keep the future from finishing. Events are handled in slices of up to 5 ms until it
        // ends; other threads can simply block.
        if (app && QThread::currentThread() == app->thread()) {
            while (running.isRunning())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } else {
            running.waitForFinished();
        }
        // Whether it was cut short or had ended before, nothing runs now.
        setBusy(false);
    }

    QString text;
    bool busy = false;
    std::unique_ptr<Tev::Async::AsyncOperation<void>> current;
};

QQSizeEstimator::QQSizeEstimator(QQuickItem* parent)
    : Tev::QtUtils::QQTevQuickItem(new QQSizeEstimatorPrivate(this), parent)
{
}

QQSizeEstimator::~QQSizeEstimator()
{
    d()->cancelCurrent(true);
}

QQSizeEstimatorPrivate* QQSizeEstimator::d() const
{
    return static_cast<QQSizeEstimatorPrivate*>(d_ptr);
}

QString QQSizeEstimator::humanReadableSize() const
{
    return d()->text;
}

bool QQSizeEstimator::isBusy() const
{
    return d()->busy;
}

void QQSizeEstimator::startComputation(AssetReference* assetReference, AssetReference* exportFilter, uint log2Res,
                                       const QVariantList& usagesToEstimate)
{
    QQSizeEstimatorPrivate* p = d();
    p->cancelCurrent(true);
    if (!assetReference)
        return;
    p->setBusy(true);

    const SharedReference asset = shareReference(estimatedReference(assetReference));
    const SharedReference filter = shareReference(exportFilter);
    const Tev::RenderableBase::Usages usages = toUsages(usagesToEstimate);
    auto controller = std::make_shared<Tev::Async::AsyncController>();

    const QFuture<quint64> estimate =
        QtConcurrent::run(Tev::Async::Private::requireDispatcher().threadPool(), [asset, filter, log2Res, usages, controller] {
            const std::uint64_t bytes = estimateOutputSize(asset.get(), filter.get(), log2Res, usages,
                                                           [&controller] { return controller->isCanceled(); });
            // A cancelled walk stops early: its partial sum is not a size.
            controller->waitForResult();
            return quint64(bytes);
        });
    const QFuture<QString> text = Tev::Async::Private::chainInThreadPool<QString>(estimate, [](quint64 bytes) {
        return QString::fromStdString(Tevqt::SystemInfo::humanReadableSize(bytes, 3, 0));
    });
    QPointer<QQSizeEstimator> guard(this);
    const QFuture<void> shown = Tev::Async::Private::chainOnMainThread(text, [guard, text, controller] {
        // The item may be gone, the chain may have ended without a text, or a cancel may have come
        // after the sum was done; in each case the old text stays.
        if (!guard || text.resultCount() == 0 || controller->isCanceled())
            return;
        QQSizeEstimatorPrivate* owner = guard->d();
        owner->text = text.result();
        emit guard->humanReadableSizeChanged();
        owner->setBusy(false);
    });
    p->current = std::make_unique<Tev::Async::AsyncOperation<void>>(controller, shown);

    // A cancelled estimate that nobody waits for still ends the busy state.
    auto* watcher = new QFutureWatcher<void>(this);
    const int id = p->current->id();
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, id] {
        watcher->deleteLater();
        // If run 7 finishes after run 8 became current, the ids differ and the busy state of run 8
        // is left alone.
        if (d()->current->id() == id && d()->current->controller()->isCanceled())
            d()->setBusy(false);
    });
    // The future is set after the connection is made, so a chain that has already finished is
    // still reported.
    watcher->setFuture(shown);
}

void QQSizeEstimator::abortComputation()
{
    d()->cancelCurrent(true);
}

void QQSizeEstimator::requestAbortComputation()
{
    d()->cancelCurrent(false);
}

void QQSizeEstimator::registerQmlType()
{
    qmlRegisterType<QQSizeEstimator>("QQCrucivel", 1, 0, "QQSizeEstimator");
}

} // namespace Tev::MaterialUtils
