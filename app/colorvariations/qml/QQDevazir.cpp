#include "colorvariations/qml/QQDevazir.h"

#include "colorvariations/qml/QQDevazirPrivate.h"
#include "colorvariations/variations/ColorVariations.h"

#include "filters/palette/ColorStrategies.h"

#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "core/async/FutureChain.h"

#include <QPointer>
#include <QtQml>

#include <exception>

namespace Tev::Devazir {

QQDevazirPrivate::QQDevazirPrivate()
    : resultsCollection(getDevazirResultsCollection())
{
}

QQDevazirPrivate::~QQDevazirPrivate() = default;

void QQDevazirPrivate::extractColors()
{
    if (!ready.load()) {
        pending = true;
        return;
    }
    ready.exchange(false);
    pending = false;
    emit q->isReadyChanged();

    const QUrl url = filePaths.isEmpty() ? QUrl() : filePaths.first();
    extractionCount = nbColorsToExtract;
    const Tev::Async::AsyncOperation<bool> extraction =
        colorSet.extractAsync(url, nbColorsToExtract, colorStrategy, sortByHue ? 1 : 0);
    const QFuture<bool> future = extraction.future();
    // The item may go before the extraction ends: then nothing is left to do.
    QPointer<QQDevazirPrivate> guard(this);
    Tev::Async::Private::chainOnMainThread(future, [guard, future] {
        bool result = false;
        try {
            result = future.result();
        } catch (const std::exception&) {
            result = false; // a canceled extraction has no colours to show
        }
        if (guard)
            guard->onExtractionFinished(result);
    });
}

void QQDevazirPrivate::onExtractionFinished(bool result)
{
    // The extraction has ended: its colours can be read and kept.
    finishedColors = colorSet.colors();
    const int found = int(finishedColors.size());
    if (result && found < extractionCount) {
        // The palette has one colour per distinct shade the image holds.
        setMessage(found == 1 ? QQDevazir::tr("The image holds 1 distinct colour, fewer than the %1 asked.")
                                    .arg(extractionCount)
                              : QQDevazir::tr("The image holds %1 distinct colours, fewer than the %2 asked.")
                                    .arg(found)
                                    .arg(extractionCount));
    } else if (result) {
        setMessage(QString());
    } else if (!filePaths.isEmpty()) {
        setMessage(QQDevazir::tr("The colours of \"%1\" could not be read.").arg(filePaths.first().fileName()));
    }
    if (result) {
        onColorsExtracted();
        return;
    }
    ready.exchange(true);
    emit q->isReadyChanged();
    if (pending)
        extractColors();
}

void QQDevazirPrivate::setMessage(const QString& text)
{
    if (text == message)
        return;
    message = text;
    emit q->messageChanged();
}

void QQDevazirPrivate::onColorsExtracted()
{
    QVariantList colors;
    for (const QColor& color : colorSet.colors())
        colors.append(QVariant::fromValue(color));
    colorsExtracted = colors;
    emit q->colorsExtractedChanged();
    ready.exchange(true);
    emit q->isReadyChanged();
    if (pending)
        extractColors();
}

QQDevazir::QQDevazir(QQuickItem* parent)
    : QQDevazir(std::make_unique<QQDevazirPrivate>(), parent)
{
}

QQDevazir::QQDevazir(std::unique_ptr<QQDevazirPrivate> state, QQuickItem* parent)
    : Tev::Data::QQWidgetWithAssetReference(parent), d(std::move(state))
{
    d->q = this;
}

QQDevazir::~QQDevazir() = default;

QList<QUrl> QQDevazir::filePaths() const
{
    return d->filePaths;
}

void QQDevazir::setFilePaths(const QList<QUrl>& paths)
{
    if (!paths.isSharedWith(d->filePaths))
        d->filePaths = paths;
    emit filePathsChanged();
    d->extractColors();
}

bool QQDevazir::isReady() const
{
    return d->ready.load();
}

int QQDevazir::nbColorsToExtract() const
{
    return d->nbColorsToExtract;
}

void QQDevazir::setNbColorsToExtract(int count)
{
    d->nbColorsToExtract = count;
    emit nbColorsToExtractChanged();
    d->extractColors();
}

int QQDevazir::colorStrategy() const
{
    return d->colorStrategy;
}

void QQDevazir::setColorStrategy(int strategy)
{
    d->colorStrategy = strategy;
    emit colorStrategyChanged();
    d->extractColors();
}

bool QQDevazir::sortByHue() const
{
    return d->sortByHue;
}

void QQDevazir::setSortByHue(bool sort)
{
    d->sortByHue = sort;
    emit sortByHueChanged();
    d->extractColors();
}

bool QQDevazir::onePresetPerColor() const
{
    return d->onePresetPerColor;
}

void QQDevazir::setOnePresetPerColor(bool onePerColor)
{
    d->onePresetPerColor = onePerColor;
    emit onePresetPerColorChanged();
}

QString QQDevazir::message() const
{
    return d->message;
}

QVariantList QQDevazir::colorsExtracted() const
{
    return d->colorsExtracted;
}

int QQDevazir::resultLibraryIndex() const
{
    return d->resultLibraryIndex;
}

QString QQDevazir::singleVariationName() const
{
    return d->singleVariationName;
}

void QQDevazir::setSingleVariationName(const QString& name)
{
    d->singleVariationName = name;
}

QString QQDevazir::multipleVariationName() const
{
    return d->multipleVariationName;
}

void QQDevazir::setMultipleVariationName(const QString& name)
{
    d->multipleVariationName = name;
}

QString QQDevazir::variationComposition() const
{
    return d->variationComposition;
}

void QQDevazir::setVariationComposition(const QString& composition)
{
    d->variationComposition = composition;
}

void QQDevazir::generateVariations()
{
    if (!assetRef())
        return;
    QString failure;
    d->resultLibraryIndex =
        generateAssetVariations(assetRef(), d->finishedColors, d->onePresetPerColor, d->resultsCollection,
                                d->singleVariationName, d->multipleVariationName, d->variationComposition, &failure);
    if (d->resultLibraryIndex < 0)
        d->setMessage(failure.isEmpty() ? tr("No variation was made; the log tells why.")
                                        : tr("No variation was made: %1").arg(failure));
    else
        d->setMessage(QString());
    emit variationsGenerated();
}

void QQDevazir::clearVariations()
{
    if (d->resultsCollection)
        d->resultsCollection->clearAssets();
}

void QQDevazir::removeVariation(int index)
{
    if (d->resultsCollection)
        Tev::Assets::CollectionControl::removeAssetAt(d->resultsCollection, index);
}

Tev::Assets::AssetReference* QQDevazir::getDevazirCollectionReference()
{
    Tev::Assets::CollectionAsset* collection = getDevazirResultsCollection();
    return collection ? collection->ownReference() : nullptr;
}

void QQDevazir::registerQmlTypes()
{
    const char* const module = "QQCrucivel";
    qmlRegisterType<QQDevazir>(module, 1, 0, "QQDevazir");
    const QString reason = QStringLiteral("Error: only enums");
    qmlRegisterUncreatableMetaObject(Tev::Devazir::staticMetaObject, module, 1, 0, "ExtractionStrategy", reason);
    qmlRegisterUncreatableMetaObject(Tev::Devazir::staticMetaObject, module, 1, 0, "SortingStrategy", reason);
    qRegisterMetaType<QList<QUrl>>("QList<QUrl>");
    qRegisterMetaType<Tev::Assets::AssetReference*>();
}

} // namespace Tev::Devazir
