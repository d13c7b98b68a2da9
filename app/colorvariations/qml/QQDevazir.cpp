/*
 * Turns a change of the images, the count, the strategy or the hue sorting into a background
 * colour extraction, and its colours into the list QML shows. The setters of these store the
 * value, signal it and call extractColors, which lets one extraction run at a time and notes that
 * another is wanted. Its end arrives on the main thread in onExtractionFinished, which copies the
 * colours, sets the message, raises ready and starts the pending run. generateVariations works
 * from that copy. The pictures of the images lie in a store that all items share under a mutex.
 */
#include "colorvariations/qml/QQDevazir.h"

#include "colorvariations/qml/QQDevazirPrivate.h"
#include "colorvariations/variations/ColorVariations.h"

#include "filters/palette/ColorStrategies.h"

#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "core/async/FutureChain.h"

#include "image/codecs/SurfaceCodecManager.h"
#include "image/core/SurfaceQImage.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QQuickImageProvider>
#include <QtQml>

#include <atomic>
#include <exception>

namespace Tev::Devazir {

namespace {

// Both the name the provider is registered under and the host of the picture URLs, so the two must
// stay equal.
const QString kPreviewProvider = QStringLiteral("devazirpreviews");
// The side of the pictures the panel shows of the images.
constexpr int kPreviewSide = 128;
// Limits the pictures, not the images: of five readable images all five are kept in filePaths and
// the first three get a picture.
constexpr int kPreviewCount = 3;

// The pictures of every item, by id: the engine owns its provider, which the
// loading threads of QML images call, while the items come and go.
QMutex& previewLock()
{
    static QMutex lock;
    return lock;
}

// Touch it only with previewLock() held: loading threads look pictures up while the main thread
// replaces them.
QHash<QString, QImage>& previewStore()
{
    static QHash<QString, QImage> store;
    return store;
}

class PreviewProvider : public QQuickImageProvider {
public:
    PreviewProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        QImage picture;
        {
            // The lock covers the lookup alone. A QImage shares its pixels by counted reference,
            // so this copy stays valid when the store drops the entry, and the scaling below keeps
            // no other thread waiting.
            QMutexLocker locker(&previewLock());
            picture = previewStore().value(id);
        }
        // An expanding scale covers the size asked for: a 200x100 picture requested at 64x64 comes
        // out as 128x64. Without a usable size the stored picture is returned as it is, and an
        // unknown id gives a null picture.
        if (!picture.isNull() && requestedSize.isValid() && !requestedSize.isEmpty())
            picture = picture.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        if (size)
            *size = picture.size();
        return picture;
    }
};

// A picture of the image at most kPreviewSide on its shorter side.
QImage previewOf(const Tev::Surfaces::Surface& surface)
{
    const QImage image = Tev::Surfaces::surfaceToQImage(surface);
    // Small images are not enlarged: 100x900 stays as it is, while 4000x2000 becomes 256x128.
    if (image.isNull() || std::min(image.width(), image.height()) <= kPreviewSide)
        return image;
    return image.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

} // namespace

QQDevazirPrivate::QQDevazirPrivate()
    : resultsCollection(getDevazirResultsCollection())
{
}

QQDevazirPrivate::~QQDevazirPrivate() = default;

void QQDevazirPrivate::extractColors()
{
    // Requests made during a run collapse into one flag: stepping the count from 4 to 9 meanwhile
    // costs one further extraction, which reads the settings as they are then.
    if (!ready.load()) {
        pending = true;
        return;
    }
    ready.exchange(false);
    pending = false;
    // Ready is already down here, so a handler that changes a setting marks a run pending and
    // cannot start a second one.
    emit q->isReadyChanged();

    // The colours come from the first image. Without images the empty URL gives an operation
    // already finished with false, so the ready cycle still comes to its end.
    const QUrl url = filePaths.isEmpty() ? QUrl() : filePaths.first();
    // The setting can change during the run, and the result has to be compared with the count it
    // was started with.
    extractionCount = nbColorsToExtract;
    const Tev::Async::AsyncOperation<bool> extraction =
        colorSet.extractAsync(url, nbColorsToExtract, colorStrategy, sortByHue ? 1 : 0);
    const QFuture<bool> future = extraction.future();
    // The item may go before the extraction ends: then nothing is left to do.
    QPointer<QQDevazirPrivate> guard(this);
    Tev::Async::Private::chainOnMainThread(future, [guard, future] {
        bool result = false;
        try {
            // Throws when the work did. Caught here, it ends as a plain false and the item still
            // becomes ready again.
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
        // Clears the item's own text; a refusal from the last drop stays in the composed message.
        setMessage(QString());
    } else if (!filePaths.isEmpty()) {
        setMessage(QQDevazir::tr("The colours of \"%1\" could not be read.").arg(filePaths.first().fileName()));
    }
    if (result) {
        onColorsExtracted();
        // onColorsExtracted has already ended the cycle. Going on would raise ready again while
        // the pending run it may have started is still at work.
        return;
    }
    // Ready goes up before the pending run is started, because extractColors does no more than set
    // the flag while it is down.
    ready.exchange(true);
    emit q->isReadyChanged();
    if (pending)
        extractColors();
}

void QQDevazirPrivate::setMessage(const QString& text)
{
    // Kept apart from the composed text, so that setFilePaths can compose the message again after
    // it changed the refusal.
    ownMessage = text;
    QStringList parts;
    for (const QString& part : {refusal, ownMessage})
        if (!part.isEmpty())
            parts << part;
    const QString composed = parts.join(QLatin1Char(' '));
    if (composed == message)
        return;
    message = composed;
    emit q->messageChanged();
}

void QQDevazirPrivate::setPreviews(const std::vector<QImage>& pictures)
{
    // Numbers are not reused and are shared by all items: ids cannot clash in the store, and QML,
    // which caches pictures by URL, sees a new URL for each new picture.
    static std::atomic<quint64> serial{0};
    QList<QUrl> urls;
    QMutexLocker locker(&previewLock());
    // The path of a picture URL is "/7" for the id 7, so dropping its first character gives the
    // key back.
    for (const QUrl& url : previews)
        previewStore().remove(url.path().mid(1));
    for (const QImage& picture : pictures) {
        const QString id = QString::number(++serial);
        previewStore().insert(id, picture);
        urls << QUrl(QStringLiteral("image://%1/%2").arg(kPreviewProvider, id));
    }
    // No signal is sent here: previews is notified by filePathsChanged, which setFilePaths emits
    // once the new images are stored too.
    previews = urls;
}

void QQDevazirPrivate::onColorsExtracted()
{
    QVariantList colors;
    for (const QColor& color : colorSet.colors())
        colors.append(QVariant::fromValue(color));
    colorsExtracted = colors;
    emit q->colorsExtractedChanged();
    // Raised after the colours are published, so a handler of isReadyChanged already finds the new
    // ones.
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
    // The private state emits its signals through q, so this must be set before any of its methods
    // runs.
    d->q = this;
}

QQDevazir::~QQDevazir()
{
    // The store outlives the item; without this its pictures would stay in memory until the
    // program ends.
    d->setPreviews({});
}

QList<QUrl> QQDevazir::filePaths() const
{
    return d->filePaths;
}

void QQDevazir::setFilePaths(const QList<QUrl>& paths)
{
    // Each image is read here as the extraction reads it: one the readers
    // refuse goes no further, neither to the extraction nor to a picture.
    QList<QUrl> readable;
    QStringList refusals;
    std::vector<QImage> pictures;
    for (const QUrl& url : paths) {
        QString reason;
        Tev::Surfaces::SurfaceSPtr surface;
        if (!url.isLocalFile())
            reason = tr("it is not a file on this computer");
        else if (!QFileInfo(url.toLocalFile()).isFile())
            reason = tr("there is no such file");
        else
            surface = Tev::Image::Codec::SurfaceCodecManager::instance().load(url.toLocalFile(), &reason);
        // Catches the three refusals above: a URL that is not local, a missing file and a load
        // that gave nothing, whose reason may be empty.
        if (!surface) {
            refusals << tr("The image \"%1\" could not be read: %2.")
                            .arg(url.fileName(), reason.isEmpty() ? tr("its format is not one the program reads")
                                                                  : reason);
            // The readers leave the report of their refusal to the caller
            // that asks why: the log's one line for it.
            if (!reason.isEmpty() && QFileInfo(url.toLocalFile()).isFile())
                qWarning().noquote() << "QQDevazir >> " + refusals.last();
            continue;
        }
        readable << url;
        if (int(pictures.size()) < kPreviewCount)
            pictures.push_back(previewOf(*surface));
    }
    // Replaced at each drop, so a drop without refused images clears the former refusal.
    d->refusal = refusals.join(QLatin1Char(' '));
    // An empty list passes on and clears the images; a list that holds images but none readable
    // stops here.
    if (readable.isEmpty() && !paths.isEmpty()) {
        // Nothing given can be read: the images and colours shown stay.
        d->setMessage(d->ownMessage);
        return;
    }
    // The engine takes ownership of the provider, so one is installed per engine and not deleted
    // here. It has to be in place before filePathsChanged makes QML ask for the new pictures.
    if (QQmlEngine* engine = qmlEngine(this); engine && !engine->imageProvider(kPreviewProvider))
        engine->addImageProvider(kPreviewProvider, new PreviewProvider);
    d->setPreviews(pictures);
    d->filePaths = refusals.isEmpty() ? paths : readable;
    d->setMessage(d->ownMessage);
    emit filePathsChanged();
    d->extractColors();
}

QList<QUrl> QQDevazir::previews() const
{
    return d->previews;
}

bool QQDevazir::isReady() const
{
    return d->ready.load();
}

int QQDevazir::nbColorsToExtract() const
{
    return d->nbColorsToExtract;
}

// Neither this setter nor the next two compare with the old value: each write signals and asks for
// an extraction.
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

// A value outside 1 to 7 is stored as given; ColorSet reads it as Representative when it extracts.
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

// Matters to the generation alone, so no extraction is started.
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

// Needs a "%1", where the number of the colour goes, counted from 0.
void QQDevazir::setMultipleVariationName(const QString& name)
{
    d->multipleVariationName = name;
}

QString QQDevazir::variationComposition() const
{
    return d->variationComposition;
}

// Needs "%1" for the material's name and "%2" for the variation's: "%1 - %2" with "Oak" and "Warm"
// names the stack "Oak - Warm".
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
    // The reason stays empty when the step that failed reported none, hence the general text.
    if (d->resultLibraryIndex < 0)
        d->setMessage(failure.isEmpty() ? tr("No variation was made; the log tells why.")
                                        : tr("No variation was made: %1").arg(failure));
    else
        d->setMessage(QString());
    // Sent after a failure too, since it is also the notify signal of resultLibraryIndex.
    emit variationsGenerated();
}

void QQDevazir::clearVariations()
{
    // Null when the database gave no collection, or once the collection has been destroyed.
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
    // Both names expose the same meta object of the namespace: QML can read its enums through
    // either and create neither.
    qmlRegisterUncreatableMetaObject(Tev::Devazir::staticMetaObject, module, 1, 0, "ExtractionStrategy", reason);
    qmlRegisterUncreatableMetaObject(Tev::Devazir::staticMetaObject, module, 1, 0, "SortingStrategy", reason);
    qRegisterMetaType<QList<QUrl>>("QList<QUrl>");
    qRegisterMetaType<Tev::Assets::AssetReference*>();
}

} // namespace Tev::Devazir
