// The QML item behind the colour-extraction panel: it extracts the colours of
// a dropped image in the background whenever a setting changes, publishes
// them, and on request makes colour variations of its asset from them.
// Main thread only; the extraction itself runs on the dispatcher's pool.
#pragma once

#include "models/qml/QQWidgetWithAssetReference.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <memory>

namespace Tev::Devazir {

class QQDevazirPrivate;

class QQDevazir : public Tev::Data::QQWidgetWithAssetReference {
    Q_OBJECT
    // The images given: an image the program's readers cannot read is
    // refused with its reason in `message` and never kept; when none of those
    // given can be read, the images and colours shown stay.
    Q_PROPERTY(QList<QUrl> filePaths READ filePaths WRITE setFilePaths NOTIFY filePathsChanged)
    // Pictures of the first three images, as the program read them (image
    // URLs of the "devazirpreviews" provider the item installs in its engine):
    // QML decodes no dropped file itself.
    Q_PROPERTY(QList<QUrl> previews READ previews NOTIFY filePathsChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(int nbColorsToExtract READ nbColorsToExtract WRITE setNbColorsToExtract NOTIFY nbColorsToExtractChanged)
    Q_PROPERTY(int colorStrategy READ colorStrategy WRITE setColorStrategy NOTIFY colorStrategyChanged)
    Q_PROPERTY(bool sortByHue READ sortByHue WRITE setSortByHue NOTIFY sortByHueChanged)
    Q_PROPERTY(bool onePresetPerColor READ onePresetPerColor WRITE setOnePresetPerColor NOTIFY onePresetPerColorChanged)
    Q_PROPERTY(QVariantList colorsExtracted READ colorsExtracted NOTIFY colorsExtractedChanged)
    Q_PROPERTY(int resultLibraryIndex READ resultLibraryIndex NOTIFY variationsGenerated)
    // Why the last extraction gave fewer colours than asked or none, or why
    // the last generation made nothing; empty otherwise.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString singleVariationName READ singleVariationName WRITE setSingleVariationName)
    Q_PROPERTY(QString multipleVariationName READ multipleVariationName WRITE setMultipleVariationName)
    Q_PROPERTY(QString variationComposition READ variationComposition WRITE setVariationComposition)
public:
    explicit QQDevazir(QQuickItem* parent = nullptr);
    QQDevazir(std::unique_ptr<QQDevazirPrivate> state, QQuickItem* parent);
    // A running extraction finds the item gone and does nothing.
    ~QQDevazir() override;

    QList<QUrl> filePaths() const;
    void setFilePaths(const QList<QUrl>& paths);
    QList<QUrl> previews() const;
    bool isReady() const;
    int nbColorsToExtract() const;
    void setNbColorsToExtract(int count);
    int colorStrategy() const;
    void setColorStrategy(int strategy);
    bool sortByHue() const;
    void setSortByHue(bool sort);
    bool onePresetPerColor() const;
    void setOnePresetPerColor(bool onePerColor);
    QVariantList colorsExtracted() const;
    QString message() const;
    int resultLibraryIndex() const;
    QString singleVariationName() const;
    void setSingleVariationName(const QString& name);
    QString multipleVariationName() const;
    void setMultipleVariationName(const QString& name);
    QString variationComposition() const;
    void setVariationComposition(const QString& composition);

    static void registerQmlTypes();

signals:
    void filePathsChanged();
    void isReadyChanged();
    void nbColorsToExtractChanged();
    void colorStrategyChanged();
    void sortByHueChanged();
    void onePresetPerColorChanged();
    void colorsExtractedChanged();
    void currentMaterialChanged();
    void materialAssetRefChanged();
    void variationsGenerated();
    void messageChanged();

public slots:
    void generateVariations();
    void clearVariations();
    void removeVariation(int index);
    Tev::Assets::AssetReference* getDevazirCollectionReference();

private:
    friend class QQDevazirPrivate;
    std::unique_ptr<QQDevazirPrivate> d;
};

} // namespace Tev::Devazir

Q_DECLARE_METATYPE(Tev::Devazir::QQDevazir*)
