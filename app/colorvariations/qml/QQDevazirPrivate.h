// The state of a colour-variation item: its settings, the colours it shows,
// the colour set it extracts into and the ready cycle of the extractions.
// Main thread only; `ready` is exchanged atomically.
#pragma once

#include "colorvariations/extraction/ColorSet.h"

#include "assets/collections/CollectionAsset.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <atomic>
#include <vector>

namespace Tev::Devazir {

class QQDevazir;

class QQDevazirPrivate : public QObject {
    Q_OBJECT
public:
    QQDevazirPrivate();
    ~QQDevazirPrivate() override;

    // Starts an extraction of the current settings, or marks one pending
    // while another runs.
    void extractColors();
    // The end of an extraction, on the main thread.
    void onExtractionFinished(bool result);
    // What the panel tells the user of the extraction or the generation,
    // after the images of the last drop it refused; an empty text clears it.
    void setMessage(const QString& text);
    // The pictures of the accepted images, made from what the readers read.
    void setPreviews(const std::vector<QImage>& pictures);

public slots:
    void onColorsExtracted();

public:
    QQDevazir* q = nullptr;
    QList<QUrl> filePaths;
    std::atomic<bool> ready{true};
    int nbColorsToExtract = 4;
    int colorStrategy = 4; // Deepness
    bool sortByHue = true;
    bool onePresetPerColor = false;
    int resultLibraryIndex = -1;
    bool pending = false;
    // The count the running (or last) extraction was asked for.
    int extractionCount = 0;
    QString message;
    QString ownMessage;
    // Why images of the last drop were refused; empty when none was.
    QString refusal;
    // The ids of this item's pictures in the preview store, as image URLs.
    QList<QUrl> previews;
    QString singleVariationName;
    QString multipleVariationName;
    QString variationComposition;
    QVariantList colorsExtracted;
    ColorSet colorSet;
    // The colours of the last finished extraction, which the variations use:
    // the colour set itself is written by a running extraction.
    std::vector<QColor> finishedColors;
    QPointer<Tev::Assets::CollectionAsset> resultsCollection;
};

} // namespace Tev::Devazir
